// The island's player page and its pieces, shown in windows of the headless window server and
// driven by its pointer, on the virtual clock: header row and buttons, the page switcher, the
// transport row, the cover's click and drag-out, notices, the output list and the turning record.
#include <gtest/gtest.h>

#include <filesystem>

#include "IslandFixture.h"
#include "app/Desktop/CoverDragOut.h"
#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Island/OutputList.h"
#include "app/Island/PageSwitcher.h"
#include "app/Island/PlayerControls.h"
#include "app/Island/PlayerPage.h"
#include "app/Island/RecordView.h"
#include "app/Rendering/FrameScheduler.h"
#include "platform/power/PowerSources.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/Menu.h"
#include "support/doubles/FakeScriptEngine.h"

namespace playerpage_test {

using namespace tolvin;
using namespace platform::ui;
using platform::Color;
using tolvin::testing::IslandFixture;
using tolvin::testing::kSpotify;

namespace {

// The PNGs written through this go into the build directory given at compile time, so they do not
// depend on where the test is run from.
std::string outPath(const std::string& name) { return std::string(VANTOR_BINARY_DIR) + "/" + name; }

// Fixture for tests that need an island. The base fixture supplies the window server, the virtual
// clock and the fake players; this one adds a frame clock for the record and puts the shared cover
// drag back to rest around each test.
class PlayerPage : public IslandFixture {
protected:
    // The island is handed this scheduler, so a test can count its subscriptions to tell whether
    // the record is asking for frames.
    std::shared_ptr<FrameScheduler> frames;

    void SetUp() override {
        IslandFixture::SetUp();
        // The scheduler has to exist before makeIsland(), which passes it on. An island made
        // earlier would get a null pointer in its place.
        frames = virtualFrames("test.player.frames");
        makeIsland();
        // CoverDragOut::shared() is one object for the whole process, so the hook, an unfinished
        // drag and its end time would otherwise carry over. The time is zeroed after finish(), and
        // the clock then moves one second on, so that no test starts right beside a drag's end.
        auto& drag = CoverDragOut::shared();
        drag.onDrop = nullptr;
        drag.finish();
        drag.endedAt.set(0);  // the shared drag state outlives each test's clock
        vt.advance(1);
    }
    // The island again, with the record on this frame clock.
    void makeIsland() { IslandFixture::makeIsland(frames); }
    void TearDown() override {
        // A test may leave a hook that captures its own local variables by reference. Those are
        // gone once its body returns, so the hook must not stay on the shared object.
        CoverDragOut::shared().onDrop = nullptr;
        IslandFixture::TearDown();
    }

