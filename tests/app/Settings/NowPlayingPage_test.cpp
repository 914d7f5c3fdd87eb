// The Now Playing page: the player choice and the automation rows over a fake engine, the player
// card over fake players on the virtual clock (its texts, like button per player, the time line
// that ticks only while a song plays on a shown page, the week's listens), the banners in their
// order with their texts and dismissals, the folded Advanced, and General's "What's new" row.
// Renders of the card with and without a song in both schemes go to screenshots/now-playing/.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/App/Preferences.h"
#include "app/Diary/DiaryController.h"
#include "app/Diary/DiaryService.h"
#include "app/Media/NowPlayingFixture.h"
#include "app/SettingsKit/DefaultsSwitches.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/Settings/GeneralSections.h"
#include "app/Settings/MusicPlayerSection.h"
#include "app/Settings/NowPlayingPage.h"
#include "app/Settings/PlayerCard.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/Settings/SettingsView.h"
#include "core/App/LegacyMigration.h"
#include "core/Diary/DiaryStore.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/KeyCodes.h"
#include "support/TempDir.h"

namespace nowplayingpage_test {

using namespace tolvin;
using namespace platform;
using namespace platform::ui;
using tolvin::testing::kMusic;
using tolvin::testing::kSpotify;

// Both render tests create this folder themselves before their first writePNG. It lies under the
// build directory, so the pictures stay out of the source tree.
const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/screenshots/now-playing";

// Hosts a view the way the tests need it: inside the settings control styles, with the navigator
// in the environment and one layout already done, so find() and findText() work on the returned
// host at once. The navigator may be null, as it is for the row tests, which navigate nowhere.
std::unique_ptr<ViewHost> hostOf(std::function<View()> body, std::shared_ptr<SettingsNavigator> nav,
                                 ColorScheme scheme = ColorScheme::dark, Size size = {520, 700}) {
    // The captures are copies because the host keeps this closure and runs it again on later
    // renders, long after hostOf has returned. Capturing by reference would leave it reading dead
    // parameters.
    auto host = std::make_unique<ViewHost>(
        [body, nav, scheme] {
            // The padding does more than space things out: the render test samples the window
            // colour 6 points left of the card, and that point must fall on this background.
            return settingsControls(body()
                                        .padding(20)
                                        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
                                        .background(scheme == ColorScheme::dark ? Color(0.11, 0.11, 0.12) : Color(0.93, 0.93, 0.94)))
                .environment(settingsNavigatorKey, nav);
        },
        size, 2.0);
    Environment env;
    // The scheme goes into the environment as well as into the backdrop, and before the first
    // layout, so the view under test picks its colours for the same scheme it is drawn on.
    env.colorScheme = scheme;
    host->setEnvironment(env);
    host->layout();
    return host;
}

// A missing element gives a marker with its id instead of a crash, so a failed EXPECT_EQ names
// what was not found. The marker differs from the real texts, so a check that a text is not
// "Checking…" also holds for a missing element; follow such a wait with an exact comparison.
std::string textOf(ViewHost& h, const std::string& id) {
    const auto e = h.find(id);
    return e ? e->text : "<missing " + id + ">";
}

// --- Player section and automation rows ----------------------------------------------------------

TEST(AutomationRow, EachStateShowsItsMarkAndButton) {
    using A = AutomationRow::Action;
    // An empty status means that no answer has come yet, which is not the same as unknown(-1), an
    // answer with an error code. Only the granted row sets the first flag of the mark and has no
    // button; only the denied row sets the last flag. Of the buttons, Allow belongs to
    // notDetermined alone, since the other states have nothing to ask the user.
    const struct {
        std::optional<AutomationStatus> status;
        AutomationRow::Mark mark;
        std::optional<AutomationRow::Button> button;
    } rows[] = {
        {std::nullopt, {false, "Checking\u2026", false}, AutomationRow::Button{"Check", A::check}},
        {AutomationStatus::granted(), {true, "", false}, std::nullopt},
        {AutomationStatus::denied(), {false, "Not allowed", true}, AutomationRow::Button{"Open Settings", A::openSettings}},
        {AutomationStatus::notDetermined(), {false, "Not asked yet", false}, AutomationRow::Button{"Allow\u2026", A::allow}},
        {AutomationStatus::notRunning(), {false, "Open the app to check", false}, AutomationRow::Button{"Check", A::check}},
        {AutomationStatus::unknown(-1), {false, "Unknown (-1)", false}, AutomationRow::Button{"Check", A::check}},
    };
    for (const auto& row : rows) {
        // The mark text alone would not identify a row, because it is empty for granted; the kind
        // is added to tell the rows apart in a failure.
        SCOPED_TRACE(row.mark.text + (row.status ? std::to_string(int(row.status->kind)) : "none"));
        EXPECT_EQ(AutomationRow::mark(row.status), row.mark);
        EXPECT_EQ(AutomationRow::button(row.status), row.button);
    }
    // The browser's tabs come over the bridge: no automation answer ever comes for it.
    EXPECT_EQ(AutomationRow::listed(), (std::vector<PlayerApp>{PlayerApp::spotify, PlayerApp::music}));
}

class RowsTest : public tolvin::testing::NowPlayingFixture {};

TEST_F(RowsTest, RowsCheckOnAppearanceAndOnlyAllowPrompts) {
    // Spotify is not running; Music runs and has not been asked.
    FakeScriptEngine::Player music;
    // Spotify is left out of the engine on purpose. The two rows then get different answers from
    // the same check: "Open the app to check" for the absent player and "Not asked yet" for this
    // one.
    music.permission = automationNeedsConsent;
    engine->setPlayer(kMusic, music);
    auto h = hostOf(
        [e = engine] {
            return VStack(8, {AutomationRow{PlayerApp::spotify, std::string("To show and control what Spotify plays"), e}.body(),
                              AutomationRow{PlayerApp::music, std::nullopt, e}.body()});
        },
        nullptr);
    // The main run loop has not run since the host was made, so no answer can have reached the
    // rows and both are still in the empty state of the table above.
    EXPECT_EQ(textOf(*h, "settings.automation.com.spotify.client.status"), "Checking\u2026") << "until the first answer";
    EXPECT_TRUE(h->find("settings.automation.com.spotify.client.button"));
    // This waits for one request per row. A recorded request does not mean that its answer is on
    // screen yet, so the next wait watches the texts and lays out on every turn to bring new state
    // into the tree.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return engine->permissionRequests().size() >= 2; }, 10));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            h->layout();
            return textOf(*h, "settings.automation.com.spotify.client.status") != "Checking\u2026" &&
                   textOf(*h, "settings.automation.com.apple.Music.status") != "Checking\u2026";
        },
        10));
    EXPECT_EQ(textOf(*h, "settings.automation.com.spotify.client.status"), "Open the app to check");
    EXPECT_EQ(textOf(*h, "settings.automation.com.apple.Music.status"), "Not asked yet");
    EXPECT_TRUE(h->findText("To show and control what Spotify plays"));
    // The second half of a recorded request tells whether it was allowed to prompt. The loop must
    // come before the Allow button is pressed, because that press adds a request with the flag
    // set.
    for (const auto& [bundle, prompt] : engine->permissionRequests()) EXPECT_FALSE(prompt) << bundle << ": appearing never prompts";

    // "Allow…" asks with the prompt; the player now allows, so only the check mark stays.
    music.permission = automationAllowed;
    engine->setPlayer(kMusic, music);
    EXPECT_TRUE(h->performAccessibilityAction("settings.automation.com.apple.Music.button", AccessibilityAction::press));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            h->layout();
            return h->find("settings.automation.com.apple.Music.granted").has_value();
        },
        10));
    // The press is the last thing that asked, so its request is at the back of the list; the
    // earlier ones were shown above not to prompt.
    EXPECT_TRUE(engine->permissionRequests().back().second) << "Allow… prompts";
    EXPECT_FALSE(h->find("settings.automation.com.apple.Music.button")) << "granted has no button";
}

