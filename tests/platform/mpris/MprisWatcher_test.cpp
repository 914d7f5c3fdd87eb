// The watcher on the main loop: players launching and quitting, Spotify's playback notification
// made from the owner's PropertiesChanged, forged signals from other connections, Raise.
#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

#include "MprisFixture.h"
#include "core/Media/PlayerScripts.h"
#include "platform/mpris/Players.h"
#include "support/doubles/MprisTestPlayer.h"

namespace mpriswatcher_test {

using namespace mpristest;
using platform::MprisTestPlayer;
using platform::MprisWatcher;

namespace {

// What the watcher reported, in order of arrival. Both lists are filled by handlers that run while
// a test pumps the main loop, so tests wait on them with pumpUntil.
struct Heard {
    std::vector<platform::PlistDictionary> notifications;
    std::vector<std::pair<std::string, bool>> ownerChanges;
};

// Adds a notification center of its own to the bus, so a test hears what its own watcher posts.
// The handlers write into this fixture through the captured pointer; the watchers are locals of
// the tests and are released before it.
class WatcherTest : public MprisTest {
protected:
    void SetUp() override {
        MprisTest::SetUp();
        center = std::make_shared<platform::InProcessDistributedNotificationCenter>();
        token = center->addObserver(platform::mpris::spotifyPlaybackNotification, {},
                                    [this](const platform::Notification& n) { heard.notifications.push_back(n.userInfo); });
    }
    std::shared_ptr<MprisWatcher> startWatcher() {
        MprisWatcher::Options options;
        options.center = center;
        auto w = MprisWatcher::start(options);
        // Installed before the caller pumps the loop again, so that changes delivered there are
        // recorded.
        w->setOwnerChangeHandler([this](const std::string& id, bool running) { heard.ownerChanges.emplace_back(id, running); });
        return w;
    }
    // Waits until the watcher knows whether Spotify and Music run.
    static bool settled(MprisWatcher& w) {
        return pumpUntil([&] {
            return w.isRunning("com.spotify.client").has_value() && w.isRunning("com.apple.Music").has_value();
        });
    }

    std::shared_ptr<platform::InProcessDistributedNotificationCenter> center;
    platform::ObserverToken token;
    Heard heard;
};

// The first track is current at the start. The second differs in each field, and its length of
// 240.5 seconds shows whether fractions survive.
MprisTestPlayer::State twoTracks() {
    MprisTestPlayer::State s;
    MprisTestPlayer::Track a;
    a.path = "/com/spotify/track/a";
    a.title = "First";
    a.lengthMicroseconds = 180'000'000;
    MprisTestPlayer::Track b;
    b.path = "/com/spotify/track/b";
    b.title = "Second";
    b.artists = {"Someone Else"};
    b.album = "Other";
    b.lengthMicroseconds = 240'500'000;
    s.tracks = {a, b};
    return s;
}

// Emits a PropertiesChanged for the Player interface from `bus`, as a player would, then waits
// until the bus daemon has taken it (a round trip on the same connection).
void forgePropertiesChanged(sd_bus* bus) {
    sd_bus_message* m = nullptr;
    // A PropertiesChanged signal carries three parts in this order: the interface name, a
    // dictionary of changed values and a list of names without values. The receiver can only read
    // the message if all three are there.
    ASSERT_GE(sd_bus_message_new_signal(bus, &m, platform::mpris::objectPath, platform::mpris::propertiesInterface,
                                        "PropertiesChanged"),
              0);
    ASSERT_GE(sd_bus_message_append(m, "s", platform::mpris::playerInterface), 0);
    ASSERT_GE(sd_bus_message_open_container(m, 'a', "{sv}"), 0);
    ASSERT_GE(sd_bus_message_append(m, "{sv}", "PlaybackStatus", "s", "Playing"), 0);
    ASSERT_GE(sd_bus_message_close_container(m), 0);
    // The 0 is the number of elements, so this appends an empty list.
    ASSERT_GE(sd_bus_message_append(m, "as", 0), 0);
    ASSERT_GE(sd_bus_send(bus, m, nullptr), 0);
    sd_bus_message_unref(m);
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The daemon handles the messages of one connection in order, so its reply to this call means
    // that the signal sent before has been taken in.
    ASSERT_GE(sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                 &e, &reply, ""),
              0);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
}

// A round trip from `from` to the connection `to`, with the main loop running meanwhile: when it
// returns, `to` has handled everything `from` sent before it.
void pingThrough(sd_bus* from, const std::string& to) {
    std::atomic<bool> done{false};
    // The call blocks until it is answered, and the watcher answers from the main loop. Made on
    // this thread it would keep the loop from running, so it gets a thread of its own.
    std::thread t([&] {
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // sd-bus answers Ping by itself while the target's connection is being processed, so the
        // target needs no handler for it.
        sd_bus_call_method(from, to.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", &e, &reply, "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&e);
        done = true;
        // Wakes the loop so that it looks at the flag at once instead of sleeping on.
        platform::RunLoop::main().wakeUp();
    });
    pumpUntil([&] { return done.load(); });
    t.join();
}

}  // namespace

