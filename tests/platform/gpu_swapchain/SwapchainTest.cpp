// A drawable layer presented through a Vulkan swapchain into X11 windows on Xvfb: the window's
// own pixels (read back with XGetImage) are the drawable's, alpha included where the window has
// it; the swapchain follows a resize; presentation waits for the layer's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/gpu/Layer.h"
#include "platform/gpu/ScaleUp.h"
#include "platform/gpu/Swapchain.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Xvfb.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace swapchaintest {

using namespace platform;
namespace gpu = platform::gpu;
using testsupport::Xvfb;

namespace {

// BGRA premultiplied: the left half opaque red, the right half green at half coverage.
constexpr std::uint8_t red[4] = {0, 0, 255, 255};
constexpr std::uint8_t halfGreen[4] = {0, 128, 0, 128};
constexpr unsigned long redARGB = 0xFFFF0000, halfGreenARGB = 0x80008000;

bool fill(const gpu::Drawable& d) {
    auto& t = *d.texture();
    std::vector<std::uint8_t> bytes(std::size_t(t.width()) * t.height() * 4);
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            std::memcpy(&bytes[(std::size_t(y) * t.width() + x) * 4], x < t.width() / 2 ? red : halfGreen, 4);
    return t.replaceRegion({{0, 0, 0}, {t.width(), t.height(), 1}}, 0, bytes.data(), std::size_t(t.width()) * 4);
}

// The window's pixel once the X server has handled everything sent on the presenting connection
// (the driver's PutImage or present goes out on it before the present returns on a CPU driver).
unsigned long pixelAt(Display* reader, const X11WindowServer::NativeWindow& native, int x, int y) {
    auto* c = static_cast<xcb_connection_t*>(native.xcbConnection);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    unsigned long got = 0;
    if (XImage* image = XGetImage(reader, native.window, x, y, 1, 1, AllPlanes, ZPixmap)) {
        got = XGetPixel(image, 0, 0);
        XDestroyImage(image);
    }
    return got;
}

class SwapchainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing (scripts/packages.txt)";
        xvfb = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        server = X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        dpy = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(dpy);
        device = gpu::Device::make();
        ASSERT_TRUE(device) << "no Vulkan device (mesa-vulkan-drivers)";
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
        server.reset();
        xvfb.reset();
    }

    // One of the window server's windows (32-bit ARGB), shown, with no content of its own.
    X11WindowServer::NativeWindow serverWindow(int width, int height) {
        auto w = server->makeWindow({100, 100, double(width), double(height)},
                                    {StyleMask::nonactivatingPanel, true, "GPU"});
        server->setPresentedElsewhere(w->windowNumber(), true);
        w->orderFront();
        windows.push_back(w);
        server->displayAll();
        server->sync();
        RunLoop::main().runFor(0.05);  // the map and expose go through the server's loop
        server->sync();
        return server->nativeWindow(w->windowNumber());
    }
    // A window of our own on the 32-bit ARGB visual.
    X11WindowServer::NativeWindow argbWindow(int width, int height) {
        XVisualInfo vi;
        if (!XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &vi)) return {};
        XSetWindowAttributes a{};
        a.colormap = XCreateColormap(dpy, DefaultRootWindow(dpy), vi.visual, AllocNone);
        a.override_redirect = True;
        ::Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 200, 0, unsigned(width), unsigned(height), 0, 32,
                                   InputOutput, vi.visual, CWColormap | CWBorderPixel | CWOverrideRedirect, &a);
        XMapWindow(dpy, w);
        XSync(dpy, False);
        return {dpy, XGetXCBConnection(dpy), w};
    }
    // A plain window on the screen's default 24-bit visual: no alpha.
    X11WindowServer::NativeWindow opaqueWindow(int width, int height) {
        ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
        XMapWindow(dpy, w);
        XSync(dpy, False);
        return {dpy, XGetXCBConnection(dpy), w};
    }

    std::unique_ptr<Xvfb> xvfb;
    std::shared_ptr<X11WindowServer> server;
    std::vector<std::shared_ptr<platform::Window>> windows;
    Display* dpy = nullptr;
    std::shared_ptr<gpu::Device> device;
};

