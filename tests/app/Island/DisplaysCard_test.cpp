// The displays card in a settings window over a live island: its menu lists the fleet's screens,
// choosing one moves the island there, an unplugged pick stays shown as not connected, and the
// every-display switch shapes what the stored choice shows.
#include <gtest/gtest.h>

#include "IslandFixture.h"
#include "app/Settings/DisplaysCard.h"
#include "app/SettingsKit/SettingsKit.h"

namespace displayscard_test {

using namespace tolvin;
using tolvin::testing::IslandFixture;

namespace {

// Mounts a real DisplaysCard in a window over a started island, so a test clicks through the menu
// as a user would and then reads the result from the preferences, the switches and the island's
// panel. The card, the island and the tests share one defaults store, which is how a choice made
// in the card reaches the other parts.
class Card : public IslandFixture {
protected:
    void SetUp() override {
        IslandFixture::SetUp();
        useThreeScreens();
        island->start();
        vt.runPending();
        // Built over the defaults the preferences use, so a switch the card turns on is the same
        // stored value that the feature set reads.
        switches = std::make_unique<DefaultsSwitches>(preferences->defaults());
        card.preferences = preferences;
        // Counting the calls tells a real change from a repeated choice. Placing the island here
        // is what makes a choice in the card move it at once.
        card.onChange = [this] {
            ++changes;
            island->placeOnScreen();
        };
        card.title = "Show the island on";
        card.identifier = "displays";
        card.switches = switches.get();
        window = server->makeWindow({100, 300, 460, 120}, {platform::StyleMask::titled, false, "Settings"});
        // The builder runs card.body() through this fixture, so the card's fields are set before
        // the host is made and the fixture has to outlive the window's content.
        host = std::make_shared<platform::ui::ViewHost>([this] { return settingsControls(card.body()).padding(20); });
        window->setContentHost(host);
        window->makeKeyAndOrderFront();
        server->activate();
        server->displayAll();
    }
    void TearDown() override {
        // Closed before the base fixture tears down, because the window was made by that fixture's
        // server and its content still reads the card and the island.
        window->close();
        IslandFixture::TearDown();
    }
    // Opens the card's menu by clicking the shown choice.
    std::shared_ptr<platform::Menu> openMenu(const std::string& shown) {
        // Drawing first brings the label and its frame up to date with whatever the test changed
        // since the last draw.
        server->displayAll();
        auto label = host->findText(shown);
        EXPECT_TRUE(label) << shown;
        // The expectation above does not stop the test, so the null return keeps the frame from
        // being read; callers assert on the menu.
        if (!label) return nullptr;
        const auto c = label->frame.center();
        // The label's centre is measured down from the top of the content, while screen points
        // count upwards, so y is taken from the window's top edge. With the top at 420 and a
        // centre 30 below it, the click lands at 390.
        server->click({window->frame().minX() + c.x, window->frame().maxY() - c.y});
        server->displayAll();
        return server->openMenu();
    }
    std::string checked(const platform::Menu& menu) {
        for (const auto& item : menu.items)
            if (item->isChecked) return item->title;
        return "";
    }
    // Finds the island's screen by comparing horizontal centres, within half a point to absorb
    // rounding. The first match in screen order wins, and "none" means that the panel is centred
    // on no screen.
    std::string hostName() {
        const Rect f = island->panel()->window()->frame();
        for (const auto& s : island->displays()->screens())
            if (std::abs(s.frame.midX() - f.midX()) < 0.5) return s.name;
        return "none";
    }