TEST_F(RowsTest, TheFollowPickerShowsAndStoresThePreference) {
    preferences->setPlayerPreference(PlayerPreference::music);
    auto h = hostOf([p = preferences] { return MusicPlayerSection(p); }, nullptr);
    std::optional<AccessibilityNode> picker;
    // The picker is looked up by its label, and the id found here is then used for the action, so
    // the test does not depend on how the section names its controls.
    for (const auto& n : h->accessibilityTree())
        if (n.info.label == "Follow") picker = n;
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->info.value, "Music");
    EXPECT_TRUE(h->findText("The player the island shows and controls"));
    // The value is set by the title the user sees, not by the stored word. The picker has to map
    // "Whichever is playing" back to the automatic preference, whose raw spelling is pinned two
    // lines below.
    EXPECT_TRUE(h->performAccessibilityAction(picker->id, AccessibilityAction::setValue, "Whichever is playing"));
    EXPECT_EQ(preferences->playerPreference(), PlayerPreference::automatic);
    EXPECT_EQ(rawValue(preferences->playerPreference()), "automatic");
}

// --- Player card ---------------------------------------------------------------------------------

class CardTest : public tolvin::testing::NowPlayingFixture {
protected:
    testsupport::TempXDG xdg;
    std::shared_ptr<FeatureRegistry> registry =
        std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    std::shared_ptr<HeadlessWindowServer> server = std::make_shared<HeadlessWindowServer>();
    std::shared_ptr<SettingsNavigator> nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("np.nav"));
    // Stays null except in the listens test. card() hands it on as it is, so the other tests also
    // cover the card without a diary.
    std::shared_ptr<DiaryController> diary;

    // Puts the navigator in the state where the time line may tick: the Now Playing page chosen
    // and the window shown. The ticking test later takes these two conditions away one at a time.
    void SetUp() override {
        server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1));
        WindowServer::install(server);
        nav->setPage(SettingsPage::nowPlaying);
        nav->windowShown.set(true);
    }
    // The order matters: the diary controller was built on the service and the window server, so
    // it goes first, then the service stops, and settle() lets work still under way finish before
    // the server is uninstalled. The service is null when a test never made one.
    void TearDown() override {
        diary.reset();
        if (service) service->stop();
        settle();
        WindowServer::install(nullptr);
    }
    // The player runs before the service is made and started, so its first reading already finds
    // the song; after settle() a card can be built straight away.
    void startWith(const std::string& bundle, FakeScriptEngine::Player player) {
        run(bundle, std::move(player));
        makeService();
        service->start();
        settle();
    }
    // The pointers are copied when this is called. A service or diary made afterwards is not seen
    // by the card, so call startWith() or makeService() first, and make the diary before this too.
    std::unique_ptr<ViewHost> card(ColorScheme scheme = ColorScheme::dark, bool withNavigator = true) {
        auto s = service;
        auto d = diary;
        auto n = withNavigator ? nav : nullptr;
        return hostOf([s, d, n] { return PlayerCard(s, d, n); }, n, scheme, {460, 220});
    }
    // Lets pending work deliver its results first and lays out second. The other way round, the
    // tree would still show the state from before that work.
    void relayout(ViewHost& h) {
        settle();
        h.layout();
    }
};

