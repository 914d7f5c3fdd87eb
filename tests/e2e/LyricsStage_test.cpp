// The lyrics stage of the built application under Xvfb with openbox: the hot key opens it full
// screen on the monitor, the window manager holding it in that state, and closes it again; a
// double-click makes it a window, which keeps the place the user moved it to. A Spanish song
// playing in mpv, its words in the lyrics cache, shows its English line under the words with
// translation on (Apertium).
#include "AppUnderXvfb.h"

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <X11/Xatom.h>

#include <cstdio>
#include <fstream>

#include "Mpv.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"

namespace lyrics_stage_e2e {

const std::filesystem::path kOut = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output";

// Brighter than the stage's dark backdrop: words, not the gradient behind them.
bool lit(std::uint32_t c) { return ((c >> 16 & 0xff) + (c >> 8 & 0xff) + (c & 0xff)) > 3 * 96; }

// Whether the window manager holds the window in full screen.
bool fullScreenStateOf(Display* dpy, ::Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False), full = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    if (XGetWindowProperty(dpy, w, state, 0, 64, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<unsigned long*>(data)[i] == full;
    if (data) XFree(data);
    return found;
}
class LyricsStageApp : public e2e::AppUnderXvfb {
protected:
    void SetUp() override {
        AppUnderXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "openbox is needed";
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok()) << "openbox did not start";
        dpy = XOpenDisplay(display().c_str());
        ASSERT_TRUE(dpy);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        std::filesystem::create_directories(kOut);
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
        wm.reset();
        AppUnderXvfb::TearDown();
    }
    bool fullScreenState(::Window w) { return fullScreenStateOf(dpy, w); }
    std::optional<e2e::WindowInfo> managedWindow(const std::string& name) { return e2e::managedWindow(dpy, name); }
    std::unique_ptr<testsupport::WindowManager> wm;
    Display* dpy = nullptr;
};

TEST_F(LyricsStageApp, TheHotKeyOpensTheStageFullScreenAndClosesIt) {
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));

    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    std::optional<e2e::WindowInfo> stage;
    ASSERT_TRUE(e2e::waitFor(
        [&] {
            stage = managedWindow("Lyrics");
            return stage && stage->width == width && stage->height == height && fullScreenState(stage->id);
        },
        std::chrono::seconds(20)))
        << (stage ? std::to_string(stage->width) + "x" + std::to_string(stage->height) : std::string("no stage")) << "\n"
        << e2e::readFile(log);
    // Nothing plays: the placeholder shows in the middle of the stage.
    const e2e::Region middle{width / 4, height / 2 - 20, width / 2, 40};
    auto shot = shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, middle, lit) > 50; });
    if (!shot) shot = shotWhen([](const testsupport::Shot&) { return true; });
    ASSERT_TRUE(shot);
    e2e::saveShot(*shot, "test-output", "lyrics-stage-full-screen");
    EXPECT_GT(e2e::countPixels(*shot, middle, lit), 50) << "the placeholder is drawn";

    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    EXPECT_TRUE(e2e::waitFor([&] { return !managedWindow("Lyrics"); }, std::chrono::seconds(20)))
        << e2e::readFile(log);
}

