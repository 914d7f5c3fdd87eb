/*
 * Works out which preference values to write at launch so that an install with earlier settings
 * keeps its old behaviour when defaults change. migration() takes the stored dictionary and
 * returns the entries to add, writing nothing itself. It stops at once when the generation marker
 * is stored, then asks isExistingInstall() whether real settings exist, and only in that case adds
 * legacy values from changes() and extends the list of shown pages. fresh() reads the same table
 * for the new defaults.
 */
#include "core/App/InstallDefaults.h"

#include <algorithm>
#include <set>

#include "core/App/LegacyMigration.h"

namespace tolvin {

namespace {
std::string featureKey(const char* id) { return std::string("feature.") + id + ".enabled"; }
}  // namespace

const std::string& InstallDefaults::Key::diary() {
    static const std::string key = featureKey("diary");
    return key;
}
const std::string& InstallDefaults::Key::cameraMirror() {
    static const std::string key = featureKey("cameraMirror");
    return key;
}
const std::string& InstallDefaults::Key::notes() {
    static const std::string key = featureKey("notes");
    return key;
}

platform::PlistValue InstallDefaults::Value::plistValue() const {
    switch (kind) {
        case Kind::boolean: return platform::PlistValue(boolValue);
        case Kind::integer: return platform::PlistValue(intValue);
        case Kind::strings: return platform::PlistValue::strings(stringsValue);
    }
    return platform::PlistValue(false);
}

const std::vector<InstallDefaults::Change>& InstallDefaults::changes() {
    // Each row is key, legacy, fresh: all four were on before and start off in a new install.
    static const std::vector<Change> table{
        {Key::focusPeek, true, false},
        {Key::chargingPeek, true, false},
        {Key::airpodsPeek, true, false},
        {Key::diary(), true, false},
    };
    return table;
}

const std::vector<IslandPage>& InstallDefaults::pagesShownBefore() {
    static const std::vector<IslandPage> pages{IslandPage::shelf, IslandPage::tools};
    return pages;
}

std::optional<bool> InstallDefaults::fresh(const std::string& key) {
    for (const auto& change : changes())
        if (change.key == key) return change.fresh;
    // No value means the key is not in the table, which differs from a default of false.
    return std::nullopt;
}

bool InstallDefaults::isBookkeeping(const std::string& key) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    auto startsWith = [&](std::string_view prefix) { return key.rfind(prefix, 0) == 0; };
    if (startsWith("NS")) return true;
    if (startsWith("Apple")) return true;
    if (startsWith("com.apple.")) return true;
    // The launch steps write these markers themselves; LegacyMigration sets doneKey even when it
    // carried nothing over, so counting it would make a new install look like an old one.
    return key == markerKey || key == LegacyMigration::doneKey || key == LegacyMigration::carriedOverKey;
}

bool InstallDefaults::isExistingInstall(const std::vector<std::string>& storedKeys) {
    return std::any_of(storedKeys.begin(), storedKeys.end(), [](const std::string& k) { return !isBookkeeping(k); });
}

std::map<std::string, InstallDefaults::Value> InstallDefaults::migration(const platform::PlistDictionary& stored) {
    std::map<std::string, Value> result;
    if (stored.count(markerKey)) return result;
    // Set before the install check so that a new install is marked too. Otherwise a later launch
    // would find settings stored since then and apply the legacy values.
    result[markerKey] = Value::integer(generation);

    std::vector<std::string> keys;
    keys.reserve(stored.size());
    for (const auto& [key, value] : stored) keys.push_back(key);
    if (!isExistingInstall(keys)) return result;

    // A stored value wins, even when it differs from the legacy one.
    for (const auto& change : changes())
        if (!stored.count(change.key)) result[change.key] = Value::boolean(change.legacy);

    auto stringList = [&](const std::string& key) -> std::vector<std::string> {
        auto it = stored.find(key);
        if (it == stored.end()) return {};
        return it->second.asStringArray().value_or(std::vector<std::string>{});
    };
    const auto hiddenList = stringList(Key::hiddenPages);
    const std::set<std::string> hidden(hiddenList.begin(), hiddenList.end());
    std::vector<std::string> shown = stringList(Key::shownPages);
    const std::vector<std::string> shownAsRead = shown;

    // True only for a stored boolean false; a missing key or another type does not count as
    // switched off.
    auto isFalse = [&](const std::string& key) {
        auto it = stored.find(key);
        return it != stored.end() && it->second.kind() == platform::PlistKind::boolean && it->second.asBool() == false;
    };
    // With shown = [lyrics] and hidden = [shelf], shelf is skipped and tools appended, giving
    // [lyrics, tools]. Tools is left out only when both of its features are stored as off.
    for (IslandPage page : pagesShownBefore()) {
        const std::string name(rawValue(page));
        if (hidden.count(name)) continue;
        if (std::find(shown.begin(), shown.end(), name) != shown.end()) continue;
        if (page == IslandPage::tools && isFalse(Key::cameraMirror()) && isFalse(Key::notes())) continue;
        shown.push_back(name);
    }
    // An unchanged list is not written.
    if (shown != shownAsRead) result[Key::shownPages] = Value::strings(shown);
    return result;
}

}  // namespace tolvin