    // Clicks the middle of an element as a user would: its frame is turned into screen coordinates
    // and the click goes through the window server. Drawing and running the pending work
    // afterwards lets callers check the result at once.
    void clickOn(const std::string& id) {
        const auto e = element(id);
        server->click(onScreen({e.frame.midX(), e.frame.midY()}));
        server->displayAll();
        vt.runPending();
    }
    // The headset's name carries a right-to-left override, which the island must not show.
    void setOutputs() { IslandFixture::setOutputs("Travel\xE2\x80\xAE Headset"); }
};

}  // namespace

// Each side slot is half of what the notch leaves: (690 - 190) / 2 = 250 and (600 - 200) / 2 =
// 200. For the 700-point notch the same sum gives -50, which must come out as 0. The height is the
// larger of 34 and the notch height, plus 4.
TEST(IslandHeaderRow, SlotsFillTheBodyBesideTheNotchAndTheRowKeepsItsHeight) {
    struct Case {
        double notchWidth, notchHeight, width;
        double side, height;
    } cases[] = {
        {190, 32, 690, 250, 38},   // a notch lower than 34 still gives 34 + 4
        {200, 40, 600, 200, 44},   // a 40-point notch gives 44
        {700, 32, 600, 0, 38},     // a notch wider than the body: zero-wide slots
    };
    for (const auto& c : cases) {
        const NotchSpec notch{{c.notchWidth, c.notchHeight}, true};
        EXPECT_EQ(islandHeaderSide(notch, c.width), c.side);
        ViewHost host(
            [&] {
                // The spacer takes up the rest of the 120 points, so the row is measured at its
                // own height and starts at the top, which the fixed vertical positions below rely
                // on.
                return VStack(0, {IslandHeaderRow(notch, c.width, ColorView(Color::red()).accessibilityIdentifier("lead"),
                                                  ColorView(Color::blue()).accessibilityIdentifier("trail"))
                                      .accessibilityIdentifier("row"),
                                  Spacer()});
            },
            {c.width, 120});
        host.layout();
        const auto row = host.find("row");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->frame.height(), c.height) << c.notchHeight;
        const auto lead = host.find("lead"), trail = host.find("trail");
        // Both pieces must be in the tree even when their slots are zero wide, because this check
        // runs before that case is skipped.
        ASSERT_TRUE(lead && trail);
        EXPECT_EQ(lead->frame.minY(), 10);  // under the top inset
        EXPECT_EQ(lead->frame.height(), 24);
        if (c.side == 0) continue;  // zero-wide slots: nothing to place beside the notch
        // The slots keep 16 points from the outer edge and 12 from the notch. In the first case
        // the lead runs from 16 to 238 and the trail from 452 to 674, so both are 222 wide.
        EXPECT_EQ(lead->frame.minX(), 16);
        EXPECT_EQ(lead->frame.maxX(), c.side - 12);
        EXPECT_EQ(trail->frame.minX(), c.width - c.side + 12);
        EXPECT_EQ(trail->frame.maxX(), c.width - 16);
    }
}

// Uses its own clock and a bare host instead of the fixture, since the button needs no island.
// Colours are read over a black backdrop, so the red value at a point is the capsule's brightness
// alone.
TEST(IslandHeaderRow, HeaderButtonLightsItsCapsuleOnlyWhenOnAndShrinksWhileHeld) {
    platform::VirtualTime vt;
    for (bool on : {false, true}) {
        int clicks = 0;
        ViewHost host([on, &clicks] { return ZStack({ColorView(Color::black()), HeaderButton("gearshape", "Settings", on, [&] { ++clicks; })}); },
                      {26, 22}, 2);
        const Color c = host.colorAt({3, 11});  // inside the capsule, clear of the icon
        EXPECT_NEAR(c.r, on ? 0.16 : 0, 0.03) << on;
        // The button that is off has no capsule to dim or shrink, so only the lit one goes through
        // the press.
        if (!on) continue;
        host.pointerDown({13, 11});
        // Forty frames are two thirds of a second, enough for the press animation to come to rest.
        // The layout in each step lets the view follow the clock.
        for (int i = 0; i < 40; ++i) {
            vt.advance(1.0 / 60);
            host.layout();
        }
        // The held capsule has 70 percent of its normal brightness, 0.16 * 0.7 = 0.112. The sample
        // at x = 3 must still hit the shrunken capsule while the one at x = 1 already misses it.
        EXPECT_NEAR(host.colorAt({3, 11}).r, 0.16 * 0.7, 0.03);  // dimmed while held
        EXPECT_LT(host.colorAt({1, 11}).r, 0.02);                 // and shrunk off the edge
        host.pointerUp({13, 11});
        for (int i = 0; i < 40; ++i) {
            vt.advance(1.0 / 60);
            host.layout();
        }
        EXPECT_NEAR(host.colorAt({3, 11}).r, 0.16, 0.03);
        // Checked only after the release has settled: holding the button and letting go must count
        // as a single click.
        EXPECT_EQ(clicks, 1);
    }
}

