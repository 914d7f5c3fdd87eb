/*
 * Loads the lyrics placement options and writes them back as they change. The value for opening on
 * lock is derived instead: it is worked out from two stored keys and again whenever either of them
 * changes. Without defaults the options live in memory and nothing is watched.
 */
#include "app/Lyrics/LyricsPlacement.h"

#include <string>

#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

LyricsPlacement& LyricsPlacement::shared() {
    static LyricsPlacement placement(platform::UserDefaults::standard());
    return placement;
}

LockFlowStep LyricsPlacement::storedFlowStart(const platform::UserDefaults& defaults) {
    // A stored string that names no known step is treated like a missing one, and the older switch
    // decides.
    if (const auto raw = defaults.string(flowStartKey))
        if (const auto step = lockFlowStepFromRawValue(*raw)) return *step;
    return defaults.boolValue(legacyOpenOnLockKey).value_or(false) ? LockFlowStep::lyrics : LockFlowStep::card;
}

LyricsPlacement::LyricsPlacement(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)),
      keepScreenOn_(defaults_ ? defaults_->boolValue(keepScreenOnKey).value_or(true) : true),
      desktop_(defaults_ ? defaults_->boolValue(desktopKey).value_or(false) : false),
      displays_(defaults_ ? LyricsDisplayChoice(defaults_->data(displaysKey)) : LyricsDisplayChoice::allDisplays()),
      openOnLock_(defaults_ && storedFlowStart(*defaults_) == LockFlowStep::lyrics) {
    if (!defaults_) return;
    // Delivered on the main loop; a delivery already queued when the placement goes finds it gone.
    std::weak_ptr<bool> alive = alive_;
    flowStartWatch_ = defaults_->addObserver(
        [this, alive](const std::string& key) {
            // The observer is called with the changed key, so others are passed over. The alive
            // check comes first, before any member is touched.
            if (!alive.lock() || (key != flowStartKey && key != legacyOpenOnLockKey)) return;
            openOnLock_.set(storedFlowStart(*defaults_) == LockFlowStep::lyrics);
        },
        platform::mainExecutor());
}

void LyricsPlacement::setKeepScreenOn(bool value) {
    // Stored before observers are told, so one that reads the defaults finds the new value there.
    if (defaults_) defaults_->set(keepScreenOnKey, platform::PlistValue(value));
    keepScreenOn_.set(value);
}

void LyricsPlacement::setDesktop(bool value) {
    if (defaults_) defaults_->set(desktopKey, platform::PlistValue(value));
    desktop_.set(value);
}

void LyricsPlacement::setDisplays(LyricsDisplayChoice value) {
    // Set first here, because its result says whether there is a change to write.
    if (!displays_.set(std::move(value))) return;
    if (defaults_) defaults_->set(displaysKey, platform::PlistValue(platform::Data(displays_.peek().data())));
}

}  // namespace tolvin
