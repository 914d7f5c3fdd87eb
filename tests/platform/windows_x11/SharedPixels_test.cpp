// A window's frames on a real X server (Xvfb) with and without MIT-SHM: the pixels shown are the
// ones drawn either way, large windows' changed parts go through memory shared with the server
// where it has the extension, and in the requests where it has not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/X11WindowServer.h"
#include "support/Screenshot.h"
#include "support/Xvfb.h"

namespace shared_pixels_test {

using namespace platform;
namespace ui = platform::ui;
using testsupport::Xvfb;

namespace {

struct Server {
    const char* name;
    std::vector<std::string> xvfbArguments;
    bool shares;
};

class SharedPixelsTest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing (scripts/packages.txt installs it)";
        xvfb = std::make_unique<Xvfb>(GetParam().xvfbArguments);
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        server = X11WindowServer::connect(xvfb->display().c_str());
        ASSERT_TRUE(server);
        dir = std::filesystem::temp_directory_path() / ("vantor-shm-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        server.reset();
        xvfb.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Draws what changed and waits until the server has taken it in.
    void show() {
        server->displayAll();
        server->sync();
    }
    std::optional<testsupport::Shot> shot() { return testsupport::screenshot(*xvfb, dir / "shot.xwd"); }

    std::unique_ptr<Xvfb> xvfb;
    std::shared_ptr<X11WindowServer> server;
    std::filesystem::path dir;
};

// A 400 x 300 window at X (100, 100) in four quadrants, each a component of its own colour.
struct Quadrants {
    Observable<int> colours[4] = {Observable<int>{0xFF0000}, Observable<int>{0x00FF00}, Observable<int>{0x0000FF},
                                  Observable<int>{0xFFFFFF}};
    ui::View quadrant(int i) {
        return ui::Component([this, i] {
                   const int c = colours[i].get();
                   return ui::ColorView(Color(((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0));
               })
            .frame(200, 150);
    }
    ui::View view() {
        return ui::VStack(0, {ui::HStack(0, {quadrant(0), quadrant(1)}), ui::HStack(0, {quadrant(2), quadrant(3)})});
    }
    // Screen pixels inside each quadrant (X coordinates, the window at 100, 100).
    static constexpr int at[4][2] = {{150, 150}, {450, 150}, {150, 350}, {450, 350}};
};

}  // namespace

TEST_P(SharedPixelsTest, EveryFrameShowsWhatWasDrawnWhicheverWayItTravels) {
    Quadrants q;
    auto window = server->makeWindow({100, 400, 400, 300}, {StyleMask::nonactivatingPanel, true, "Quadrants"});
    window->setLevel(27);
    window->setContentHost(std::make_shared<ui::ViewHost>(q.view(), Size{400, 300}));
    window->orderFront();
    show();
    RunLoop::main().runFor(0.05);  // mapped: the expose's whole picture
    show();
    auto expect = [&](const char* when) {
        SCOPED_TRACE(when);
        auto s = shot();
        ASSERT_TRUE(s);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s->at(Quadrants::at[i][0], Quadrants::at[i][1]), std::uint32_t(q.colours[i].get())) << "quadrant " << i;
    };
    expect("first frame");

    // Frame after frame without waiting for the server between them: each one's parts are
    // written only once the server read the last one's, so the last frame is what shows. The
    // window's image, asked for only now, has caught up with all of them.
    const auto before = server->pixelPuts();
    for (int frame = 0; frame < 300; ++frame) {
        q.colours[frame % 4].set(0x010101 * (frame * 6 % 256) ^ (frame % 2 ? 0xFF0000 : 0x00FF00));
        server->displayAll();
    }
    server->sync();
    expect("three hundred frames");
    ImageRef image = window->contentImage();
    ASSERT_TRUE(image);
    for (int i = 0; i < 4; ++i) {
        const Color c = image->pixel(Quadrants::at[i][0] - 100, Quadrants::at[i][1] - 100);
        const std::uint32_t rgb = std::uint32_t(std::lround(c.r * 255)) << 16 | std::uint32_t(std::lround(c.g * 255)) << 8 |
                                  std::uint32_t(std::lround(c.b * 255));
        EXPECT_EQ(rgb, std::uint32_t(q.colours[i].get())) << "the image's quadrant " << i;
    }
    const auto after = server->pixelPuts();
    if (GetParam().shares) {
        EXPECT_GE(after.shared - before.shared, 300u);
        EXPECT_EQ(after.sent, before.sent);
    } else {
        EXPECT_EQ(after.shared, 0u);
        EXPECT_GE(after.sent - before.sent, 300u);
    }

