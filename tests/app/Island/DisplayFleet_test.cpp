// The display fleet on the headless window server's simulated screens: where each display choice
// puts the island and its passive islands, moving the island by hover and click on the virtual
// clock, the passive body's morph between closed and live, unplugging, and the picked display
// remembered across a restart.
#include <gtest/gtest.h>

#include "IslandFixture.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ViewHost.h"

namespace displayfleet_test {

using namespace tolvin;
using platform::HeadlessWindowServer;
using tolvin::testing::IslandFixture;
using Kind = IslandMode::Kind;
namespace ui = platform::ui;

namespace {

class Fleet : public IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        useThreeScreens();
        features->setEnabled(FeatureCatalog::everyDisplay, true);
        preferences->setHoverDelay(0.2);
    }
    void start() {
        island->start();
        vt.runPending();
    }
    DisplayFleet& fleet() { return *island->displays(); }
    std::string idOf(const std::string& name) {
        for (const auto& s : fleet().screens())
            if (s.name == name) return s.id;
        ADD_FAILURE() << "no screen " << name;
        return {};
    }
    const DisplayInfo& screen(const std::string& name) {
        for (const auto& s : fleet().screens())
            if (s.name == name) return s;
        throw std::runtime_error("no screen " + name);
    }
    // The name of the screen whose top centre holds the island's panel.
    std::string host() {
        const Rect f = island->panel()->window()->frame();
        for (const auto& s : fleet().screens())
            if (std::abs(s.frame.midX() - f.midX()) < 0.5 && std::abs(s.frame.maxY() - f.maxY()) < 0.5) return s.name;
        return "none";
    }
    std::vector<std::string> passiveNames() {
        std::vector<std::string> out;
        for (const auto& s : fleet().screens())
            if (fleet().panels().count(s.id)) out.push_back(s.name);
        return out;
    }
    // The pixels of a passive island's window that are drawn at all.
    int drawnPixels(const PassivePanel& panel) {
        auto shot = server->captureWindow(*panel.window()->window());
        int n = 0;
        for (int y = 0; y < shot->height(); ++y)
            for (int x = 0; x < shot->width(); ++x) n += shot->pixel(x, y).a > 0.5;
        return n;
    }
    // A point on the closed passive island of a screen.
    Point onPassive(const std::string& name) {
        const auto& s = screen(name);
        return {s.frame.midX(), s.frame.maxY() - 4};
    }
};

TEST_F(Fleet, EachDisplayChoicePlacesTheIslandAndThePassiveIslands) {
    struct Case {
        const char* what;
        DisplayChoice choice;
        std::optional<DisplayRef> picked;
        bool everyDisplay;
        std::string host;
        std::vector<std::string> passive;
    };
    const DisplayRef side{"uuid:00000000-0000-4000-8000-000000000003", "Side"};
    const Case cases[] = {
        {"notched", DisplayChoice::notched, std::nullopt, true, "Built-in", {}},
        {"main", DisplayChoice::main, std::nullopt, true, "Desk", {}},
        {"every", DisplayChoice::every, std::nullopt, true, "Built-in", {"Desk", "Side"}},
        {"picked", DisplayChoice::picked, side, true, "Side", {}},
        {"picked, nothing picked", DisplayChoice::picked, std::nullopt, true, "Built-in", {}},
        {"picked, stale id, same name", DisplayChoice::picked, DisplayRef{"uuid:gone", "Side"}, true, "Side", {}},
        {"picked, unplugged", DisplayChoice::picked, DisplayRef{"uuid:gone", "Projector"}, true, "Built-in", {}},
        {"every, feature off", DisplayChoice::every, std::nullopt, false, "Built-in", {}},
        {"picked, feature off", DisplayChoice::picked, side, false, "Built-in", {}},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        features->setEnabled(FeatureCatalog::everyDisplay, c.everyDisplay);
        preferences->setPickedDisplay(c.picked);
        preferences->setDisplayChoice(c.choice);
        island->placeOnScreen();
        EXPECT_EQ(host(), c.host);
        EXPECT_EQ(passiveNames(), c.passive);
        EXPECT_EQ(fleet().hasMonitors(), !c.passive.empty());
        EXPECT_EQ(DisplayFleet::current(), island->displays());
        for (const auto& name : c.passive) {
            const auto& panel = *fleet().panels().at(idOf(name));
            const auto& w = *panel.window()->window();
            EXPECT_EQ(w.frame(), DisplayPlanner::passiveFrame(screen(name)));
            EXPECT_EQ(w.level(), IslandPanel::passiveLevel);
            EXPECT_LT(w.level(), island->panel()->window()->level());
            EXPECT_TRUE(w.ignoresMouseEvents());
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(panel.notch(), screen(name).notch);
        }
    }
    // The island has the notch of the screen it is on.
    preferences->setDisplayChoice(DisplayChoice::notched);
    island->placeOnScreen();
    EXPECT_TRUE(island->notch().isPhysical);
    preferences->setDisplayChoice(DisplayChoice::main);
    island->placeOnScreen();
    EXPECT_FALSE(island->notch().isPhysical);
}

