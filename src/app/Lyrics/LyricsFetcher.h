#pragma once
// Which lyrics record belongs to a query: the cache first; on a miss three
// lookups at once (LRCLIB's exact get, LRCLIB's search, NetEase's search and
// lyric, the last one 0.35 s later), the answer chosen by job priority, the
// losers cancelled as soon as the answer is certain, and the result cached.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lyrics/LyricsCache.h"
#include "app/Network/HTTPClient.h"
#include "core/Lyrics/LyricsQuery.h"
#include "core/Lyrics/LyricsSources.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"

namespace tolvin {

struct LyricsFetcher {
    // NetEase waits this long when every source is asked, so a quick LRCLIB answer usually
    // settles the lookup before NetEase is asked at all.
    static constexpr double neteaseDelay = 0.35;

    struct Outcome {
        enum class Kind { found, networkFailed, notFound };
        Kind kind = Kind::notFound;
        std::optional<LyricsRecord> record;  // found
        std::string message;                 // networkFailed

        static Outcome found(LyricsRecord r) { return {Kind::found, std::move(r), {}}; }
        static Outcome networkFailed(std::string m) { return {Kind::networkFailed, std::nullopt, std::move(m)}; }
        static Outcome notFound() { return {}; }
        bool operator==(const Outcome&) const = default;
    };

    struct Lookup {
        Outcome outcome;
        bool cacheHit = false;
        double elapsed = 0;  // seconds on the continuous clock
        bool operator==(const Lookup&) const = default;
    };

    std::shared_ptr<HTTPClient> http;
    LyricsCache cache;
    // Dates and elapsed times; the current clock (virtual in tests) when none is given.
    std::shared_ptr<platform::Clock> clock;

    LyricsFetcher(std::shared_ptr<HTTPClient> http, LyricsCache cache, std::shared_ptr<platform::Clock> clock = nullptr)
        : http(std::move(http)), cache(std::move(cache)), clock(std::move(clock)) {}

    // Main loop task; never throws (a cancelled lookup reports networkFailed "cancelled").
    // Cache reads and writes run on a worker thread.
    platform::Task<Lookup> lookup(LyricsQuery query, bool bypassCache = false,
                                  std::optional<LyricsSource> only = std::nullopt) const;

    // The status text for a job's error.
    static std::string describe(std::exception_ptr error);

    // The three jobs; nothing means the service has no match.
    static platform::Task<std::optional<LyricsRecord>> lrclibGet(std::shared_ptr<HTTPClient> http, LyricsQuery q);
    static platform::Task<std::optional<LyricsRecord>> lrclibSearch(std::shared_ptr<HTTPClient> http, LyricsQuery q);
    static platform::Task<std::optional<LyricsRecord>> netease(std::shared_ptr<HTTPClient> http, LyricsQuery q,
                                                               double delay);
    // The network part: the jobs of `only` (all when absent), the answer by priority.
    static platform::Task<Outcome> fetch(std::shared_ptr<HTTPClient> http, LyricsQuery q,
                                         std::optional<LyricsSource> only);

    // One job: a record, nothing (no match), or an error.
    using Job = std::function<platform::Task<std::optional<LyricsRecord>>()>;
    // Runs the jobs as children of one group, their index their priority; the answer is chosen
    // as soon as it is certain and the others are cancelled. Returns only after every child has
    // ended, also when the calling task is cancelled.
    static platform::Task<Outcome> runJobs(std::vector<Job> jobs);
};

}  // namespace tolvin