TEST_F(PlayerPage, SwitcherSizesFollowThePageCountAndTheCapsuleMovesToTheClickedPage) {
    show([this] { return PageSwitcher(island, false).accessibilityIdentifier("switcher"); }, {300, 40});
    const auto pages = island->visiblePages();
    ASSERT_GE(pages.size(), 2u);
    const double n = static_cast<double>(pages.size());
    // Five or more pages get narrower buttons. The width is the buttons, 2 points between
    // neighbours and 4 points of padding: two pages give 2 * 30 + 2 + 4 = 66, five give 5 * 26 + 8
    // + 4 = 142.
    const double minWidth = pages.size() >= 5 ? 26 : 30;
    EXPECT_EQ(element("island.pageSwitcher").frame.width(), n * minWidth + (n - 1) * 2 + 4);
    EXPECT_EQ(element("island.pageSwitcher").frame.height(), 24);

    const auto first = PageCatalog::descriptor(pages[0]), second = PageCatalog::descriptor(pages[1]);
    // The checks on the moving capsule assume that it starts at the first page and travels right
    // to the second, so the starting page is made certain first.
    ASSERT_EQ(island->page(), pages[0]);
    const auto from = element("island.page." + first.title()).frame;
    const auto to = element("island.page." + second.title()).frame;
    EXPECT_EQ(element("island.pageSwitcher.selection").frame.midX(), from.midX());
    EXPECT_TRUE(hasTrait(element("island.page." + first.title()).traits, AccessibilityTrait::selected));

    clickOn("island.page." + second.title());
    EXPECT_EQ(island->page(), pages[1]);
    // A twentieth of a second is short enough to catch the capsule between the two buttons. A jump
    // would already show the target's position, and a capsule that had not started would show the
    // old one.
    vt.advance(0.05);
    server->displayAll();
    const double mid = element("island.pageSwitcher.selection").frame.midX();
    EXPECT_GT(mid, from.midX());  // on its way, not faded in at the target
    EXPECT_LT(mid, to.midX());
    for (int i = 0; i < 60; ++i) vt.advance(1.0 / 60);
    EXPECT_NEAR(element("island.pageSwitcher.selection").frame.midX(), to.midX(), 0.5);
    EXPECT_TRUE(hasTrait(element("island.page." + second.title()).traits, AccessibilityTrait::selected));
    // A view that went on requesting frames after its animation would keep the window redrawing
    // for nothing.
    EXPECT_FALSE(host().isRequestingFrames());  // settled: no more frames

    // A page change from elsewhere moves it the same way.
    island->select(pages[0]);
    // Here no click has drawn the window, so it is drawn once to pick up the new page and start
    // the move, and again after the clock has advanced.
    server->displayAll();
    vt.advance(0.05);
    server->displayAll();
    const double back = element("island.pageSwitcher.selection").frame.midX();
    EXPECT_GT(back, from.midX());
    EXPECT_LT(back, to.midX());
}

TEST_F(PlayerPage, TransportButtonsSendTheirCommands) {
    playSpotify();
    show([this] { return NowPlayingPanel(island); }, {420, 120});
    struct Case {
        std::string button, operation;
    } cases[] = {{"Pause", "playPause"}, {"Next track", "nextTrack"}, {"Previous track", "previousTrack"}};
    for (const auto& c : cases) {
        // The runs add up over the loop, so each case compares with its own starting count.
        // Exactly one more is wanted: a click that sent its command twice would fail too.
        const auto before = runsOf(c.operation).size();
        clickOn("island.transport." + c.button);
        settle();
        EXPECT_EQ(runsOf(c.operation).size(), before + 1) << c.button;
    }
}

