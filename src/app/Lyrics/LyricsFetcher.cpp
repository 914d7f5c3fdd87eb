/*
 * Answers a lyrics query from the cache or from concurrent network jobs. lookup() passes a copy of
 * the fetcher to runLookup(), which on a miss calls fetch(); that lists the jobs by priority and
 * gives them to runJobs(). Each job runs in a child task through runJob(), which turns exceptions
 * into text and reports to the shared Group. The parent sleeps in NextReport, weighs the reports
 * as they come, and waits in ChildrenEnded before it returns. Group has no lock: parent and
 * children all run on the main loop.
 */
#include "app/Lyrics/LyricsFetcher.h"

#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "core/Lyrics/LyricsCoding.h"
#include "core/Lyrics/NetEase.h"
#include "core/Network/HostPolicy.h"
#include "platform/net/URLError.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace tolvin {

namespace {

using RecordTask = platform::Task<std::optional<LyricsRecord>>;
using Job = LyricsFetcher::Job;

// What one job reported: a record or none (it ended normally), or the text of its error.
struct Answer {
    std::optional<LyricsRecord> record;
    std::optional<std::string> failure;
};

// The jobs of one fetch: child tasks on the main loop that report into this group; the fetching
// task sleeps until the next report arrives.
struct Group {
    // One slot per job, empty until the parent has taken that job's report; the index is the
    // priority.
    std::vector<std::optional<Answer>> slots;
    std::vector<platform::TaskHandle> children;
    // A queue, because several children can report before the parent gets to run again.
    std::deque<std::pair<std::size_t, Answer>> reports;
    std::shared_ptr<platform::detail::TaskState> waiter;
    std::uint64_t token = 0;

    void report(std::size_t index, Answer answer) {
        reports.emplace_back(index, std::move(answer));
        if (!waiter) return;
        // Taking the waiter out gives one wake per suspension. If jobs 0 and 1 report in the same
        // turn, the first posts the wake and the second only queues; the parent then reads both.
        // Posting keeps the parent from resuming inside the child's report().
        auto w = std::move(waiter);
        waiter.reset();
        platform::RunLoop::main().post(
            [w, t = token] { w->wake(t, platform::detail::TaskState::wokeNormally); });
    }
    void cancelAll() {
        for (auto& c : children) c.cancel();
    }
};

// Awaits the next report; throws CancellationError when the fetching task is cancelled.
struct NextReport {
    std::shared_ptr<Group> group;
    platform::detail::TaskState* state = nullptr;

    // Cancellation is checked before the queue, so it wins over reports already waiting. With
    // reports queued the parent does not suspend at all, since no further wake may come for them.
    bool await_ready() {
        state = &platform::detail::requireCurrentTask("lyrics jobs");
        state->throwIfStopped();
        return !group->reports.empty();
    }
    void await_suspend(std::coroutine_handle<> h) {
        group->token = state->suspendExternally(h);
        group->waiter = state->shared_from_this();
    }
    void await_resume() {
        // A wake by cancellation leaves the waiter set. It is cleared before afterWake() can
        // throw, so that a late report does not try to wake a suspension that is over.
        group->waiter.reset();
        state->afterWake();
    }
};

// Awaits the end of every child that has not ended yet. It does not throw when the fetching task
// is cancelled meanwhile: a group is left only once all its children have ended.
struct ChildrenEnded {
    std::shared_ptr<Group> group;
    platform::detail::TaskState* state = nullptr;