TEST_F(CardTest, NothingPlayingShowsTheHintThePlaceholdersAndDisabledControls) {
    // The service is made but never started, so it holds no reading; that is how the tests get the
    // empty card.
    makeService();
    auto h = card();
    EXPECT_EQ(textOf(*h, "settings.now.title"), "Nothing playing");
    EXPECT_EQ(textOf(*h, "settings.now.artist"), "Play a song in Spotify or Music and it shows here.");
    EXPECT_TRUE(h->find("settings.now.placeholderCover"));
    EXPECT_FALSE(h->find("settings.now.like"));
    EXPECT_FALSE(h->find("settings.now.listens"));
    const auto line = h->find("settings.now.timeline");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->label, "No song");
    // The controls stay in place without a song and are only disabled, so the card keeps its
    // shape. The like button and the listens line are left out altogether.
    EXPECT_FALSE(h->find("settings.now.playPause")->isEnabled);
    EXPECT_EQ(h->find("settings.now.playPause")->label, "Play");
    EXPECT_TRUE(h->viewState().timelineWakes.empty()) << "nothing ticks";
    // A null service reads the same.
    auto none = hostOf([] { return PlayerCard(nullptr, nullptr, nullptr); }, nullptr);
    EXPECT_EQ(textOf(*none, "settings.now.title"), "Nothing playing");
}

TEST_F(CardTest, TheLikeButtonFollowsThePlayer) {
    const struct {
        std::string bundle;
        std::optional<bool> liked;
        bool shows;
        const char* label;
    } rows[] = {
        {kSpotify, std::nullopt, false, ""},
        {kMusic, std::nullopt, true, "Add to favourites"},
        {kMusic, false, true, "Add to favourites"},
        {kMusic, true, true, "Remove from favourites"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bundle + " " + row.label);
        // One engine serves all the rows, so both players are removed before the next one is set
        // up; otherwise a player from an earlier row could be the one the service picks.
        engine->removePlayer(kSpotify);
        engine->removePlayer(kMusic);
        auto p = playing("t1", 10);
        p.liked = row.liked;
        startWith(row.bundle, p);
        // The Music row without a liked value skips this step on purpose: the button must show
        // before the extras are read, and it then offers "Add to favourites", the same as for a
        // song that is known not to be liked.
        if (row.liked) {  // the island's opening reads the extras; the card only shows them
            service->refreshExtras();
            settle();
        }
        auto h = card();
        const auto like = h->find("settings.now.like");
        EXPECT_EQ(like.has_value(), row.shows);
        if (like && row.shows) EXPECT_EQ(like->label, row.label);
        // The service stops before its player quits, and settle() finishes both, so the next pass
        // starts with nothing running and no old service polling.
        service->stop();
        workspace->terminate(row.bundle, false);
        settle();
    }
    // A reading without a track never offers the like, whatever the player.
    EXPECT_FALSE(PlayerCardRules::showsLike(PlaybackSnapshot{}, PlayerCapabilities(PlayerApp::music)));
    EXPECT_FALSE(PlayerCardRules::showsLike(std::nullopt, PlayerCapabilities(PlayerApp::music)));
}