TEST_F(PlayerPage, TransportRowAndMenuFollowThePlayersCapabilities) {
    setOutputs();
    struct Case {
        // The app and sideVolume are the inputs and the rest is what must appear. The output
        // button is expected just where the side volume is off, and the browser gets 15-second
        // jumps in place of track changes and has neither Shuffle nor Repeat.
        PlayerApp app;
        bool sideVolume;
        std::vector<std::string> buttons;
        bool outputButton;
        std::vector<std::string> menu, repeat;
    } cases[] = {
        {PlayerApp::spotify, false, {"Previous track", "Pause", "Next track"}, true,
         {"Shuffle", "Repeat", "Sound Output", "-", "Show Spotify"}, {"Off", "All"}},
        {PlayerApp::music, true, {"Previous track", "Pause", "Next track"}, false,
         {"Shuffle", "Repeat", "Sound Output", "-", "Show Music"}, {"Off", "All", "One"}},
        {PlayerApp::browser, false, {"Back 15 seconds", "Pause", "Forward 15 seconds"}, true,
         {"Sound Output", "-", "Show Browser"}, {}},
    };
    for (const auto& c : cases) {
        // Each round sets both the feature and the preference, so no case depends on what the one
        // before it left behind.
        features->setEnabled(FeatureCatalog::sideVolume, c.sideVolume);
        preferences->setShowSideVolume(c.sideVolume);
        // The snapshot is made by hand and only its app changes, so the row and the menu are
        // tested without a running player.
        PlaybackSnapshot snapshot = song("One");
        snapshot.app = c.app;
        ViewHost host([&] { return TransportRow(island, snapshot, 1.3); }, {400, 60});
        host.layout();
        for (const auto& b : c.buttons) EXPECT_TRUE(host.find("island.transport." + b)) << b;
        EXPECT_EQ(static_cast<bool>(host.find("island.outputButton")), c.outputButton);
        const auto menu = PlayerMenuItems(island, snapshot);
        EXPECT_EQ(menu->titles(), c.menu);
        const auto repeat = menu->itemWithTitle("Repeat");
        // The browser's menu has no Repeat item, so the lookup gives null there. That is turned
        // into an empty list to compare with the empty list in the table.
        EXPECT_EQ(repeat ? repeat->submenu->titles() : std::vector<std::string>{}, c.repeat);
    }
    // The sound output item opens the list.
    PlaybackSnapshot snapshot = song("One");
    const auto menu = PlayerMenuItems(island, snapshot);
    ASSERT_TRUE(platform::Menu::perform(*menu->itemWithTitle("Sound Output")));
    EXPECT_TRUE(island->showDevices());
    // Without the extras only the output and the player remain.
    features->setEnabled(FeatureCatalog::playerExtras, false);
    // Shuffle and Repeat belong to the extras. The separator stays, as there are still items on
    // both sides of it.
    EXPECT_EQ(PlayerMenuItems(island, snapshot)->titles(), (std::vector<std::string>{"Sound Output", "-", "Show Spotify"}));
}

TEST_F(PlayerPage, CoverClickAndTooltipFollowTheCoverClickSetting) {
    playSpotify();
    show([this] { return NowPlayingPanel(island); }, {420, 120});
    EXPECT_EQ(element("island.cover").label, "Bigger island");
    clickOn("island.cover");
    EXPECT_TRUE(island->isBig());

    // The first click left the island big. Without closing it, the later check that a click does
    // not enlarge it would fail for the wrong reason.
    island->close();
    features->setEnabled(FeatureCatalog::coverClicks, false);
    show([this] { return NowPlayingPanel(island); }, {420, 120});
    EXPECT_EQ(element("island.cover").label, "Show Spotify");
    // With cover clicks off, the click brings the player forward instead, which shows as one more
    // activation in the workspace.
    const auto before = workspace->activations().size();
    clickOn("island.cover");
    EXPECT_FALSE(island->isBig());
    EXPECT_EQ(workspace->activations().size(), before + 1);
}

