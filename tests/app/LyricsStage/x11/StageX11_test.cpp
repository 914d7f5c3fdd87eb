// The lyrics stage as a window manager sees it: full screen asked of openbox and answered, keep
// on top as the manager's state, and without a manager a full-screen request that falls back to
// a window after a second. Whatever changes (a resize, the chrome fading, full screen and back),
// the whole window shows the current picture and nothing older.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Lyrics/LyricsAtlasShare.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsStageView.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Rendering/LyricsRenderer.h"
#include "app/Rendering/ShaderLibrary.h"
#include "core/Lyrics/LRC.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/windows/Window.h"
#include "support/LyricsSceneProbe.h"
#include "support/OpenboxDesktop.h"
#include "support/PresentedColour.h"
#include "support/doubles/QuietPlayer.h"

#include <X11/Xutil.h>

namespace stage_x11_test {

using namespace tolvin;
using platform::Rect;
using P = LyricsStagePresentation;

// Reads a window property made of 32-bit items. Xlib hands such items over as an array of long
// whatever the width of long, hence the cast. The length of 64 caps the read at 64 items. An
// absent property or one of another type gives an empty vector, so callers need no separate error
// path.
std::vector<unsigned long> longsProperty(Display* dpy, ::Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(dpy, w, property, 0, 64, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    // Xlib can allocate a buffer even when no items match, so the release depends on the pointer
    // and not on the format or count.
    if (data) XFree(data);
    return out;
}

// A stage on the installed server: with nothing playing, no lyrics service and no GPU picture,
// or with the given service's song drawn by the renderer.
struct Stage {
    // The controller's environment holds raw pointers to these three members. They are declared
    // before the controller so that they are destroyed after it; keep that order.
    LyricsStageSettings settings{platform::UserDefaults::ephemeral("stage.x11.settings")};
    LyricsStageHotKey hotKey{[] { return platform::WindowServer::sharedPointer(); }};
    LyricsLookStore looks{platform::UserDefaults::ephemeral("stage.x11.looks")};
    std::shared_ptr<LyricsStageController> controller;

    // Builds the two environments by hand so that the stage depends on nothing but the given
    // server. The server goes to the scheduler as well as to the controller, and the scheduler's
    // window list is always empty. The service alone decides whether a renderer is made.
    explicit Stage(std::shared_ptr<platform::WindowServer> server, std::shared_ptr<LyricsService> service = nullptr) {
        FrameScheduler::Environment f;
        f.server = server;
        f.defaults = platform::UserDefaults::ephemeral("stage.x11.frames");
        f.windowList = [] { return std::vector<FrameScheduler::WindowListEntry>{}; };
        LyricsStageController::Environment e;
        e.server = server;
        e.settings = &settings;
        e.hotKey = &hotKey;
        e.looks = &looks;
        e.scheduler = FrameScheduler::make(f);
        e.targetScreen = [server] { return server->screens().front(); };
        e.scene.looks = &looks;
        // With a service the renderer factory keeps its default and motion stays on. Without one
        // the factory returns null, so a test has to present its own picture, as the colour test
        // does.
        if (service)
            e.reduceMotion = [] { return false; };
        else
            e.scene.makeRenderer = [] { return std::shared_ptr<LyricsRenderer>(); };
        controller = LyricsStageController::make(std::move(service), nullptr, nullptr, nullptr, e);
    }
};

// Tests on a server with openbox running. They judge a window by the state published on it, read
// through `peek`, as well as by what the stage says of itself.
class StageOnOpenbox : public testsupport::OpenboxDesktop {
protected:
    std::vector<unsigned long> netState(::Window w) { return longsProperty(peek, w, atom("_NET_WM_STATE"), XA_ATOM); }
    // The state property is an unordered list of atoms, so the name is searched for. A window
    // without the property counts as not having the state.
    bool hasState(::Window w, const char* name) {
        auto s = netState(w);
        return std::find(s.begin(), s.end(), atom(name)) != s.end();
    }
};

TEST_F(StageOnOpenbox, OpensFullScreenKeepsOnTopAsAWindowAndSavesOnlyTheWindowedFrame) {
    Stage stage(server);
    stage.settings.setKeepOnTop(true);
    stage.controller->perform(LyricsStageAction::open(P::fullScreen));
    auto window = stage.controller->window();
    ASSERT_TRUE(window);
    const ::Window xid = server->xWindow(window->windowNumber());
    // An event mask belongs to the connection that selects it, so this adds events for `peek` and
    // leaves other clients' masks alone. The sync makes sure the server has taken the selection
    // before the waiting starts.
    XSelectInput(peek, xid, StructureNotifyMask | PropertyChangeMask);
    XSync(peek, False);
    // Both conditions are needed: a request made during a transition is put off until its end, so
    // the switch back below must start from a settled stage.
    ASSERT_TRUE(waitX([&] { return window->isFullScreen() && !stage.controller->transitioning; }));
    EXPECT_EQ(window->frame(), server->screens().front().frame);
    EXPECT_TRUE(hasState(xid, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_FALSE(hasState(xid, "_NET_WM_STATE_ABOVE")) << "full screen keeps the normal level";
    EXPECT_EQ(stage.controller->state(), LyricsStageState::open(P::fullScreen));

    stage.controller->perform(LyricsStageAction::switchPresentation());
    ASSERT_TRUE(waitX([&] { return !window->isFullScreen() && !stage.controller->transitioning; }));
    // The manager publishes this state in its own time, possibly after the transition is over, so
    // it gets its own wait instead of a direct check.
    ASSERT_TRUE(waitX([&] { return hasState(xid, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_FALSE(hasState(xid, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_EQ(stage.controller->state(), LyricsStageState::open(P::window));
    EXPECT_LT(window->frame().size.width, server->screens().front().frame.size.width);

    // Copied before the close, which takes the controller's window away. The saved frame must
    // equal this one, not the screen-sized frame the stage had at first.
    const Rect windowed = window->frame();
    stage.controller->perform(LyricsStageAction::close());
    EXPECT_FALSE(stage.controller->window());
    ASSERT_TRUE(stage.settings.savedFrame());
    EXPECT_EQ(*stage.settings.savedFrame(), windowed);
}

using testsupport::presentColour;

// Presents a plain colour after a change and compares the server's pixels with a fresh render.
// Neighbouring presentations use different colours (red, blue, green, red), so a leftover picture
// can't pass for the current one.
TEST_F(StageOnOpenbox, TheWholeWindowShowsTheCurrentPictureAfterEveryChange) {
    ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources");
    Stage stage(server);
    stage.controller->perform(LyricsStageAction::open(P::window));
    auto window = stage.controller->window();
    auto view = stage.controller->stageView();
    ASSERT_TRUE(window && view);
    const ::Window xid = server->xWindow(window->windowNumber());
    XSelectInput(peek, xid, StructureNotifyMask | ExposureMask);
    XSync(peek, False);
    const auto& layer = view->host()->surface()->layer();
    // The device is made on a worker and handed to the layer when ready.
    ASSERT_TRUE(waitX([&] { return layer && layer->device(); }));

    // The window's pixels on the X server against a fresh render of the stage as it stands; the
    // picture fills the window and its middle shows `colour`.
    std::string last;
    // The latest pair compared. A check that ends early leaves them as they were, so the files
    // written on a failure may come from an earlier try.
    platform::ImageRef lastShown, lastFresh;
    // What the window showed and what it should have, to look at.
    auto keep = [&](const std::string& step) {
        // Returns the step's name so that it can stand in a failure message. GoogleTest evaluates
        // streamed operands only when the expectation fails, so the pictures are written only
        // then.
        const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output" / "stage-x11";
        std::filesystem::create_directories(dir);
        if (lastShown) platform::writeSnapshotPNG(*lastShown, (dir / (step + "-window.png")).string());
        if (lastFresh) platform::writeSnapshotPNG(*lastFresh, (dir / (step + "-fresh.png")).string());
        return step;
    };
    // Records why the latest try failed; after a timeout the message shows the last reason.
    auto fail = [&](std::string why) -> bool {
        last = std::move(why);
        return false;
    };
    // One try, called repeatedly by the waits. The order matters: XGetImage on an unmapped window
    // is an X error, and the sizes must agree before both pictures are read with the same
    // coordinates.
    auto current = [&](std::uint32_t colour) -> bool {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(peek, xid, &a) || a.map_state != IsViewable) return fail("not mapped");
        const platform::Size size = view->size();
        if (a.width != int(size.width) || a.height != int(size.height)) return fail("laid out at another size");
        if (!(view->pictureFrame() == Rect(0, 0, size.width, size.height))) return fail("the picture is held smaller");
        XImage* image = XGetImage(peek, xid, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return fail("no image");
        // Scale 1 gives one render pixel for each window pixel, matching the size check above.
        const auto fresh = view->render(1);
        int differ = 0;
        std::vector<std::uint8_t> seen(std::size_t(a.width) * a.height * 4);
        for (int y = 0; fresh && y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const platform::Color c = fresh->pixel(x, y);
                // The largest difference among the three channels, in levels of 0 to 255. The
                // server's pixel is read as 0xRRGGBB: 0x3366cc gives 51, 102 and 204, and a
                // rendered red of 0.2 also becomes 51. Up to 8 levels count as equal.
                const int d = std::max({std::abs(int(p >> 16 & 0xff) - int(std::lround(c.r * 255))),
                                        std::abs(int(p >> 8 & 0xff) - int(std::lround(c.g * 255))),
                                        std::abs(int(p & 0xff) - int(std::lround(c.b * 255)))});
                differ += d > 8;
                std::uint8_t* o = &seen[(std::size_t(y) * a.width + x) * 4];
                o[0] = std::uint8_t(p >> 16), o[1] = std::uint8_t(p >> 8), o[2] = std::uint8_t(p), o[3] = 255;
            }
        if (fresh) {
            lastFresh = fresh;
            lastShown = platform::Image::make(a.width, a.height, std::move(seen));
        }
        // The mask drops whatever lies above the 24 colour bits. This has to be read before the
        // image is destroyed on the next line.
        const unsigned long middle = XGetPixel(image, a.width / 2, a.height / 2) & 0xffffff;
        XDestroyImage(image);
        if (!fresh) return fail("no render");
        last = std::to_string(differ) + " pixels differ from a fresh render; the middle is " + std::to_string(middle);
        // One pixel in a thousand may differ: 640 of the 640,000 in a 1000 by 640 window. The
        // middle gets no tolerance and must be exactly the colour.
        return differ <= a.width * a.height / 1000 && middle == colour;
    };
    // Presents once, then polls. The two arguments must name the same colour, as {1, 0, 0, 1} and
    // 0xff0000 do; channels of 0 or 1 convert to bytes without rounding.
    auto shows = [&](platform::gpu::ClearColor colour, std::uint32_t rgb) -> bool {
        presentColour(*layer, colour);
        return waitX([&] { return current(rgb); });
    };

    ASSERT_TRUE(waitX([&] { return window->isVisible() && !view->size().isEmpty(); }));
    EXPECT_TRUE(shows({1, 0, 0, 1}, 0xff0000)) << keep("opened") << ": " << last;

    // The user resizes it through the window manager.
    XResizeWindow(peek, xid, 1000, 640);
    XSync(peek, False);
    // The new size must have reached the view before the next colour is presented, so that blue is
    // judged against the resized layout.
    ASSERT_TRUE(waitX([&] { return view->size() == platform::Size{1000, 640}; })) << last;
    EXPECT_TRUE(shows({0, 0, 1, 1}, 0x0000ff)) << keep("resized") << ": " << last;

    // The chrome fades out over the picture.
    view->setChrome(false);
    // Nothing new is presented here: the blue of the resize step has to remain, and the window has
    // to agree with a render made without the chrome.
    EXPECT_TRUE(waitX([&] { return current(0x0000ff); })) << keep("chrome-faded") << ": " << last;

    // Full screen and back.
    stage.controller->perform(LyricsStageAction::switchPresentation());
    ASSERT_TRUE(waitX([&] { return window->isFullScreen() && !stage.controller->transitioning; }));
    EXPECT_TRUE(shows({0, 1, 0, 1}, 0x00ff00)) << keep("full-screen") << ": " << last;
    stage.controller->perform(LyricsStageAction::switchPresentation());
    ASSERT_TRUE(waitX([&] { return !window->isFullScreen() && !stage.controller->transitioning; }));
    EXPECT_TRUE(shows({1, 0, 0, 1}, 0xff0000)) << keep("window-again") << ": " << last;

    stage.controller->perform(LyricsStageAction::close());
    // The directory is set for the whole process, so the override is removed for the tests that
    // follow.
    ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

// The window's pixels as the X server holds them (opaque), or none.
platform::ImageRef windowPixels(Display* dpy, ::Window w) {
    // The same guard as in the colour test: an unmapped window yields null instead of an X error,
    // and callers simply try again.
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return nullptr;
    XImage* image = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return nullptr;
    std::vector<std::uint8_t> rgba(std::size_t(a.width) * a.height * 4);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            std::uint8_t* o = &rgba[(std::size_t(y) * a.width + x) * 4];
            // Alpha is set to 255 because only the lower 24 bits of the pixel are used.
            o[0] = std::uint8_t(p >> 16), o[1] = std::uint8_t(p >> 8), o[2] = std::uint8_t(p), o[3] = 255;
        }
    XDestroyImage(image);
    return platform::Image::make(a.width, a.height, std::move(rgba));
}

// Pixels of two pictures of one size whose colours differ by more than `by` levels (all of them
// when the sizes differ).
int differing(const platform::Image& a, const platform::Image& b, int by = 8) {
    // Counting the whole picture puts a size mismatch above any fractional limit the callers use.
    if (a.width() != b.width() || a.height() != b.height()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const platform::Color p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel counts once, by its worst channel: a difference of 0.04 is 10.2 levels and
            // counts, 0.03 is 7.65 and does not.
            n += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) * 255 > by;
        }
    return n;
}

// Opens the stage on the first line, closes it, moves the song on and opens it again. The kept
// scene must draw at once and show the new line. The song positions 2, 11 and 21 each lie one
// second into a line, leaving at least eight seconds before the next.
TEST_F(StageOnOpenbox, OpenedAgainItsFirstFrameStartsAtOnceAndShowsTheSongWhereItIsNow) {
    ShaderLibrary::testing::setResourcesDirectory(std::filesystem::path(VANTOR_BUNDLE_DIR) / "Contents" / "Resources");
    ASSERT_TRUE(LyricsRenderer::prepareNow());
    auto service =
        std::make_shared<LyricsService>(std::make_shared<testsupport::QuietPlayer>(), LyricsService::LookupFunction{});
    Track track;
    track.id = "x11|stage";
    track.title = "Song";
    track.duration = 120;
    // The service is given an empty lookup, so track, lyrics and state are filled in by hand.
    service->track = track;
    service->lyrics = LRC::parse("[00:01.00]first light over the hills\n[00:10.00]the river runs down to the sea\n"
                                 "[00:20.00]every window open wide\n[00:30.00]we sing until the morning\n",
                                 120);
    service->state = LyricsService::State::synced();
    // The song playing from `seconds` on.
    const auto playAt = [&](double seconds) {
        // The position is paired with the current media time, so the song runs on from there while
        // the test waits.
        service->clock().update(track.id, seconds, true, 120, platform::currentClock()->mediaTime(), false);
    };
    playAt(2);
    Stage stage(server, service);
    stage.settings.saveFrame({120, 120, 640, 400});

    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "test-output" / "stage-x11";
    std::filesystem::create_directories(dir);
    // Once the window shows the stage as it stands (a fresh render of its view, from the
    // picture's latest frame) and `also` holds: what it shows, kept to look at.
    const auto shown = [&](const std::string& name, const std::function<bool(const platform::Image&)>& also) {
        // Holds the latest capture, which is written out even when the wait fails. The null result
        // then tells the caller that the conditions never held together.
        platform::ImageRef seen;
        const bool ok = waitX([&] {
            auto view = stage.controller->stageView();
            auto window = stage.controller->window();
            // Without a frame from the renderer, the window and the fresh render could agree on a
            // stage that has no picture yet.
            if (!view || !window || view->host()->pictureFrames() == 0) return false;
            seen = windowPixels(peek, server->xWindow(window->windowNumber()));
            const auto fresh = view->render(1);
            return seen && fresh && differing(*seen, *fresh) <= seen->width() * seen->height() / 1000 && also(*seen);
        });
        if (seen) platform::writeSnapshotPNG(*seen, (dir / (name + ".png")).string());
        return ok ? seen : nullptr;
    };
    // Words drawn: white letters on the dark backdrop (the strip's few light pixels aside).
    const auto words = [](const platform::Image& image) {
        // Skips the bottom quarter, where the strip is. Taking the smallest channel asks for near
        // white: 0.85 is about 217 of 255, and pure yellow fails because its blue is 0.
        int lit = 0;
        for (int y = 0; y < image.height() * 3 / 4; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const platform::Color c = image.pixel(x, y);
                lit += std::min({c.r, c.g, c.b}) > 0.85;
            }
        return lit > 200;
    };
    const auto moved = [words](const platform::ImageRef& from) {
        // Other words: far more than the edges a frame's timing shifts.
        return [from, words](const platform::Image& now) {
            // The limit of one in 200 is five times the one in 1000 allowed between window and
            // fresh render. At 640 by 400 that is 1,280 pixels against 256. `from` is dereferenced
            // here, so it must not be null.
            return words(now) && differing(now, *from) > now.width() * now.height() / 200;
        };
    };

    stage.controller->perform(LyricsStageAction::open(P::window));
    const auto opened = shown("first-line", words);
    ASSERT_TRUE(opened) << "the first line shown";
    stage.controller->perform(LyricsStageAction::close());
    ASSERT_TRUE(stage.controller->keepsPicture());

    // The song moves on while the stage is closed; opened again, the kept scene hands its first
    // frame to the device within the opening itself.
    playAt(11);
    const auto scene = stage.controller->keptScene();
    ASSERT_TRUE(scene && scene->renderer());
    // What the closed stage still had on the device is shown first, as a minute later it would be.
    auto& slots = scene->renderer()->inFlight();
    // Taking all three slots waits until the frames holding them are finished. They are given back
    // at once, since the reopened stage needs a slot to draw.
    for (int i = 0; i < 3; ++i) slots.acquire();
    slots.release(3);
    stage.controller->keptSurface()->layer()->waitForPresentations();
    // Counted after the draining and right before the opening, so the one extra frame expected
    // below can only come from the opening.
    const int drawn = inspect(scene).framesDrawn();
    stage.controller->perform(LyricsStageAction::open(P::window));
    EXPECT_EQ(stage.controller->scene(), scene);
    // Checked straight after the call with no waiting between, so a frame drawn later by the run
    // loop would not satisfy it.
    EXPECT_EQ(inspect(scene).framesDrawn(), drawn + 1) << "a frame drawn before the window was shown";
    const auto first = shown("again-second-line", moved(opened));
    EXPECT_TRUE(first) << "the reopened stage shows the second line, not the kept first one";

    playAt(21);
    // Skipped when the second line never appeared, because the comparison would dereference a null
    // picture.
    const auto later = first ? shown("again-third-line", moved(first)) : nullptr;
    EXPECT_TRUE(later) << "a later frame shows the third line";

    stage.controller->stop();
    // Gives the atlas work up to 60 seconds to end, before the resources directory it may be
    // reading from is switched back.
    platform::RunLoop::main().runUntil([] { return LyricsAtlasShare::running() == 0; }, 60);
    ShaderLibrary::testing::setResourcesDirectory(std::nullopt);
}

// A bare Xvfb with no window manager, so nobody answers a full-screen request.
class StageWithoutAManager : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp still leads to TearDown, which therefore has to cope with both pointers
        // being null.
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing";
        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        server = platform::X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        platform::WindowServer::install(server);
    }
    void TearDown() override {
        // Taken down in reverse: uninstall the server, drop the connection, then end Xvfb. By
        // default Xlib exits the process when a live connection loses its server.
        platform::WindowServer::install(nullptr);
        server.reset();
        xvfb.reset();
    }
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::shared_ptr<platform::X11WindowServer> server;
};

TEST_F(StageWithoutAManager, FullScreenFallsBackToAWindowAfterASecond) {
    // Created before the stage so that the transition's timer runs on virtual time and the test
    // need not wait a real second.
    platform::VirtualTime vt;
    Stage stage(server);
    stage.controller->perform(LyricsStageAction::open(P::fullScreen));
    ASSERT_TRUE(stage.controller->window());
    vt.runPending();
    server->sync();
    // Work that was due has run and the server has been synced, yet the transition is still open:
    // only the time limit can end it.
    EXPECT_TRUE(stage.controller->transitioning);
    stage.controller->perform(LyricsStageAction::close());
    EXPECT_TRUE(stage.controller->state().isOpen()) << "a close waits for the transition's end";
    // Just past the one-second limit. Ending the transition also releases the close that was held
    // back.
    vt.advance(1.01);
    server->pump();
    EXPECT_FALSE(stage.controller->state().isOpen()) << "the failed transition ends and the close runs";

    // The same failure with no close waiting, so the fallback itself can be seen: the stage stays
    // open, as a window.
    stage.controller->perform(LyricsStageAction::open(P::fullScreen));
    vt.advance(1.01);
    server->pump();
    EXPECT_EQ(stage.controller->state(), LyricsStageState::open(P::window));
    EXPECT_FALSE(stage.controller->transitioning);
    EXPECT_FALSE(stage.controller->window()->isFullScreen());
}

}  // namespace stage_x11_test