    bool allEnded() const {
        for (const auto& c : group->children)
            if (!c.isFinished()) return false;
        return true;
    }
    bool await_ready() {
        state = &platform::detail::requireCurrentTask("lyrics jobs");
        return allEnded();
    }
    void await_suspend(std::coroutine_handle<> h) {
        // All unfinished children share this one token, so the first to end resumes the parent
        // while others may still run. That is why runJobs() checks again in a loop. Each callback
        // owns the task state and can fire late without a dangling pointer.
        const std::uint64_t token = state->suspendExternally(h);
        auto self = state->shared_from_this();
        for (const auto& c : group->children) {
            if (!c.isFinished()) {
                c.state()->onFinish([self, token] { self->wake(token, platform::detail::TaskState::wokeNormally); });
            }
        }
    }
    void await_resume() const noexcept {}
};

// The job is held by value in this coroutine's frame, so whatever it captured outlives the task it
// returns. Success, error and cancellation all end in one report, and runJobs() counts on exactly
// one per child to finish its loop.
platform::Task<void> runJob(std::shared_ptr<Group> group, std::size_t index, Job job) {
    Answer answer;
    try {
        RecordTask task = job();
        answer.record = co_await std::move(task);
    } catch (...) {
        answer.failure = LyricsFetcher::describe(std::current_exception());
    }
    group->report(index, std::move(answer));
}

// A GET through the policed client with the lyrics limit and no extra headers. With
// `notFoundIsNothing`, a 404 means "no such song" rather than a failure.
platform::Task<std::optional<HTTPClient::Response>> get(std::shared_ptr<HTTPClient> http, platform::URL url,
                                                        bool notFoundIsNothing) {
    // An empty result comes back only for a 404 with notFoundIsNothing set. Callers that pass
    // false may therefore use the response without checking it; every other error is thrown on.
    try {
        auto task = http->response(std::move(url), DownloadKind::lyrics, {});
        co_return co_await std::move(task);
    } catch (const HTTPClientError& e) {
        if (!notFoundIsNothing || e.kind() != HTTPClientError::Kind::status || e.code() != 404) throw;
    }
    co_return std::nullopt;
}

platform::Task<LyricsFetcher::Lookup> runLookup(LyricsFetcher fetcher, LyricsQuery query, bool bypassCache,
                                                std::optional<LyricsSource> only);

}  // namespace