TEST_F(Fleet, HoveringAPassiveIslandForTheDelayMovesTheIslandThereAndOpensIt) {
    preferences->setDisplayChoice(DisplayChoice::every);
    start();
    ASSERT_EQ(host(), "Built-in");
    const auto panelsBefore = fleet().panels().size();

    // Passing over it is not enough.
    moveTo(onPassive("Desk"));
    EXPECT_TRUE(fleet().hasPendingMove());
    vt.advance(0.15);
    moveTo(away());
    EXPECT_FALSE(fleet().hasPendingMove());
    vt.advance(1);
    EXPECT_EQ(host(), "Built-in");

    // With a button held nothing is scheduled, and staying there does not schedule it later.
    server->pressButton(platform::MouseButtons::middle);
    moveTo(onPassive("Desk"));
    EXPECT_EQ(fleet().hovered(), idOf("Desk"));
    EXPECT_FALSE(fleet().hasPendingMove());
    server->releaseButton(platform::MouseButtons::middle);
    moveTo({onPassive("Desk").x + 5, onPassive("Desk").y});
    EXPECT_FALSE(fleet().hasPendingMove());
    vt.advance(1);
    EXPECT_EQ(host(), "Built-in");
    moveTo(away());
    EXPECT_FALSE(fleet().hovered());

    moveTo(onPassive("Desk"));
    vt.advance(0.19);
    EXPECT_EQ(host(), "Built-in");
    vt.advance(0.02);
    EXPECT_EQ(host(), "Desk");
    EXPECT_TRUE(island->isOpen());
    EXPECT_EQ(fleet().activeID(), idOf("Desk"));
    EXPECT_EQ(fleet().activations(), 1);
    // The display that lost the island rests with a passive island now.
    EXPECT_EQ(passiveNames(), (std::vector<std::string>{"Built-in", "Side"}));
    EXPECT_EQ(fleet().panels().size(), panelsBefore);
    EXPECT_FALSE(fleet().hovered());

    // The built-in display's passive island has its own canvas, made anew when its notch changes.
    const auto& builtIn = *fleet().panels().at(idOf("Built-in"));
    EXPECT_TRUE(builtIn.notch().isPhysical);
    EXPECT_EQ(builtIn.window()->window()->frame(), DisplayPlanner::passiveFrame(screen("Built-in")));
    EXPECT_NE(builtIn.window()->window()->frame().size, fleet().panels().at(idOf("Side"))->window()->window()->frame().size);
    const auto hostingBefore = builtIn.hosting();
    server->setVirtualNotch(2, platform::VirtualNotch{240, 38});
    vt.runPending();
    platform::RunLoop::main().runUntil([] { return false; }, 0.01);
    EXPECT_EQ(screen("Built-in").notch.size.height, 38);
    EXPECT_NE(builtIn.hosting(), hostingBefore);
    EXPECT_EQ(builtIn.window()->window()->frame(), DisplayPlanner::passiveFrame(screen("Built-in")));
    EXPECT_EQ(builtIn.hosting()->size(), DisplayPlanner::passiveCanvas(screen("Built-in").notch));
    EXPECT_EQ(host(), "Desk");
}

