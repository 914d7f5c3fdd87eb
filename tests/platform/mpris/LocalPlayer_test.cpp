// Music on this system: the user's local MPRIS players. Which names count, which of several is
// chosen (the one that plays, else the latest status change; never a browser or Spotify), the
// replies in Music's shapes, commands reaching the chosen player, covers from its art address,
// and launch, quit and change notices from the watcher.
#include <atomic>
#include <thread>

#include "MprisFixture.h"
#include "platform/mpris/MprisArtwork.h"
#include "platform/mpris/Players.h"
#include "support/TempDir.h"
#include "support/doubles/MprisTestPlayer.h"

namespace localplayer_test {

using namespace mpristest;
using platform::MprisScriptEngine;
using platform::MprisTestPlayer;
using platform::MprisWatcher;
using tolvin::PlayerApp;
using tolvin::PlayerCommand;
namespace scripts = tolvin::PlayerScripts;

namespace {

MprisTestPlayer::State song(std::string title, std::string status, std::string path = "/org/example/track/1") {
    MprisTestPlayer::State s;
    s.playbackStatus = std::move(status);
    s.tracks[0].path = std::move(path);
    s.tracks[0].title = std::move(title);
    s.tracks[0].artists = {"Band"};
    s.tracks[0].album = "Record";
    s.tracks[0].lengthMicroseconds = 215'500'000;
    s.positionMicroseconds = 12'250'000;
    return s;
}

std::unique_ptr<MprisTestPlayer> startAs(const std::string& name, MprisTestPlayer::State state) {
    MprisTestPlayer::Options options;
    options.busName = name;
    auto p = MprisTestPlayer::start(std::move(state), options);
    EXPECT_TRUE(p) << name;
    return p;
}

std::string musicTitle(platform::ScriptEngine& engine) {
    auto o = runScript(engine, scripts::statusScript(PlayerApp::music));
    if (!o.reply) return "<error>";
    auto reply = scripts::parseStatus(toCore(*o.reply), PlayerApp::music, platform::Date{1000});
    if (!reply) return "<malformed>";
    if (reply->kind == scripts::StatusReply::Kind::notRunning) return "<not running>";
    if (!reply->value || !reply->value->track) return "<stopped>";
    return reply->value->track->title;
}

void setStatus(MprisTestPlayer& p, const std::string& status) {
    p.update([&](MprisTestPlayer::State& s) { s.playbackStatus = status; }, {"PlaybackStatus"});
}

}  // namespace

TEST(LocalPlayerNames, EveryMprisNameButSpotifysAndBrowsers) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"org.mpris.MediaPlayer2.mpv", true},
        {"org.mpris.MediaPlayer2.vlc", true},
        {"org.mpris.MediaPlayer2.rhythmbox", true},
        {"org.mpris.MediaPlayer2.mpv.instance4242", true},
        {"org.mpris.MediaPlayer2.spotify", false},
        {"org.mpris.MediaPlayer2.spotify.instance7", false},
        {"org.mpris.MediaPlayer2.chromium", false},
        {"org.mpris.MediaPlayer2.chromium.instance12345", false},
        {"org.mpris.MediaPlayer2.chrome.instance1", false},
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", false},
        {"org.mpris.MediaPlayer2.brave", false},
        {"org.mpris.MediaPlayer2.vivaldi.instance9", false},
        {"org.mpris.MediaPlayer2.opera", false},
        {"org.mpris.MediaPlayer2.edge.instance3", false},
        {"org.mpris.MediaPlayer2.Firefox.instance2", false},
        {"org.mpris.MediaPlayer2.firefoxlike", true},  // only the browsers' own names
        {"org.mpris.MediaPlayer2.", false},
        {"org.mpris.MediaPlayer2", false},
        {"org.mpris.MediaPlayer3.vlc", false},
        {"org.example.vlc", false},
        {":1.42", false},
    };
    for (const auto& [name, local] : cases) EXPECT_EQ(platform::mpris::isLocalPlayerName(name), local) << name;
}

TEST(LocalPlayerChoice, PlayingFirstThenTheLatestChange) {
    platform::mpris::LocalPlayers players;
    EXPECT_EQ(players.choose({}), std::nullopt);
    // Never noted: name order decides, so the choice is stable.
    EXPECT_EQ(players.choose({"b", "a"}), "a");
    players.note("a", "paused");
    players.note("b", "paused");
    EXPECT_EQ(players.choose({"a", "b"}), "b");
    players.note("a", "paused");  // the same status again is no change
    EXPECT_EQ(players.choose({"a", "b"}), "b");
    players.note("a", "playing");
    players.note("b", "stopped");  // changed later, but not playing
    EXPECT_EQ(players.choose({"a", "b"}), "a");
    players.note("b", "playing");  // both play: the later
    EXPECT_EQ(players.choose({"a", "b"}), "b");
    EXPECT_EQ(players.choose({"a"}), "a");  // only those on the bus count
    players.forget("b");
    players.note("b", "paused");  // a player seen again is news
    players.note("a", "paused");
    EXPECT_EQ(players.choose({"a", "b"}), "a");
}