    // Owned here while the card keeps a raw pointer. Being declared before the card, it is
    // destroyed after it.
    std::unique_ptr<DefaultsSwitches> switches;
    DisplaysCard card;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ui::ViewHost> host;
    int changes = 0;
};

TEST_F(Card, ThePickerListsTheMonitorsAndChoosingOneMovesTheIsland) {
    auto menu = openMenu("Built-in display with notch");
    ASSERT_TRUE(menu);
    // The three general choices come first, then the divider, shown as "-", then the connected
    // screens in their own order.
    EXPECT_EQ(menu->titles(), (std::vector<std::string>{"Built-in display with notch", "Main display", "Every display", "-",
                                                         "Desk (menu bar)", "Built-in (notch)", "Side"}));
    EXPECT_EQ(checked(*menu), "Built-in display with notch");
    ASSERT_TRUE(server->chooseMenuItem({"Side"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(preferences->displayChoice(), DisplayChoice::picked);
    EXPECT_EQ(preferences->pickedDisplay()->name, "Side");
    EXPECT_EQ(hostName(), "Side");

    // Side unplugged: the island goes home, the pick stays stored and shows as not connected.
    server->removeScreen(3);
    vt.runPending();
    // The condition is never true, so this simply turns the main run loop for 0.01 and lets work
    // queued there by the unplugging finish.
    platform::RunLoop::main().runUntil([] { return false; }, 0.01);
    EXPECT_EQ(hostName(), "Built-in");
    menu = openMenu("Side (not connected)");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->titles().back(), "Side (not connected)");
    EXPECT_EQ(checked(*menu), "Side (not connected)");
    ASSERT_TRUE(server->chooseMenuItem({"Side (not connected)"}));
    // Choosing the entry that is already checked reports no change, so the count stays at 1.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(preferences->displayChoice(), DisplayChoice::picked);

    // A general choice keeps the remembered display.
    menu = openMenu("Side (not connected)");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(server->chooseMenuItem({"Main display"}));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(hostName(), "Desk");
    EXPECT_EQ(preferences->pickedDisplay()->name, "Side");
}

TEST_F(Card, TheEveryDisplaySwitchShapesTheShownChoiceAndChoosingTurnsItOn) {
    const std::string key = DisplaysCard::everyDisplayKey();
    // The card writes this key and the feature set reads the descriptor's key; if they differed,
    // the switch would turn nothing on.
    EXPECT_EQ(key, features->descriptor(FeatureCatalog::everyDisplay).defaultsKey);
    struct Case {
        const char* what;
        DisplayChoice stored;
        std::optional<DisplayRef> picked;
        bool switchOn;
        DisplaysCard::Target shown;
    };
    const auto side = island->displays()->screens()[2];
    // With the switch off, both "every" and "picked" show as the notched display, and so does
    // "picked" with nothing stored. "Main" does not depend on the switch. A pick that is gone is
    // shown by its stored id, here "uuid:x".
    const Case cases[] = {
        {"every, on", DisplayChoice::every, std::nullopt, true, DisplaysCard::Target::of(DisplayChoice::every)},
        {"every, off", DisplayChoice::every, std::nullopt, false, DisplaysCard::Target::of(DisplayChoice::notched)},
        {"picked, off", DisplayChoice::picked, side.ref(), false, DisplaysCard::Target::of(DisplayChoice::notched)},
        {"picked, nothing picked", DisplayChoice::picked, std::nullopt, true, DisplaysCard::Target::of(DisplayChoice::notched)},
        {"picked, connected", DisplayChoice::picked, side.ref(), true, DisplaysCard::Target::display(side.id)},
        {"picked, gone", DisplayChoice::picked, DisplayRef{"uuid:x", "TV"}, true, DisplaysCard::Target::display("uuid:x")},
        {"main", DisplayChoice::main, std::nullopt, false, DisplaysCard::Target::of(DisplayChoice::main)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        switches->set(key, c.switchOn);
        preferences->setPickedDisplay(c.picked);
        preferences->setDisplayChoice(c.stored);
        const auto screens = island->displays()->screens();
        std::optional<DisplayInfo> matched;
        // The card is handed the match and does not look for it; it stays empty when nothing is
        // picked or the picked display is not connected.
        if (c.picked) matched = DisplayPlanner::match(*c.picked, screens);
        EXPECT_EQ(card.current(matched), c.shown);
    }
    // A picked display whose id changed but whose name matches shows that screen.
    preferences->setPickedDisplay(DisplayRef{"uuid:old", "Side"});
    preferences->setDisplayChoice(DisplayChoice::picked);
    switches->set(key, true);
    EXPECT_EQ(card.current(DisplayPlanner::match(*preferences->pickedDisplay(), island->displays()->screens())),
              DisplaysCard::Target::display(side.id));

    // Choosing every display or a screen turns the switch on, and the island follows.
    switches->set(key, false);
    preferences->setDisplayChoice(DisplayChoice::every);
    // "Every" is stored but the switch is off, so the label to click is the notched display's.
    auto menu = openMenu("Built-in display with notch");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(server->chooseMenuItem({"Every display"}));
    EXPECT_TRUE(switches->value(key, false));
    EXPECT_TRUE(features->isActive(FeatureCatalog::everyDisplay));
    EXPECT_EQ(island->displays()->panels().size(), 2u);
    // Off again, so that the next choice has to turn the switch on itself.
    switches->set(key, false);
    menu = openMenu("Built-in display with notch");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(server->chooseMenuItem({"Desk (menu bar)"}));
    EXPECT_TRUE(switches->value(key, false));
    EXPECT_EQ(hostName(), "Desk");
}

TEST_F(Card, MenuEntriesFollowTheScreensAndThePick) {
    DisplayInfo notchedMain;
    notchedMain.id = "uuid:a";
    notchedMain.name = "Laptop";
    notchedMain.isMain = true;
    // This screen is both main and notched, and the expected label carries only "(menu bar)": the
    // menu bar mark goes before the notch mark.
    notchedMain.notch.isPhysical = true;
    struct Case {
        const char* what;
        std::vector<DisplayInfo> screens;
        std::optional<DisplayRef> picked;
        std::vector<std::string> labels;
        // Index of the first display entry, so 3 after the three general choices, and empty when
        // no display entry follows them.
        std::optional<std::size_t> divider;
    };
    const std::vector<std::string> general{"Built-in display with notch", "Main display", "Every display"};
    auto with = [&](std::vector<std::string> more) {
        auto all = general;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt, general, std::nullopt},
        {"only a gone pick", {}, DisplayRef{"uuid:b", "TV"}, with({"TV (not connected)"}), 3},
        {"main with a notch", {notchedMain}, std::nullopt, with({"Laptop (menu bar)"}), 3},
        {"pick found by name", {notchedMain}, DisplayRef{"uuid:old", "Laptop"}, with({"Laptop (menu bar)"}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preferences->setPickedDisplay(c.picked);
        // Declared inside the loop, so a divider set by one case cannot carry over into the next.
        std::optional<std::size_t> divider;
        std::vector<std::string> labels;
        for (const auto& o : card.options(c.screens, &divider)) labels.push_back(o.label);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(divider, c.divider);
    }
}

}  // namespace

}  // namespace displayscard_test