// Shows one filled drawable through a new swapchain on `native`; the swapchain, or none.
std::shared_ptr<gpu::SwapchainLayer> showOnce(const std::shared_ptr<gpu::Device>& device,
                                              const X11WindowServer::NativeWindow& native, int width, int height) {
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(width, height);
    std::string why;
    auto chain = gpu::SwapchainLayer::make(layer, native.xcbConnection, std::uint32_t(native.window), &why);
    EXPECT_TRUE(chain) << why;
    if (!chain) return nullptr;
    auto d = layer->nextDrawable();
    EXPECT_TRUE(d && fill(*d));
    if (!d) return nullptr;
    double shownAt = -1;
    d->addPresentedHandler([&](gpu::Drawable& x) { shownAt = x.presentedTime(); });
    d->present();
    d.reset();
    layer->waitForPresentations();
    EXPECT_GT(shownAt, 0) << chain->lastError();
    EXPECT_EQ(chain->extent(), std::make_pair(width, height));
    return chain;
}

TEST_F(SwapchainTest, AlphaIsPremultipliedWhereTheWindowHasItAndOpaqueElsewhere) {
    struct Case {
        const char* name;
        int kind;  // 0 the window server's, 1 our own ARGB, 2 24-bit
        bool premultiplied;
    };
    const Case cases[] = {
        {"window server's window", 0, true},
        {"ARGB window", 1, true},
        {"24-bit window", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto native = c.kind == 0 ? serverWindow(64, 32) : c.kind == 1 ? argbWindow(64, 32) : opaqueWindow(64, 32);
        ASSERT_TRUE(native.xcbConnection && native.window);
        auto chain = showOnce(device, native, 64, 32);
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->premultipliedAlpha(), c.premultiplied);
    }
}

