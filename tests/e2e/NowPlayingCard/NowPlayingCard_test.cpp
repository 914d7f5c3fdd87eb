// The Now Playing page's player card and automation rows with a real local player: mpv with its
// MPRIS plugin plays a tagged song on a private session bus; the now-playing service reads it
// through the desktop's back end. The Music row reads the player as allowed, Spotify (not
// running) as "Open the app to check"; the card's pause reaches the player's PlaybackStatus; and
// three plays of the song in this week's diary read "3 listens this week" on the card.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/App/Preferences.h"
#include "app/Diary/DiaryController.h"
#include "app/Diary/DiaryService.h"
#include "app/Media/NowPlayingService.h"
#include "app/Settings/MusicPlayerSection.h"
#include "app/Settings/PlayerCard.h"
#include "core/Diary/DiaryStore.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "core/Features/FeatureRegistry.h"
#include "e2e/Mpv.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mpris/MprisWorkspace.h"
#include "platform/runtime/RunLoop.h"
#include "platform/scripting/ScriptEngine.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/workspace/Workspace.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace nowplayingcard_test {

using namespace tolvin;
using namespace platform::ui;
namespace fs = std::filesystem;

// Runs a real mpv, the MPRIS back end and the now-playing service within the test process. The
// window server, workspace and script engine are process-wide, so SetUp() replaces them and
// TearDown() puts the earlier workspace and engine back.
class NowPlayingCard : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here still leads to TearDown(), with no service, no saved engine or workspace and
        // no mpv, hence the checks there.
        if (!testsupport::onPath("mpv") || !testsupport::onPath("sox") || !fs::exists(e2e::mpvMprisPlugin))
            GTEST_SKIP() << "mpv, mpv-mpris and sox are needed";
        ASSERT_TRUE(bus.ok());
        // Both are read before installMprisBackEnd() runs, so that TearDown() restores what stood
        // before this test.
        previousEngine = platform::defaultScriptEngine();
        previousWorkspace = platform::Workspace::shared();
        server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1));
        platform::WindowServer::install(server);
        mpv = e2e::playTaggedSong(xdg.root() / "harbour.flac", {"Harbour", "Mira", "Night", 60},
                                  testsupport::environmentWith({}), xdg.root() / "mpv.log");
        ASSERT_GT(mpv, 0);
        players = platform::installMprisBackEnd();
        nowPlaying = NowPlayingService::make(std::make_shared<Preferences>(platform::UserDefaults::ephemeral("np.card.e2e")));
        nowPlaying->start();
    }
    // Goes from user to used: the diary controller was made with the service, so it goes first,
    // and mpv ends last, once nothing here reads it.
    void TearDown() override {
        diary.reset();
        if (nowPlaying) nowPlaying->stop();
        // The condition never holds and the limit is zero seconds, so this waits for nothing; it
        // gives the main loop a turn between stop() and the release of the service.
        platform::RunLoop::main().runUntil([] { return false; }, 0);
        nowPlaying.reset();
        players = {};
        if (previousWorkspace) platform::Workspace::setShared(previousWorkspace);
        if (previousEngine) platform::setDefaultScriptEngine(previousEngine);
        platform::WindowServer::install(nullptr);
        if (mpv > 0) testsupport::endChild(mpv);
    }
    // Waits by running the main loop rather than sleeping, so work queued on that loop goes on
    // while `done` is asked again.
    bool until(const std::function<bool()>& done, double seconds = 15) {
        return platform::RunLoop::main().runUntil(done, seconds);
    }

    testsupport::PrivateSessionBus bus;
    testsupport::TempXDG xdg;
    std::shared_ptr<platform::HeadlessWindowServer> server = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::ScriptEngine> previousEngine;
    std::shared_ptr<platform::Workspace> previousWorkspace;
    platform::MprisBackEnd players;
    std::shared_ptr<NowPlayingService> nowPlaying;
    std::shared_ptr<DiaryController> diary;
    // Stays -1 until a player has started; TearDown() ends only a pid above zero.
    pid_t mpv = -1;
};

