/*
 * Reads the lock screen's preferences from a defaults store once, at construction, and answers
 * later reads from observables in memory. A setter changes the observable first, then the store.
 * Values written to the store by other means are not picked up by a living object.
 */
#include "app/LockStage/LockSettings.h"

#include <string_view>

#include "app/Lyrics/LyricsPlacement.h"

namespace tolvin {

namespace {

using platform::UserDefaults;

// `parse` returns an optional, tested before it is dereferenced, so a missing string and an
// unknown name both end at `fallback`.
template <class T, class Parse>
T readCase(const UserDefaults& d, const char* key, T fallback, Parse parse) {
    if (auto s = d.string(key))
        if (auto v = parse(*s)) return *v;
    return fallback;
}

// An absent switch counts as on.
bool readFlag(const UserDefaults& d, const char* key) { return d.boolValue(key).value_or(true); }

// The lyrics placement reads the start step too (it opens the lyrics on lock): one reading for both.
static_assert(std::string_view(LockSettings::flowStartKey) == LyricsPlacement::flowStartKey);
static_assert(std::string_view(LockSettings::legacyOpenOnLockKey) == LyricsPlacement::legacyOpenOnLockKey);
LockFlowStep readFlowStart(const UserDefaults& d) { return LyricsPlacement::storedFlowStart(d); }

}  // namespace

LockSettings& LockSettings::shared() {
    // Never deleted, so references to it stay valid even during static destruction at exit.
    static LockSettings* settings = new LockSettings(UserDefaults::standard());
    return *settings;
}

// Members initialise in declaration order, so `defaults_` must stay declared first: the other
// initialisers read through it, after a null store has been replaced.
LockSettings::LockSettings(std::shared_ptr<UserDefaults> defaults)
    : defaults_(defaults ? std::move(defaults) : UserDefaults::ephemeral()),
      background_(readCase(*defaults_, backgroundKey, LockBackground::living,
                           [](std::string_view s) { return lockBackgroundFromRawValue(s); })),
      cardStyle_(readCase(*defaults_, cardStyleKey, LockCardStyle::card,
                          [](std::string_view s) { return lockCardStyleFromRawValue(s); })),
      sounds_(readFlag(*defaults_, soundsKey)),
      keepAwake_(readFlag(*defaults_, keepAwakeKey)),
      showClock_(readFlag(*defaults_, showClockKey)),
      flowStart_(readFlowStart(*defaults_)),
      cardGlass_(readCase(*defaults_, cardGlassKey, LockCardGlass::frosted,
                          [](std::string_view s) { return lockCardGlassFromRawValue(s); })) {}

// The write is needed even when the value is unchanged: an unknown stored name reads as living,
// and choosing living then replaces that name.
void LockSettings::setBackground(LockBackground v) {
    background_.set(v);
    defaults_->set(backgroundKey, std::string(rawValue(v)));
}
void LockSettings::setCardStyle(LockCardStyle v) {
    cardStyle_.set(v);
    defaults_->set(cardStyleKey, std::string(rawValue(v)));
}
void LockSettings::setSounds(bool v) {
    sounds_.set(v);
    defaults_->set(soundsKey, v);
}
void LockSettings::setKeepAwake(bool v) {
    keepAwake_.set(v);
    defaults_->set(keepAwakeKey, v);
}
void LockSettings::setShowClock(bool v) {
    showClock_.set(v);
    defaults_->set(showClockKey, v);
}
void LockSettings::setFlowStart(LockFlowStep v) {
    flowStart_.set(v);
    defaults_->set(flowStartKey, std::string(rawValue(v)));
}
void LockSettings::setCardGlass(LockCardGlass v) {
    cardGlass_.set(v);
    defaults_->set(cardGlassKey, std::string(rawValue(v)));
}

}  // namespace tolvin
