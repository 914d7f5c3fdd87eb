#include <filesystem>

#include "LyricsServerFixture.h"
#include "core/Lyrics/LyricsCoding.h"
#include "core/Lyrics/NetEase.h"
#include "platform/net/URLError.h"

namespace lyricsfetcher_test {

using namespace tolvin;
using namespace lyricstest;
namespace fs = std::filesystem;

namespace {

class LyricsFetcherTest : public LyricsServerTest {
protected:
    LyricsFetcher fetcher{makeClient(), LyricsCache(dir.path() / "Vantor" / "Lyrics")};
    const LyricsQuery query{"Paper Lanterns", "Mira Vale", "Night Market", 215};

    std::optional<LyricsFetcher::Lookup> result;
    platform::TaskHandle task;

    void start(bool bypassCache = false, std::optional<LyricsSource> only = std::nullopt) {
        result.reset();
        task = platform::spawn([this, f = fetcher, q = query, bypassCache, only] {
            return run(this, f.lookup(q, bypassCache, only));
        });
    }
    static platform::Task<void> run(LyricsFetcherTest* self, platform::Task<LyricsFetcher::Lookup> t) {
        self->result = co_await std::move(t);
    }
    // Starts a lookup and waits for its answer, moving virtual time on in small steps so the
    // NetEase delay passes whenever the jobs get to it.
    LyricsFetcher::Lookup lookup(bool bypassCache = false, std::optional<LyricsSource> only = std::nullopt) {
        start(bypassCache, only);
        // At most 1 s of virtual time passes, far from the 10 s request time-out, however slow
        // the machine is; then the wait is in real time only.
        for (int i = 0; i < 20 && !result; ++i) {
            if (!waitFor([&] { return result.has_value(); }, 0.02)) time.advance(0.05);
        }
        if (!result) waitFor([&] { return result.has_value(); });
        EXPECT_TRUE(result.has_value()) << "the lookup did not end";
        return result.value_or(LyricsFetcher::Lookup{});
    }

    std::optional<LyricsCacheEntry> cached() const { return fetcher.cache.read(query, time.date()); }
    bool cacheFileExists() const { return fs::exists(fetcher.cache.fileURL(query)); }

    static LyricsRecord recordOf(const std::string& name) {
        const auto body = fixture(name);
        return LRCLib::decodeGet(platform::Data(body.begin(), body.end())).record();
    }
    static LyricsRecord neteaseRecord(const std::string& name) {
        const auto body = fixture(name);
        const LyricsCandidate c{"88002", "Paper Lanterns", "Mira Vale, Guest", "Night Market", 215.3, true, true, false};
        return NetEase::decodeLyric(platform::Data(body.begin(), body.end()), c);
    }
};

}  // namespace

// 1. The exact get answers with synced lyrics while the search still runs: it wins at once, the
// search is cancelled, and NetEase never sends its request.
TEST_F(LyricsFetcherTest, ExactGetWithSyncedLyricsWinsAndCancelsTheOthers) {
    serve(getPath, "lrclib_get_synced.json");
    serveStalled(searchPath);
    serve(neteaseSearchPath, "netease_search.json");
    start();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, LyricsFetcher::Outcome::found(recordOf("lrclib_get_synced.json")));
    EXPECT_FALSE(result->cacheHit);
    EXPECT_LT(result->elapsed, LyricsFetcher::neteaseDelay);
    waitForNoStall();  // the stalled search was cancelled
    EXPECT_EQ(server.stalledConnections(), 0);
    time.advance(5);
    EXPECT_EQ(server.requestCount(neteaseSearchPath), 0u);
    EXPECT_EQ(cached()->record, recordOf("lrclib_get_synced.json"));

    std::optional<testsupport::TestRequest> sent;
    for (const auto& r : server.requests())
        if (r.path == getPath) sent = r;
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->target,
              "/api/get?track_name=Paper%20Lanterns&artist_name=Mira%20Vale&duration=215&album_name=Night%20Market");
    EXPECT_EQ(sent->header("User-Agent"), "Vantor/1.0");
}

// 2. A plain-only get does not stop the search, whose synced record wins.
TEST_F(LyricsFetcherTest, SyncedSearchBeatsPlainGet) {
    serve(getPath, "lrclib_get_plain.json");
    serve(searchPath, "lrclib_search.json");
    serve(neteaseSearchPath, "netease_search.json");
    serve(neteaseLyricPath, "netease_lyric_synced.json");
    const auto l = lookup();
    ASSERT_EQ(l.outcome.kind, LyricsFetcher::Outcome::Kind::found);
    EXPECT_EQ(l.outcome.record->sourceID, "5003");
    EXPECT_EQ(l.outcome.record->source, LyricsSource::lrclib);
}