TEST_F(LyricsStageApp, ADoubleClickGivesAWindowThatComesBackWhereTheUserMovedIt) {
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));
    std::optional<e2e::WindowInfo> stage;
    auto describe = [&] {
        return (stage ? std::to_string(stage->x) + "," + std::to_string(stage->y) + " " + std::to_string(stage->width) +
                            "x" + std::to_string(stage->height)
                      : std::string("no stage")) +
               "\n" + e2e::readFile(log);
    };
    auto waitFullScreen = [&] {
        return e2e::waitFor(
            [&] {
                stage = managedWindow("Lyrics");
                return stage && stage->width == width && stage->height == height && fullScreenState(stage->id);
            },
            std::chrono::seconds(30));
    };
    auto doubleClick = [&] {
        return xdotool({"mousemove", std::to_string(width / 2), std::to_string(height / 3)}) == 0 &&
               xdotool({"click", "--repeat", "2", "--delay", "80", "1"}) == 0;
    };
    auto waitWindowed = [&] {
        return e2e::waitFor(
            [&] {
                stage = managedWindow("Lyrics");
                return stage && stage->width == 960 && stage->height == 600 && !fullScreenState(stage->id);
            },
            std::chrono::seconds(30));
    };

    // The content follows the window: "Nothing playing" in the middle of it, nothing bright where
    // the middle of the full screen was.
    auto placeholderCentred = [&](const testsupport::Shot& s) {
        const e2e::Region middle{stage->x + 330, stage->y + 285, 300, 30};
        const e2e::Region below{stage->x + 330, stage->y + 330, 300, 60};
        return e2e::countPixels(s, middle, lit) > 50 && e2e::countPixels(s, below, lit) == 0;
    };
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    ASSERT_TRUE(waitFullScreen()) << describe();
    ASSERT_TRUE(doubleClick());
    ASSERT_TRUE(waitWindowed()) << describe();
    // Centred on the monitor; the manager's title bar and border push the content down a little.
    EXPECT_NEAR(stage->x + 480, width / 2, 4) << describe();
    EXPECT_NEAR(stage->y + 300, height / 2, 32) << describe();
    auto shot = shotWhen(placeholderCentred);
    ASSERT_TRUE(shot) << "the placeholder is drawn in the middle of the window\n" << describe();
    e2e::saveShot(*shot, "test-output", "lyrics-stage-window");

    // The user moves it (as the manager's move does), then Escape closes it.
    const int movedX = stage->x < 100 ? stage->x + 120 : stage->x - 100, movedY = stage->y + 40;
    const std::string id = std::to_string(stage->id);
    const int before = stage->x;
    ASSERT_EQ(xdotool({"windowmove", id, std::to_string(movedX), std::to_string(movedY)}), 0);
    ASSERT_TRUE(e2e::waitFor(
        [&] {
            stage = managedWindow("Lyrics");
            return stage && stage->x != before;
        },
        std::chrono::seconds(30)))
        << describe();
    const int placedX = stage->x, placedY = stage->y;
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    ASSERT_TRUE(e2e::waitFor([&] { return !managedWindow("Lyrics"); }, std::chrono::seconds(30))) << describe();

    // The hot key opens it as it opens by default, full screen; leaving full screen finds the
    // window where the user left it.
    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    ASSERT_TRUE(waitFullScreen()) << describe();
    // Clicked once the stage shows its placeholder, as a user clicks on what is drawn.
    const e2e::Region fullMiddle{width / 4, height / 2 - 20, width / 2, 40};
    ASSERT_TRUE(shotWhen([&](const testsupport::Shot& s) { return e2e::countPixels(s, fullMiddle, lit) > 50; }))
        << describe();
    ASSERT_TRUE(doubleClick());
    ASSERT_TRUE(waitWindowed()) << describe();
    EXPECT_TRUE(e2e::waitFor(
        [&] {
            stage = managedWindow("Lyrics");
            return stage && stage->x == placedX && stage->y == placedY;
        },
        std::chrono::seconds(30)))
        << "left at " << placedX << "," << placedY << "; now " << describe();
    shot = shotWhen(placeholderCentred);
    if (!shot) {
        // What it showed instead, to look at.
        if (auto seen = shotWhen([](const testsupport::Shot&) { return true; }))
            e2e::saveShot(*seen, "test-output", "lyrics-stage-window-moved-failed");
    }
    ASSERT_TRUE(shot) << "the placeholder is drawn in the middle of the window\n" << describe();
    e2e::saveShot(*shot, "test-output", "lyrics-stage-window-moved");
}

namespace fs = std::filesystem;
const e2e::TaggedSong kSong{"La Casa", "Lucía", "Verano", 60};

// A Spanish line every 4 s from 0.5 s.
std::string spanishLyrics() {
    return e2e::everyFourSeconds({"la casa es muy grande",     "el perro come pan",        "mañana vamos al mar",
                                  "la ciudad duerme tranquila", "mi hermano canta en casa", "el sol sale por la mañana",
                                  "la casa es muy grande",     "el perro come pan",        "mañana vamos al mar",
                                  "la ciudad duerme tranquila", "mi hermano canta en casa", "el sol sale por la mañana",
                                  "la casa es muy grande",     "el perro come pan"});
}