TEST_F(CardTest, TheTimeLineTicksOnlyWhilePlayingOnTheShownPageOfAVisibleWindow) {
    auto p = playing("t1", 10);
    p.title = "Tide";
    p.artist = "Band";
    startWith(kSpotify, p);
    auto h = card();
    EXPECT_EQ(textOf(*h, "settings.now.title"), "Tide");
    EXPECT_EQ(h->find("settings.now.playPause")->label, "Pause");
    const std::string first = h->find("settings.now.timeline")->label;
    // The fake song lasts 200 seconds, which is 3:20, and starts at second 10. The later numbers
    // follow from this: 10 + 1 + 2 = 13 seconds played, and 200 - 13 = 187 seconds left, shown as
    // -3:07.
    EXPECT_EQ(first, "0:10 of 3:20");
    EXPECT_FALSE(h->viewState().timelineWakes.empty());
    // A tick redraws the time line alone.
    (void)h->takeDamage();
    // Uses layout() and not relayout(), so the damage measured below comes from the passing of
    // time and not from whatever settle() would deliver.
    vt.advance(1);
    h->layout();
    const Rect damage = h->takeDamage();
    const Rect line = h->find("settings.now.timeline")->frame;
    EXPECT_FALSE(damage.isEmpty());
    // The height and the top edge together hold the damage to the strip of the time line. If a
    // tick redrew the whole card, the damage would reach up over the title and break both limits.
    EXPECT_LE(damage.height(), line.height() + 4);  // an antialiasing margin
    EXPECT_GE(damage.minY(), line.minY() - 2);
    const auto runs = h->bodyRunCount();
    vt.advance(2);
    relayout(*h);
    EXPECT_EQ(h->find("settings.now.timeline")->label, "0:13 of 3:20") << "advanced once a second";
    EXPECT_EQ(textOf(*h, "settings.now.remaining"), "-3:07");
    EXPECT_EQ(textOf(*h, "settings.now.title"), "Tide");
    // Shows that the new label came from views that ran again; the unchanged title alone would not
    // prove it.
    EXPECT_GT(h->bodyRunCount(), runs);

    // Another page, then a hidden window: drawn once, then it waits.
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        // The two steps test one condition each. The first leaves the page while the window is
        // still shown; the second comes back to the page and hides the window, so a card that
        // looked at only one of them would fail a step.
        if (step == 0) nav->setPage(SettingsPage::general);
        else {
            nav->setPage(SettingsPage::nowPlaying);
            nav->windowShown.set(false);
        }
        relayout(*h);
        EXPECT_TRUE(h->viewState().timelineWakes.empty()) << "no tick is scheduled";
        const std::string before = h->find("settings.now.timeline")->label;
        vt.advance(0.2);  // less than the poll: no new reading re-renders it
        h->layout();
        EXPECT_EQ(h->find("settings.now.timeline")->label, before);
    }
    // The page is already Now Playing from the second step, so showing the window is enough to
    // start the ticking again.
    nav->windowShown.set(true);
    relayout(*h);
    EXPECT_FALSE(h->viewState().timelineWakes.empty()) << "shown again: ticking again";

    // Paused: the play symbol, and the time line stands.
    update(kSpotify, [](auto& player) { player.state = "paused"; });
    // update() changes only the fake player. The service is asked for a new reading here, and
    // relayout() then lets it arrive before the card is checked.
    service->refresh();
    relayout(*h);
    EXPECT_EQ(h->find("settings.now.playPause")->label, "Play");
    EXPECT_TRUE(h->viewState().timelineWakes.empty());
    // Asks the rule directly, with the page given as shown, so the false can only come from the
    // paused song.
    EXPECT_TRUE(PlayerCardRules::ticks(service->current(), true) == false);
}

TEST_F(CardTest, ThePauseButtonSendsPlayPause) {
    startWith(kSpotify, playing("t1", 10));
    auto h = card();
    EXPECT_TRUE(h->performAccessibilityAction("settings.now.playPause", AccessibilityAction::press));
    // The press only starts the command. settle() lets it reach the fake engine, whose player was
    // playing and so ends up paused.
    settle();
    EXPECT_EQ(engine->player(kSpotify)->state, "paused");
    EXPECT_TRUE(h->performAccessibilityAction("settings.now.next", AccessibilityAction::press));
    settle();
    EXPECT_FALSE(runsOf("nextTrack").empty());
}