TEST_F(Fleet, AClickMovesTheIslandAtOnceAndUnpluggingItsDisplaySendsItHome) {
    preferences->setDisplayChoice(DisplayChoice::every);
    start();
    server->click(onPassive("Side"));
    vt.runPending();
    EXPECT_EQ(host(), "Side");
    EXPECT_EQ(fleet().activations(), 1);
    EXPECT_TRUE(island->isOpen());

    // A click where no passive island is does nothing to the fleet.
    server->click(away());
    vt.runPending();
    EXPECT_EQ(fleet().activations(), 1);
    // Moving to a display that is not passive (or gone) does nothing.
    fleet().activate(idOf("Side"));
    fleet().activate("uuid:nowhere");
    EXPECT_EQ(fleet().activations(), 1);

    // Unplugging Side: the screen change places the island home again.
    server->removeScreen(3);
    vt.runPending();
    platform::RunLoop::main().runUntil([] { return false; }, 0.01);
    EXPECT_EQ(host(), "Built-in");
    EXPECT_EQ(fleet().activeID(), idOf("Built-in"));
    EXPECT_EQ(passiveNames(), (std::vector<std::string>{"Desk"}));

    // Leaving `every` forgets the moved-to display; back on one screen nothing is passive.
    preferences->setDisplayChoice(DisplayChoice::main);
    island->placeOnScreen();
    EXPECT_FALSE(fleet().activeID());
    server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1, "Only")});
    preferences->setDisplayChoice(DisplayChoice::every);
    island->placeOnScreen();
    EXPECT_TRUE(fleet().panels().empty());
    EXPECT_FALSE(fleet().hasMonitors());

    // No screen at all: the island's panel is ordered out, nothing passive remains.
    server->replaceScreens({});
    island->placeOnScreen();
    EXPECT_FALSE(island->panel()->window()->isVisible());
    EXPECT_EQ(fleet().plan(), DisplayPlan::empty());
}

TEST_F(Fleet, APassiveIslandIsClearWhileClosedAndItsBodyWhileLive) {
    preferences->setDisplayChoice(DisplayChoice::every);
    start();
    auto& panel = *fleet().panels().at(idOf("Desk"));
    auto opaquePixels = [&] { return drawnPixels(panel); };
    EXPECT_EQ(opaquePixels(), 0);

    // A connected headset's idle wing makes the island live: the passive copy shows a body, and
    // its hit area grows to the live outline.
    features->setEnabled(FeatureCatalog::idleWings, true);
    island->appearance().setWingsActive(true);
    island->appearance().setIdleWing(IdleWing::headphones);
    HeadphoneDevice headset;
    headset.name = "Headset";
    island->appearance().setHeadphones(headset);
    for (int i = 0; i < 60; ++i) {  // the body grows out of the notch first
        vt.advance(1.0 / 60);
        panel.hosting()->layout();
    }
    EXPECT_GT(opaquePixels(), 100);
    const auto live = IslandLayout::geometry(Kind::live, screen("Desk").notch, 6);
    const Point wingEdge{screen("Desk").frame.midX() + live.size.width / 2 - 1, screen("Desk").frame.maxY() - 4};
    EXPECT_TRUE(DisplayPlanner::passiveHit(wingEdge, fleet().plan(), fleet().screens(), IslandMode::live()));
    moveTo(wingEdge);
    EXPECT_EQ(fleet().hovered(), idOf("Desk"));
}