// 3. NetEase wins only once both LRCLIB jobs have answered without a certain record.
TEST_F(LyricsFetcherTest, NetEaseWinsAfterLRCLibFailsAndFindsNothing) {
    serveStatus(getPath, 500);
    serve(searchPath, "lrclib_search_empty.json");
    serve(neteaseSearchPath, "netease_search.json");
    serve(neteaseLyricPath, "netease_lyric_synced.json");
    const auto l = lookup();
    EXPECT_EQ(l.outcome, LyricsFetcher::Outcome::found(neteaseRecord("netease_lyric_synced.json")));
    // Credit lines never reach the record or the cache.
    EXPECT_EQ(l.outcome.record->synced->find("作词"), std::string::npos);
    EXPECT_EQ(server.requests().back().target, "/api/song/lyric/v1?id=88002&lv=1");
    EXPECT_EQ(cached()->record, l.outcome.record);
}

// 4. Nothing anywhere: not found, cached for a day as a negative entry.
TEST_F(LyricsFetcherTest, NothingFoundIsCachedAsNegative) {
    serveStatus(getPath, 404);
    serve(searchPath, "lrclib_search_empty.json");
    serve(neteaseSearchPath, "netease_search_empty.json");
    const auto l = lookup();
    EXPECT_EQ(l.outcome, LyricsFetcher::Outcome::notFound());
    const auto entry = cached();
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->record);
    EXPECT_EQ(entry->savedAt, platform::Date{std::floor(time.date().secondsSince1970)});
}

// 5. Failures and no match: the first failure in job order is reported, and nothing is cached.
TEST_F(LyricsFetcherTest, FirstFailureInJobOrderIsReportedAndNotCached) {
    serveStatus(getPath, 503);
    serveStalled(searchPath);
    serve(neteaseSearchPath, "netease_search_empty.json");
    start();
    time.advance(LyricsFetcher::neteaseDelay);
    waitForStall();
    // The 503 must reach the client before the clock jumps, or the get would time out too.
    ASSERT_TRUE(poll([&] { return server.requestCount(getPath) == 1; }));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    time.advance(10.5);  // the stalled search times out on the loop clock
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, LyricsFetcher::Outcome::networkFailed("HTTP 503"));
    EXPECT_FALSE(cacheFileExists());
}

TEST_F(LyricsFetcherTest, TimeOutAloneIsReportedAsURLError) {
    serve(getPath, "lrclib_get_plain.json", 404);
    serveStalled(searchPath);
    serve(neteaseSearchPath, "netease_search_empty.json");
    start();
    time.advance(LyricsFetcher::neteaseDelay);
    waitForStall();
    time.advance(10.5);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, LyricsFetcher::Outcome::networkFailed("URLError -1001"));
}

// 6. Only plain lyrics anywhere: the first usable record in job order.
TEST_F(LyricsFetcherTest, FirstUsablePlainRecordInJobOrder) {
    serve(getPath, "lrclib_get_plain.json");
    serve(searchPath, "lrclib_search_empty.json");
    serve(neteaseSearchPath, "netease_search.json");
    serve(neteaseLyricPath, "netease_lyric_plain.json");
    const auto l = lookup();
    EXPECT_EQ(l.outcome, LyricsFetcher::Outcome::found(recordOf("lrclib_get_plain.json")));
    EXPECT_EQ(server.requestCount(neteaseLyricPath), 1u);  // NetEase did answer; LRCLIB came first
}

// 7. Records without texts or the instrumental mark count as nothing, and junk in the synced
// field neither wins nor is cached as found.
TEST_F(LyricsFetcherTest, UnusableAndJunkRecordsCountAsNothing) {
    for (const char* name : {"lrclib_get_empty_record.json", "lrclib_get_junk_synced.json"}) {
        fetcher.cache.remove(query);
        serve(getPath, name);
        serve(searchPath, "lrclib_search_empty.json");
        serve(neteaseSearchPath, "netease_search_empty.json");
        const auto l = lookup();
        EXPECT_EQ(l.outcome, LyricsFetcher::Outcome::notFound()) << name;
        ASSERT_TRUE(cached()) << name;
        EXPECT_FALSE(cached()->record) << name;
    }
    // Junk synced text loses to a real synced record further down the list.
    fetcher.cache.remove(query);
    serve(getPath, "lrclib_get_junk_synced.json");
    serve(searchPath, "lrclib_search.json");
    EXPECT_EQ(lookup().outcome.record->sourceID, "5003");
}

