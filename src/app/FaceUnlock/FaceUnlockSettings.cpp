/*
 * Loads every choice once, in the constructor, and answers from memory afterwards; each setter
 * changes its observable and then writes the store. Enum choices are stored as raw values and the
 * face list as JSON bytes. The readers turn a missing or unknown value into a fallback, so a
 * damaged store still gives a usable object. reset() goes through the same setters before it
 * clears the keys.
 */
#include "app/FaceUnlock/FaceUnlockSettings.h"

#include <string>

namespace tolvin {

namespace {

using platform::UserDefaults;
namespace Keys = FaceUnlockKeys;

std::string key(std::string_view k) { return std::string(k); }

// Both an absent key and text that parse does not know end at the fallback. Nothing is written
// back, so unknown text stays in the store until the next set or reset.
template <class T, class Parse>
T readCase(const UserDefaults& d, std::string_view k, T fallback, Parse parse) {
    if (auto s = d.string(key(k)))
        if (auto v = parse(*s)) return *v;
    return fallback;
}

bool readFlag(const UserDefaults& d, std::string_view k, bool fallback) {
    return d.boolValue(key(k)).value_or(fallback);
}

// The stored number must be exactly the raw value of a case; any other gives the fallback, not the
// nearest length.
FaceUnlockSessionLength readLength(const UserDefaults& d) {
    if (auto hours = d.integer(key(Keys::sessionHours)))
        if (auto v = faceUnlockSessionLengthFromRawValue(*hours)) return *v;
    return FaceUnlockSessionLengths::fallback;
}

// decodeFaces is all or nothing, so one bad entry makes the whole list read as empty.
std::vector<FaceListEntry> readFaces(const UserDefaults& d) {
    if (auto bytes = d.data(key(Keys::faceList)))
        if (auto faces = FaceUnlockSettings::decodeFaces(*bytes)) return std::move(*faces);
    return {};
}

}  // namespace

// defaults_ has to be initialised first, since every later initialiser reads through it; replacing
// a null store here is what makes those dereferences valid.
FaceUnlockSettings::FaceUnlockSettings(std::shared_ptr<UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : UserDefaults::ephemeral()),
      matchStrictness_(readCase(*defaults_, Keys::matchStrictness, FaceMatchStrictnesses::fallback,
                                [](std::string_view s) { return faceMatchStrictnessFromRawValue(s); })),
      livenessStrictness_(readCase(*defaults_, Keys::livenessStrictness, LivenessStrictnesses::fallback,
                                   [](std::string_view s) { return livenessStrictnessFromRawValue(s); })),
      sessionLength_(readLength(*defaults_)),
      showBadge_(readFlag(*defaults_, Keys::showBadge, true)),
      scanOnLock_(readFlag(*defaults_, Keys::scanOnLock, true)),
      riskAccepted_(readFlag(*defaults_, Keys::riskAccepted, false)),
      faces_(readFaces(*defaults_)),
      passwordSaved_(readFlag(*defaults_, Keys::passwordSaved, false)) {}

void FaceUnlockSettings::setMatchStrictness(FaceMatchStrictness v) {
    matchStrictness_.set(v);
    defaults_->set(key(Keys::matchStrictness), std::string(rawValue(v)));
}
void FaceUnlockSettings::setLivenessStrictness(LivenessStrictness v) {
    livenessStrictness_.set(v);
    defaults_->set(key(Keys::livenessStrictness), std::string(rawValue(v)));
}
void FaceUnlockSettings::setSessionLength(FaceUnlockSessionLength v) {
    sessionLength_.set(v);
    defaults_->set(key(Keys::sessionHours), static_cast<std::int64_t>(rawValue(v)));
}
void FaceUnlockSettings::setShowBadge(bool v) {
    showBadge_.set(v);
    defaults_->set(key(Keys::showBadge), v);
}
void FaceUnlockSettings::setScanOnLock(bool v) {
    scanOnLock_.set(v);
    defaults_->set(key(Keys::scanOnLock), v);
}
void FaceUnlockSettings::setRiskAccepted(bool v) {
    riskAccepted_.set(v);
    defaults_->set(key(Keys::riskAccepted), v);
}
// Encoding comes before the move into faces_, which leaves v empty-handed. If encoding throws,
// memory takes the new list while the store keeps the previous one.
void FaceUnlockSettings::setFaces(std::vector<FaceListEntry> v) {
    platform::Data bytes;
    bool encoded = true;
    try {
        bytes = encodeFaces(v);
    } catch (const std::exception&) {
        encoded = false;  // nothing written, nothing reported
    }
    faces_.set(std::move(v));
    if (encoded) defaults_->set(key(Keys::faceList), std::move(bytes));
}
void FaceUnlockSettings::setPasswordSaved(bool v) {
    passwordSaved_.set(v);
    defaults_->set(key(Keys::passwordSaved), v);
}

// The setters write the defaults into the store, so the keys must be removed after them or they
// would come back. The values are spelled out here, apart from the fallbacks the constructor uses;
// keep the two in step.
void FaceUnlockSettings::reset() {
    setMatchStrictness(FaceMatchStrictness::standard);
    setLivenessStrictness(LivenessStrictness::standard);
    setSessionLength(FaceUnlockSessionLength::eightHours);
    setShowBadge(true);
    setScanOnLock(true);
    setRiskAccepted(false);
    setFaces({});
    setPasswordSaved(false);
    for (auto k : Keys::all) defaults_->removeObject(key(k));
}

platform::Data FaceUnlockSettings::encodeFaces(const std::vector<FaceListEntry>& faces) {
    auto list = platform::json::OrderedJson::array();
    for (const auto& f : faces) list.push_back(f.toJSON());
    return platform::dataFromString(list.dump());
}

std::optional<std::vector<FaceListEntry>> FaceUnlockSettings::decodeFaces(const platform::Data& bytes) {
    auto text = platform::stringFromData(bytes);
    if (!text) return std::nullopt;
    // With exceptions off, malformed text comes back as a discarded value instead of a throw.
    auto value = platform::json::OrderedJson::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_array()) return std::nullopt;
    std::vector<FaceListEntry> faces;
    // One entry that fails to convert rejects the list, so a partial list is never returned; an
    // empty array is valid and gives an empty list.
    try {
        for (const auto& item : value) faces.push_back(FaceListEntry::fromJSON(item));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return faces;
}

}  // namespace tolvin
