/*
 * Drives the lyrics service with playback readings and checks the state, track, lyrics, source and
 * clock it publishes. In most tests a reading goes through the hook that the service installs on
 * start, a new song turns the state to loading at once, and a table keyed by title supplies the
 * answer after a delay. Those delays run on a virtual clock, so a test decides when an answer
 * lands: running pending work lets a lookup begin, and advancing time lets it finish. The final
 * test replaces the table with the real HTTP client and an on-disk cache, and waits in real time
 * instead.
 */
#include <limits>
#include <map>

#include "LyricsServerFixture.h"
#include "app/Lyrics/LyricsService.h"

namespace lyricsservice_test {

using namespace tolvin;
using namespace lyricstest;
using State = LyricsService::State;
using Lookup = LyricsFetcher::Lookup;
using Outcome = LyricsFetcher::Outcome;

namespace {

// The source of readings under the test's control. The service can pull the latest one with
// current(), as it does on start, or have it pushed through the hook by send().
class FakeNowPlaying : public NowPlayingReadings {
public:
    std::optional<PlaybackSnapshot> now;
    Hook hook;
    // Counts every call of setOnReading, including the one that clears the hook, so a value of 1
    // after two starts shows that the second start installed nothing.
    int hookChanges = 0;

    std::optional<PlaybackSnapshot> current() const override { return now; }
    void setOnReading(Hook h) override {
        hook = std::move(h);
        ++hookChanges;
    }
    // Stores the reading before calling the hook, so that current() already agrees with it while
    // the service handles it. With no hook, before start or after stop, the reading is only stored
    // and a later start picks it up.
    void send(const std::optional<PlaybackSnapshot>& reading) {
        now = reading;
        if (hook) hook(reading);
    }
};

// Lookups answered after a delay on the virtual clock. Like the real fetcher, a cancelled lookup
// still returns (with "cancelled"), so only the service's generation test keeps it off the screen.
struct FakeLookups {
    // One prepared answer; the delay is in virtual seconds, counted from when the lookup begins to
    // sleep.
    struct Answer {
        double delay = 1;
        Lookup lookup;
    };
    std::map<std::string, Answer> byTitle;
    std::vector<LyricsQuery> asked;

    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive the service that calls it.
    LyricsService::LookupFunction function() {
        return [this](LyricsQuery q, bool bypassCache) {
            EXPECT_FALSE(bypassCache);
            // Recorded when the lookup is called, not when it answers, so the size of this list
            // counts lookups begun, including those later cancelled or dropped.
            asked.push_back(q);
            const auto it = byTitle.find(q.title);
            // A title without an entry is answered with notFound after 1 second; songs such as
            // "Two" rely on this.
            return answer(it == byTitle.end() ? Answer{1, {Outcome::notFound(), false, 0}} : it->second);
        };
    }
    // Takes the answer by value because the coroutine outlives the call: its own copy stays valid
    // across the sleep even if the test changes the table meanwhile.
    static platform::Task<Lookup> answer(Answer a) {
        bool cancelled = false;
        try {
            co_await platform::sleepFor(a.delay);
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
        if (cancelled) co_return Lookup{Outcome::networkFailed("cancelled"), false, 0};
        co_return a.lookup;
    }
};

Track song(std::string id, std::string title, double duration = 200, std::string artist = "Mira Vale") {
    Track t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album = "Night Market";
    t.duration = duration;
    return t;
}

// Two timed lines and no plain text, so a record from here leads to the synced state with two
// lines.
LyricsRecord syncedRecord(std::string id = "1") {
    return LyricsRecord(LyricsSource::lrclib, std::move(id), "T", "A", 200.0, "[00:01.00]One\n[00:02.00]Two",
                        std::nullopt, false);
}

// Member order matters here: the virtual clock and the lookups are built before the service and
// destroyed after it, and the service's lookup function points into the lookups member.
class LyricsServiceTest : public ::testing::Test {
protected:
    platform::VirtualTime time;
    std::shared_ptr<FakeNowPlaying> nowPlaying = std::make_shared<FakeNowPlaying>();
    FakeLookups lookups;
    std::shared_ptr<LyricsService> service = LyricsService::make(nowPlaying, lookups.function());