TEST_F(MprisTest, MusicIsTheLocalPlayerThatPlaysNeverABrowserOrSpotify) {
    auto browser = startAs("org.mpris.MediaPlayer2.chromium.instance4242", song("Browser Tab", "Playing"));
    auto spotify = startAs("org.mpris.MediaPlayer2.spotify", song("Spotify Song", "Playing", "/com/spotify/track/1"));
    EXPECT_EQ(musicTitle(engine), "<not running>");
    EXPECT_EQ(engine.permissionToAutomate("com.apple.Music", false), platform::applicationNotRunning);

    auto vlc = startAs("org.mpris.MediaPlayer2.vlc", song("Vlc Song", "Paused", "/org/videolan/vlc/1"));
    auto mpv = startAs("org.mpris.MediaPlayer2.mpv", song("Mpv Song", "Paused", "/io/mpv/1"));
    ASSERT_TRUE(browser && spotify && vlc && mpv);
    EXPECT_EQ(engine.permissionToAutomate("com.apple.Music", false), platform::automationAllowed);
    // None plays: both are first seen in the same reading, and one of them is taken.
    EXPECT_NE(musicTitle(engine).find("Song"), std::string::npos);

    setStatus(*mpv, "Playing");
    EXPECT_EQ(musicTitle(engine), "Mpv Song");
    // A command goes to the player the status showed.
    auto o = runScript(engine, scripts::commandScript(PlayerCommand::playPause(), PlayerApp::music));
    ASSERT_TRUE(o.reply) << o.error->message.value_or("");
    ASSERT_TRUE(mpv->waitForCalls(1, 5));
    EXPECT_EQ(mpv->calls(), std::vector<std::string>{"PlayPause"});
    EXPECT_TRUE(vlc->calls().empty());
    EXPECT_TRUE(browser->calls().empty());
    EXPECT_TRUE(spotify->calls().empty());

    // Both paused now: the one whose status changed last.
    EXPECT_EQ(musicTitle(engine), "Mpv Song");
    setStatus(*vlc, "Playing");
    EXPECT_EQ(musicTitle(engine), "Vlc Song");
    setStatus(*vlc, "Paused");
    EXPECT_EQ(musicTitle(engine), "Vlc Song");

    // The chosen one quits: the other one stands for Music.
    vlc->leave();
    EXPECT_EQ(musicTitle(engine), "Mpv Song");
    mpv->leave();
    EXPECT_EQ(musicTitle(engine), "<not running>");
    // Spotify is read as before.
    auto spotifyStatus = status(PlayerApp::spotify);
    ASSERT_TRUE(spotifyStatus && spotifyStatus->value && spotifyStatus->value->track);
    EXPECT_EQ(spotifyStatus->value->track->title, "Spotify Song");
}

