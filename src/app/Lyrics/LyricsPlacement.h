#pragma once
// Where lyrics show outside the island, kept in the user defaults: whether the display stays
// awake while they show, whether desktop lyrics are on, and which displays show them. Main thread.
//
// The Booleans are written at every assignment, the display choice only when it changes;
// observers hear only real changes. A stored value of another kind reads as the default and
// stays stored until the next write replaces it.
#include <memory>

#include "core/Lock/LockFlowStep.h"
#include "core/Lyrics/LyricsDisplays.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LyricsPlacement {
public:
    static constexpr const char* keepScreenOnKey = "lyrics.keepScreenOn";
    static constexpr const char* desktopKey = "lyrics.desktop";
    static constexpr const char* displaysKey = "lyrics.displays";
    // The lock screen's start step, and the older switch that stood for "start on the lyrics".
    static constexpr const char* flowStartKey = "lock.flowStart";
    static constexpr const char* legacyOpenOnLockKey = "lyrics.openOnLock";

    // On the standard defaults, made on first use.
    static LyricsPlacement& shared();

    explicit LyricsPlacement(std::shared_ptr<platform::UserDefaults> defaults);
    LyricsPlacement(const LyricsPlacement&) = delete;
    LyricsPlacement& operator=(const LyricsPlacement&) = delete;

    bool keepScreenOn() const { return keepScreenOn_.get(); }
    void setKeepScreenOn(bool value);
    bool desktop() const { return desktop_.get(); }
    void setDesktop(bool value);
    const LyricsDisplayChoice& displays() const { return displays_.get(); }
    void setDisplays(LyricsDisplayChoice value);
    // The lock screen opens on its lyrics step. Not stored here: it follows the lock screen's
    // start step (read from the same defaults, the older switch when no step is stored) and
    // never writes a lyrics key.
    bool openOnLock() const { return openOnLock_.get(); }

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    // The start step as the lock screen reads it: a stored step, else lyrics when the older
    // switch holds true, else the card.
    static LockFlowStep storedFlowStart(const platform::UserDefaults& defaults);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<bool> keepScreenOn_;
    platform::Observable<bool> desktop_;
    platform::Observable<LyricsDisplayChoice> displays_;
    platform::Observable<bool> openOnLock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::ObserverToken flowStartWatch_;
};

}  // namespace tolvin