TEST_F(NowPlayingCard, RowsCardPauseAndThisWeeksListens) {
    ASSERT_TRUE(until([&] {
        const auto& c = nowPlaying->current();
        return c && c->track && c->track->title == "Harbour" && c->isPlaying();
    })) << "the service reads mpv";
    // Read only after the wait above has shown that a track exists. The diary plays below need
    // this very ID to count for the song.
    const std::string trackID = nowPlaying->current()->track->id;

    // The rows as the permissions card lists them.
    ViewHost rows(
        [] {
            std::vector<View> list;
            for (auto app : AutomationRow::listed()) list.push_back(AutomationRow{app, std::nullopt, nullptr}.body());
            return VStack(8, list);
        },
        platform::Size{480, 120});
    rows.layout();
    // Each try lays the rows out again before looking, so a status that arrives late is seen.
    ASSERT_TRUE(until([&] {
        rows.layout();
        const auto spotify = rows.find("settings.automation.com.spotify.client.status");
        return rows.find("settings.automation.com.apple.Music.granted") && spotify && spotify->text == "Open the app to check";
    })) << "Music allowed (mpv runs), Spotify not running";
    // A granted row offers no button, while Spotify's, still unchecked, keeps its own.
    EXPECT_FALSE(rows.find("settings.automation.com.apple.Music.button"));
    EXPECT_TRUE(rows.find("settings.automation.com.spotify.client.button"));
    EXPECT_FALSE(rows.findText("Browser")) << "the browser is not listed";

    // Three plays of the song this week, and one of another song.
    const auto now = platform::Date::now();
    DiaryStore store;
    for (int i = 0; i < 4; ++i) {
        DiaryPlay play;
        play.id = platform::UUID::random();
        // Plays 0, 1 and 2 carry the song's ID and play 3 carries "other", yet all four are titled
        // "Harbour". Counting by title would give 4, so the expected 3 shows that the ID decides.
        play.trackID = i < 3 ? trackID : "other";
        play.title = "Harbour";
        play.duration = 60;
        // The plays start 1, 2, 3 and 4 seconds before now, so no two share a start time.
        play.startedAt = platform::Date{now.secondsSince1970 - 1 - i};
        store.add(play);
    }
    // Written to the default place first, because the service's reload() below has to find the
    // plays there.
    store.save(DiaryStore::defaultURL(*platform::FileManager::defaultManager()));
    auto registry = std::make_shared<FeatureRegistry>(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    registry->setEnabled(FeatureCatalog::diary, true);
    DiaryController::Environment env;
    env.windowServer = server;
    env.defaults = platform::UserDefaults::ephemeral("np.card.e2e.diary");
    diary = DiaryController::make(registry, nowPlaying, env);
    diary->service()->reload();

    auto np = nowPlaying;
    auto d = diary;
    // The builder holds its own shared pointers, and the card is a local, so both are gone before
    // TearDown() releases the service.
    ViewHost card([np, d] { return PlayerCard(np, d, nullptr); }, platform::Size{460, 220}, 2.0);
    card.layout();
    EXPECT_EQ(card.find("settings.now.title")->text, "Harbour");
    ASSERT_TRUE(card.find("settings.now.listens"));
    EXPECT_EQ(card.find("settings.now.listens")->text, "3 listens this week");
    // The label names what a press would do, so a playing song reads "Pause".
    EXPECT_EQ(card.find("settings.now.playPause")->label, "Pause");

    ASSERT_TRUE(card.performAccessibilityAction("settings.now.playPause", AccessibilityAction::press));
    // Asks mpv itself over the bus, so the check doesn't rest on what the service believes.
    EXPECT_TRUE(until([&] { return e2e::playbackStatus(bus.address()) == "Paused"; })) << "the pause reached mpv";
    // A separate wait, since mpv can be paused before the service has heard of it and the card is
    // laid out with "Play".
    EXPECT_TRUE(until([&] {
        card.layout();
        return card.find("settings.now.playPause")->label == "Play";
    })) << "and the card follows";
}

}  // namespace nowplayingcard_test