// 8. Within a day of a miss the cache answers and no service is asked.
TEST_F(LyricsFetcherTest, NegativeEntryAnswersForADay) {
    serveStatus(getPath, 404);
    serve(searchPath, "lrclib_search_empty.json");
    serve(neteaseSearchPath, "netease_search_empty.json");
    lookup();
    const auto asked = server.requests().size();
    time.advance(86'000);
    const auto again = lookup();
    EXPECT_EQ(again.outcome, LyricsFetcher::Outcome::notFound());
    EXPECT_TRUE(again.cacheHit);
    EXPECT_EQ(server.requests().size(), asked);
    time.advance(400);  // past the day
    EXPECT_FALSE(lookup().cacheHit);
    EXPECT_GT(server.requests().size(), asked);
}

// 9. Only NetEase: no delay, no LRCLIB, no cache read or write.
TEST_F(LyricsFetcherTest, OnlyNetEaseAsksItAloneAtOnceAndLeavesTheCache) {
    fetcher.cache.write(LyricsCacheEntry(query, recordOf("lrclib_get_synced.json"), time.date()));
    const auto before = fs::last_write_time(fetcher.cache.fileURL(query));
    serve(neteaseSearchPath, "netease_search.json");
    serve(neteaseLyricPath, "netease_lyric_synced.json");
    start(false, LyricsSource::netease);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));  // virtual time never moved
    EXPECT_EQ(result->outcome.record->source, LyricsSource::netease);
    EXPECT_FALSE(result->cacheHit);
    EXPECT_EQ(server.requestCount(getPath) + server.requestCount(searchPath), 0u);
    EXPECT_EQ(cached()->record->source, LyricsSource::lrclib);
    EXPECT_EQ(fs::last_write_time(fetcher.cache.fileURL(query)), before);
}

// 10. Bypassing the cache skips the read but still writes.
TEST_F(LyricsFetcherTest, BypassSkipsTheReadButWrites) {
    fetcher.cache.write(LyricsCacheEntry(query, std::nullopt, time.date()));
    serve(getPath, "lrclib_get_synced.json");
    serve(searchPath, "lrclib_search_empty.json");
    serve(neteaseSearchPath, "netease_search_empty.json");
    const auto l = lookup(true);
    EXPECT_FALSE(l.cacheHit);
    EXPECT_EQ(l.outcome.kind, LyricsFetcher::Outcome::Kind::found);
    EXPECT_EQ(cached()->record, recordOf("lrclib_get_synced.json"));
    EXPECT_EQ(server.requestCount(getPath), 1u);
}

TEST_F(LyricsFetcherTest, MalformedAndOversizeAnswersAreFailures) {
    serve(getPath, "malformed.json");
    serve(searchPath, "lrclib_search_empty.json");
    serve(neteaseSearchPath, "netease_search_empty.json");
    EXPECT_EQ(lookup().outcome, LyricsFetcher::Outcome::networkFailed("unexpected response"));

    server.route(getPath, TestResponse::generated(600 * 1024));
    const auto big = lookup();
    EXPECT_EQ(big.outcome, LyricsFetcher::Outcome::networkFailed("tooLarge(limit: 524288)"));
    EXPECT_FALSE(cacheFileExists());

    // A malformed NetEase answer after LRCLIB found nothing: reported too.
    serveStatus(getPath, 404);
    serve(neteaseSearchPath, "malformed.json");
    EXPECT_EQ(lookup().outcome, LyricsFetcher::Outcome::networkFailed("unexpected response"));
}