TEST_F(MprisTest, MusicRepliesHaveMusicsShapes) {
    auto state = song("Mpv Song", "Playing", "/io/mpv/1");
    state.loopStatus = "Track";
    state.shuffle = true;
    state.tracks[0].artURL = "https://covers.example/cover.jpg";
    auto player = startAs("org.mpris.MediaPlayer2.mpv", state);
    ASSERT_TRUE(player);

    auto raw = runScript(engine, scripts::statusScript(PlayerApp::music));
    ASSERT_TRUE(raw.reply);
    ASSERT_EQ(raw.reply->items.size(), 8u);
    // Duration in seconds (Music's unit), and the cover item always empty.
    EXPECT_EQ(raw.reply->items[5].kind, platform::ScriptDescriptor::Kind::real);
    EXPECT_DOUBLE_EQ(raw.reply->items[5].real, 215.5);
    EXPECT_EQ(raw.reply->items[7].text, "");
    auto reply = scripts::parseStatus(toCore(*raw.reply), PlayerApp::music, platform::Date{1000});
    ASSERT_TRUE(reply && reply->value && reply->value->track);
    const auto& s = *reply->value;
    EXPECT_EQ(s.app, PlayerApp::music);
    EXPECT_EQ(s.track->id, "/io/mpv/1");
    EXPECT_EQ(s.track->artist, "Band");
    EXPECT_EQ(s.track->album, "Record");
    EXPECT_DOUBLE_EQ(s.track->duration, 215.5);
    EXPECT_DOUBLE_EQ(s.position, 12.25);
    EXPECT_FALSE(s.track->artworkURL);

    auto extras = runScript(engine, scripts::extrasScript(PlayerApp::music));
    ASSERT_TRUE(extras.reply);
    auto parsed = scripts::parseExtras(toCore(*extras.reply));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->shuffle);
    EXPECT_EQ(parsed->repeatMode, tolvin::RepeatMode::one);
    EXPECT_FALSE(parsed->liked);
    // No favourites on the bus: the engine says so, so that no control offers a like.
    EXPECT_FALSE(engine.offers("com.apple.Music", "setLiked"));
    EXPECT_FALSE(engine.offers("com.spotify.client", "setLiked"));
    for (const char* op : {"setShuffle", "setRepeat", "seek", "playPause"}) EXPECT_TRUE(engine.offers("com.apple.Music", op)) << op;

    for (auto mode : {tolvin::RepeatMode::all, tolvin::RepeatMode::off})
        ASSERT_TRUE(runScript(engine, scripts::commandScript(PlayerCommand::setRepeat(mode), PlayerApp::music)).reply);
    ASSERT_TRUE(runScript(engine, scripts::commandScript(PlayerCommand::seek(90), PlayerApp::music)).reply);
    EXPECT_EQ(player->calls(), (std::vector<std::string>{"Set LoopStatus Playlist", "Set LoopStatus None",
                                                         "SetPosition /io/mpv/1 90000000"}));

    player->update([](MprisTestPlayer::State& st) { st.playbackStatus = "Stopped"; }, {"PlaybackStatus"});
    EXPECT_EQ(replyText(runScript(engine, scripts::statusScript(PlayerApp::music))), "TOLVIN_STOPPED");
}

TEST_F(MprisTest, MusicTracksWithoutPathsAreToldApartByAddress) {
    auto state = song("Streamed", "Playing", platform::mpris::noTrackPath);
    auto player = startAs("org.mpris.MediaPlayer2.radio", state);
    ASSERT_TRUE(player);
    auto reply = status(PlayerApp::music);
    ASSERT_TRUE(reply && reply->value && reply->value->track);
    // The test player sends no address either: title and artist tell the song, never the "no
    // track" path.
    EXPECT_EQ(reply->value->track->id, "Streamed|Band");
}

TEST_F(MprisTest, MusicCoverComesFromTheArtAddress) {
    testsupport::TempDir dir;
    const auto cover = dir.write("cover.png", "PNGBYTES");
    std::vector<std::string> asked;
    MprisScriptEngine::Options options;
    options.remoteArtwork = [&](const platform::URL& url, double timeout) -> std::optional<platform::Data> {
        asked.push_back(url.absoluteString());
        EXPECT_EQ(timeout, MprisScriptEngine::artworkTimeout);
        return platform::Data{'J', 'P', 'G'};
    };
    MprisScriptEngine withFetch(options);

    auto state = song("Local Cover", "Playing");
    state.tracks[0].artURL = platform::URL::fileURL(cover).absoluteString();
    auto player = startAs("org.mpris.MediaPlayer2.mpv", state);
    ASSERT_TRUE(player);
    auto bytesOf = [&](platform::ScriptEngine& e) {
        auto o = runScript(e, scripts::musicArtworkScript());
        EXPECT_TRUE(o.reply);
        auto bytes = o.reply ? scripts::parseArtwork(toCore(*o.reply)) : std::nullopt;
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    };
    EXPECT_EQ(bytesOf(withFetch), "PNGBYTES");
    EXPECT_TRUE(asked.empty());

    player->update([](MprisTestPlayer::State& s) { s.tracks[0].artURL = "https://covers.example/a.jpg"; }, {"Metadata"});
    EXPECT_EQ(bytesOf(withFetch), "JPG");
    EXPECT_EQ(asked, std::vector<std::string>{"https://covers.example/a.jpg"});
    EXPECT_EQ(bytesOf(engine), "<none>");  // no fetch given: web covers are none

    // Neither a link to a file nor an address of another kind is followed.
    std::filesystem::create_symlink(cover, dir / "link.png");
    player->update(
        [&](MprisTestPlayer::State& s) { s.tracks[0].artURL = platform::URL::fileURL(dir / "link.png").absoluteString(); },
        {"Metadata"});
    EXPECT_EQ(bytesOf(withFetch), "<none>");
    player->update([](MprisTestPlayer::State& s) { s.tracks[0].artURL = "ftp://covers.example/a.jpg"; }, {"Metadata"});
    EXPECT_EQ(bytesOf(withFetch), "<none>");
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(MprisTest, BlockingCoverFetchRunsOnTheMainLoopAndGivesUpInTime) {
    std::atomic<int> onMain{0};
    const auto mainThread = std::this_thread::get_id();
    platform::ArtworkFetch fetch = [&](platform::URL) -> platform::Task<std::optional<platform::Data>> {
        if (std::this_thread::get_id() == mainThread) ++onMain;
        co_return platform::Data{'O', 'K'};
    };
    auto blocking = platform::blockingArtworkFetch(fetch);
    std::optional<platform::Data> got;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        got = blocking(*platform::URL::parse("https://covers.example/a.jpg"), 5);
        done = true;
        platform::RunLoop::main().wakeUp();
    });
    pumpUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), "OK");
    EXPECT_EQ(onMain.load(), 1);

    // With the main loop not running, the wait ends at the time-out with nothing.
    std::thread late([&] { got = blocking(*platform::URL::parse("https://covers.example/b.jpg"), 0.05); });
    late.join();
    EXPECT_FALSE(got);
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);  // the late fetch ends harmlessly
}