TEST_F(CardTest, ListensThisWeekCountsTheTracksPlaysInTheCalendarWeek) {
    // A fixed region and time zone keep the result independent of the machine. In en_GB the week
    // starts on Monday, so from a Thursday the plays 0, 1 and 2 days ago fall in this week and the
    // one 9 days ago falls on the Tuesday of the week before.
    const auto calendar = text::Calendar::make("en_GB", "UTC");
    // The virtual clock starts on a Thursday: its Tuesday and Wednesday lie in the same week.
    const Date now = platform::currentClock()->now();
    DiaryStore store;
    auto play = [&](const std::string& id, double daysAgo) {
        DiaryPlay p;
        p.id = UUID::random();
        p.trackID = id;
        p.title = "Tide";
        p.duration = 200;
        // Stepping back by 86400 seconds lands exactly one calendar day earlier because the
        // calendar is in UTC, where no clock change makes a day longer or shorter.
        p.startedAt = Date{now.secondsSince1970 - daysAgo * 86400};
        store.add(p);
    };
    play("t1", 0);
    play("t1", 1);
    play("t1", 2);
    play("t1", 9);  // last week
    play("t2", 0);
    // Of the five plays stored, four are of t1 and one of those is from last week, which leaves 3.
    // The play of t2 is there to show that other tracks are not counted.
    EXPECT_EQ(ListensThisWeek::listens(store, calendar, now, "t1"), 3);
    EXPECT_EQ(ListensThisWeek::listens(store, calendar, now, "t3"), 0);
    // Zero gives no text instead of "0 listens", so the caller can leave the line out.
    EXPECT_EQ(ListensThisWeek::text(0), std::nullopt);
    EXPECT_EQ(ListensThisWeek::text(1), "1 listen this week");
    EXPECT_EQ(ListensThisWeek::text(3), "3 listens this week");

    // In the card: shown only while the diary feature is on.
    store.save(DiaryStore::defaultURL(*FileManager::defaultManager()));
    // The playing track has the id t1 so that it matches the plays saved above. The store is
    // written to the default location first, because the diary service reads it from there and not
    // from the local object.
    startWith(kSpotify, playing("t1", 10));
    DiaryController::Environment env;
    env.windowServer = server;
    env.defaults = UserDefaults::ephemeral("np.diary");
    // The controller must count with the same calendar as the direct checks; the machine's own
    // could put the week boundary elsewhere and change the 3.
    env.service.calendar = calendar;
    registry->setEnabled(FeatureCatalog::diary, true);
    diary = DiaryController::make(registry, service, env);
    // Reads the saved plays in before the card is built, so the count is there at its first
    // layout.
    diary->service()->reload();
    auto h = card();
    EXPECT_EQ(textOf(*h, "settings.now.listens"), "3 listens this week");
    registry->setEnabled(FeatureCatalog::diary, false);
    // Forces a fresh pass after the flag goes off. The diary controller still exists at this
    // point, so the line has to disappear because of the flag and not because the diary is null.
    h->setNeedsLayout();
    h->layout();
    EXPECT_FALSE(h->find("settings.now.listens"));
}

TEST_F(CardTest, RendersWithAndWithoutASongInBothSchemes) {
    std::filesystem::create_directories(kOut);
    // The numbers return as texts below: 65 seconds is 1:05 and 210 seconds is 3:30.
    auto p = playing("t1", 65);
    p.title = "Harbour Lights";
    p.artist = "The Quiet Band";
    p.duration = 210;
    p.liked = true;
    // A cover of one flat colour makes a single sample enough. Red 0.85 and blue 0.2 leave room
    // around the limits of 0.7 and 0.35 used below, so small shifts from encoding and scaling do
    // not matter.
    p.artwork = platform::encodePNG(*platform::Image::filled(64, 64, Color{0.85, 0.35, 0.2}));
    // The pass without a song comes first, on a service that is made but not started; the second
    // pass makes a new one with the player running.
    for (bool withSong : {false, true}) {
        engine->removePlayer(kMusic);
        if (withSong) {
            startWith(kMusic, p);
            service->refreshExtras();
            settle();
        } else {
            makeService();
        }
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            const std::string name = std::string(withSong ? "song" : "nothing") + "-" + (scheme == ColorScheme::light ? "light" : "dark");
            SCOPED_TRACE(name);
            auto h = card(scheme);
            relayout(*h);
            const auto cardFrame = h->find("settings.now.card")->frame;
            // The card's fill stands out from the window behind it.
            const Color inside = h->colorAt({cardFrame.minX() + 6, cardFrame.midY()});
            const Color outside = h->colorAt({cardFrame.minX() - 6, cardFrame.midY()});
            EXPECT_GT(std::abs(inside.r - outside.r), 0.02);
            if (withSong) {
                const auto cover = h->find("settings.now.cover");
                ASSERT_TRUE(cover);
                const Color c = h->colorAt(cover->frame.center());
                EXPECT_GT(c.r, 0.7);
                EXPECT_LT(c.b, 0.35);
                EXPECT_EQ(h->find("settings.now.timeline")->label, "1:05 of 3:30");
                EXPECT_EQ(h->find("settings.now.like")->label, "Remove from favourites");
            }
            // The name carries both loop values, so the four renders do not overwrite each other,
            // for example card-song-light.png.
            EXPECT_TRUE(h->writePNG(kOut + "/card-" + name + ".png"));
        }
        if (withSong) service->stop();
    }
}