    // A single quadrant changed: only it is put, the others stay as the server has them.
    q.colours[3].set(0x808000);
    const auto one = server->pixelPuts();
    show();
    const auto oneAfter = server->pixelPuts();
    EXPECT_EQ(oneAfter.shared + oneAfter.sent - one.shared - one.sent, 1u);
    expect("one quadrant");

    // Half transparent, the panel's alpha scales what is sent.
    window->setAlphaValue(0.5);
    show();
    auto s = shot();
    ASSERT_TRUE(s);
    const auto half = [](std::uint32_t c) {  // each channel times 0.5, rounded as the window does
        std::uint32_t out = 0;
        for (int shift : {0, 8, 16}) out |= (((c >> shift & 255u) + 1) >> 1) << shift;
        return out;
    };
    EXPECT_EQ(s->at(150, 150), half(std::uint32_t(q.colours[0].get())));

    // Resized: a new shared image of the new size, the whole picture again.
    window->setAlphaValue(1);
    window->setFrame({100, 300, 500, 400});
    window->setContentHost(std::make_shared<ui::ViewHost>(q.view().frame(500, 400, ui::Alignment::topLeading()), Size{500, 400}));
    q.colours[0].set(0x00FFFF);
    show();
    RunLoop::main().runFor(0.05);
    show();
    expect("resized");
}

// Small windows (menus, the island's panel) put their pixels in the requests: a segment of their
// own would cost more than it saves.
TEST_P(SharedPixelsTest, SmallWindowsSendTheirPixelsInTheRequests) {
    Observable<bool> lit{false};
    auto panel = server->makeWindow({100, 500, 200, 100}, {StyleMask::nonactivatingPanel, true, "Small"});
    panel->setLevel(27);
    panel->setContentHost(std::make_shared<ui::ViewHost>(
        ui::Component([&] { return ui::ColorView(lit.get() ? Color(1, 1, 0) : Color(1, 0, 0)); }), Size{200, 100}));
    panel->orderFront();
    show();
    lit.set(true);
    show();
    auto s = shot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at(150, 250), 0xFFFF00u);
    EXPECT_EQ(server->pixelPuts().shared, 0u);
    EXPECT_GE(server->pixelPuts().sent, 1u);
}

// A large window whose frame changed only a few pixels (a level meter's bars) sends them in the
// request: a shared put would wake the application again for the server's completion event.
TEST_P(SharedPixelsTest, ASmallChangeOfALargeWindowTravelsInTheRequest) {
    Observable<bool> lit{false};
    auto window = server->makeWindow({100, 400, 400, 300}, {StyleMask::nonactivatingPanel, true, "Meter"});
    window->setLevel(27);
    window->setContentHost(std::make_shared<ui::ViewHost>(
        ui::VStack(0, {ui::Component([&] { return ui::ColorView(lit.get() ? Color(1, 1, 0) : Color(1, 0, 0)); }).frame(40, 20),
                       ui::ColorView(Color(0, 0, 1)).frame(400, 280)}),
        Size{400, 300}));
    window->orderFront();
    show();
    RunLoop::main().runFor(0.05);
    show();
    const auto before = server->pixelPuts();
    lit.set(true);
    show();
    const auto after = server->pixelPuts();
    auto s = shot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->at(100 + 180 + 10, 100 + 10), 0xFFFF00u);  // the bar, centred in its row
    EXPECT_EQ(s->at(150, 250), 0x0000FFu);
    EXPECT_EQ(after.shared, before.shared);
    EXPECT_EQ(after.sent - before.sent, 1u);
    EXPECT_EQ(after.waits, before.waits);
}

INSTANTIATE_TEST_SUITE_P(Servers, SharedPixelsTest,
                         ::testing::Values(Server{"WithSharedMemory", {}, true},
                                           Server{"WithoutSharedMemory", {"-extension", "MIT-SHM"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace shared_pixels_test