TEST_F(PlayerPage, DragFromTheCoverStartsADragOutOnlyWhileTheDesktopTakesDrops) {
    playSpotify();
    show([this] { return NowPlayingPanel(island); }, {420, 120});
    auto& drag = CoverDragOut::shared();
    const auto cover = element("island.cover").frame;
    const Point start = onScreen({cover.midX(), cover.midY()});
    std::vector<Point> drops;

    struct Case {
        bool hook;
        double distance;
        // The value dragging is checked while the button is still down, and clicked after the
        // release, by whether the island became big.
        bool dragging, clicked;
    } cases[] = {
        {true, 5, false, true},   // under 6 points it stays a click
        {true, 6, true, false},   // 6 points with a hook: a drag-out, and the release is no click
        {false, 6, false, false}, // no hook: nothing starts, and still no click
    };
    for (const auto& c : cases) {
        // The first case ends with a big island, so each round closes it before using its size to
        // tell whether a click happened.
        island->close();
        ASSERT_FALSE(island->isBig());
        // The hook notes the point and, through the comma operator, returns true. It captures the
        // local list by reference, so it may only be called while this test is running.
        if (c.hook) drag.onDrop = [&](Point p) { return drops.push_back(p), true; };
        else drag.onDrop = nullptr;
        vt.advance(1);  // clear of the last drag's guard
        server->movePointer(start);
        // Press, move and release are sent one by one, so the drag state can be looked at in the
        // middle of the gesture.
        server->pressButton(platform::MouseButtons::left);
        server->movePointer({start.x + c.distance, start.y});
        server->displayAll();
        EXPECT_EQ(drag.isDragging.peek(), c.dragging) << c.hook << " " << c.distance;
        server->releaseButton(platform::MouseButtons::left);
        server->displayAll();
        vt.runPending();
        EXPECT_FALSE(drag.isDragging.peek());
        EXPECT_EQ(island->isBig(), c.clicked) << c.hook << " " << c.distance;
    }
    EXPECT_TRUE(drops.empty());  // too near where it began to drop

    // A long drag onto open desktop hands the place to the desktop.
    drag.onDrop = [&](Point p) { return drops.push_back(p), true; };
    island->close();
    vt.advance(1);
    // This ends about 360 points from the start, far beyond the 6-point threshold and clear of the
    // place where the short drags were let go without a drop. The hook must be called exactly
    // once, and the release must not also count as a click.
    server->drag(start, {start.x + 200, start.y - 300}, 8);
    server->displayAll();
    vt.runPending();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_FALSE(island->isBig());
}

TEST_F(PlayerPage, NoticesShowAndGoWithThePlayer) {
    show([this] { return NowPlayingPanel(island); }, {420, 120});
    EXPECT_TRUE(host().find("island.notice.empty"));
    EXPECT_FALSE(host().find("island.player.card"));
    // Any player of the desktop counts, so the hint names none.
    ASSERT_TRUE(host().find("island.notice.empty.hint"));
    EXPECT_EQ(host().find("island.notice.empty.hint")->text, "Play something in a music player and it shows up here.");
    playSpotify();
    server->displayAll();
    EXPECT_TRUE(host().find("island.player.card"));
    EXPECT_FALSE(host().find("island.notice.empty"));
    // Changing the fake player is not enough by itself: the service is asked to read it again, the
    // work is allowed to finish and the window is redrawn before the notice is looked for.
    update(kSpotify, [](platform::FakeScriptEngine::Player& p) { p.state = "stopped"; });
    service->refresh();
    settle();
    server->displayAll();
    EXPECT_TRUE(host().find("island.notice.empty"));

    ViewHost notice([] { return PermissionNotice(PlayerApp::music); }, {300, 140});
    notice.layout();
    EXPECT_EQ(notice.find("island.notice.permission.title")->text, "Vantor can\u2019t see what Music is playing");
}

TEST_F(PlayerPage, BothFormsShowUntitledAndTheHeartForMusic) {
    // The empty title brings out the fallback text, and a track that is not yet liked gives the
    // heart its label for adding. Both forms of the player must agree on the two.
    auto untitled = playing();
    untitled.title = "";
    untitled.liked = false;
    run(tolvin::testing::kMusic, untitled);
    service->start();
    settle();
    for (bool big : {false, true}) {
        ViewHost host([&] { return big ? BigNowPlaying(island) : NowPlayingPanel(island); }, {640, 220});
        host.layout();
        ASSERT_TRUE(host.find("island.player.title")) << big;
        EXPECT_EQ(host.find("island.player.title")->text, "Untitled");
        ASSERT_TRUE(host.find("island.like")) << big;
        EXPECT_EQ(host.find("island.like")->label, "Add to Favourites");
    }
}

