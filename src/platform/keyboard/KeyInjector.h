#pragma once
// Key presses made up by us and sent through the X server's test extension (XTest) to whatever
// holds the keyboard: the focused window, or the client that grabbed it (a screen locker).
//
// Characters go out by code point, never by the layout's keys: each code point of the text gets a
// spare key code (one the layout leaves empty) remapped to its keysym alone for the run, so the
// same text arrives under any layout and with Shift, Caps Lock or AltGr locked. Locked and latched
// modifiers are cleared while typing and put back afterwards, as is the map.
//
// Caveat of X11 itself: any client of the same server may read the key map while it is changed,
// and so learn which characters are being typed (not their order); XTest exists only on X11, so
// under Wayland open() answers null and nothing is typed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class KeyInjector {
public:
    // The X display `display` (else $DISPLAY) with XTest and XInput 2; null without either, or
    // under a Wayland session without X.
    static std::shared_ptr<KeyInjector> open(const std::optional<std::string>& display = std::nullopt);
    // Whether keys could be posted here at all (an X display with XTest, and not Wayland alone).
    static bool isTrusted();

    ~KeyInjector();
    KeyInjector(const KeyInjector&) = delete;
    KeyInjector& operator=(const KeyInjector&) = delete;

    // Another client holds the keyboard (a locker's grab): our own grab answers AlreadyGrabbed.
    // A grab we get is released at once. False also when the answer is anything else.
    bool keyboardGrabbedByOther();

    // Starts a run: maps the code points of `text` (UTF-8) onto spare key codes and clears the
    // locked and latched modifiers. False when the text is not UTF-8 or there are too few spare
    // key codes. finish() undoes it; so does the destructor.
    bool begin(std::string_view text);
    // One down and up per code point of `character` (UTF-8), using the map begin() made.
    bool typeCharacter(std::string_view character);
    bool tapShift();
    // Ctrl+U: the line editors of lockers and password fields clear on it.
    bool clearLine();
    bool tapReturn();
    // Restores the key map and the modifiers. A client reads the typed keys through the map it
    // fetches when it gets to the change's notice, which may be after the last key went out:
    // finish once the keys have been taken (or given up on), not as soon as they were posted.
    void finish();

    // Starts hearing of key presses on real keyboards (XInput 2 raw events; our own XTest keys
    // are not counted), forgetting earlier ones. Stop when done: events left unread would pile up
    // in the connection.
    void watchKeyPresses(bool on);
    // Seconds since a key went down while watching; absent when none did.
    std::optional<double> secondsSinceLastKeyPress();
    // Where the pointer is on the root window now.
    std::optional<std::pair<int, int>> pointerPosition();

    struct Impl;

private:
    explicit KeyInjector(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