    PlaybackSnapshot reading(const Track& t, PlaybackState state = PlaybackState::playing,
                             PlayerApp app = PlayerApp::spotify, double position = 10) {
        PlaybackSnapshot s;
        s.app = app;
        s.state = state;
        s.track = t;
        s.position = position;
        // Stamped with the virtual present, so a reading has age 0 when sent and its position
        // grows only as the test advances time.
        s.capturedAt = time.date();
        return s;
    }
    void answer(const std::string& title, Outcome outcome, double delay = 1) {
        // The 0.0125 given here comes back from the service multiplied by 1000, as 12.5 in
        // lastLookup.
        lookups.byTitle[title] = {delay, Lookup{std::move(outcome), false, 0.0125}};
    }
};

}  // namespace

TEST_F(LyricsServiceTest, StartFollowsOnceAndIdlesWithNothingPlaying) {
    service->start();
    service->start();
    // One hook change for two calls shows that starting a started service does nothing.
    EXPECT_EQ(nowPlaying->hookChanges, 1);
    EXPECT_TRUE(service->isStarted());
    EXPECT_EQ(service->state.get(), State::idle());
    EXPECT_TRUE(lookups.asked.empty());
    service->stop();
    EXPECT_FALSE(nowPlaying->hook);
}

TEST_F(LyricsServiceTest, NewSongLoadsThenPublishesAndFeedsTheClock) {
    answer("Paper Lanterns", Outcome::found(syncedRecord()));
    nowPlaying->now = reading(song("a", "Paper Lanterns"));
    service->start();  // ingests the current reading at once
    // Loading is set inside start(), before the loop has run, so a new song never shows the old
    // state in between.
    EXPECT_EQ(service->state.get(), State::loading());
    EXPECT_EQ(service->track.get()->id, "a");
    // The key joins the player's identifier and the track's id with a bar, which keeps equal ids
    // from two players apart.
    EXPECT_EQ(service->clock().trackID(), "com.spotify.client|a");
    EXPECT_TRUE(service->clock().isPlaying());
    // Lets the lookup begin without moving time; its answer is still 1 second away.
    time.runPending();
    ASSERT_EQ(lookups.asked.size(), 1u);
    EXPECT_EQ(lookups.asked[0], LyricsQuery("Paper Lanterns", "Mira Vale", "Night Market", 200));

    time.advance(1);
    EXPECT_EQ(service->state.get(), State::synced());
    EXPECT_EQ(service->source.get(), LyricsSource::lrclib);
    ASSERT_TRUE(service->lyrics.get());
    EXPECT_EQ(service->lyrics.get()->lines.size(), 2u);
    EXPECT_EQ(service->lastLookup.get(), (LyricsService::LookupInfo{false, 12.5}));
    // The clock maps the reading's position at its uptime.
    EXPECT_NEAR(service->clock().position(time.clock().uptime()), 11, 1e-9);
}

// One continuous sequence: each step starts from the state the step before left, and the count of
// lookups is cumulative, so steps cannot be reordered or removed alone.
TEST_F(LyricsServiceTest, ReadingSequencesToStates) {
    answer("One", Outcome::found(syncedRecord()));
    service->start();
    const Track one = song("a", "One");
    nowPlaying->send(reading(one));
    time.advance(1);
    ASSERT_EQ(service->state.get(), State::synced());

    // Paused: lyrics and state stay, the clock hears playback stopped; no new lookup.
    nowPlaying->send(reading(one, PlaybackState::paused));
    EXPECT_EQ(service->state.get(), State::synced());
    EXPECT_FALSE(service->clock().isPlaying());
    EXPECT_EQ(lookups.asked.size(), 1u);

    // A new artwork address only updates the track.
    Track art = one;
    art.artworkURL = platform::URL::parse("https://i.scdn.co/image/1");
    nowPlaying->send(reading(art));
    EXPECT_EQ(service->track.get(), art);
    EXPECT_EQ(lookups.asked.size(), 1u);

    // Durations less than a second apart (from the stored track) are the same song; a whole
    // second is not.
    nowPlaying->send(reading(song("a", "One", 200.9)));
    // 200.9 and 200.0 differ by 0.9, under the limit of one second, so neither reading starts a
    // lookup.
    nowPlaying->send(reading(song("a", "One", 200.0)));
    time.runPending();
    EXPECT_EQ(lookups.asked.size(), 1u);
    // The stored length is 200.0 at this point; 201.0 - 200.0 is exactly 1, which is no longer
    // under the limit.
    nowPlaying->send(reading(song("a", "One", 201.0)));
    time.runPending();
    EXPECT_EQ(lookups.asked.size(), 2u);
    EXPECT_EQ(service->state.get(), State::loading());
    time.advance(1);

    // Same identifier, new title (a stream): new lookup.
    nowPlaying->send(reading(song("a", "Two", 201.0)));
    time.runPending();
    EXPECT_EQ(lookups.asked.size(), 3u);
    time.advance(1);

    // The same song in another player is another key.
    nowPlaying->send(reading(song("a", "Two", 201.0), PlaybackState::playing, PlayerApp::music));
    time.runPending();
    EXPECT_EQ(lookups.asked.size(), 4u);
    EXPECT_EQ(service->clock().trackID(), "com.apple.Music|a");
    time.advance(1);

    // Stopped clears everything.
    nowPlaying->send(reading(one, PlaybackState::stopped));
    EXPECT_EQ(service->state.get(), State::idle());
    EXPECT_FALSE(service->track.get());
    EXPECT_FALSE(service->lyrics.get());
    EXPECT_FALSE(service->source.get());
    EXPECT_FALSE(service->clock().trackID());
    EXPECT_TRUE(service->lastLookup.get());  // kept

    // A browser tab, no track, or no reading at all: idle too.
    nowPlaying->send(reading(one));
    nowPlaying->send(reading(one, PlaybackState::playing, PlayerApp::browser));
    EXPECT_EQ(service->state.get(), State::idle());
    // Playing the song again first puts the service back to loading, so the idle state checked
    // next comes from the reading under test and is not left over.
    nowPlaying->send(reading(one));
    PlaybackSnapshot empty = reading(one);
    empty.track.reset();
    nowPlaying->send(empty);
    EXPECT_EQ(service->state.get(), State::idle());
    nowPlaying->send(reading(one));
    nowPlaying->send(std::nullopt);
    EXPECT_EQ(service->state.get(), State::idle());
    // Longer than the 1 second delay of the lookups begun above, so an answer that was going to be
    // published would have shown by now.
    time.advance(5);
    EXPECT_EQ(service->state.get(), State::idle());  // the cleared lookups never publish
}

// A found record does not settle the state by itself; its content does. Each case plays a new song
// and also checks that nothing of the previous case remains, as when the source goes from a
// service to none between the third and fourth cases.
TEST_F(LyricsServiceTest, OutcomesToStates) {
    const LyricsRecord instrumental(LyricsSource::netease, "2", "", "", std::nullopt, std::nullopt, std::nullopt, true);
    const LyricsRecord plain(LyricsSource::lrclib, "3", "", "", std::nullopt, std::nullopt, "Words\nMore", false);
    // The only text is a tag line with no words to show, so the state is notFound although a
    // record was found, and its source and lyrics stay set.
    LyricsRecord emptyPlain(LyricsSource::netease, "4", "", "", std::nullopt, std::nullopt, "[ar:x]", false);
    struct Case {
        Outcome outcome;
        State state;
        std::optional<LyricsSource> source;
        bool hasLyrics;
    };
    const std::vector<Case> cases = {
        {Outcome::found(instrumental), State::instrumental(), LyricsSource::netease, true},
        {Outcome::found(plain), State::notTimed(), LyricsSource::lrclib, true},
        {Outcome::found(emptyPlain), State::notFound(), LyricsSource::netease, true},
        {Outcome::networkFailed("HTTP 503"), State::networkFailed("HTTP 503"), std::nullopt, false},
        {Outcome::notFound(), State::notFound(), std::nullopt, false},
    };
    service->start();
    int n = 0;
    for (const Case& c : cases) {
        // A fresh title per case makes each reading a new song with its own entry in the answer
        // table.
        const std::string title = "Song " + std::to_string(n++);
        answer(title, c.outcome);
        nowPlaying->send(reading(song("id" + title, title)));
        time.advance(1);
        EXPECT_EQ(service->state.get(), c.state) << title;
        EXPECT_EQ(service->source.get(), c.source) << title;
        EXPECT_EQ(service->lyrics.get().has_value(), c.hasLyrics) << title;
    }
    nowPlaying->send(reading(song("idSong 2", "Song 2")));
    EXPECT_TRUE(service->lyrics.get()->isEmpty());
}

// Slow is asked at 0 s and would answer at 5 s; Fast replaces it at 2 s and answers at 3 s. The
// last advance goes to 13 s, well past the time at which the slow record would have arrived.
TEST_F(LyricsServiceTest, LateResultOfAnOlderSongIsDropped) {
    answer("Slow", Outcome::found(syncedRecord("slow")), 5);
    answer("Fast", Outcome::notFound(), 1);
    service->start();
    nowPlaying->send(reading(song("s", "Slow")));
    time.advance(2);
    nowPlaying->send(reading(song("f", "Fast")));
    time.advance(1);
    EXPECT_EQ(service->state.get(), State::notFound());
    time.advance(10);
    EXPECT_EQ(service->state.get(), State::notFound());  // neither the slow record nor "cancelled"
    EXPECT_FALSE(service->source.get());
    EXPECT_EQ(service->track.get()->id, "f");
}

// The lookup needs 3 s and is stopped after 1 s; time then runs to 6 s. Stopping neither clears
// the track and clock nor moves the state on, so it remains loading.
TEST_F(LyricsServiceTest, StopKeepsStateAndDropsThePendingResult) {
    answer("One", Outcome::found(syncedRecord()), 3);
    service->start();
    nowPlaying->send(reading(song("a", "One")));
    time.advance(1);
    service->stop();
    time.advance(5);
    EXPECT_EQ(service->state.get(), State::loading());
    EXPECT_EQ(service->track.get()->id, "a");
    EXPECT_EQ(service->clock().trackID(), "com.spotify.client|a");
    nowPlaying->send(reading(song("b", "Other")));  // not followed while stopped
    time.runPending();
    EXPECT_EQ(lookups.asked.size(), 1u);
}

// An interrupted lookup is not left loading for ever: starting again on the same song looks it up.
TEST_F(LyricsServiceTest, StartAfterStopOnTheSameSongLooksUpAgain) {
    answer("One", Outcome::found(syncedRecord()), 3);
    nowPlaying->now = reading(song("a", "One"));
    service->start();
    time.advance(1);
    service->stop();
    // Start pulls the stored reading again. The song is unchanged, so it is the unfinished lookup
    // that makes the service ask a second time.
    service->start();
    time.runPending();
    EXPECT_EQ(lookups.asked.size(), 2u);
    EXPECT_EQ(service->state.get(), State::loading());
    // The new lookup waits its full 3 s from the restart; the second already spent on the first
    // one does not count.
    time.advance(3);
    EXPECT_EQ(service->state.get(), State::synced());
    // Once finished, stop and start on the same song keep what was found.
    service->stop();
    service->start();
    EXPECT_EQ(lookups.asked.size(), 2u);
    EXPECT_EQ(service->state.get(), State::synced());
}

TEST_F(LyricsServiceTest, OddReadingsAreFollowedSafely) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    service->start();
    PlaybackSnapshot r = reading(song("a", "One", inf));
    r.capturedAt = time.date() + 60;  // from the future: age 0
    r.position = nan;
    nowPlaying->send(r);
    EXPECT_EQ(service->state.get(), State::loading());
    // A position that is not a number counts as 0, and with age 0 nothing is added to it.
    EXPECT_EQ(service->clock().position(time.clock().uptime()), 0);
    PlaybackSnapshot ancient = reading(song("b", "Two", -1));
    ancient.capturedAt = platform::Date{nan};
    nowPlaying->send(ancient);
    time.runPending();
    // The negative length goes into the query as it is; the service does not correct it.
    EXPECT_EQ(lookups.asked.back().duration, -1);
    time.advance(2);
    EXPECT_EQ(service->state.get(), State::notFound());
}

// A player that reports no usable length: the readings of one song must not each start a lookup.
TEST_F(LyricsServiceTest, NonFiniteDurationsAreTheSameSong) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    service->start();
    // NaN never equals itself and infinity minus infinity is NaN, so a plain comparison of the
    // difference could not match these readings. Five of them must give one lookup.
    for (double d : {nan, nan, inf, -inf, nan}) nowPlaying->send(reading(song("a", "One", d)));
    time.runPending();
    EXPECT_EQ(lookups.asked.size(), 1u);
    // A known length after an unknown one is another reading of the song's length: a new lookup.
    nowPlaying->send(reading(song("a", "One", 200)));
    nowPlaying->send(reading(song("a", "One", nan)));
    time.runPending();
    // One lookup from before, one for 200 and one for the return to NaN. The one for 200 is
    // replaced before the loop runs, yet it is still asked.
    EXPECT_EQ(lookups.asked.size(), 3u);
    EXPECT_TRUE(LyricsService::isSameSong(song("a", "One", nan), song("a", "One", inf)));
    // Two unknown lengths match each other, but the title must still agree.
    EXPECT_FALSE(LyricsService::isSameSong(song("a", "One", nan), song("a", "Two", nan)));
    EXPECT_FALSE(LyricsService::isSameSong(song("a", "One", 200), song("a", "One", inf)));
}

