// The desktop scene: the motion step with its uniforms (every frame, must not allocate), a
// turntable and a halo frame at scale 2 on the CPU driver from encode to present, a settled
// scene on the virtual clock, which must ask for no frames; the open-desktop test over 60
// windows, the X11 window list of 60 other windows with their EWMH reads (on Xvfb), the panel's
// pass-through update on a pointer move and the motion inputs read every frame. The CPU driver runs two threads, as
// on a small laptop (an LP_NUM_THREADS already set wins).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "AllocationCounter.h"
#include "ShaderLibraryPath.h"
#include "app/Desktop/DesktopSceneRenderer.h"
#include "app/Desktop/DesktopSceneView.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/runtime/VirtualTime.h"
#include "app/Desktop/DesktopSceneController.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Xvfb.h"

#include <xcb/xcb.h>

namespace bench_desktopscene {

namespace {

namespace gpu = platform::gpu;
using tolvin::DesktopMotion;
using tolvin::DesktopSceneStyle;

// The initializer runs before main, so the variable is in place before a device is made. If
// runs(__FILE__) is false, the && skips setenv and the environment stays as it was. The final 0
// tells setenv not to overwrite, and it still returns 0 when it keeps an existing value.
const bool kTwoDriverThreads = benchsupport::runs(__FILE__) && ::setenv("LP_NUM_THREADS", "2", 0) == 0;

void motionStep(benchmark::State& state) {
    DesktopMotion motion;
    tolvin::DesktopUniforms u;
    u.size = {380, 312};
    // Counted after the motion and uniforms are built, so the difference covers the loop alone;
    // kAvgIterations then turns it into allocations per step.
    const auto before = benchsupport::allocationCount();
    bool playing = true;
    int i = 0;
    for (auto _ : state) {
        // Flips on step 600, 1200 and so on, every ten seconds of motion at 1/60 s a step, so both
        // the playing and the paused paths get measured.
        if (++i % 600 == 0) playing = !playing;
        motion.step(1.0 / 60, {playing, 0.4, false, true});
        u.motion = motion;
        auto floats = u.floats();
        benchmark::DoNotOptimize(floats);
    }
    state.counters["allocs"] =
        benchmark::Counter(double(benchsupport::allocationCount() - before), benchmark::Counter::kAvgIterations);
}

platform::ImageRef cover() {
    std::vector<std::uint8_t> px(256 * 256 * 4);
    // i counts bytes, four to a pixel and 1024 to a row, so red is the column and green the row.
    // Byte 1028 is pixel 257: red 257 % 256 = 1, green 1028 / 1024 = 1. The last pixel gives 255
    // for both, so neither cast loses anything.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(i / 4 % 256), px[i + 1] = std::uint8_t(i / 1024), px[i + 2] = 120, px[i + 3] = 255;
    }
    return platform::Image::make(256, 256, std::move(px));
}

// Frames as the scene view draws them: next drawable, encode, present, commit, shown.
void frames(benchmark::State& state, DesktopSceneStyle style) {
    (void)kTwoDriverThreads;
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    // A library that fails to load leaves the renderer null too, so the one check below covers
    // both failures. SkipWithError does not leave the function, hence the return after it.
    auto renderer = library ? tolvin::DesktopSceneRenderer::make(device, library) : nullptr;
    if (!renderer) {
        state.SkipWithError("no desktop scene renderer");
        return;
    }
    renderer->setArtwork(cover(), "bench", false);
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setMaximumDrawableCount(3);
    const auto size = tolvin::DesktopSceneStyles::windowSize(style);
    // Points times 2 give pixels. The same factor is in u.scale and in the pixel count of
    // ns_per_pixel, so the three must change together.
    layer->setDrawableSize(std::int32_t(size.width * 2), std::int32_t(size.height * 2));
    tolvin::DesktopUniforms u;
    u.size = size;
    u.scale = 2;
    u.margin = tolvin::DesktopSceneStyles::margin(style);
    u.hasArt = true;
    // Settled for the same inputs the loop steps with, so the timed frames do not include a change
    // from paused to playing.
    u.motion = DesktopMotion::settledFor({true, 0.4, false, true});
    // As many untimed frames as the layer may have drawables, so first-use costs stay out of the
    // measurement.
    for (int warm = 0; warm < 3; ++warm) {
        renderer->draw(style, u, layer->nextDrawable(), std::nullopt);
        layer->waitForPresentations();
    }
    timespec p0{};
    // This clock adds up the CPU time of all the process's threads, so work done on the driver's
    // threads counts as well, which wall time would not show.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p0);
    int n = 0;
    for (auto _ : state) {
        u.motion.step(1.0 / 60, {true, 0.4, false, true});
        auto drawable = layer->nextDrawable();
        renderer->draw(style, u, drawable, std::nullopt);
        // Drops the loop's own reference before the wait, so this function no longer holds on to
        // the drawable while it is presented.
        drawable.reset();
        layer->waitForPresentations();
        ++n;
    }
    timespec p1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &p1);
    // The nanosecond difference may be negative and the sum still holds: from 1.9 s to 2.1 s is 1
    // * 1000 - 800 = 200 ms, or 2 ms a frame over 100 frames. With no frames the result is 0
    // instead of a division by zero.
    state.counters["cpu_ms"] = n ? ((p1.tv_sec - p0.tv_sec) * 1e3 + (p1.tv_nsec - p0.tv_nsec) / 1e6) / n : 0;
    // The rate is pixels times iterations over elapsed time, and kInvert makes it seconds per
    // pixel: a million pixels in 2 ms a frame gives 2e-9, shown as 2n.
    state.counters["ns_per_pixel"] = benchmark::Counter(
        double(size.width * 2 * size.height * 2), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void turntableFrame(benchmark::State& state) { frames(state, DesktopSceneStyle::turntable); }
void haloFrame(benchmark::State& state) { frames(state, DesktopSceneStyle::aura); }

// A settled scene on the virtual clock: the frames it draws in ten seconds after its first.
void settledScene(benchmark::State& state) {
    platform::VirtualTime vt;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Bench", 60));
    platform::WindowServer::install(server);
    tolvin::FrameScheduler::Environment env;
    env.server = server;
    env.defaults = platform::UserDefaults::ephemeral("bench.desktop");
    env.clock = vt.sharedClock();
    // An empty list, so no other program's window can affect whether the scene draws.
    env.windowList = [] { return std::vector<tolvin::FrameScheduler::WindowListEntry>{}; };
    auto scheduler = tolvin::FrameScheduler::make(env);
    auto device = gpu::Device::make();
    auto library = device->makeLibrary(shaderLibraryPath());
    auto renderer = library ? tolvin::DesktopSceneRenderer::make(device, library) : nullptr;
    auto window = server->makeWindow({100, 100, 380, 312}, {platform::StyleMask::borderless, false, "Scene"});
    window->orderFront();
    double extra = 0;
    for (auto _ : state) {
        // Scheduler and view share one virtual clock, so vt.advance drives both. The lambda hands
        // out the renderer made above, so passes do not build their own.
        tolvin::DesktopSceneView::Environment ve{scheduler, vt.sharedClock(), device, [renderer] { return renderer; }};
        // The starting motion and the inputs callback hold the same four values, so the motion has
        // nothing left to move towards.
        auto view = tolvin::DesktopSceneView::make(DesktopSceneStyle::turntable,
                                                   DesktopMotion::settledFor({false, 0.2, false, true}),
                                                   [] { return DesktopMotion::Inputs{false, 0.2, false, true}; }, ve);
        view->setFrameSize({380, 312});
        view->moveToWindow(window);
        // Half a second lets the view draw its first frames before the count is taken. A scene
        // that kept asking on this 60 Hz screen would add about 600 in the ten seconds that
        // follow.
        vt.advance(0.5);
        const int first = view->framesDrawn();
        vt.advance(10);
        extra += view->framesDrawn() - first;
        view->stop();
        // Its last frame waits for its refresh on the virtual clock.
        vt.advance(0.1);
        view->layer()->waitForPresentations();
    }
    state.counters["frames_after_settling"] = extra / double(state.iterations());
    window->close();
    // Undoes the install above, so later benchmarks do not find this server.
    platform::WindowServer::install(nullptr);
}


// 60 windows of other programs, as the window server lists them, and a point on open desktop
// under all of them but one column.
void openDesktopOver60Windows(benchmark::State& state) {
    std::vector<tolvin::DesktopWindowInfo> windows;
    for (int i = 0; i < 60; ++i)
        windows.push_back({platform::Rect{double(i % 10) * 130, double(i / 10) * 140, 120, 130}, i % 7 == 0 ? 20 : 0,
                           i % 5 == 0 ? 0.005 : 1.0, 1000 + i});
    const std::vector<platform::Rect> visible{{0, 24, 1440, 876}, {1440, 0, 1512, 982}};
    bool open = false;
    for (auto _ : state) {
        // The grid's right edge is 9 * 130 + 120 = 1290, so the point at x 1350 is inside no
        // window but inside the first visible rectangle. The last argument, 42, matches none of
        // the numbers 1000 to 1059 given to the windows.
        open = tolvin::DesktopDrop::isOpenDesktop({1350, 700}, windows, visible, 42);
        benchmark::DoNotOptimize(open);
    }
    state.counters["open"] = open;
}

// The X11 window list of 60 framed windows of another client, each client with its type, state,
// process id and opacity, listed in _NET_CLIENT_LIST: a few batched round trips whatever the count.
void x11WindowList60(benchmark::State& state) {
    testsupport::Xvfb xvfb;
    if (!xvfb.ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    auto server = platform::X11WindowServer::connect(xvfb.display().c_str());
    xcb_connection_t* other = xcb_connect(xvfb.display().c_str(), nullptr);
    // xcb_connect reports failure through an error state on the connection it returns, so the
    // has_error test is what catches a refused display.
    if (!server || !other || xcb_connection_has_error(other)) {
        state.SkipWithError("no display");
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    auto atom = [&](const char* name) {
        // The 0 after the connection asks the server to create a missing atom, needed on a fresh
        // display where nobody has interned these names. The reply is malloc'd and belongs to the
        // caller; without one the atom is 0.
        auto* r = xcb_intern_atom_reply(other, xcb_intern_atom(other, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), normal = atom("_NET_WM_WINDOW_TYPE_NORMAL"), wmState = atom("_NET_WM_STATE"),
                     above = atom("_NET_WM_STATE_ABOVE"), pid = atom("_NET_WM_PID"), clientList = atom("_NET_CLIENT_LIST");
    std::vector<xcb_window_t> clients;
    for (int i = 0; i < 60; ++i) {
        // Each client sits inside a frame, as under a reparenting window manager. Cells are 100
        // apart and frames 90 wide and high, so none overlap.
        const xcb_window_t frame = xcb_generate_id(other), client = xcb_generate_id(other);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, frame, root, std::int16_t((i % 10) * 100), std::int16_t((i / 10) * 100), 90, 90, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, client, frame, 0, 0, 90, 90, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::uint32_t p = 5000 + i;
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, client, type, XCB_ATOM_ATOM, 32, 1, &normal);
        if (i % 4 == 0) xcb_change_property(other, XCB_PROP_MODE_REPLACE, client, wmState, XCB_ATOM_ATOM, 32, 1, &above);
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, client, pid, XCB_ATOM_CARDINAL, 32, 1, &p);
        // A mapped child is not viewable until its parent is, so both need mapping; with the frame
        // last, the two appear together.
        xcb_map_window(other, client);
        xcb_map_window(other, frame);
        clients.push_back(client);
    }
    // No window manager runs here to keep this property, so it is written by hand. It names the
    // clients, not their frames.
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, root, clientList, XCB_ATOM_WINDOW, 32, std::uint32_t(clients.size()),
                        clients.data());
    // xcb buffers requests; waiting for a reply sends them, and the server handles one
    // connection's requests in order.
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));  // everything above has been handled
    std::size_t listed = 0;
    for (auto _ : state) {
        auto list = server->onScreenWindowList();
        listed = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["windows"] = double(listed);
    // Closing the connection destroys its windows, so it has to stay open until the loop is done.
    xcb_disconnect(other);
}

// What a pointer move over the scene's panel costs: the pass-through update.
struct PanelBench {
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<tolvin::FeatureRegistry> features = std::make_shared<tolvin::FeatureRegistry>(
        tolvin::FeatureCatalog::all(), std::make_shared<tolvin::InMemoryFlagStore>(), nullptr);
    std::shared_ptr<tolvin::DesktopSceneController> controller;
    PanelBench() {
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Bench", 60));
        // Installed before the controller is made, and the feature is switched on before that too,
        // so the controller starts with both in place.
        platform::WindowServer::install(server);
        features->setEnabled(tolvin::FeatureCatalog::desktopScene, true);
        tolvin::DesktopNowPlaying np;
        np.current = [] {
            tolvin::PlaybackSnapshot s;
            s.state = tolvin::PlaybackState::playing;
            s.track = tolvin::Track{"t", "Song", "Artist", "Album", 240, std::nullopt};
            s.position = 60;
            return std::optional<tolvin::PlaybackSnapshot>(s);
        };
        tolvin::DesktopSceneController::Environment env;
        env.server = server;
        env.defaults = platform::UserDefaults::ephemeral("bench.desktop.panel");
        // A null renderer keeps GPU work out of the panel measurements.
        env.view.renderer = [] { return std::shared_ptr<tolvin::DesktopSceneRenderer>(); };
        controller = tolvin::DesktopSceneController::make(features, np, nullptr, env);
    }
    ~PanelBench() {
        // Members would be destroyed only after this body, so the controller is released by hand
        // while its window server is still installed.
        controller.reset();
        platform::WindowServer::install(nullptr);
    }
};

void passThroughUpdate(benchmark::State& state) {
    PanelBench b;
    // "Bench" is the name PanelBench gives its only screen; the two must stay the same.
    b.controller->show(tolvin::DesktopPlacement(DesktopSceneStyle::turntable, std::string("Bench"), 0.5, 0.5), false);
    auto host = b.controller->hostView();
    const platform::Rect f = b.controller->window()->frame();
    const platform::Point points[2] = {{f.minX() + 3, f.minY() + 3}, {f.midX(), f.midY()}};
    // Within the margin: the panel is click-through and its monitors watch, as on most moves.
    b.server->movePointer(points[0]);
    (void)points[1];
    // The pointer stays put between passes, so this times an update whose answer does not change.
    for (auto _ : state) host->updatePassThrough();
    // Reads 1 when the panel is click-through, which shows that the intended case was measured.
    state.counters["through"] = b.controller->window()->ignoresMouseEvents();
}

void motionInputs(benchmark::State& state) {
    // The panel is never shown here, so the inputs are those of a controller without a placement
    // from this benchmark.
    PanelBench b;
    for (auto _ : state) {
        auto in = b.controller->inputs();
        benchmark::DoNotOptimize(in);
    }
}

}  // namespace

BENCHMARK(motionStep);
BENCHMARK(openDesktopOver60Windows);
// Real time, because the wait for the X server's replies is not CPU time of this thread.
BENCHMARK(x11WindowList60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(passThroughUpdate);
BENCHMARK(motionInputs);
BENCHMARK(turntableFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(haloFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed three passes, each running 10.6 s of virtual time, so frames_after_settling is an
// average over three views.
BENCHMARK(settledScene)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace bench_desktopscene
