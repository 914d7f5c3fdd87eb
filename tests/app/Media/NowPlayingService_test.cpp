#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NowPlayingFixture.h"
#include "platform/graphics/Image.h"

namespace nowplayingservice_test {

using namespace tolvin;
using tolvin::testing::kMusic;
using tolvin::testing::kSpotify;
using Fixture = tolvin::testing::NowPlayingFixture;

namespace {
platform::PlistDictionary spotifyInfo(const std::string& state, const std::string& trackID = "t1", double position = 10) {
    platform::PlistDictionary d;
    d["Player State"] = platform::PlistValue(state);
    d["Track ID"] = platform::PlistValue(trackID);
    d["Name"] = platform::PlistValue(std::string("Song"));
    d["Artist"] = platform::PlistValue(std::string("Band"));
    d["Playback Position"] = platform::PlistValue(position);
    d["Duration"] = platform::PlistValue(200000.0);
    return d;
}
}  // namespace

TEST_F(Fixture, FirstReadingPublishesAndAContinuationLeavesCurrentAlone) {
    run(kSpotify, playing("t1", 10));
    makeService();
    int readings = 0, trackChanges = 0;
    service->onReading = [&](const std::optional<PlaybackSnapshot>&) { ++readings; };
    service->onTrackChange = [&](const PlaybackSnapshot&) { ++trackChanges; };
    service->start();
    settle();
    ASSERT_TRUE(service->current());
    const auto first = *service->current();
    EXPECT_EQ(first.app, PlayerApp::spotify);
    EXPECT_EQ(first.track->id, "t1");
    EXPECT_EQ(trackChanges, 0);  // the first track after none is no change
    EXPECT_EQ(readings, 1);

    // 1.4 s later the player reports 11.4 + 0.5: within 1.5 s of the projection.
    vt.advance(1.4);
    update(kSpotify, [](auto& p) { p.position = 11.9; });
    service->refresh();
    settle();
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(*service->current(), first);  // capturedAt and position kept

    // 2 s off the projection: replaced, same track and player, so no track change.
    update(kSpotify, [](auto& p) { p.position = 13.4; });
    service->refresh();
    settle();
    EXPECT_NEAR(service->current()->position, 13.4, 1e-9);
    EXPECT_EQ(trackChanges, 0);

    // A switch to Music playing the same track id is a new track.
    workspace->terminate(kSpotify, false);
    run(kMusic, playing("t1", 50));
    service->setInteractive(true);
    settle();
    EXPECT_EQ(service->current()->app, PlayerApp::music);
    EXPECT_EQ(trackChanges, 1);
}

// One song read again with other tags (a file name first, its tags a moment later) is told as new
// details of the same song, not as a new song; a new id is a new song and nothing else.
TEST_F(Fixture, LateTagsOfOneSongAreItsDetailsNotANewSong) {
    auto named = playing("/0|/m/a.flac");
    named.title = "First";
    named.artist = "Band";
    run(kMusic, named);
    makeService();
    std::vector<std::string> changes, details;
    service->onTrackChange = [&](const PlaybackSnapshot& s) { changes.push_back(s.track->title); };
    service->onTrackDetails = [&](const PlaybackSnapshot& s) { details.push_back(s.track->title + " / " + s.track->artist); };
    service->start();
    settle();
    struct Step {
        const char* id;
        const char* title;
        const char* artist;
        std::vector<std::string> changes, details;
    };
    const Step steps[] = {
        {"/0|/m/b.flac", "b.flac", "", {"b.flac"}, {}},
        {"/0|/m/b.flac", "Second", "", {"b.flac"}, {"Second / "}},
        {"/0|/m/b.flac", "Second", "Band", {"b.flac"}, {"Second / ", "Second / Band"}},
        {"/0|/m/b.flac", "Second", "Band", {"b.flac"}, {"Second / ", "Second / Band"}},  // nothing new
        {"/0|/m/c.flac", "Third", "Band", {"b.flac", "Third"}, {"Second / ", "Second / Band"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.id) + " " + step.title + " / " + step.artist);
        update(kMusic, [&](auto& p) {
            p.trackID = step.id;
            p.title = step.title;
            p.artist = step.artist;
        });
        service->refresh();
        settle();
        EXPECT_EQ(changes, step.changes);
        EXPECT_EQ(details, step.details);
    }
}

TEST_F(Fixture, UnsettledStartsAreConfirmedAtMostFiveTimesInARow) {
    run(kSpotify, playing("t1", 0));
    makeService();
    service->start();
    settle();
    ASSERT_TRUE(service->current());
    EXPECT_TRUE(service->current()->isProvisional);
    EXPECT_EQ(statusRuns(kSpotify), 1);
    for (int i = 1; i <= 5; ++i) {
        advance(0.7);
        EXPECT_EQ(statusRuns(kSpotify), 1 + i) << "confirmation " << i;
    }
    EXPECT_EQ(service->startConfirmations(), 5);
    // After five in a row nothing more is scheduled, though readings stay provisional.
    advance(1.5);
    EXPECT_EQ(statusRuns(kSpotify), 6);
    EXPECT_TRUE(service->current()->isProvisional);

    // A settled reading resets the count and schedules nothing.
    update(kSpotify, [](auto& p) { p.position = 0.06; p.trackID = "t2"; });
    service->refresh();
    settle();
    EXPECT_EQ(service->startConfirmations(), 0);
    EXPECT_FALSE(service->current()->isProvisional);
    const int runs = statusRuns(kSpotify);
    advance(1.4);
    EXPECT_EQ(statusRuns(kSpotify), runs);
}

TEST_F(Fixture, RefreshesWhileOneRunsCoalesceIntoOneMore) {
    auto p = playing();
    p.hangs = true;
    run(kSpotify, p);
    makeService();
    service->start();
    vt.runPending();
    ASSERT_TRUE(engine->waitForHanging(1, 20));
    service->refresh();
    service->refresh();
    service->refresh();
    update(kSpotify, [](auto& q) { q.hangs = false; });
    engine->releaseHung();
    settle();
    EXPECT_EQ(statusRuns(kSpotify), 2);
    ASSERT_TRUE(service->current());
}

TEST_F(Fixture, PollIntervalFollowsTheSchedule) {
    struct Case {
        bool interactive, followed, playing;
        double interval;
    };
    const Case cases[] = {
        {false, false, false, 30}, {false, false, true, 10}, {false, true, true, 2},
        {false, true, false, 30},  {true, false, false, 2},  {true, true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.interactive << c.followed << c.playing);
        auto p = playing();
        p.state = c.playing ? "playing" : "paused";
        run(kSpotify, p);
        makeService();
        service->start();
        settle();
        service->setInteractive(c.interactive);
        service->setFollowedOnLock(c.followed);
        settle();
        ASSERT_TRUE(service->pollInterval());
        EXPECT_NEAR(*service->pollInterval(), c.interval, 1e-6);
        service->stop();
    }
    // After the island closes with nothing playing, polling slows again; the timer really fires.
    engine->removePlayer(kSpotify);
    workspace->terminate(kSpotify, false);
    makeService();
    service->start();
    settle();
    service->setInteractive(true);
    EXPECT_NEAR(*service->pollInterval(), 2, 1e-6);
    service->setInteractive(false);
    EXPECT_NEAR(*service->pollInterval(), 30, 1e-6);
    const auto before = engine->executeCount();
    advance(30 * 1.2 + 0.1);
    EXPECT_EQ(engine->executeCount(), before);  // Spotify and Music not running: no scripts
}

TEST_F(Fixture, NotificationsMergeOrTriggerReads) {
    run(kSpotify, playing("t1", 10));
    makeService();
    service->start();
    settle();
    ASSERT_TRUE(service->current());

    // A stopped Spotify notification while the app reading is Spotify's: nothing shows.
    update(kSpotify, [](auto& p) { p.hangs = true; });  // the follow-up read waits
    centre->post(NowPlayingService::spotifyNotification, spotifyInfo("Stopped"));
    vt.runPending();
    EXPECT_FALSE(service->current());
    update(kSpotify, [](auto& p) { p.hangs = false; p.state = "stopped"; });
    engine->releaseHung();
    settle();

    // With Music's reading current, a stopped Spotify notification is ignored (but reads again).
    workspace->terminate(kSpotify, false);
    run(kMusic, playing("m1", 20));
    service->refresh();
    settle();
    ASSERT_EQ(service->current()->app, PlayerApp::music);
    const int musicRuns = statusRuns(kMusic);
    centre->post(NowPlayingService::spotifyNotification, spotifyInfo("Stopped"));
    vt.runPending();
    EXPECT_EQ(service->current()->app, PlayerApp::music);
    settle();
    EXPECT_EQ(statusRuns(kMusic), musicRuns + 1);

    // Music's own notification never changes current by itself.
    const auto shown = *service->current();
    update(kMusic, [](auto& p) { p.hangs = true; });
    centre->post(NowPlayingService::musicNotification, {});
    vt.runPending();
    EXPECT_EQ(*service->current(), shown);
    update(kMusic, [](auto& p) { p.hangs = false; });
    engine->releaseHung();
    settle();

    // A workspace launch of a player reads again; another program is ignored.
    const int runs = statusRuns(kMusic);
    workspace->launch("org.example.editor");
    settle();
    EXPECT_EQ(statusRuns(kMusic), runs);
    workspace->launch(kSpotify);
    settle();
    EXPECT_EQ(statusRuns(kMusic), runs + 1);
}

TEST_F(Fixture, PlayingNotificationShowsAtOnceAndKeepsTheKnownCoverAddress) {
    auto p = playing("t1", 10);
    p.artworkURL = "https://i.scdn.co/image/a";
    run(kSpotify, p);
    makeService();
    service->start();
    settle();
    update(kSpotify, [](auto& q) { q.hangs = true; });
    centre->post(NowPlayingService::spotifyNotification, spotifyInfo("Playing", "t1", 100));
    vt.runPending();
    ASSERT_TRUE(service->current());
    EXPECT_NEAR(service->current()->position, 100, 1e-9);
    ASSERT_TRUE(service->current()->track->artworkURL);
    EXPECT_EQ(service->current()->track->artworkURL->absoluteString(), "https://i.scdn.co/image/a");
    update(kSpotify, [](auto& q) { q.hangs = false; });
    engine->releaseHung();
    settle();
}

TEST_F(Fixture, ADeniedPlayerShowsOnlyWhenNothingElseReads) {
    auto refused = playing("m1");
    refused.permission = platform::automationRefused;
    run(kMusic, refused);
    run(kSpotify, playing("s1"));
    makeService();
    service->start();
    settle();
    ASSERT_TRUE(service->current());
    EXPECT_FALSE(service->deniedPlayer());

    workspace->terminate(kSpotify, false);
    service->refresh();
    settle();
    EXPECT_FALSE(service->current());
    EXPECT_EQ(service->deniedPlayer(), PlayerApp::music);
}

TEST_F(Fixture, StopStaysStopped) {
    run(kSpotify, playing("t1", 0));  // unsettled: a confirmation is pending
    makeService();
    service->start();
    settle();
    ASSERT_TRUE(service->current());
    service->send(PlayerCommand::playPause());  // a follow-up read is pending too
    settle();
    service->stop();
    EXPECT_FALSE(service->pollInterval());
    const int runs = statusRuns(kSpotify);

    // Late notifications, the confirmation, the follow-up and a browser change: nothing polls.
    centre->post(NowPlayingService::spotifyNotification, spotifyInfo("Playing"));
    workspace->launch(kMusic);
    service->browserChanged();
    service->setInteractive(true);
    service->refresh();
    advance(40);
    EXPECT_EQ(statusRuns(kSpotify), runs);
    EXPECT_FALSE(service->pollInterval());
}

TEST_F(Fixture, SeeksAreClampedAndChecked) {
    struct Case {
        double duration, target;
        std::optional<double> sent;  // absent: dropped
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {200, 500, 199}, {200, -3, 0}, {0.5, 0.4, 0}, {200, 42.5, 42.5},
        {200, std::nan(""), std::nullopt}, {200, inf, std::nullopt}, {0, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " -> " << c.target);
        auto p = playing("t1", 10);
        p.state = "paused";
        p.duration = c.duration;
        run(kSpotify, p);
        makeService();
        service->start();
        settle();
        ASSERT_TRUE(service->current());
        const auto before = engine->executed().size();
        service->send(PlayerCommand::seek(c.target));
        if (!c.sent) {
            EXPECT_NEAR(service->current()->position, 10, 1e-9);
            settle();
            EXPECT_EQ(engine->executed().size(), before);
        } else {
            EXPECT_NEAR(service->current()->position, *c.sent, 1e-9);  // optimistic, at once
            settle();
            auto seeks = runsOf("seek");
            ASSERT_FALSE(seeks.empty());
            EXPECT_EQ(seeks.back().arguments.at(0), PlayerScripts::seekPositionText(*c.sent));
        }
        service->stop();
    }
}

TEST_F(Fixture, CommandsShowAtOnceAndAreFollowedByAReadAfterAQuarterSecond) {
    auto p = playing("t1", 10);
    p.state = "paused";
    run(kSpotify, p);
    makeService();
    service->start();
    settle();
    ASSERT_EQ(service->current()->state, PlaybackState::paused);

    // Play: playing at once with capturedAt now; the read comes 0.25 s after the script.
    vt.advance(3);
    service->send(PlayerCommand::playPause());
    EXPECT_EQ(service->current()->state, PlaybackState::playing);
    EXPECT_EQ(service->current()->capturedAt, vt.date());
    settle();
    EXPECT_EQ(runsOf("playPause").size(), 1u);
    const int runs = statusRuns(kSpotify);
    advance(0.2);
    EXPECT_EQ(statusRuns(kSpotify), runs);
    advance(0.1);
    EXPECT_EQ(statusRuns(kSpotify), runs + 1);

    // Shuffle with no extras known: the default extras with shuffle on, before the script runs.
    ASSERT_FALSE(service->extras());
    service->send(PlayerCommand::setShuffle(true));
    ASSERT_TRUE(service->extras());
    EXPECT_TRUE(service->extras()->shuffle);
    EXPECT_EQ(service->extras()->repeatMode, RepeatMode::off);
    EXPECT_FALSE(service->extras()->liked);
    advance(0.3);
    EXPECT_EQ(runsOf("extras").size(), 1u);  // the follow-up of an extras command reads the extras

    // Spotify cannot repeat one song nor like: both do nothing at all.
    const auto executed = engine->executed().size();
    const auto extras = service->extras();
    service->send(PlayerCommand::setRepeat(RepeatMode::one));
    service->send(PlayerCommand::setLiked(true));
    settle();
    EXPECT_EQ(engine->executed().size(), executed);
    EXPECT_EQ(service->extras(), extras);

    // Next track: nothing at once; the change arrives with the follow-up read.
    const auto shown = *service->current();
    service->send(PlayerCommand::nextTrack());
    EXPECT_EQ(*service->current(), shown);
    advance(0.3);
    EXPECT_EQ(runsOf("nextTrack").size(), 1u);
    EXPECT_NEAR(service->current()->position, 0, 1e-9);  // the fake player restarts its track
}

TEST_F(Fixture, AFailedCommandFlipsBackOnTheFollowUpRead) {
    auto p = playing("t1", 10);
    p.state = "paused";
    run(kSpotify, p);
    makeService();
    service->start();
    settle();
    engine->setExecuteError(PlayerScripts::commandScript(PlayerCommand::playPause(), PlayerApp::spotify).text,
                            {-1728, std::string("Can't get player state.")});
    service->send(PlayerCommand::playPause());
    EXPECT_EQ(service->current()->state, PlaybackState::playing);
    advance(0.3);
    EXPECT_EQ(service->current()->state, PlaybackState::paused);
}

// A browser source the test drives.
class FakeBrowser final : public NowPlayingBrowserSource {
public:
    std::optional<PlaybackSnapshot> reading;
    std::vector<PlayerCommand> sent;
    int focused = 0;
    std::optional<PlaybackSnapshot> snapshot() const override { return reading; }
    void send(const PlayerCommand& command, const PlaybackSnapshot&) override { sent.push_back(command); }
    void focus(const PlaybackSnapshot&) override { ++focused; }
};

TEST_F(Fixture, ExtrasRepliesForAnotherPlayerAreDropped) {
    auto p = playing("t1", 10);
    p.state = "paused";
    p.shuffle = true;
    run(kSpotify, p);
    makeService();
    auto browser = std::make_shared<FakeBrowser>();
    service->setBrowser(browser);
    service->start();
    settle();
    ASSERT_EQ(service->current()->app, PlayerApp::spotify);
    update(kSpotify, [](auto& q) { q.hangs = true; });
    service->refreshExtras();
    vt.runPending();
    ASSERT_TRUE(engine->waitForHanging(1, 20));
    // A playing tab takes over while Spotify's extras reply is on its way.
    PlaybackSnapshot tab;
    tab.app = PlayerApp::browser;
    tab.state = PlaybackState::playing;
    tab.track = Track{"tab-1", "Video", "Channel", "", 300, std::nullopt};
    tab.capturedAt = vt.date();
    browser->reading = tab;
    service->browserChanged();
    ASSERT_EQ(service->current()->app, PlayerApp::browser);
    update(kSpotify, [](auto& q) { q.hangs = false; });
    engine->releaseHung();
    settle();
    EXPECT_FALSE(service->extras());
}

TEST_F(Fixture, PlayerWindowAndFrontmost) {
    run(kSpotify, playing());
    makeService();
    service->start();
    settle();
    EXPECT_FALSE(service->isPlayerFrontmost());
    service->bringPlayerToFront();
    EXPECT_EQ(workspace->activations(), std::vector<std::string>{kSpotify});
    EXPECT_TRUE(service->isPlayerFrontmost());
    workspace->terminate(kSpotify, false);
    service->bringPlayerToFront();  // no longer running: nothing
    EXPECT_EQ(workspace->activations().size(), 1u);
}

TEST_F(Fixture, BrowserReadingsMergeAndTakeTheirCommands) {
    auto p = playing("t1", 10);
    p.state = "paused";
    run(kSpotify, p);
    makeService();
    auto browser = std::make_shared<FakeBrowser>();
    service->setBrowser(browser);
    service->start();
    settle();
    ASSERT_EQ(service->current()->app, PlayerApp::spotify);

    PlaybackSnapshot tab;
    tab.app = PlayerApp::browser;
    tab.state = PlaybackState::playing;
    tab.track = Track{"tab-1", "Video", "Channel", "", 300, std::nullopt};
    tab.position = 5;
    tab.capturedAt = vt.date();
    tab.sourceBundleID = "com.google.Chrome";
    browser->reading = tab;
    service->browserChanged();
    ASSERT_EQ(service->current()->app, PlayerApp::browser);
    EXPECT_EQ(service->appReading()->app, PlayerApp::spotify);  // never replaced by the browser

    const auto before = engine->executed().size();
    service->send(PlayerCommand::seek(1000));
    service->send(PlayerCommand::playPause());
    service->send(PlayerCommand::setShuffle(true));  // not among a tab's capabilities
    settle();
    EXPECT_EQ(engine->executed().size(), before);  // no script for a tab
    ASSERT_EQ(browser->sent.size(), 2u);
    EXPECT_EQ(browser->sent[0], PlayerCommand::seek(299));
    service->refreshExtras();
    EXPECT_FALSE(service->extras());
    service->bringPlayerToFront();
    EXPECT_EQ(browser->focused, 1);
    workspace->setFrontmost("com.google.Chrome");
    EXPECT_TRUE(service->isPlayerFrontmost());

    // The source belongs to the application: once it is gone the service neither keeps it nor
    // shows its last tab.
    std::weak_ptr<FakeBrowser> gone = browser;
    browser.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(service->browser());
    service->browserChanged();
    ASSERT_TRUE(service->current());
    EXPECT_EQ(service->current()->app, PlayerApp::spotify);
}

}  // namespace nowplayingservice_test