class SpanishSongOnStage : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "mpv", "sox", "apertium"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!fs::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        if (!fs::exists("/usr/share/apertium/modes/spa-eng.mode")) GTEST_SKIP() << "apertium-eng-spa is needed";
        startDesktop(false);
        if (HasFatalFailure()) return;
        seedLyrics();
        // Translation into English, as the user chose it.
        writeDefaults({{"lyrics.translation.mode", "translate"}, {"lyrics.translation.target", "en"}});
        fs::create_directories(kOut);
    }
    // The song's record, filed under the key the player's tags and length give.
    void seedLyrics() { e2e::seedLyrics(dir.path() / "data", kSong, "11", spanishLyrics()); }
    // mpv playing the tagged minute on the private session bus, over and over.
    pid_t startMpv() { return e2e::playTaggedSong(dir.path() / "la-casa.flac", kSong, environment(), dir.path() / "mpv.log"); }
    bool fullScreenStage(int width, int height) {
        for (const auto& w : e2e::viewableWindows(dpy))
            if (w.name == "Lyrics" && w.width == width && w.height == height) return true;
        // openbox frames managed windows: look through its client list too.
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 1024, False,
                               XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count && !found; ++i) {
                const ::Window w = ::Window(reinterpret_cast<unsigned long*>(data)[i]);
                char* n = nullptr;
                if (!XFetchName(dpy, w, &n) || !n) continue;
                const bool named = std::string(n) == "Lyrics";
                XFree(n);
                XWindowAttributes a{};
                found = named && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && a.width == width &&
                        a.height == height;
            }
        if (data) XFree(data);
        return found;
    }
};

TEST_F(SpanishSongOnStage, ShowsItsEnglishLineUnderTheWords) {
    using namespace std::chrono_literals;
    const auto log = dir.path() / "vantor.log";
    const pid_t mpv = startMpv();
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::playbackStatus(bus.address()) == "Playing"; }, 30s))
        << e2e::readFile(dir.path() / "mpv.log");
    ASSERT_GT(launchAndWait(log), 0);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));

    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    ASSERT_TRUE(e2e::waitFor([&] { return fullScreenStage(width, height); }, 30s)) << e2e::readFile(log);

    // The stage's content lies inside its insets (12 % from the top, 7 % from the foot); the
    // words stand in its middle, the English line at its foot, 5 % of its height up.
    const int contentTop = int(height * 0.12), contentBottom = height - int(height * 0.07);
    const int contentHeight = contentBottom - contentTop;
    const int captionFoot = contentBottom - int(contentHeight * 0.05);
    const e2e::Region words{width / 8, contentTop + contentHeight / 3, width * 3 / 4, contentHeight / 3};
    const e2e::Region caption{width / 4, captionFoot - 40, width / 2, 40};
    testsupport::Shot last;
    const bool shown = e2e::waitFor(
        [&] {
            auto s = testsupport::screenshot(*xvfb, dir.path() / "screen.xwd");
            if (!s) return false;
            last = *s;
            // The stars of the backdrop light a band of that size a little (under 400 pixels); a
            // line of text several times that.
            return e2e::countPixels(last, words, lit) > 1000 && e2e::countPixels(last, caption, lit) > 700;
        },
        60s);
    if (last.width > 0) e2e::saveShot(last, "test-output", "lyrics-stage-spanish-english");
    EXPECT_TRUE(shown) << "words " << e2e::countPixels(last, words, lit) << ", English line "
                       << e2e::countPixels(last, caption, lit) << "\n"
                       << e2e::readFile(log);
}

// --- A song playing: the stage's words move, full screen and in a window --------------------------

const e2e::TaggedSong kLiveSong{"Lanterns", "Harbour", "Night Market", 60};

// How many pixels of `r` differ clearly between two shots.
int changedPixels(const testsupport::Shot& a, const testsupport::Shot& b, e2e::Region r) { return e2e::changedPixels(a, b, r, 48); }

class LiveStage : public e2e::AppOnPrivateBus {
protected:
    void SetUp() override {
        AppOnPrivateBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* tool : {"openbox", "mpv", "sox", "xcompmgr"})
            if (!testsupport::onPath(tool)) GTEST_SKIP() << tool << " is needed";
        if (!fs::exists(e2e::mpvMprisPlugin)) GTEST_SKIP() << "mpv-mpris is needed";
        startDesktop();
        if (HasFatalFailure()) return;
        e2e::seedLyrics(dir.path() / "data", kLiveSong, "12",
                        e2e::everyFourSeconds({"coffee on the window", "every light is on", "somewhere far away",
                                               "the river keeps going", "golden hour again", "dancing in the kitchen",
                                               "radio plays our song", "quiet summer morning", "paper lanterns rise",
                                               "over the night market", "we were never lost", "hold the city still",
                                               "rain on the rooftops", "one more time"}));
        fs::create_directories(kOut);
    }
    std::optional<testsupport::Shot> shot() { return testsupport::screenshot(*xvfb, dir.path() / "screen.xwd"); }
    // White words, not the grey desktop nor the stars' few pixels.
    static int words(const testsupport::Shot& s, e2e::Region r) { return e2e::countPixels(s, r, e2e::isBright); }
    // The words' region changes within one line's time (4 s) and a little more: a live picture,
    // looked at twice. Both shots are kept.
    bool wordsMove(e2e::Region region, const std::string& name) {
        auto first = shotWhen([&](const testsupport::Shot& s) { return words(s, region) > 300; });
        if (!first) {
            if (auto seen = shot()) e2e::saveShot(*seen, "test-output", name + "-no-words");
            ADD_FAILURE() << "no words in " << name;
            return false;
        }
        e2e::saveShot(*first, "test-output", name);
        std::optional<testsupport::Shot> later;
        const bool moved = e2e::waitFor(
            [&] {
                later = shot();
                return later && changedPixels(*first, *later, region) > 400 && words(*later, region) > 300;
            },
            std::chrono::seconds(12));
        if (later) e2e::saveShot(*later, "test-output", name + "-later");
        return moved;
    }
};