// An engine that reaches the fake players but, like the desktop's own players, cannot like.
class NoFavouritesEngine final : public platform::ScriptEngine {
public:
    // Scripts are passed on to the fake engine it shares, so they still reach the same fake
    // players.
    explicit NoFavouritesEngine(std::shared_ptr<platform::FakeScriptEngine> players) : players_(std::move(players)) {}
    platform::CompileOutcome compile(const platform::ScriptSource& source) override { return players_->compile(source); }
    platform::ExecuteOutcome execute(platform::CompiledScript& script) override { return players_->execute(script); }
    std::optional<std::int32_t> permissionToAutomate(const std::string& bundleID, bool prompt) override {
        return players_->permissionToAutomate(bundleID, prompt);
    }
    // Turns down a single operation for every player. The service must derive its capabilities
    // from this answer, which is why like is lost below while shuffle remains.
    bool offers(const std::string&, const std::string& operation) const override { return operation != "setLiked"; }

private:
    std::shared_ptr<platform::FakeScriptEngine> players_;
};

TEST_F(PlayerPage, NoHeartNorLikePeekForAPlayerWithoutFavourites) {
    NowPlayingService::Environment env;
    env.engine = std::make_shared<NoFavouritesEngine>(engine);
    env.distributed = centre;
    env.workspace = workspace;
    service = NowPlayingService::make(preferences, env);
    // The island from SetUp was made before this service, so it is made again once the new one is
    // in place.
    makeIsland();
    auto song = playing();
    song.liked = false;
    run(tolvin::testing::kMusic, song);
    service->start();
    settle();
    // A missing heart proves something only if a track is really showing, so the track is made
    // certain first.
    ASSERT_TRUE(service->current() && service->current()->track);
    EXPECT_FALSE(service->capabilities(PlayerApp::music).like);
    EXPECT_TRUE(service->capabilities(PlayerApp::music).shuffle);
    for (bool big : {false, true}) {
        ViewHost host([&] { return big ? BigNowPlaying(island) : NowPlayingPanel(island); }, {640, 220});
        host.layout();
        ASSERT_TRUE(host.find("island.player.title")) << big;
        EXPECT_FALSE(host.find("island.like")) << big;
    }
    // A like asked of the island anyway (the status menu's path) sends nothing and shows no peek.
    const auto peekID = island->nextPeekID();
    island->sendExtra(PlayerCommand::setLiked(true));
    settle();
    EXPECT_FALSE(island->peek());
    EXPECT_EQ(island->nextPeekID(), peekID);
    EXPECT_TRUE(runsOf("setLiked").empty());
}

TEST_F(PlayerPage, BothFormsShowThePermissionNoticeForARefusingPlayer) {
    auto refusing = playing();
    refusing.permission = -1743;
    run(kSpotify, refusing);
    service->start();
    settle();
    // Makes sure the service has recorded the refusal, so that a failure further down points to
    // the views and not to the service.
    ASSERT_EQ(service->deniedPlayer(), PlayerApp::spotify);
    for (bool big : {false, true}) {
        ViewHost host([&] { return big ? BigNowPlaying(island) : NowPlayingPanel(island); }, {640, 220});
        host.layout();
        ASSERT_TRUE(host.find("island.notice.permission.title")) << big;
        EXPECT_EQ(host.find("island.notice.permission.title")->text, "Vantor can\u2019t see what Spotify is playing");
        EXPECT_FALSE(host.find("island.like"));
    }
}

TEST(PlayerCard, SubtitleJoinsArtistAndAlbumLeavingOutEmptyOnes) {
    struct Case {
        // The dash appears only between two texts that are both there: an empty artist with album
        // B gives plain B, with no dash in front.
        std::string artist, album, subtitle;
    } cases[] = {{"A", "B", "A \u2014 B"}, {"A", "", "A"}, {"", "B", "B"}, {"", "", ""}};
    for (const auto& c : cases) {
        Track t;
        t.artist = c.artist;
        t.album = c.album;
        EXPECT_EQ(playerCardSubtitle(t), c.subtitle);
    }
}