TEST_F(WatcherTest, LaunchAndQuitComeFromTheBus) {
    auto watcher = startWatcher();
    ASSERT_TRUE(watcher->isConnected());
    ASSERT_TRUE(settled(*watcher));
    EXPECT_EQ(watcher->isRunning("com.spotify.client"), false);
    EXPECT_EQ(watcher->isRunning("com.apple.Music"), false);
    // An application the watcher does not follow stays unknown and is never reported as stopped.
    EXPECT_EQ(watcher->isRunning("org.example.other"), std::nullopt);

    auto player = startPlayer(twoTracks());
    ASSERT_TRUE(player);
    ASSERT_TRUE(pumpUntil([&] { return watcher->isRunning("com.spotify.client") == true; }));
    // The owner is the unique name of the connection, which is what signals carry as their sender.
    EXPECT_EQ(watcher->owner("com.spotify.client"), player->uniqueName());
    // Destroying the player takes its name off the bus.
    player.reset();
    ASSERT_TRUE(pumpUntil([&] { return watcher->isRunning("com.spotify.client") == false; }));
    // One launch and one quit: finding at the start that nothing runs is not reported as a change.
    const std::vector<std::pair<std::string, bool>> expected{{"com.spotify.client", true}, {"com.spotify.client", false}};
    EXPECT_EQ(heard.ownerChanges, expected);
}

TEST_F(WatcherTest, ARunningPlayerIsKnownFromTheStart) {
    auto player = startPlayer(twoTracks());
    ASSERT_TRUE(player);
    auto watcher = startWatcher();
    ASSERT_TRUE(settled(*watcher));
    EXPECT_EQ(watcher->isRunning("com.spotify.client"), true);
    EXPECT_TRUE(heard.ownerChanges.empty());  // no launch: it was already there
}

TEST_F(WatcherTest, TrackChangeArrivesBySignal) {
    auto player = startPlayer(twoTracks());
    ASSERT_TRUE(player);
    auto watcher = startWatcher();
    ASSERT_TRUE(settled(*watcher));

    // The signal makes the watcher read the player and post what it read, so the position arrives
    // although only Metadata is announced.
    player->update(
        [](MprisTestPlayer::State& s) {
            s.current = 1;
            s.positionMicroseconds = 1'500'000;
        },
        {"Metadata"});
    ASSERT_TRUE(pumpUntil([&] { return !heard.notifications.empty(); }));
    const auto& info = heard.notifications.front();
    EXPECT_EQ(platform::plistString(info, "Player State"), "Playing");
    auto snapshot = tolvin::PlayerNotification::snapshot(info, platform::Date{5});
    ASSERT_TRUE(snapshot && snapshot->track);
    EXPECT_EQ(snapshot->track->id, "spotify:track:b");
    EXPECT_EQ(snapshot->track->title, "Second");
    EXPECT_EQ(snapshot->track->artist, "Someone Else");
    // 240,500,000 microseconds travel as 240500 milliseconds and are parsed to 240.5 seconds.
    EXPECT_DOUBLE_EQ(snapshot->track->duration, 240.5);  // sent in milliseconds
    EXPECT_DOUBLE_EQ(snapshot->position, 1.5);
    EXPECT_TRUE(snapshot->isProvisional);

    // Pausing is a playback-state change too; a volume change is not.
    player->update([](MprisTestPlayer::State& s) { s.volume = 0.5; }, {"Volume"});
    player->update([](MprisTestPlayer::State& s) { s.playbackStatus = "Paused"; }, {"PlaybackStatus"});
    ASSERT_TRUE(pumpUntil([&] { return heard.notifications.size() >= 2; }));
    // The volume change was sent first on the same connection. Had it been posted, it would stand
    // here as another Playing notification ahead of the pause.
    EXPECT_EQ(platform::plistString(heard.notifications[1], "Player State"), "Paused");
    EXPECT_EQ(heard.notifications.size(), 2u);
}