TEST_F(SwapchainTest, TheWindowShowsTheDrawablesPixels) {
    auto native = opaqueWindow(64, 32);
    auto chain = showOnce(device, native, 64, 32);
    ASSERT_TRUE(chain);
    const unsigned long rgb = 0xFFFFFF;
    struct Case { int x, y; unsigned long want; };
    for (Case c : {Case{5, 5, redARGB & rgb}, Case{31, 31, redARGB & rgb}, Case{32, 0, halfGreenARGB & rgb},
                   Case{63, 31, halfGreenARGB & rgb}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(pixelAt(dpy, native, c.x, c.y) & rgb, c.want);
    }
}

// A 32-bit window keeps the picture's alpha: the premultiplied pixels as they are. On Xvfb with
// lavapipe the layer copies them in itself; elsewhere the driver's swapchain presents them.
TEST_F(SwapchainTest, AnARGBWindowShowsThePremultipliedPixelsAlphaIncluded) {
    struct Case {
        const char* name;
        bool serverWindow;
    };
    for (Case k : {Case{"window server's window", true}, Case{"ARGB window", false}}) {
        SCOPED_TRACE(k.name);
        auto native = k.serverWindow ? serverWindow(64, 32) : argbWindow(64, 32);
        auto chain = showOnce(device, native, 64, 32);
        ASSERT_TRUE(chain);
        EXPECT_TRUE(chain->premultipliedAlpha());
        struct Case { int x, y; unsigned long want; };
        for (Case c : {Case{5, 5, redARGB}, Case{31, 31, redARGB}, Case{32, 0, halfGreenARGB}, Case{63, 31, halfGreenARGB}}) {
            SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
            EXPECT_EQ(pixelAt(dpy, native, c.x, c.y), c.want);
        }
    }
}

// A resized window gets a new swapchain (or, on the copy route, a host buffer) of its size, and
// the drawable scaled to it on the device; a window that is gone makes the frame "not shown".
TEST_F(SwapchainTest, AResizedWindowGetsFramesOfItsSizeAndAGoneOneNone) {
    struct Case {
        const char* name;
        bool argb;
        unsigned long mask;  // a 24-bit window has no alpha to read back
    };
    for (Case k : {Case{"24-bit window", false, 0xFFFFFF}, Case{"ARGB window", true, 0xFFFFFFFF}}) {
        SCOPED_TRACE(k.name);
        auto native = k.argb ? argbWindow(40, 20) : opaqueWindow(40, 20);
        auto layer = std::make_shared<gpu::DrawableLayer>(device);
        layer->setDrawableSize(40, 20);
        std::string why;
        auto chain = gpu::SwapchainLayer::make(layer, native.xcbConnection, std::uint32_t(native.window), &why);
        ASSERT_TRUE(chain) << why;
        auto show = [&] {
            auto d = layer->nextDrawable();
            double shownAt = -1;
            if (!d || !fill(*d)) return shownAt;
            d->addPresentedHandler([&](gpu::Drawable& x) { shownAt = x.presentedTime(); });
            d->present();
            d.reset();
            layer->waitForPresentations();
            return shownAt;
        };
        EXPECT_GT(show(), 0) << chain->lastError();
        EXPECT_EQ(chain->swapchainsMade(), 1);
        EXPECT_GT(show(), 0) << chain->lastError();
        EXPECT_EQ(chain->swapchainsMade(), 1) << "the same size keeps its swapchain";

        XResizeWindow(dpy, native.window, 80, 30);
        XSync(dpy, False);
        EXPECT_GT(show(), 0) << chain->lastError();
        EXPECT_EQ(chain->swapchainsMade(), 2);
        EXPECT_EQ(chain->extent(), std::make_pair(80, 30));
        // The 40 x 20 drawable is scaled to the window: red on the left, green on the right.
        EXPECT_EQ(pixelAt(dpy, native, 10, 25) & k.mask, redARGB & k.mask);
        EXPECT_EQ(pixelAt(dpy, native, 75, 25) & k.mask, halfGreenARGB & k.mask);

        if (chain->copiesIntoWindow()) {
            XDestroyWindow(dpy, native.window);
            XSync(dpy, False);
            EXPECT_EQ(show(), 0);
            EXPECT_FALSE(chain->lastError().empty());
        }
    }
}

// A frame that says where it drew (clear elsewhere) sends the window only what may differ from
// the frame it holds: its own rectangles and the frame before's. Each frame here is one solid
// colour over the whole drawable, so a pixel outside what was sent keeps the colour before.
TEST_F(SwapchainTest, AFrameThatDrewOnlyStripsSendsOnlyWhatMayHaveChanged) {
    auto native = argbWindow(64, 32);
    ASSERT_TRUE(native.xcbConnection && native.window);
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(64, 32);
    std::string why;
    auto chain = gpu::SwapchainLayer::make(layer, native.xcbConnection, std::uint32_t(native.window), &why);
    ASSERT_TRUE(chain) << why;
    if (!chain->copiesIntoWindow()) GTEST_SKIP() << "the driver's swapchain presents whole images here";

    using Rects = std::optional<std::vector<gpu::PixelRect>>;
    struct Probe {
        int x, y;
        unsigned long want;
    };
    struct Step {
        const char* name;
        unsigned long colour;  // opaque ARGB
        Rects drawn;
        std::uint64_t sent;
        std::vector<Probe> probes;
    };
    const unsigned long A = 0xFF102030, B = 0xFF405060, C = 0xFF708090, D = 0xFFA0B0C0, E = 0xFFD0E0F0, F = 0xFF00FF00;
    const std::vector<gpu::PixelRect> top{{0, 0, 64, 4}}, bottom{{0, 28, 64, 4}};
    const Step steps[] = {
        {"the first frame, drawn anywhere", A, std::nullopt, 64 * 32, {{10, 20, A}}},
        {"a strip after a frame drawn anywhere", B, top, 64 * 32, {{10, 2, B}, {10, 20, B}}},
        {"the same strip again", C, top, 64 * 4, {{10, 2, C}, {63, 3, C}, {10, 4, B}, {10, 20, B}}},
        {"a strip elsewhere clears the one before", D, bottom, 64 * 8, {{10, 2, D}, {10, 30, D}, {10, 20, B}}},
        {"nothing drawn clears the strip before", E, std::vector<gpu::PixelRect>{}, 64 * 4,
         {{10, 30, E}, {10, 2, D}, {10, 20, B}}},
        {"a rectangle past the window's edges is cut to it", F, std::vector<gpu::PixelRect>{{-5, -5, 200, 200}}, 64 * 32,
         {{10, 20, F}, {0, 0, F}, {63, 31, F}}},
        {"a rectangle outside the window still clears the whole one before", A, std::vector<gpu::PixelRect>{{70, 40, 8, 8}},
         64 * 32, {{10, 20, A}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto d = layer->nextDrawable();
        ASSERT_TRUE(d);
        auto& t = *d->texture();
        std::vector<std::uint8_t> bytes(std::size_t(t.width()) * t.height() * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = std::uint8_t(step.colour);
            bytes[i + 1] = std::uint8_t(step.colour >> 8);
            bytes[i + 2] = std::uint8_t(step.colour >> 16);
            bytes[i + 3] = std::uint8_t(step.colour >> 24);
        }
        ASSERT_TRUE(t.replaceRegion({{0, 0, 0}, {t.width(), t.height(), 1}}, 0, bytes.data(), std::size_t(t.width()) * 4));
        if (step.drawn) d->setDrawnRects(*step.drawn);
        double shownAt = -1;
        d->addPresentedHandler([&](gpu::Drawable& x) { shownAt = x.presentedTime(); });
        d->present();
        d.reset();
        layer->waitForPresentations();
        ASSERT_GT(shownAt, 0) << chain->lastError();
        EXPECT_EQ(chain->lastFramePixelsSent(), step.sent);
        for (const Probe& p : step.probes)
            EXPECT_EQ(pixelAt(dpy, native, p.x, p.y), p.want) << std::hex << p.x << "," << p.y;
    }

    // A resized window takes a whole frame before strips again.
    XResizeWindow(dpy, native.window, 48, 24);
    XSync(dpy, False);
    layer->setDrawableSize(48, 24);
    for (int round = 0; round < 2; ++round) {
        auto d = layer->nextDrawable();
        ASSERT_TRUE(d);
        d->setDrawnRects(top);
        d->present();
        d.reset();
        layer->waitForPresentations();
        EXPECT_EQ(chain->lastFramePixelsSent(), round == 0 ? 48u * 24 : 48u * 4) << round;
    }
}

// A drawable smaller than the window that says where it drew is scaled up only where the window
// may change: its rectangles as the window's pixels they reach, and the frame before's. By the X
// server (RENDER's bilinear filter, from source pixels the device copied straight into the memory
// the server reads) the pixels are within a step of the device's own linear scaling of the same
// picture; on the host they are exactly those `ScaleUp` makes.
TEST_F(SwapchainTest, ASmallerDrawableThatDrewStripsIsScaledUpWhereItChanged) {
    struct Route {
        const char* name;
        bool onServer;
    };
    for (const Route route : {Route{"scaled by the X server", true}, Route{"scaled on the host", false}}) {
    SCOPED_TRACE(route.name);
    const int W = 64, H = 32, w = 32, h = 16;
    auto native = argbWindow(W, H);
    ASSERT_TRUE(native.xcbConnection && native.window);
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(w, h);
    std::string why;
    auto chain = gpu::SwapchainLayer::make(layer, native.xcbConnection, std::uint32_t(native.window), &why);
    ASSERT_TRUE(chain) << why;
    if (!chain->copiesIntoWindow()) GTEST_SKIP() << "the driver's swapchain presents whole images here";
    chain->setScalesOnServer(route.onServer);

    // Opaque gradients, a different one per frame: `shade` moves every channel.
    auto gradient = [&](int shade) {
        std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &bytes[(std::size_t(y) * w + std::size_t(x)) * 4];
                p[0] = std::uint8_t(x * 8 + shade);
                p[1] = std::uint8_t(y * 16 + shade);
                p[2] = std::uint8_t(255 - x * 8 - shade);
                p[3] = 255;
            }
        return bytes;
    };
    auto show = [&](const std::vector<std::uint8_t>& bytes, std::optional<std::vector<gpu::PixelRect>> drawn) {
        auto d = layer->nextDrawable();
        if (!d) return false;
        auto& t = *d->texture();
        if (!t.replaceRegion({{0, 0, 0}, {w, h, 1}}, 0, bytes.data(), std::size_t(w) * 4)) return false;
        if (drawn) d->setDrawnRects(*drawn);
        double shownAt = -1;
        d->addPresentedHandler([&](gpu::Drawable& x) { shownAt = x.presentedTime(); });
        d->present();
        d.reset();
        layer->waitForPresentations();
        return shownAt > 0;
    };
    auto window = [&] {
        std::vector<unsigned long> px(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) px[std::size_t(y) * W + std::size_t(x)] = pixelAt(dpy, native, x, y);
        return px;
    };
    auto scaledUp = [&](const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> out(std::size_t(W) * H * 4);
        gpu::ScaleUp up;
        EXPECT_TRUE(up.scale(bytes.data(), {0, 0, w, h}, {w, h}, {W, H}, {0, 0, W, H}, out.data()));
        std::vector<unsigned long> px(std::size_t(W) * H);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = (unsigned long)(out[i * 4]) | (unsigned long)(out[i * 4 + 1]) << 8 |
                    (unsigned long)(out[i * 4 + 2]) << 16 | (unsigned long)(out[i * 4 + 3]) << 24;
        return px;
    };
    auto within = [](unsigned long a, unsigned long b, int step) {
        for (int c = 0; c < 32; c += 8)
            if (std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > step) return false;
        return true;
    };

    // The server's filter weighs in 128ths, the host's in 256ths: their roundings may differ by a
    // step.
    auto same = [&](unsigned long a, unsigned long b) { return route.onServer ? within(a, b, 1) : a == b; };

    const std::vector<gpu::PixelRect> top{{0, 0, w, 3}}, bottom{{0, 13, w, 3}};
    // The first frames go whole (on the host's route scaled on the device): the window holds
    // nothing yet, then nothing of a frame that said where it drew.
    const auto first = gradient(0);
    ASSERT_TRUE(show(first, std::nullopt)) << chain->lastError();
    EXPECT_EQ(chain->lastFramePixelsSent(), std::uint64_t(W) * H);
    ASSERT_TRUE(show(first, top)) << chain->lastError();
    EXPECT_EQ(chain->lastFramePixelsSent(), std::uint64_t(W) * H);
    EXPECT_EQ(chain->lastFrameScaledByServer(), route.onServer);
    const auto byDevice = window(), byHost = scaledUp(first);
    for (std::size_t i = 0; i < byDevice.size(); ++i)
        ASSERT_TRUE(within(byDevice[i], byHost[i], 1)) << std::hex << byDevice[i] << " " << byHost[i] << " at " << std::dec << i;

    // The top strip again, another picture: only the window's rows it reaches are sent, scaled
    // on the host.
    const auto second = gradient(3);
    ASSERT_TRUE(show(second, top)) << chain->lastError();
    const auto [y0, y1] = gpu::ScaleUp::scaledSpan(0, 3, h, H);
    EXPECT_EQ(y0, 0);
    EXPECT_LT(y1, H / 2);
    EXPECT_EQ(chain->lastFramePixelsSent(), std::uint64_t(W) * std::uint64_t(y1));
    const auto afterTop = window(), hostSecond = scaledUp(second);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + std::size_t(x);
            EXPECT_TRUE(same(afterTop[i], y < y1 ? hostSecond[i] : byDevice[i]))
                << std::hex << afterTop[i] << " at " << std::dec << x << "," << y;
        }

    // The bottom strip: the top one before is sent too, so what it lit can go.
    const auto third = gradient(6);
    ASSERT_TRUE(show(third, bottom)) << chain->lastError();
    const auto [b0, b1] = gpu::ScaleUp::scaledSpan(13, 16, h, H);
    EXPECT_EQ(b1, H);
    EXPECT_EQ(chain->lastFramePixelsSent(), std::uint64_t(W) * std::uint64_t(y1 + (b1 - b0)));
    // Two regions one after the other in the shared memory, which lavapipe writes itself.
    if (route.onServer) EXPECT_FALSE(chain->lastFrameCopiedOnHost());
    const auto afterBottom = window(), hostThird = scaledUp(third);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(y) * W + std::size_t(x);
            const bool sent = y < y1 || y >= b0;
            EXPECT_TRUE(same(afterBottom[i], sent ? hostThird[i] : byDevice[i]))
                << std::hex << afterBottom[i] << " at " << std::dec << x << "," << y;
        }
    }
}

