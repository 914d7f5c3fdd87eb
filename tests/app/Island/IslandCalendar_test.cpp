// The calendar in the island, with fakes on the headless window server and the virtual clock: the
// page offered while the calendar shows it, the closed island going live for a meeting countdown,
// the countdown's wings over a playing song, the open island's page, and a passive island drawing
// the wings around its own notch.
#include <gtest/gtest.h>

#include <filesystem>

#include "IslandFixture.h"
#include "app/Calendar/CalendarFixture.h"
#include "app/Island/BigIsland.h"
#include "app/Island/OpenIsland.h"
#include "platform/ui/ViewHost.h"

namespace islandcalendar_test {

using namespace tolvin;
namespace ui = platform::ui;
using tolvin::testing::CalendarFixture;
using tolvin::testing::IslandFixture;
using Kind = IslandMode::Kind;

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/calendar";

class IslandCalendar : public IslandFixture {
protected:
    std::unique_ptr<CalendarFixture> cal;

    void SetUp() override {
        IslandFixture::SetUp();
        std::filesystem::create_directories(kOut);
        cal = std::make_unique<CalendarFixture>();
        island->content.open = [](const std::shared_ptr<IslandController>& i) { return OpenIslandView(i); };
        island->content.big = [](const std::shared_ptr<IslandController>& i) { return BigIslandView(i); };
        island->setCalendar(cal->service);
    }
    void TearDown() override {
        IslandFixture::TearDown();
        cal.reset();
    }
    void start() {
        island->start();
        vt.runPending();
    }
    // A meeting `minutes` ahead of now, on Zoom.
    void meetingIn(double minutes) {
        cal->load({CalendarFixture::event("m", "Standup", vt.date() + minutes * 60, 15, "work", "https://zoom.us/j/1")});
        vt.runPending();
    }
    ui::ViewHost& panel() {
        auto& host = *island->panel()->window()->contentHost();
        host.layout();
        return host;
    }
    bool pageShown() {
        const auto pages = island->visiblePages();
        return std::find(pages.begin(), pages.end(), IslandPage::calendar) != pages.end();
    }
};

TEST_F(IslandCalendar, ThePageIsOfferedOnlyWhileTheCalendarShowsIt) {
    start();
    EXPECT_TRUE(island->isAvailable(IslandPage::calendar));
    EXPECT_TRUE(pageShown());
    cal->service->setEnabled(false);
    EXPECT_FALSE(island->isAvailable(IslandPage::calendar));
    EXPECT_FALSE(pageShown());
    // Asked for while it is not offered, the island opens elsewhere.
    island->open(IslandPage::calendar);
    EXPECT_NE(island->page(), IslandPage::calendar);
    island->close();
    // Demo entries show it whatever the switch.
    cal->service->showDemo({});
    EXPECT_TRUE(island->isAvailable(IslandPage::calendar));

    // Without a calendar there is no page.
    island->setCalendar(nullptr);
    EXPECT_FALSE(island->isAvailable(IslandPage::calendar));
    EXPECT_EQ(island->infoWings(), std::nullopt);
}

TEST_F(IslandCalendar, TheClosedIslandGoesLiveForACountdownAndStaysIdleWithoutOne) {
    start();
    meetingIn(30);
    EXPECT_EQ(island->modeKind(), Kind::closed);
    EXPECT_FALSE(panel().find("island.infoWings"));
    // Twenty minutes on, the countdown opens by the service's own tick.
    vt.advance(20 * 60);
    EXPECT_EQ(island->modeKind(), Kind::live);
    const auto wings = panel().find("island.infoWings");
    ASSERT_TRUE(wings);
    EXPECT_EQ(wings->label, "Standup in 10 minutes on Zoom");
    EXPECT_EQ(panel().find("island.infoWings.text")->text, "10m");
    vt.advance(5 * 60 + 30);
    EXPECT_EQ(panel().find("island.infoWings.text")->text, "5m");
    panel().writePNG(kOut + "/island-closed-wings.png");
    // At the start the wings go and the island closes again.
    vt.advance(5 * 60);
    EXPECT_EQ(island->modeKind(), Kind::closed);
    EXPECT_FALSE(panel().find("island.infoWings"));
}

TEST_F(IslandCalendar, CountdownWingsShowWhileASongPlays) {
    playSpotify();
    start();
    EXPECT_TRUE(panel().find("island.live"));
    meetingIn(4);
    EXPECT_TRUE(panel().find("island.infoWings"));
    EXPECT_FALSE(panel().find("island.live"));
    // Without the countdown the song is back.
    cal->service->setEnabled(false);
    EXPECT_TRUE(panel().find("island.live"));
    EXPECT_FALSE(panel().find("island.infoWings"));
}

TEST_F(IslandCalendar, TheOpenAndBigIslandShowThePage) {
    start();
    meetingIn(5);
    island->open(IslandPage::calendar);
    vt.advance(1);
    EXPECT_TRUE(panel().find("calendar.page.small"));
    EXPECT_TRUE(panel().find("calendar.join.m"));
    island->openBig(IslandPage::calendar);
    vt.advance(1);
    EXPECT_TRUE(panel().find("calendar.page.large"));
    EXPECT_TRUE(panel().find("calendar.wheel"));
}

TEST_F(IslandCalendar, APassiveIslandDrawsTheWingsWithItsOwnNotch) {
    useThreeScreens();
    features->setEnabled(FeatureCatalog::everyDisplay, true);
    preferences->setDisplayChoice(DisplayChoice::every);
    start();
    auto& fleet = *island->displays();
    ASSERT_FALSE(fleet.panels().empty());
    meetingIn(5);
    vt.advance(1);
    for (const auto& [id, passive] : fleet.panels()) {
        SCOPED_TRACE(id);
        EXPECT_EQ(passiveMode(island.get()), Kind::live);
        auto& host = *passive->hosting();
        host.layout();
        const auto wings = host.find("island.infoWings");
        ASSERT_TRUE(wings);
        const NotchSpec& notch = passive->notch();
        EXPECT_NEAR(wings->frame.width(), notch.size.width + 2 * (notch.size.height + 8), 0.5);
        EXPECT_NEAR(wings->frame.height(), notch.size.height, 0.5);
        EXPECT_EQ(wings->label, "Standup in 5 minutes on Zoom");
    }
}

}  // namespace islandcalendar_test