TEST_F(Fleet, APassiveIslandMorphsBetweenClosedAndLiveWithTheSpringOrAShortEaseOut) {
    preferences->setDisplayChoice(DisplayChoice::every);
    features->setEnabled(FeatureCatalog::idleWings, true);
    island->appearance().setWingsActive(true);
    HeadphoneDevice headset;
    headset.name = "Headset";
    island->appearance().setHeadphones(headset);
    start();
    auto& panel = *fleet().panels().at(idOf("Desk"));
    auto& host = *panel.hosting();
    const NotchSpec notch = screen("Desk").notch;
    const double closedWidth = IslandLayout::geometry(Kind::closed, notch, 6).size.width;
    const double liveWidth = IslandLayout::geometry(Kind::live, notch, 6).size.width;
    ASSERT_GT(liveWidth, closedWidth + 20);
    auto width = [&] { return host.find("passive.surface")->frame.size.width; };
    auto opaquePixels = [&] { return drawnPixels(panel); };
    auto step = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            vt.advance(1.0 / 60);
            host.layout();
        }
    };

    struct Case {
        const char* label;
        bool reduceMotion;
        ui::Animation curve;
        bool settledAt02;  // the ease-out is over in 0.18 s; the spring is not
    };
    const std::vector<Case> cases{
        {"spring", false, ui::Animation::spring(0.34, 1.0), false},
        {"reduce motion", true, ui::Animation::easeOut(0.18), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui::Environment env = host.environment();
        env.reduceMotion = c.reduceMotion;
        host.setEnvironment(env);
        island->appearance().setIdleWing(IdleWing::off);
        step(1.0);
        ASSERT_NEAR(width(), closedWidth, 0.01);
        EXPECT_EQ(opaquePixels(), 0);

        // The headset's wing makes the island live: the body grows along the curve.
        island->appearance().setIdleWing(IdleWing::headphones);
        host.layout();
        EXPECT_NEAR(width(), closedWidth, 0.5) << "no jump";
        step(0.1);
        const double expected = closedWidth + (liveWidth - closedWidth) * c.curve.progress(0.1);
        EXPECT_NEAR(width(), expected, (liveWidth - closedWidth) * 0.08);
        EXPECT_LT(width(), liveWidth - 1);
        step(0.1);
        EXPECT_EQ(std::abs(width() - liveWidth) < 0.01, c.settledAt02);
        step(1.0);
        EXPECT_NEAR(width(), liveWidth, 0.01);

        // Back to closed: the body shrinks into the notch and only then goes.
        island->appearance().setIdleWing(IdleWing::off);
        host.layout();
        step(0.05);
        EXPECT_GT(width(), closedWidth + 1);
        EXPECT_GT(opaquePixels(), 100);
        step(1.0);
        EXPECT_NEAR(width(), closedWidth, 0.01);
        EXPECT_EQ(opaquePixels(), 0);
    }
}

TEST_F(Fleet, ThePickedDisplayIsFoundAgainAfterARestart) {
    preferences->setDisplayChoice(DisplayChoice::picked);
    start();
    preferences->setPickedDisplay(screen("Side").ref());
    island->placeOnScreen();
    ASSERT_EQ(host(), "Side");
    const std::string stored = idOf("Side");
    island.reset();

    // A new run over the same stored settings, the screens listed in another order.
    server->replaceScreens({HeadlessWindowServer::makeScreen({0, 0, 1280, 800}, 3, "Side"),
                            HeadlessWindowServer::makeScreen({1280, 0, 1920, 1080}, 1, "Desk")});
    auto again = std::make_shared<Preferences>(preferences->defaults());
    ASSERT_EQ(again->pickedDisplay(), (DisplayRef{stored, "Side"}));
    IslandController::Environment env;
    env.defaults = preferences->defaults();
    env.windowServer = server;
    island = IslandController::make(again, service, shelf, nullptr, audio, features, env);
    start();
    EXPECT_EQ(host(), "Side");
    EXPECT_FALSE(fleet().plan().note);
}

TEST_F(Fleet, TasksAndMonitorsEndQuietlyOnceTheIslandIsGone) {
    preferences->setDisplayChoice(DisplayChoice::every);
    start();
    auto fleetRef = island->displays();
    const Point desk = onPassive("Desk"), side = onPassive("Side");
    moveTo(desk);
    ASSERT_TRUE(fleetRef->hasPendingMove());
    island.reset();
    vt.advance(1);
    moveTo(side);
    server->click(side);
    vt.runPending();
    EXPECT_EQ(fleetRef->activations(), 0);
    EXPECT_EQ(fleetRef->rule(), DisplayRule::notched());
}

}  // namespace

}  // namespace displayfleet_test