// --- Page and banners ---------------------------------------------------------------------------

class PageTest : public ::testing::Test {
protected:
    // Declared first, so the virtual clock exists before the other members are built and outlives
    // them when the fixture is destroyed.
    VirtualTime vt;
    std::shared_ptr<SettingsNavigator> nav = SettingsNavigator::make(SettingsSearchIndex::standard(), UserDefaults::ephemeral("np.page.nav"));
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(UserDefaults::ephemeral("np.page.prefs"));
    int moves = 0;
    // One message per attempt, indexed by `moves`. A third attempt would run past the list and get
    // an empty result, which stands for a move without an error.
    std::vector<std::string> failures{"first reason", "second reason"};
    int shownFolder = 0;

    // These switches live in the standard defaults, which the tests share, so a key left behind
    // would hide or show a banner in the next test. The refresh comes after the removals, so that
    // the shared switches read the cleared values.
    void TearDown() override {
        for (const char* key : {NowPlayingPage::moveDismissedKey, NowPlayingPage::renameDismissedKey})
            UserDefaults::standard()->removeObject(key);
        UserDefaults::standard()->removeObject(LegacyMigration::carriedOverKey);
        DefaultsSwitches::shared().refresh();
        vt.advance(1);
    }
    // A fixed home and destination make the path rules independent of the machine. An empty bundle
    // stands for a program that does not run from an app bundle. The closures count on the
    // fixture, so the counters add up over several hosts of one test.
    AppPlace place(std::optional<std::string> bundle) {
        AppPlace p;
        p.bundlePath = std::move(bundle);
        p.home = "/home/ada";
        p.destination = "/home/ada/Applications";
        p.move = [this]() -> std::optional<std::string> {
            const auto i = static_cast<std::size_t>(moves++);
            return i < failures.size() ? std::optional(failures[i]) : std::nullopt;
        };
        p.showDestination = [this] { ++shownFolder; };
        return p;
    }
    // The default bundle already lies in the user's Applications folder, so the move banner stays
    // away unless a test passes another path.
    NowPlayingPage page(std::optional<std::string> bundle = "/home/ada/Applications/Vantor.app") {
        NowPlayingPage p;
        p.preferences = preferences;
        p.navigator = nav;
        p.place = place(std::move(bundle));
        return p;
    }
    std::unique_ptr<ViewHost> host(NowPlayingPage p, ColorScheme scheme = ColorScheme::dark, Size size = {560, 900}) {
        return hostOf([p] { return VStack(HorizontalAlignment::leading, 18, p.body()); }, nav, scheme, size);
    }
    // Clicks the element inside the banner `banner` that `which` picks; false when there is none.
    static bool clickIn(ViewHost& h, const std::string& banner, const std::function<bool(const ElementInfo&)>& which) {
        // The close buttons of the banners share one identifier, so position decides: an element
        // belongs to the banner when its centre lies inside the banner's frame. The first match is
        // clicked and laid out, and the walk ends there.
        const auto frame = h.find(banner);
        if (!frame) return false;
        for (const auto& e : h.elements())
            if (which(e) && frame->frame.contains(e.frame.center())) {
                h.click(e.frame.center());
                h.layout();
                return true;
            }
        return false;
    }
    // Top edges of the elements, in the order they stand on the page.
    double top(ViewHost& h, const std::string& id) {
        // A missing element gives -1, which would pass as "above" the others in an order check.
        // Compare with 0 first, as the order test does.
        const auto e = h.find(id);
        return e ? e->frame.minY() : -1;
    }
};