// Rethrows the error to find its type. The specific types are caught ahead of std::exception,
// which would otherwise take those derived from it. A status error with code 503 becomes "HTTP
// 503".
std::string LyricsFetcher::describe(std::exception_ptr error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const HTTPClientError& e) {
        if (e.kind() == HTTPClientError::Kind::status) return "HTTP " + std::to_string(e.code());
        return e.what();
    } catch (const platform::URLError& e) {
        return "URLError " + std::to_string(e.rawValue());
    } catch (const LyricsDecodingError&) {
        return "unexpected response";
    } catch (const platform::CancellationError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

platform::Task<std::optional<LyricsRecord>> LyricsFetcher::lrclibGet(std::shared_ptr<HTTPClient> http, LyricsQuery q) {
    auto url = LRCLib::getURL(q);
    // A query that gives no URL counts as no match, not as a failure, so it does not turn the
    // whole lookup into networkFailed.
    if (!url) co_return std::nullopt;
    auto task = get(http, std::move(*url), true);
    auto response = co_await std::move(task);
    if (!response) co_return std::nullopt;  // LRCLIB does not know the song
    co_return LRCLib::decodeGet(response->data).record();
}

platform::Task<std::optional<LyricsRecord>> LyricsFetcher::lrclibSearch(std::shared_ptr<HTTPClient> http,
                                                                        LyricsQuery q) {
    auto url = LRCLib::searchURL(q);
    if (!url) co_return std::nullopt;
    auto task = get(http, std::move(*url), false);
    auto response = co_await std::move(task);
    const auto items = LRCLib::decodeSearch(response->data);
    std::vector<LyricsCandidate> candidates;
    candidates.reserve(items.size());
    for (const auto& item : items) candidates.push_back(item.candidate());
    // Matching works on candidates, which are reduced forms of the items; the id of the winner
    // leads back to the item that holds the full record.
    const auto best = LyricsMatch::best(candidates, q);
    if (!best) co_return std::nullopt;
    for (const auto& item : items)
        if (item.id == best->id) co_return item.record();
    co_return std::nullopt;
}

// Two requests in a row: the search yields candidates, and the lyrics need a second one with the
// id of the best. The delay comes ahead of both.
platform::Task<std::optional<LyricsRecord>> LyricsFetcher::netease(std::shared_ptr<HTTPClient> http, LyricsQuery q,
                                                                   double delay) {
    if (delay > 0) co_await platform::sleepFor(delay);
    auto searchURL = NetEase::searchURL(q);
    if (!searchURL) co_return std::nullopt;
    auto search = get(http, std::move(*searchURL), false);
    auto found = co_await std::move(search);
    const auto candidates = NetEase::decodeSearch(found->data);
    const auto best = LyricsMatch::best(candidates, q);
    if (!best) co_return std::nullopt;
    auto lyricURL = NetEase::lyricURL(best->id);
    if (!lyricURL) co_return std::nullopt;
    auto lyric = get(http, std::move(*lyricURL), false);
    auto body = co_await std::move(lyric);
    co_return NetEase::decodeLyric(body->data, *best);
}

platform::Task<LyricsFetcher::Outcome> LyricsFetcher::fetch(std::shared_ptr<HTTPClient> http, LyricsQuery q,
                                                            std::optional<LyricsSource> only) {
    const bool all = !only;
    std::vector<Job> jobs;
    // The order of these pushes is the priority: with all sources, the exact get is job 0, the
    // search job 1 and NetEase job 2. Swapping them changes which answer wins.
    if (all || *only == LyricsSource::lrclib) {
        jobs.push_back([http, q] { return lrclibGet(http, q); });
        jobs.push_back([http, q] { return lrclibSearch(http, q); });
    }
    if (all || *only == LyricsSource::netease) {
        // Asked alone, NetEase has no quicker answer to wait for and starts at once.
        const double delay = all ? neteaseDelay : 0;
        jobs.push_back([http, q, delay] { return netease(http, q, delay); });
    }
    auto running = runJobs(std::move(jobs));
    co_return co_await std::move(running);
}

// Picks in four steps: the first certain answer while jobs still run, then the first usable
// record, then the first failure, then "not found". Each step goes by slot order, not by arrival.
platform::Task<LyricsFetcher::Outcome> LyricsFetcher::runJobs(std::vector<Job> jobs) {
    if (jobs.empty()) co_return Outcome::notFound();

    auto group = std::make_shared<Group>();
    group->slots.resize(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        group->children.push_back(platform::spawn([group, i, job = jobs[i]] { return runJob(group, i, job); }));

    std::optional<Outcome> outcome;
    std::size_t reported = 0;
    // Ends on a certain answer, on cancellation, or once every job has reported.
    while (!outcome && reported < jobs.size()) {
        bool cancelled = false;
        NextReport next{group};
        try {
            co_await next;
        } catch (const platform::CancellationError&) {
            cancelled = true;
        }
        if (cancelled) {
            group->cancelAll();
            outcome = Outcome::networkFailed("cancelled");
            break;
        }
        while (!outcome && !group->reports.empty()) {
            auto [index, answer] = std::move(group->reports.front());
            group->reports.pop_front();
            ++reported;
            group->slots[index] = std::move(answer);
            // The first certain answer in priority order wins; an unanswered job ahead of it
            // could still win, so the walk stops there.
            for (std::size_t k = 0; k < group->slots.size() && group->slots[k]; ++k) {
                // Suppose job 1 reports synced lyrics first: slot 0 is still empty, the walk ends
                // at once and waiting goes on. When job 0 then reports no match, the walk passes
                // it, reaches slot 1 and takes that record.
                const auto& record = group->slots[k]->record;
                // Only synced or instrumental records are certain. Plain lyrics from job 0 do not
                // stop the wait, because job 2 may still bring synced ones; they are used below if
                // none does.
                if (record && (record->hasSynced() || record->instrumental)) {
                    group->cancelAll();
                    outcome = Outcome::found(*record);
                    break;
                }
            }
        }
    }
    // Without an outcome here, every job has reported, so all slots are filled and can be
    // dereferenced.
    if (!outcome) {
        for (const auto& slot : group->slots) {
            if (slot->record && slot->record->isUsable()) {
                outcome = Outcome::found(*slot->record);
                break;
            }
        }
    }
    // A failure outranks "not found": if one job failed and the others had no match, the song may
    // still exist. The result is then networkFailed, which runLookup() does not cache, so a
    // passing outage is not remembered as "nothing found".
    if (!outcome) {
        for (const auto& slot : group->slots) {
            if (slot->failure) {
                outcome = Outcome::networkFailed(*slot->failure);
                break;
            }
        }
    }
    if (!outcome) outcome = Outcome::notFound();

    // The cancelled children end promptly; nothing after the group (the cache write, the
    // service's state) runs while one of them still does.
    while (true) {
        // A new awaiter each round, since one wake means only that some child ended. With two
        // children left, the loop may suspend twice.
        ChildrenEnded ended{group};
        if (ended.await_ready()) break;
        co_await ended;
    }
    co_return std::move(*outcome);
}

namespace {

platform::Task<LyricsFetcher::Lookup> runLookup(LyricsFetcher fetcher, LyricsQuery query, bool bypassCache,
                                                std::optional<LyricsSource> only) {
    using Outcome = LyricsFetcher::Outcome;
    const auto clock = fetcher.clock ? fetcher.clock : platform::currentClock();
    // Taken before the cache is read, so elapsed covers the disk as well as the network.
    const double start = clock->continuous();
    const LyricsCache cache = fetcher.cache;
    auto elapsed = [clock, start] { return clock->continuous() - start; };

    try {
        if (!only && !bypassCache) {
            const platform::Date now = clock->now();
            auto read = platform::onQueue(platform::WorkerPool::shared(), [cache, query, now] {
                return cache.read(query, now);
            });
            auto hit = co_await read;
            if (hit) {
                // A remembered "nothing found" is also a hit and saves the network requests until
                // it expires.
                Outcome outcome = hit->record ? Outcome::found(*hit->record) : Outcome::notFound();
                co_return LyricsFetcher::Lookup{std::move(outcome), true, elapsed()};
            }
        }
    } catch (const platform::CancellationError&) {
        // Falls through to the cancelled answer below.
    }
    // The flag is checked as well as the exception, because a cancellation can arrive without one,
    // for instance when the cache was bypassed. No job is started after it.
    if (platform::taskIsCancelled()) {
        co_return LyricsFetcher::Lookup{Outcome::networkFailed("cancelled"), false, elapsed()};
    }

    auto fetching = LyricsFetcher::fetch(fetcher.http, query, only);
    Outcome outcome = co_await std::move(fetching);

    // The cache key comes from the query alone and says nothing of the source asked. Storing a
    // single-source "not found" would make it stand for all sources. A lookup that bypassed the
    // cache does write, and so refreshes the entry.
    if (!only && outcome.kind != Outcome::Kind::networkFailed) {
        const LyricsCacheEntry entry(query, outcome.record, clock->now());
        try {
            auto write = platform::onQueue(platform::WorkerPool::shared(), [cache, entry] {
                try {
                    cache.write(entry);
                } catch (const std::exception&) {
                    // An answer that cannot be stored is still the answer.
                }
            });
            // Cancellation during the write is swallowed: the answer is already known and is still
            // returned.
            co_await write;
        } catch (const platform::CancellationError&) {
        }
    }
    co_return LyricsFetcher::Lookup{std::move(outcome), false, elapsed()};
}

}  // namespace

platform::Task<LyricsFetcher::Lookup> LyricsFetcher::lookup(LyricsQuery query, bool bypassCache,
                                                            std::optional<LyricsSource> only) const {
    // A copy of the fetcher travels with the task, so it never refers back to its owner.
    return runLookup(*this, std::move(query), bypassCache, only);
}

}  // namespace tolvin