TEST_F(LiveStage, TheWordsMoveFullScreenAndInAWindowAndADoubleClickSwitchesEveryTime) {
    using namespace std::chrono_literals;
    const auto log = dir.path() / "vantor.log";
    const pid_t mpv = e2e::playTaggedSong(dir.path() / "lanterns.flac", kLiveSong, environment(), dir.path() / "mpv.log");
    ASSERT_GT(mpv, 0);
    e2e::KillAtEnd stopMpv{mpv};
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::playbackStatus(bus.address()) == "Playing"; }, 30s))
        << e2e::readFile(dir.path() / "mpv.log");
    ASSERT_GT(launchAndWait(log), 0);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy)), height = DisplayHeight(dpy, DefaultScreen(dpy));

    ASSERT_EQ(xdotool({"key", "ctrl+alt+super+l"}), 0);
    std::optional<e2e::WindowInfo> stage;
    auto fullScreen = [&] {
        stage = e2e::managedWindow(dpy, "Lyrics");
        return stage && stage->width == width && stage->height == height && fullScreenStateOf(dpy, stage->id);
    };
    auto windowed = [&] {
        stage = e2e::managedWindow(dpy, "Lyrics");
        return stage && stage->width == 960 && stage->height == 600 && !fullScreenStateOf(dpy, stage->id);
    };
    ASSERT_TRUE(e2e::waitFor(fullScreen, 30s)) << e2e::readFile(log);
    // The words stand in the middle of the content, between its insets (12 % top, 7 % foot).
    auto wordRegion = [&](const e2e::WindowInfo& w) {
        const int top = int(w.height * 0.12), bottom = w.height - int(w.height * 0.07);
        return e2e::Region{w.x + w.width / 8, w.y + top + (bottom - top) / 4, w.width * 3 / 4, (bottom - top) / 2};
    };
    EXPECT_TRUE(wordsMove(wordRegion(*stage), "stage-live-full-screen")) << e2e::readFile(log);

    // A double-click at a normal speed in the middle of the stage: a window, then full screen
    // again, twenty times each way; the window manager's move never takes the second press. Each
    // lands a little apart from the last, which may have been less than a double-click's time ago.
    int clicks = 0;
    auto doubleClick = [&] {
        const int x = width / 2 + (clicks++ % 2) * 24;
        return xdotool({"mousemove", std::to_string(x), std::to_string(height / 2)}) == 0 &&
               xdotool({"click", "--repeat", "2", "--delay", "80", "1"}) == 0;
    };
    int toWindow = 0, toFullScreen = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(doubleClick());
        toWindow += e2e::waitFor(windowed, 10s);
        if (i == 0) {
            ASSERT_EQ(toWindow, 1) << e2e::readFile(log);
            // In a window the words go on moving; the island over the stage's top keeps its own
            // picture: its window (844 x 396 at the top centre) is not painted black.
            EXPECT_TRUE(wordsMove(wordRegion(*stage), "stage-live-window")) << e2e::readFile(log);
            auto s = shot();
            ASSERT_TRUE(s);
            const int black = e2e::countPixels(*s, {width / 2 - 422, 0, 844, 396}, e2e::isBlack);
            EXPECT_LT(black, 844 * 396 / 8) << "the island's window is black";
            e2e::saveShot(*s, "test-output", "stage-live-window-island");
            // The song paused, the picture settles and draws little while the window manager works.
            ASSERT_EQ(testsupport::runChild({"dbus-send", "--bus=" + bus.address(), "--type=method_call",
                                             "--dest=org.mpris.MediaPlayer2.mpv", "/org/mpris/MediaPlayer2",
                                             "org.mpris.MediaPlayer2.Player.Pause"},
                                            environment()),
                      0);
            ASSERT_TRUE(e2e::waitFor([&] { return e2e::playbackStatus(bus.address()) == "Paused"; }, 10s));
        }
        ASSERT_TRUE(doubleClick());
        toFullScreen += e2e::waitFor(fullScreen, 10s);
        if (toWindow + toFullScreen < 2 * (i + 1)) {
            ADD_FAILURE() << "round " << i + 1 << ": " << toWindow << " to a window, " << toFullScreen
                          << " to full screen; the stage is "
                          << (stage ? std::to_string(stage->x) + "," + std::to_string(stage->y) + " " +
                                          std::to_string(stage->width) + "x" + std::to_string(stage->height)
                                    : std::string("gone"));
            break;
        }
    }
    EXPECT_EQ(toWindow, 20);
    EXPECT_EQ(toFullScreen, 20);

    // Every style through the strip's style button, full screen and then in a window: each
    // picture is a new one, kept. The button's middle lies 30 points left of the strip's centre
    // whatever its title's width; the picture looked at lies between the song's caption and the
    // strip, as the strip's title changes first.
    auto everyStyle = [&](const e2e::WindowInfo& w, const std::string& name) {
        const int buttonX = w.x + w.width / 2 - 30, buttonY = w.y + w.height - 44;
        const e2e::Region picture{w.x, w.y + 80, w.width, w.height - 160};
        const e2e::Region strip{buttonX - 60, buttonY - 20, 180, 40};
        for (int style = 1; style <= 12; ++style) {
            // The strip fades in at a move and takes presses once shown: the press waits for
            // its white title, and for the look to stand still (it eases after a resize). A move
            // each time, as the pointer may already be there.
            ASSERT_EQ(xdotool({"mousemove", std::to_string(buttonX + (style % 2 ? 2 : -2)), std::to_string(buttonY)}), 0);
            std::optional<testsupport::Shot> shown, last;
            ASSERT_TRUE(e2e::waitFor(
                [&] {
                    shown = last;
                    last = shot();
                    return shown && last && e2e::countPixels(*last, strip, e2e::isBright) > 40 &&
                           changedPixels(*shown, *last, picture) < 1500;
                },
                30s))
                << name << ": no strip, or a picture that never stood still, for style " << style;
            shown = last;
            ASSERT_EQ(xdotool({"click", "1"}), 0);
            // A new title in the strip at once, then the new look's picture when it is made (the
            // old one stays until then; the song is paused, so each look's picture stands still
            // but for the terminal's cursor, about 1,200 pixels), then that picture again in the
            // next shot. Dust and the stars differ least, and by how much depends on the words
            // paused on: grey stars and small grey words against dust's faint cloud were 1,776
            // and 2,214 clear changes in a window (6,610 with one big word), so against the last
            // look faint changes count too (3,847 for the 2,214; still pictures stay at 0).
            std::optional<testsupport::Shot> after, previous;
            int lastStep = -1;
            const bool changed = e2e::waitFor(
                [&] {
                    previous = after;
                    after = shot();
                    if (!after || changedPixels(*shown, *after, strip) <= 30) return false;
                    lastStep = previous ? changedPixels(*previous, *after, picture) : -1;
                    return lastStep >= 0 && lastStep < 1500 && e2e::changedPixels(*shown, *after, picture, 16) > 2500;
                },
                45s);  // a look is made slowly on two busy cores under lavapipe
            EXPECT_TRUE(changed) << name << ": style " << style << " drew no new settled picture (last step " << lastStep
                                 << " pixels, "
                                 << (after ? e2e::changedPixels(*shown, *after, picture, 16) : -1) << " from the last look)\n"
                                 << e2e::readFile(log);
            if (!changed) e2e::saveShot(*shown, "test-output", name + "-style-" + std::to_string(style % 12) + "-before");
            if (!after) continue;
            e2e::saveShot(*after, "test-output", name + "-style-" + std::to_string(style % 12));
        }
    };
    ASSERT_TRUE(fullScreen());
    everyStyle(*stage, "stage");
    ASSERT_TRUE(doubleClick());
    ASSERT_TRUE(e2e::waitFor(windowed, 10s)) << e2e::readFile(log);
    everyStyle(*stage, "stage-window");
}

}  // namespace lyrics_stage_e2e