// The whole chain: the service with the real fetcher against the local services.
class LyricsServiceEndToEnd : public LyricsServerTest {};

TEST_F(LyricsServiceEndToEnd, SyncedLyricsFromTheServerThenFromTheCache) {
    serve(getPath, "lrclib_get_synced.json");
    serve(searchPath, "lrclib_search_empty.json");
    // With both searches set to answer from the empty fixtures, the synced lyrics have to come
    // from the get route.
    serve(neteaseSearchPath, "netease_search_empty.json");
    auto nowPlaying = std::make_shared<FakeNowPlaying>();
    auto service = LyricsService::make(nowPlaying, makeClient(), LyricsCache(dir.path() / "Vantor" / "Lyrics"));
    service->start();
    Track t = song("a", "Paper Lanterns", 215);
    PlaybackSnapshot r;
    r.state = PlaybackState::playing;
    r.track = t;
    r.capturedAt = time.date();
    nowPlaying->send(r);
    // Sending the reading has already set loading, so this wait cannot end early on the idle
    // state. The server answers on its own threads, which is why real time is used.
    ASSERT_TRUE(waitFor([&] { return service->state.get() != State::loading(); }));
    EXPECT_EQ(service->state.get(), State::synced());
    EXPECT_EQ(service->lyrics.get()->lines.front().text, "Lanterns rise");
    EXPECT_FALSE(service->lastLookup.get()->cacheHit);

    // Clears the song; without this the same reading would count as the song already shown and no
    // second lookup would begin.
    nowPlaying->send(std::nullopt);
    nowPlaying->send(r);
    ASSERT_TRUE(waitFor([&] { return service->state.get() != State::loading(); }));
    EXPECT_EQ(service->state.get(), State::synced());
    EXPECT_TRUE(service->lastLookup.get()->cacheHit);
    // Still one request after two lookups, so the second was answered from the cache without the
    // get route.
    EXPECT_EQ(server.requestCount(getPath), 1u);
}

}  // namespace lyricsservice_test