TEST_F(PlayerPage, RendersCompactAndBigWithTheOutputListAtBothScales) {
    setOutputs();
    playSpotify();
    // Opened before either form is drawn, because the big form's cover size and the rows checked
    // below depend on the list being shown.
    island->setShowDevices(true);
    for (double scale : {1.0, 2.0}) {
        ViewHost compact([this] { return ZStack({ColorView(Color::black()), NowPlayingPanel(island)}); }, {420, 110}, scale);
        compact.layout();
        const auto cover = compact.find("island.cover");
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->frame.width(), 62);
        // The cover square: the faint tile while no image came, black outside its rounded corner.
        const Color tile = compact.colorAt({cover->frame.minX() + 8, cover->frame.minY() + 8});
        EXPECT_NEAR(tile.r, 0.1, 0.04);
        EXPECT_TRUE(compact.find("island.outputButton"));
        // The cast gives names ending in @1x and @2x; std::to_string on the double would write
        // 1.000000.
        EXPECT_TRUE(compact.writePNG(outPath("island-player-compact@" + std::to_string(int(scale)) + "x.png")));

        ViewHost big([this] { return ZStack({ColorView(Color::black()), BigNowPlaying(island)}); }, {700, 230}, scale);
        // The cover and the list are measured after half a second of frames, so that their sizes
        // have settled. The last advance comes after the loop's last layout, hence one more layout
        // below.
        for (int i = 0; i < 30; ++i) {
            big.layout();
            vt.advance(1.0 / 60);
        }
        big.layout();
        const auto bigCover = big.find("island.cover");
        ASSERT_TRUE(bigCover);
        EXPECT_NEAR(bigCover->frame.width(), 132, 0.5);  // shrunk beside the list
        const auto list = big.find("island.outputList");
        ASSERT_TRUE(list);
        EXPECT_NEAR(list->frame.width(), 190, 0.5);
        const auto current = big.find("island.output.1");
        ASSERT_TRUE(current);
        EXPECT_TRUE(hasTrait(current->traits, AccessibilityTrait::selected));
        // The current row's circle is white; the other row's name lost its direction override.
        const Color circle = big.colorAt({current->frame.minX() + 8 + 3, current->frame.midY()});
        EXPECT_GT(circle.r, 0.8);
        EXPECT_TRUE(big.findText("Travel Headset"));
        EXPECT_TRUE(big.writePNG(outPath("island-player-big@" + std::to_string(int(scale)) + "x.png")));
    }
}

TEST_F(PlayerPage, OutputRowSelectsTheOutputAndClosesTheList) {
    setOutputs();
    island->setShowDevices(true);
    show([this] { return OutputList(island); }, {220, 160});
    // Choosing the output already in use must not write it again, yet the list closes as for any
    // other choice. It has to be reopened before the second row is clicked.
    clickOn("island.output.1");  // the current one: only closes
    EXPECT_TRUE(outputs->defaultWrites.empty());
    EXPECT_FALSE(island->showDevices());
    island->setShowDevices(true);
    clickOn("island.output.2");
    EXPECT_EQ(outputs->defaultWrites, std::vector<std::string>{"headset"});
    EXPECT_FALSE(island->showDevices());
}

// The list over a private PulseAudio daemon: a row sets the server's default output.
class PulseOutputList : public PlayerPage {
protected:
    void SetUp() override {
        PlayerPage::SetUp();
        usePulse({
            {"speakers", "Speakers", {{"device.form_factor", "internal"}, {"device.bus", "pci"}}},
            {"usbdac", "USB DAC", {{"device.bus", "usb"}}},
        });
        // A skip or fatal failure inside usePulse() returns only from that helper, so SetUp has to
        // stop by itself before it relies on the daemon.
        if (IsSkipped() || HasFatalFailure()) return;
        // Made a second time so that the island works with the sound server's outputs; the one
        // from the base SetUp came before them.
        makeIsland();
        // The daemon answers in its own time, not on the virtual clock, so the outputs are waited
        // for. The test looks them up by name and needs both to be listed.
        ASSERT_TRUE(waitFor([&] { return audio->outputs.peek().size() == 2; }));
    }
    // The ids are known only once the outputs are listed, so rows are found by display name. An
    // unknown name gives UINT32_MAX.
    std::uint32_t idOf(const std::string& name) const {
        for (const auto& d : audio->outputs.peek())
            if (d.name == name) return d.id;
        return UINT32_MAX;
    }
};

