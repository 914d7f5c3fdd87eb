#pragma once
// The lock screen's stored preferences over a user-defaults store. Main thread.
//
//   auto& s = tolvin::LockSettings::shared();
//   if (s.background() == LockBackground::living) ...   // the read registers with observation
//   s.setKeepAwake(false);                               // notifies on change, always written
//
// Values that name no case, values of another type and missing keys read as the defaults and are
// never corrected in the store. The start step falls back to the old "lyrics.openOnLock" switch,
// which is only read.
#include <memory>
#include <string>

#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockCardGlass.h"
#include "core/Lock/LockFlowStep.h"
#include "core/Lock/LockLayout.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LockSettings {
public:
    static constexpr const char* backgroundKey = "lock.background";
    static constexpr const char* cardStyleKey = "lock.cardStyle";
    static constexpr const char* soundsKey = "lock.sounds";
    static constexpr const char* keepAwakeKey = "lock.keepAwake";
    static constexpr const char* showClockKey = "lock.showClock";
    static constexpr const char* flowStartKey = "lock.flowStart";
    static constexpr const char* cardGlassKey = "lock.cardGlass";
    static constexpr const char* legacyOpenOnLockKey = "lyrics.openOnLock";

    static LockSettings& shared();
    explicit LockSettings(std::shared_ptr<platform::UserDefaults> defaults);
    LockSettings(const LockSettings&) = delete;
    LockSettings& operator=(const LockSettings&) = delete;

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    LockBackground background() const { return background_.get(); }
    LockCardStyle cardStyle() const { return cardStyle_.get(); }
    bool sounds() const { return sounds_.get(); }
    bool keepAwake() const { return keepAwake_.get(); }
    bool showClock() const { return showClock_.get(); }
    LockFlowStep flowStart() const { return flowStart_.get(); }
    LockCardGlass cardGlass() const { return cardGlass_.get(); }

    // Each stores the value (observers hear only of a change) and writes it to its key every time.
    void setBackground(LockBackground value);
    void setCardStyle(LockCardStyle value);
    void setSounds(bool value);
    void setKeepAwake(bool value);
    void setShowClock(bool value);
    void setFlowStart(LockFlowStep value);
    void setCardGlass(LockCardGlass value);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<LockBackground> background_;
    platform::Observable<LockCardStyle> cardStyle_;
    platform::Observable<bool> sounds_;
    platform::Observable<bool> keepAwake_;
    platform::Observable<bool> showClock_;
    platform::Observable<LockFlowStep> flowStart_;
    platform::Observable<LockCardGlass> cardGlass_;
};

}  // namespace tolvin