TEST_F(WatcherTest, ForgedSignalsFromOtherConnectionsAreIgnored) {
    auto player = startPlayer(twoTracks());
    ASSERT_TRUE(player);
    auto watcher = startWatcher();
    ASSERT_TRUE(settled(*watcher));
    // The watcher must know the real owner by now, otherwise ignoring the signals would prove
    // nothing.
    ASSERT_EQ(watcher->isRunning("com.spotify.client"), true);

    // Another connection to the same private bus, which does not own the player's name.
    auto forger = platform::mpris::openBus(std::nullopt);
    ASSERT_TRUE(forger);
    forgePropertiesChanged(forger.get());
    // A forged owner change claiming the player quit is not the bus speaking either.
    ASSERT_GE(sd_bus_emit_signal(forger.get(), "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                 "sss", "org.mpris.MediaPlayer2.spotify", player->uniqueName().c_str(), ""),
              0);
    // Sent again after the false quit, to show that the owner change has not opened the way for
    // it.
    forgePropertiesChanged(forger.get());

    // Once the watcher has handled the forgeries, and the player everything the watcher may have
    // sent it meanwhile, nothing was read, posted or changed.
    pingThrough(forger.get(), *watcher->uniqueName());
    // The order of the two pings matters. Any read the watcher had started was sent to the player
    // before the watcher answered the first ping, so this later ping reaches the player behind it.
    auto probe = platform::mpris::openBus(std::nullopt);
    ASSERT_TRUE(probe);
    pingThrough(probe.get(), player->uniqueName());
    // The player counts how often it is read, so even a read whose result was thrown away would
    // show.
    EXPECT_EQ(player->reads(), 0);
    EXPECT_TRUE(heard.notifications.empty());
    EXPECT_EQ(watcher->isRunning("com.spotify.client"), true);
    EXPECT_TRUE(heard.ownerChanges.empty());

    // The real player is still heard.
    player->update([](MprisTestPlayer::State& s) { s.current = 1; }, {"Metadata"});
    ASSERT_TRUE(pumpUntil([&] { return !heard.notifications.empty(); }));
    ASSERT_EQ(heard.notifications.size(), 1u);
    EXPECT_EQ(platform::plistString(heard.notifications[0], "Name"), "Second");
    // One genuine change costs exactly one read.
    EXPECT_EQ(player->reads(), 1);
}

TEST_F(WatcherTest, SignalsFromAFormerOwnerAreIgnored) {
    auto first = startPlayer(twoTracks());
    ASSERT_TRUE(first);
    auto watcher = startWatcher();
    ASSERT_TRUE(settled(*watcher));
    first->leave();
    // Waits for the watcher to forget the owner, so that no sender at all can match afterwards.
    ASSERT_TRUE(pumpUntil([&] { return watcher->isRunning("com.spotify.client") == false; }));
    // The old connection is gone; a new one that does not own the name speaks as a player.
    auto stranger = platform::mpris::openBus(std::nullopt);
    ASSERT_TRUE(stranger);
    forgePropertiesChanged(stranger.get());
    pingThrough(stranger.get(), *watcher->uniqueName());
    EXPECT_TRUE(heard.notifications.empty());
}

TEST_F(WatcherTest, RaiseAsksTheRunningPlayer) {
    auto watcher = startWatcher();
    ASSERT_TRUE(settled(*watcher));
    EXPECT_FALSE(watcher->raise("com.spotify.client"));  // not running
    EXPECT_FALSE(watcher->raise("com.apple.Music"));
    auto player = startPlayer(twoTracks());
    ASSERT_TRUE(player);
    ASSERT_TRUE(pumpUntil([&] { return watcher->isRunning("com.spotify.client") == true; }));
    EXPECT_TRUE(watcher->raise("com.spotify.client"));
    // Raise is a call to another connection, so its arrival at the player has to be waited for.
    ASSERT_TRUE(player->waitForCalls(1, 5));
    EXPECT_EQ(player->calls().front(), "Raise");
}

TEST_F(WatcherTest, BusGoingAwayQuitsEveryPlayer) {
    auto player = startPlayer(twoTracks());
    ASSERT_TRUE(player);
    auto watcher = startWatcher();
    ASSERT_TRUE(settled(*watcher));
    bus.stop();
    // The loss is noticed only while the main loop runs.
    ASSERT_TRUE(pumpUntil([&] { return !watcher->isConnected(); }));
    EXPECT_EQ(watcher->isRunning("com.spotify.client"), false);
    // A dead bus can no longer announce that a name lost its owner, so the watcher has to report
    // the quit itself. Music was not running and therefore gets no entry.
    const std::vector<std::pair<std::string, bool>> expected{{"com.spotify.client", false}};
    EXPECT_EQ(heard.ownerChanges, expected);
}

TEST_F(WatcherTest, WithoutABusNothingRuns) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "none").string());
    // Starting without a bus still returns a watcher that can be asked. It answers false at once
    // rather than unknown, so there is no need to settle first.
    auto watcher = startWatcher();
    EXPECT_FALSE(watcher->isConnected());
    EXPECT_EQ(watcher->isRunning("com.spotify.client"), false);
    EXPECT_FALSE(watcher->raise("com.spotify.client"));
}

}  // namespace mpriswatcher_test