TEST_F(PageTest, AllThreeBannersStandInOrderBetweenTheCardAndTheShortcuts) {
    // Each banner has its own condition, and all three are met here: the navigator's flag for the
    // news, the carried-over key for the renaming, and a bundle in Downloads for the move.
    nav->showsWhatsNew.set(true);
    DefaultsSwitches::shared().set(LegacyMigration::carriedOverKey, true);
    auto h = host(page("/home/ada/Downloads/Vantor.app"));
    const double card = top(*h, "settings.now.card"), news = top(*h, "settings.now.whatsnew"),
                 move = top(*h, "settings.now.move"), renamed = top(*h, "settings.now.renamed");
    ASSERT_GE(card, 0);
    ASSERT_GE(news, 0);
    ASSERT_GE(move, 0);
    ASSERT_GE(renamed, 0);
    EXPECT_LT(card, news);
    EXPECT_LT(news, move);
    EXPECT_LT(move, renamed);
    const auto advanced = h->findText("Advanced");
    ASSERT_TRUE(advanced);
    EXPECT_LT(renamed, advanced->frame.minY());
    EXPECT_TRUE(h->findText("New in this version"));
    EXPECT_TRUE(h->findText("Move Vantor to ~/Applications"));
    EXPECT_TRUE(h->findText("Tolvin is now Vantor"));

    // Each dismissal writes its switch and drops its banner in the same update.
    const struct {
        const char* banner;
        std::function<bool()> stored;
    } dismissals[] = {
        {"settings.now.whatsnew", [&] { return !nav->showsWhatsNew.peek(); }},
        {"settings.now.move", [] { return UserDefaults::standard()->boolValue(NowPlayingPage::moveDismissedKey) == true; }},
        {"settings.now.renamed", [] { return UserDefaults::standard()->boolValue(NowPlayingPage::renameDismissedKey) == true; }},
    };
    // The same host goes through the three dismissals in turn. A banner that vanished along with
    // an earlier one would make the next clickIn() return false and stop the test.
    for (const auto& d : dismissals) {
        SCOPED_TRACE(d.banner);
        ASSERT_TRUE(clickIn(*h, d.banner, [](const ElementInfo& e) { return e.identifier == "settings.banner.close"; }));
        EXPECT_TRUE(d.stored());
        // No time passes and nothing settles between the click and this check; the one layout
        // inside clickIn() has to be enough to drop the banner.
        EXPECT_FALSE(h->find(d.banner));
    }
}

TEST_F(PageTest, TheMoveBannerShowsOnlyOutsideAnApplicationsFolder) {
    const struct {
        std::optional<std::string> bundle;
        bool shows;
        const char* text;
    } rows[] = {
        {"/Applications/Vantor.app", false, ""},
        {"/home/ada/Applications/Vantor.app", false, ""},
        {"/home/ada/src/vantor/build/Vantor.app", false, ""},
        {std::nullopt, false, ""},
        {"/home/ada/Downloads/Vantor.app", true, "Move Vantor to ~/Applications"},
        {"/private/var/folders/x/AppTranslocation/1/d/Vantor.app", true, "Drag Vantor into ~/Applications"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bundle.value_or("no bundle"));
        auto h = host(page(row.bundle));
        // A build under a source folder stays quiet although it is in no Applications folder,
        // while the copy in Downloads gets the banner. A translocated path gets it too, but with a
        // request to drag instead of an offer to move.
        EXPECT_EQ(h->find("settings.now.move").has_value(), row.shows);
        if (row.shows) EXPECT_TRUE(h->findText(row.text));
    }
    // Dismissed once, never again.
    DefaultsSwitches::shared().set(NowPlayingPage::moveDismissedKey, true);
    // The same path showed the banner in the table above, so only the stored key can hide it now.
    // That is also why this comes after the loop: once set, the key would hide the banner for the
    // rows too.
    EXPECT_FALSE(host(page("/home/ada/Downloads/Vantor.app"))->find("settings.now.move"));

    EXPECT_EQ(NowPlayingTexts::moveInfo(AppLocation::elsewhere, "/home/ada/Applications"),
              "There it can update itself and open at login. Vantor quits and opens again from /home/ada/Applications.");
    EXPECT_NE(NowPlayingTexts::moveInfo(AppLocation::translocated, "").find("This computer opened a temporary copy"), std::string::npos);
    EXPECT_EQ(NowPlayingTexts::moveAction(AppLocation::translocated), "Show in Files");
}

TEST_F(PageTest, AFailedMoveShowsOnlyTheLatestMessageAndATranslocatedCopyNeverMoves) {
    auto h = host(page("/home/ada/Downloads/Vantor.app"));
    for (const char* expected : {"first reason", "second reason"}) {
        // The text is compared whole, so the title "Move Vantor to ~/Applications" in the same
        // banner is not taken for the button.
        ASSERT_TRUE(clickIn(*h, "settings.now.move", [](const ElementInfo& e) { return e.text == "Move"; }));
        // The second click gets the second reason from the fixture's list, and it must replace the
        // first message instead of standing next to it.
        EXPECT_EQ(textOf(*h, "settings.now.move.result"), expected);
    }
    EXPECT_FALSE(h->findText("first reason"));
    EXPECT_EQ(moves, 2);

    // The path is recognised by its AppTranslocation folder, wherever that lies; here it is under
    // /tmp. For such a copy the button calls showDestination, so `moves` stays at the 2 from the
    // first host.
    auto t = host(page("/tmp/AppTranslocation/x/Vantor.app"));
    const auto show = t->findText("Show in Files");
    ASSERT_TRUE(show);
    t->click(show->frame.center());
    t->layout();
    EXPECT_EQ(shownFolder, 1);
    EXPECT_EQ(moves, 2) << "a translocated copy is never moved";
}