namespace {

class LocalWatcherTest : public MprisTest {
protected:
    void SetUp() override {
        MprisTest::SetUp();
        center = std::make_shared<platform::InProcessDistributedNotificationCenter>();
        token = center->addObserver(platform::mpris::musicPlaybackNotification, {},
                                    [this](const platform::Notification&) { ++musicNotices; });
    }
    std::shared_ptr<MprisWatcher> startWatcher() {
        MprisWatcher::Options options;
        options.center = center;
        auto w = MprisWatcher::start(options);
        w->setOwnerChangeHandler([this](const std::string& id, bool running) { changes.emplace_back(id, running); });
        return w;
    }

    std::shared_ptr<platform::InProcessDistributedNotificationCenter> center;
    platform::ObserverToken token;
    int musicNotices = 0;
    std::vector<std::pair<std::string, bool>> changes;
};

}  // namespace

TEST_F(LocalWatcherTest, MusicRunsWhileAnyLocalPlayerHasAnOwner) {
    auto already = startAs("org.mpris.MediaPlayer2.vlc", song("Vlc Song", "Paused"));
    auto browser = startAs("org.mpris.MediaPlayer2.firefox.instance_1_7", song("Tab", "Playing"));
    ASSERT_TRUE(already && browser);
    auto watcher = startWatcher();
    ASSERT_TRUE(pumpUntil([&] { return watcher->isRunning("com.apple.Music").has_value(); }));
    EXPECT_EQ(watcher->isRunning("com.apple.Music"), true);
    EXPECT_EQ(watcher->owner("com.apple.Music"), already->uniqueName());
    EXPECT_TRUE(changes.empty());  // what ran at the start is no change

    // A second player coming is a change of Music, not a launch; it is the latest change, so
    // Raise goes to it.
    auto mpv = startAs("org.mpris.MediaPlayer2.mpv", song("Mpv Song", "Paused"));
    ASSERT_TRUE(mpv);
    ASSERT_TRUE(pumpUntil([&] { return watcher->owner("com.apple.Music") == mpv->uniqueName(); }));
    EXPECT_GE(musicNotices, 1);
    EXPECT_TRUE(watcher->raise("com.apple.Music"));
    ASSERT_TRUE(mpv->waitForCalls(1, 5));
    EXPECT_EQ(mpv->calls().back(), "Raise");

    // The older one starts playing: its signal makes it the chosen one and notices Music's change.
    const int before = musicNotices;
    setStatus(*already, "Playing");
    ASSERT_TRUE(pumpUntil([&] { return watcher->owner("com.apple.Music") == already->uniqueName(); }));
    EXPECT_GT(musicNotices, before);

    already->leave();
    ASSERT_TRUE(pumpUntil([&] { return watcher->owner("com.apple.Music") == mpv->uniqueName(); }));
    EXPECT_EQ(watcher->isRunning("com.apple.Music"), true);
    EXPECT_TRUE(changes.empty());
    mpv->leave();
    ASSERT_TRUE(pumpUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, bool>>{{"com.apple.Music", false}}));
    EXPECT_EQ(watcher->isRunning("com.apple.Music"), false);
    EXPECT_FALSE(watcher->raise("com.apple.Music"));

    // The first local player to come is Music's launch; a browser's coming is nothing.
    auto again = startAs("org.mpris.MediaPlayer2.rhythmbox", song("Again", "Playing"));
    auto tab = startAs("org.mpris.MediaPlayer2.chromium.instance99", song("Tab", "Playing"));
    ASSERT_TRUE(again && tab);
    ASSERT_TRUE(pumpUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back(), (std::pair<std::string, bool>{"com.apple.Music", true}));
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(watcher->isRunning("com.spotify.client"), false);
}

}  // namespace localplayer_test
