#pragma once
// Types the login password into whatever holds the keyboard at the lock screen: a Shift nudge,
// Ctrl+U to clear the field, each character by code point, then Return.
//
// Before each character and before Return it asks again that the session is still locked and
// that another client (the locker) still holds the keyboard: typing never goes on blind into a
// desktop that unlocked meanwhile. A failed check, a key that cannot be posted, or a cancelled
// task ends the run with false and without Return.
//
// The password stays in the secret's one buffer: the key layer is lent a view of it for the run,
// and nothing here copies it.
#include <functional>
#include <memory>
#include <string_view>

#include "core/FaceUnlock/FaceUnlockTyping.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class KeystrokeTyper {
public:
    // The keys a run posts (the X test extension here; a recorder in tests).
    class Keys {
    public:
        virtual ~Keys() = default;
        virtual bool keyboardGrabbedByOther() = 0;
        virtual bool begin(std::string_view text) = 0;
        virtual bool typeCharacter(std::string_view character) = 0;
        virtual bool tapShift() = 0;
        virtual bool clearLine() = 0;
        virtual bool tapReturn() = 0;
        virtual void finish() = 0;
    };
    // Null when this display cannot take synthetic keys.
    static std::shared_ptr<Keys> systemKeys();

    KeystrokeTyper(std::shared_ptr<Keys> keys, std::function<bool()> sessionIsLocked)
        : keys_(std::move(keys)), sessionIsLocked_(std::move(sessionIsLocked)) {}

    // True when every step was posted.
    platform::Task<bool> type(std::shared_ptr<UnlockSecret> secret);

private:
    bool stillAtLockScreen() const;

    std::shared_ptr<Keys> keys_;
    std::function<bool()> sessionIsLocked_;
};

}  // namespace tolvin