TEST_F(PageTest, ReviewGoesToThePermissionsAndWhatsNewListsTheNotes) {
    DefaultsSwitches::shared().set(LegacyMigration::carriedOverKey, true);
    nav->showsWhatsNew.set(true);
    auto h = host(page());
    const auto review = h->findText("Review");
    ASSERT_TRUE(review);
    h->click(review->frame.center());
    EXPECT_EQ(nav->page(), SettingsPage::general);
    // Changing the page is only half of the jump. The anchor waits in pendingScroll for the
    // General page to scroll to its permissions.
    EXPECT_EQ(nav->pendingScroll.get(), std::optional<std::string>("general.permissions"));

    // "Show" hangs the notes from the banner; closing it lets it open again.
    nav->setPage(SettingsPage::nowPlaying);
    // The notes open in a popover, which is a window of its own, so this part needs a window
    // server and a real window; a bare ViewHost as in the first half would not do.
    auto server = std::make_shared<HeadlessWindowServer>();
    server->addScreen(HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1));
    WindowServer::install(server);
    auto w = server->makeWindow({100, 100, 560, 700}, {StyleMask::titled | StyleMask::closable, false, "Settings"});
    auto p = page();
    auto n = nav;
    w->setContentHost(std::make_shared<ViewHost>([p, n] {
        return settingsControls(VStack(HorizontalAlignment::leading, 18, p.body()).padding(20)).environment(settingsNavigatorKey, n);
    }));
    w->makeKeyAndOrderFront();
    server->activate();
    server->displayAll();
    const auto show = w->contentHost()->findText("Show");
    ASSERT_TRUE(show);
    // Window frames count upwards from the bottom of the screen, content frames downwards from the
    // top of the window, so y is turned over. The window at {100, 100, 560, 700} has its top at
    // 800, and a button centred 50 below it is clicked at 750.
    server->click({w->frame().minX() + show->frame.midX(), w->frame().maxY() - show->frame.midY()});
    server->displayAll();
    // An assertion that ends the test, because the next line takes the first popover without
    // checking.
    ASSERT_EQ(server->popoverWindows().size(), 1u) << "the notes popover";
    auto notes = server->popoverWindows()[0]->contentHost();
    for (const auto& note : WhatsNew::notes) {
        EXPECT_TRUE(notes->findText(note.title));
        EXPECT_TRUE(notes->findText(note.detail));
    }
    EXPECT_NEAR(notes->find("settings.now.whatsnew.notes")->frame.width(), 320, 0.5);
    server->keyDown(KeyCode::escape);
    EXPECT_TRUE(server->popoverWindows().empty());
    w->close();
    // This fixture's TearDown does not know about the server, so the test uninstalls it itself,
    // after closing the window that lives on it.
    WindowServer::install(nullptr);
}

TEST_F(PageTest, AdvancedHoldsThePlayerChoiceAndOpensForAJump) {
    auto h = host(page());
    EXPECT_FALSE(h->findText("Follow")) << "folded at first";
    nav->go(SettingsPage::nowPlaying, "now.player");
    // The jump takes two passes: the first layout lets the page see the waiting anchor,
    // runPending() runs the work queued for it, and the second layout shows the unfolded section.
    h->layout();
    vt.runPending();
    h->layout();
    EXPECT_TRUE(h->findText("Follow")) << "opened for the jump";
    EXPECT_TRUE(h->findText("PLAYER"));
    // page() sets no diary controller, so Advanced has to leave the log's row out even when it is
    // open.
    EXPECT_FALSE(h->findText("Listening Log")) << "no diary controller";
}

TEST_F(PageTest, GeneralsWhatsNewRowShowsTheBannerAgain) {
    // Starting on General makes the later page check mean something: the row itself has to switch
    // to Now Playing, besides raising the flag and leaving the banner's anchor to scroll to.
    nav->setPage(SettingsPage::general);
    auto h = hostOf([] { return AboutSection(); }, nav);
    EXPECT_TRUE(h->findText("What's new"));
    EXPECT_TRUE(h->performAccessibilityAction("settings.general.whatsNew", AccessibilityAction::press));
    EXPECT_TRUE(nav->showsWhatsNew.peek());
    EXPECT_EQ(nav->page(), SettingsPage::nowPlaying);
    EXPECT_EQ(nav->pendingScroll.get(), std::optional<std::string>("now.whatsnew"));
}

TEST_F(PageTest, ThePageInBothSchemesWithAllThreeBanners) {
    std::filesystem::create_directories(kOut);
    nav->showsWhatsNew.set(true);
    DefaultsSwitches::shared().set(LegacyMigration::carriedOverKey, true);
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The height is 560 instead of the usual 900, which keeps the picture to the upper part of
        // the page. Nothing is compared here; the test only asks that both files can be written.
        auto h = host(page("/home/ada/Downloads/Vantor.app"), scheme, {560, 560});
        EXPECT_TRUE(h->writePNG(kOut + "/page-banners-" + (scheme == ColorScheme::light ? "light" : "dark") + ".png"));
    }
}

}  // namespace nowplayingpage_test