// The X server's scaling of a glow's drawable (a quarter of each side) against the host's, over
// premultiplied pixels of every kind (random alpha, colour at most the alpha): no byte differs by
// more than a step, so a picture the host showed at some PSNR the server shows within 48 dB of it.
TEST_F(SwapchainTest, TheServersScalingIsTheHostsWithinAStep) {
    const int W = 96, H = 48, w = 24, h = 12;
    auto native = argbWindow(W, H);
    ASSERT_TRUE(native.xcbConnection && native.window);
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    layer->setDrawableSize(w, h);
    std::string why;
    auto chain = gpu::SwapchainLayer::make(layer, native.xcbConnection, std::uint32_t(native.window), &why);
    ASSERT_TRUE(chain) << why;
    if (!chain->copiesIntoWindow()) GTEST_SKIP() << "the driver's swapchain presents whole images here";

    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, std::uint8_t(seed >> 24); };
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint8_t a = next();
        for (int c = 0; c < 3; ++c) bytes[i + std::size_t(c)] = std::uint8_t(int(next()) * a / 255);
        bytes[i + 3] = a;
    }
    auto d = layer->nextDrawable();
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->texture()->replaceRegion({{0, 0, 0}, {w, h, 1}}, 0, bytes.data(), std::size_t(w) * 4));
    d->present();
    d.reset();
    layer->waitForPresentations();
    ASSERT_TRUE(chain->lastFrameScaledByServer()) << chain->lastError();

    std::vector<std::uint8_t> host(std::size_t(W) * H * 4);
    gpu::ScaleUp up;
    ASSERT_TRUE(up.scale(bytes.data(), {0, 0, w, h}, {w, h}, {W, H}, {0, 0, W, H}, host.data()));
    auto* c = static_cast<xcb_connection_t*>(native.xcbConnection);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    XImage* image = XGetImage(dpy, native.window, 0, 0, W, H, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    int most = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            for (int k = 0; k < 4; ++k)
                most = std::max(most, std::abs(int((px >> (8 * k)) & 0xFF) -
                                               int(host[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(k)])));
        }
    XDestroyImage(image);
    EXPECT_LE(most, 1);
}