TEST_F(LyricsFetcherTest, CancellingTheLookupReportsCancelledAndCachesNothing) {
    serveStalled(getPath);
    serveStalled(searchPath);
    serve(neteaseSearchPath, "netease_search_empty.json");
    start();
    waitForStall(2);
    task.cancel();
    ASSERT_TRUE(waitFor([&] { return task.isFinished(); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, LyricsFetcher::Outcome::networkFailed("cancelled"));
    waitForNoStall();
    EXPECT_EQ(server.stalledConnections(), 0);
    time.advance(1);
    EXPECT_EQ(server.requestCount(neteaseSearchPath), 0u);
    EXPECT_FALSE(cacheFileExists());
}

namespace {

// Jobs that note when they end, whatever way they end.
struct EndedJobs {
    std::shared_ptr<std::vector<bool>> ended = std::make_shared<std::vector<bool>>();

    LyricsFetcher::Job after(double seconds, std::optional<LyricsRecord> answer) {
        const std::size_t index = ended->size();
        ended->push_back(false);
        return [flags = ended, index, seconds, answer] { return run(flags, index, seconds, answer); };
    }
    static platform::Task<std::optional<LyricsRecord>> run(std::shared_ptr<std::vector<bool>> flags, std::size_t index,
                                                           double seconds, std::optional<LyricsRecord> answer) {
        struct Mark {
            std::shared_ptr<std::vector<bool>> flags;
            std::size_t index;
            ~Mark() { (*flags)[index] = true; }
        } mark{flags, index};
        co_await platform::sleepFor(seconds);
        co_return answer;
    }
};

struct JobsRun {
    std::optional<LyricsFetcher::Outcome> outcome;
    std::vector<bool> endedAtReturn;
};

platform::Task<void> runAndNote(std::shared_ptr<JobsRun> run, std::shared_ptr<std::vector<bool>> ended,
                                std::vector<LyricsFetcher::Job> jobs) {
    auto running = LyricsFetcher::runJobs(std::move(jobs));
    auto outcome = co_await std::move(running);
    run->endedAtReturn = *ended;
    run->outcome = std::move(outcome);
}

// Runs the jobs in a task of their own; `run` notes the outcome and which jobs had ended by then.
platform::TaskHandle spawnJobs(std::shared_ptr<JobsRun> run, const EndedJobs& jobs,
                               std::vector<LyricsFetcher::Job> list) {
    return platform::spawn([run, flags = jobs.ended, list] { return runAndNote(run, flags, list); });
}

}  // namespace

// The group is left only after every child has ended: a winner's lookup, and a cancelled one, come
// back with all their jobs finished, so the cache write and the service's state follow them.
TEST(LyricsFetcherGroup, EveryChildHasEndedBeforeTheFetchReturns) {
    platform::VirtualTime time;
    const LyricsRecord synced(LyricsSource::lrclib, "1", "", "", 200.0, "[00:01.00]One", std::nullopt, false);

    EndedJobs winner;
    auto won = std::make_shared<JobsRun>();
    auto task = spawnJobs(won, winner, {winner.after(0.1, synced), winner.after(100, std::nullopt),
                                        winner.after(100, std::nullopt)});
    time.advance(0.2);
    ASSERT_TRUE(won->outcome);
    EXPECT_EQ(*won->outcome, LyricsFetcher::Outcome::found(synced));
    EXPECT_EQ(won->endedAtReturn, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(task.isFinished());

    EndedJobs cancelled;
    auto gone = std::make_shared<JobsRun>();
    task = spawnJobs(gone, cancelled, {cancelled.after(50, std::nullopt), cancelled.after(100, std::nullopt)});
    time.advance(1);
    EXPECT_FALSE(gone->outcome);
    task.cancel();
    time.runPending();
    ASSERT_TRUE(gone->outcome);
    EXPECT_EQ(*gone->outcome, LyricsFetcher::Outcome::networkFailed("cancelled"));
    EXPECT_EQ(gone->endedAtReturn, (std::vector<bool>{true, true}));

    // Without a winner the answer waits for the last job anyway.
    EndedJobs none;
    auto nothing = std::make_shared<JobsRun>();
    task = spawnJobs(nothing, none, {none.after(1, std::nullopt), none.after(2, std::nullopt)});
    time.advance(1.5);
    EXPECT_FALSE(nothing->outcome);
    time.advance(1);
    ASSERT_TRUE(nothing->outcome);
    EXPECT_EQ(*nothing->outcome, LyricsFetcher::Outcome::notFound());
    EXPECT_EQ(nothing->endedAtReturn, (std::vector<bool>{true, true}));
}

TEST(LyricsFetcherDescribe, Messages) {
    auto d = [](auto e) { return LyricsFetcher::describe(std::make_exception_ptr(e)); };
    EXPECT_EQ(d(HTTPClientError::status(503)), "HTTP 503");
    EXPECT_EQ(d(HTTPClientError::notHTTP()), "notHTTP");
    EXPECT_EQ(d(platform::URLError(platform::URLError::Code::notConnectedToInternet)), "URLError -1009");
    EXPECT_EQ(d(LyricsDecodingError("x")), "unexpected response");
    EXPECT_EQ(d(HostPolicyError::hostNotAllowed("evil.test")), "hostNotAllowed(evil.test)");
}

}  // namespace lyricsfetcher_test
