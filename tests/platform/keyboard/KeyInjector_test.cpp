// Keys typed through the X test extension into a GTK password entry on Xvfb that holds the
// keyboard as a screen locker does: the exact text arrives under another layout with Caps Lock on,
// emoji and combining marks included, and the key map and lock come back afterwards.
#include "platform/keyboard/KeyInjector.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

std::string helper() { return std::string(VANTOR_SOURCE_DIR) + "/tests/support/gtk_helper.py"; }

// Until the file appears (the helper's own signal), at most `seconds`.
bool appears(const fs::path& p, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!fs::exists(p)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

unsigned lockedMods(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    XkbStateRec st{};
    XkbGetState(d, XkbUseCoreKbd, &st);
    XCloseDisplay(d);
    return st.locked_mods;
}

}  // namespace

TEST(KeyInjector, TypesExactlyIntoAGrabbedEntryUnderAnyLayoutAndLock) {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    TempDir tmp;
    // A German layout (AltGr on the right Alt, Z and Y swapped) with Caps Lock on.
    ASSERT_EQ(xvfb.run({"setxkbmap", "-display", xvfb.display(), "de"}), 0);
    ASSERT_EQ(xvfb.xdotool({"key", "Caps_Lock"}), 0);
    ASSERT_NE(lockedMods(xvfb.display()) & LockMask, 0u);

    auto keys = platform::KeyInjector::open(xvfb.display());
    ASSERT_TRUE(keys);
    EXPECT_FALSE(keys->keyboardGrabbedByOther());  // nobody holds it yet
    keys->watchKeyPresses(true);

    const fs::path out = tmp / "typed", ready = tmp / "ready", mapped = tmp / "mapped";
    pid_t gtk = spawnChild({"/usr/bin/python3", helper(), "password-field", "grab", out.string(), ready.string(), mapped.string()},
                           environmentWithDisplay(xvfb.display()), {(tmp / "gtk.log").string(), false, true});
    ASSERT_GT(gtk, 0);
    ASSERT_TRUE(appears(ready, 60)) << TempDir::read(tmp / "gtk.log");
    EXPECT_TRUE(keys->keyboardGrabbedByOther());

    // z and y (swapped on this layout), an a with ring as a combining mark, an emoji, AltGr's @.
    const std::string text = "zyZa\xCC\x8A\xF0\x9F\x94\x91@\xE2\x82\xAC ";
    fs::remove(mapped);  // only a change from here on counts
    ASSERT_TRUE(keys->begin(text));
    // The entry decodes our keys through the map it holds: typing starts once it has taken the
    // run's map (a client busy elsewhere can take it after keys already went out).
    ASSERT_TRUE(appears(mapped, 30)) << TempDir::read(tmp / "gtk.log");
    EXPECT_TRUE(keys->tapShift());
    EXPECT_TRUE(keys->clearLine());
    for (const char* c : {"z", "y", "Z", "a\xCC\x8A", "\xF0\x9F\x94\x91", "@", "\xE2\x82\xAC", " "})
        EXPECT_TRUE(keys->typeCharacter(c)) << c;
    EXPECT_FALSE(keys->typeCharacter("q"));  // not in the run's map
    EXPECT_TRUE(keys->tapReturn());
    ASSERT_TRUE(appears(out, 30)) << TempDir::read(tmp / "gtk.log");
    keys->finish();
    EXPECT_EQ(TempDir::read(out), text);
    EXPECT_NE(lockedMods(xvfb.display()) & LockMask, 0u);  // Caps Lock put back
    // Our own keys do not count as someone pressing one during a scan; xdotool's are XTest too.
    EXPECT_FALSE(keys->secondsSinceLastKeyPress());
    keys->watchKeyPresses(false);
    waitExit(gtk, std::chrono::seconds(10));
}

TEST(KeyInjector, RefusesTextThatIsNotUTF8) {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    auto keys = platform::KeyInjector::open(xvfb.display());
    ASSERT_TRUE(keys);
    EXPECT_FALSE(keys->begin("a\xC3"));
    EXPECT_FALSE(keys->begin("\xED\xA0\x80"));  // a surrogate
    EXPECT_FALSE(keys->typeCharacter("a"));     // no run
    auto pos = keys->pointerPosition();
    EXPECT_TRUE(pos);
}
