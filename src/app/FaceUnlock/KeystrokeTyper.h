#pragma once
// Types the login password into whatever holds the keyboard at the lock screen: a Shift nudge,
// Ctrl+U to clear the field, each character by code point, then Return.
//
// Before each character and before Return it asks again that the session is still locked and
// that another client (the locker) still holds the keyboard: typing never goes on blind into a
// desktop that unlocked meanwhile. A failed check, a key that cannot be posted, or a cancelled
// task ends the run with false and without Return.
//
// A run that posted everything stays open (the characters' keys stay mapped) until endRun() or
// the typer goes: a locker that fetches the key map only when it reads the first notice of the
// change, which may be after the last key went out, must still find the characters there. So the
// owner keeps the typer until it has seen the unlock, or given up on it.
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
    ~KeystrokeTyper() { endRun(); }
    KeystrokeTyper(const KeystrokeTyper&) = delete;
    KeystrokeTyper& operator=(const KeystrokeTyper&) = delete;

    // True when every step was posted; then the run stays open. A run that stops is ended at once.
    platform::Task<bool> type(std::shared_ptr<UnlockSecret> secret);
    // Ends an open run: the key layer puts its map and modifiers back.
    void endRun();

private:
    bool stillAtLockScreen() const;

    std::shared_ptr<Keys> keys_;
    std::function<bool()> sessionIsLocked_;
    bool open_ = false;
};

}  // namespace tolvin