TEST_F(PulseOutputList, ARowSetsTheDefaultOutputOnTheSoundServer) {
    island->setShowDevices(true);
    show([this] { return OutputList(island); }, {220, 160});
    clickOn("island.output." + std::to_string(idOf("USB DAC")));
    EXPECT_FALSE(island->showDevices());
    // Two separate steps are waited for: the server taking the new default, and the app hearing of
    // it. Only after the second can a redraw mark the row as selected.
    ASSERT_TRUE(waitFor([&] { return pulse->pactlOutput({"get-default-sink"}).find("usbdac") != std::string::npos; }));
    ASSERT_TRUE(waitFor([&] { return audio->currentID.peek() == idOf("USB DAC"); }));
    server->displayAll();
    EXPECT_TRUE(hasTrait(element("island.output." + std::to_string(idOf("USB DAC"))).traits, AccessibilityTrait::selected));
}

TEST_F(PlayerPage, RecordTurnsWhileAnyUserWantsItAndStopsWithTheLast) {
    auto record = island->record();
    const double start = record->angle();
    // Each claim counts as one user for as long as its handle is held, and resetting the handle
    // gives it back. The record turns while the count is above zero.
    auto a = record->claim(nullptr);
    auto b = record->claim(nullptr);
    EXPECT_EQ(record->users(), 2);
    EXPECT_TRUE(record->isTurning());
    EXPECT_EQ(frames->subscriptionCount(), 1u);  // one subscription however many users
    for (int i = 0; i < 30; ++i) vt.advance(1.0 / 60);
    EXPECT_GT(record->angle(), start);
    a.reset();  // one view leaves in a push transition: the other still shows it turning
    EXPECT_TRUE(record->isTurning());
    b.reset();
    EXPECT_FALSE(record->isTurning());
    EXPECT_EQ(frames->subscriptionCount(), 0u);
    // Read after the last claim has gone, then compared after another half second: with no
    // subscription left, passing time must not move the record.
    const double stopped = record->angle();
    for (int i = 0; i < 30; ++i) vt.advance(1.0 / 60);
    EXPECT_EQ(record->angle(), stopped);
}

TEST_F(PlayerPage, RecordViewTurnsOnlyWhilePlayingInTheOpenIsland) {
    features->setEnabled(FeatureCatalog::playerRecord, true);
    island->appearance().setPlayerCover(IslandPlayerCover::vinyl);
    island->open();
    // Stands in for the player's state. The view reads it while building, so each change needs a
    // redraw and a run of the pending work before the claims are checked. The view holds it by
    // reference, and closing the window below ends that use before the variable goes.
    platform::Observable<bool> playingNow{true};
    auto record = island->record();
    show([&] { return IslandRecordView(island, playingNow.get(), std::string("t1"), 64); }, {64, 64});
    EXPECT_EQ(record->users(), 1);
    EXPECT_TRUE(record->isTurning());
    playingNow.set(false);
    server->displayAll();
    vt.runPending();
    EXPECT_EQ(record->users(), 0);
    EXPECT_FALSE(record->isTurning());
    playingNow.set(true);
    server->displayAll();
    vt.runPending();
    EXPECT_TRUE(record->isTurning());
    window->close();
    window.reset();
    vt.runPending();
    EXPECT_EQ(record->users(), 0);  // the view left: its claim went with it

    // At a size of 64 the disc takes 60 points, leaving 4 across, or 2 on each side when centred.
    const auto m = RecordMetrics::forSize(64);
    EXPECT_EQ(m.disc, 60);
    EXPECT_EQ(m.label, 29);
    EXPECT_EQ(m.ring, 32);
    EXPECT_EQ(m.hole, 3);
}

}  // namespace playerpage_test