TEST_F(SwapchainTest, PresentationWaitsForTheLayersClock) {
    auto clock = std::make_shared<VirtualClock>();
    auto native = opaqueWindow(16, 16);
    auto layer = std::make_shared<gpu::DrawableLayer>(device, clock);
    layer->setDrawableSize(16, 16);
    std::string why;
    auto chain = gpu::SwapchainLayer::make(layer, native.xcbConnection, std::uint32_t(native.window), &why);
    ASSERT_TRUE(chain) << why;
    auto d = layer->nextDrawable();
    ASSERT_TRUE(d);
    ASSERT_TRUE(fill(*d));
    const double due = clock->mediaTime() + 0.5;
    double shownAt = -1;
    d->addPresentedHandler([&](gpu::Drawable& x) { shownAt = x.presentedTime(); });
    d->present(due);
    d.reset();
    clock->advance(0.5);
    layer->waitForPresentations();
    EXPECT_GE(shownAt, due);
    EXPECT_EQ(pixelAt(dpy, native, 2, 2) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(SwapchainTest, SaysWhatIsMissingInsteadOfPresenting) {
    auto native = serverWindow(16, 16);
    auto layer = std::make_shared<gpu::DrawableLayer>(device);
    struct Case {
        const char* name;
        std::shared_ptr<gpu::DrawableLayer> layer;
        void* connection;
        std::uint32_t window;
    };
    const Case cases[] = {
        {"no layer", nullptr, native.xcbConnection, std::uint32_t(native.window)},
        {"layer without a device", std::make_shared<gpu::DrawableLayer>(nullptr), native.xcbConnection,
         std::uint32_t(native.window)},
        {"no connection", layer, nullptr, std::uint32_t(native.window)},
        {"no window", layer, native.xcbConnection, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(gpu::SwapchainLayer::make(c.layer, c.connection, c.window, &why));
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(server->nativeWindow(12345).window, 0u);
}

}  // namespace

}  // namespace swapchaintest
