/*
 * Hands out one shared job per cover image and remembers the outcomes in one set of tables. A
 * request is answered from the finished results if possible, then by joining a running job, and
 * only then by starting a task. That task records its result or failure, removes the running entry
 * and finishes the job, which calls the waiters. The tables have no lock and rely on being used
 * from the main thread alone.
 */
#include "app/Lock/LockArtCache.h"

#include <algorithm>

#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

namespace {

struct DoneEntry {
    std::uint64_t identity;
    LockArtRef art;
    int id;
};
struct RunningEntry {
    std::uint64_t identity;
    std::shared_ptr<LockArtJob> job;
};
struct ToneEntry {
    PaletteColor colour;
    LockArtRef art;
};

// Accepts only non-empty images whose bytes are exactly four per pixel with no row padding: 100 x
// 50 must hold 20000 bytes.
bool realBitmapCheck(const platform::Image& image) {
    return image.width() > 0 && image.height() > 0 &&
           image.bytes().size() == std::size_t(image.width()) * std::size_t(image.height()) * 4;
}

struct Tables {
    std::vector<DoneEntry> done;
    std::vector<RunningEntry> running;
    std::vector<std::uint64_t> failed;
    std::vector<ToneEntry> tones;
    int counter = 0;
    LockArtCache::Processor processor;
    std::function<bool(const platform::Image&)> hasBitmap = realBitmapCheck;
};

Tables& tables() {
    static Tables t;
    return t;
}

// Both arguments are taken by value so that the coroutine owns them while it is suspended. An
// empty processor means the real one.
platform::Task<LockArt> processed(LockArtCache::Processor processor, platform::ImageRef image) {
    if (processor) co_return co_await processor(std::move(image));
    co_return co_await LockArt::process(std::move(image));
}

template <class T>
void pushFront(std::vector<T>& list, T value, std::size_t bound) {
    // The newest entry comes first and the one beyond the bound is dropped from the end. Lookups
    // don't reorder the list, so entries leave by age, not by last use: with a bound of 3, the
    // fourth insert removes the first.
    list.insert(list.begin(), std::move(value));
    if (list.size() > bound) list.resize(bound);
}

}  // namespace

void LockArtJob::whenFinished(std::function<void()> fn) {
    if (finished_) {
        // Posted rather than called, so on a finished job fn never runs inside this call. Waiters
        // stored below are instead called directly by finish.
        platform::RunLoop::main().post(std::move(fn));
        return;
    }
    waiters_.push_back(std::move(fn));
}

void LockArtJob::finish(std::optional<std::pair<LockArtRef, int>> result) {
    if (finished_) return;
    finished_ = true;
    result_ = std::move(result);
    // The state is set and the list moved out before the first call, so a waiter can read the
    // result or call whenFinished without touching the list being walked.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& w : waiters) w();
}

std::optional<std::pair<LockArtRef, int>> LockArtCache::cached(const platform::ImageRef& image) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!image) return std::nullopt;
    for (const auto& e : tables().done)
        if (e.identity == image->identity()) return std::make_pair(e.art, e.id);
    return std::nullopt;
}

bool LockArtCache::unusable(const platform::ImageRef& image) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!image) return false;
    const auto& failed = tables().failed;
    return std::find(failed.begin(), failed.end(), image->identity()) != failed.end();
}

std::shared_ptr<LockArtJob> LockArtCache::process(const platform::ImageRef& image) {
    VANTOR_CHECK_MAIN_THREAD();
    auto job = std::make_shared<LockArtJob>();
    // A null image gives a job that is already finished with no result, and it is not recorded
    // among the failures.
    if (!image) {
        job->finish(std::nullopt);
        return job;
    }
    const std::uint64_t identity = image->identity();
    job->identity_ = identity;
    if (auto hit = cached(image)) {
        job->finish(hit);
        return job;
    }
    Tables& t = tables();
    for (const auto& r : t.running)
        if (r.identity == identity) return r.job;

    const bool hasBitmap = t.hasBitmap && t.hasBitmap(*image);
    // Entered before the task is spawned, so that the task finds its entry to remove and later
    // requests can join. The entry also keeps the job alive if the caller lets go of it.
    t.running.push_back({identity, job});
    // The job owns the task, so a strong reference from the body back to the job would form a
    // cycle.
    std::weak_ptr<LockArtJob> weakJob = job;
    auto body = [weakJob, identity, hasBitmap, image, processor = t.processor]() -> platform::Task<> {
        std::optional<std::pair<LockArtRef, int>> result;
        if (!hasBitmap) {
            pushFront(tables().failed, identity, failedBound);
        } else {
            LockArt art = co_await processed(processor, image);
            Tables& tt = tables();
            // Ids start at 1 and grow by one with each result, so art made again for an image that
            // had dropped out gets a new id.
            tt.counter += 1;
            auto ref = std::make_shared<const LockArt>(std::move(art));
            pushFront(tables().done, DoneEntry{identity, ref, tt.counter}, doneBound);
            result = std::make_pair(ref, tt.counter);
        }
        auto& running = tables().running;
        // The running entry may be the job's last owner. Holding it here keeps the job alive past
        // the erase, so that finish still reaches its waiters.
        std::shared_ptr<LockArtJob> keep;
        for (auto& r : running)
            if (r.identity == identity) keep = r.job;
        running.erase(std::remove_if(running.begin(), running.end(), [&](const RunningEntry& r) { return r.identity == identity; }),
                      running.end());
        // Finishing comes last, so waiters already find the tables updated and the image no longer
        // running.
        if (auto j = weakJob.lock()) j->finish(std::move(result));
    };
    job->task_ = platform::spawn(std::move(body));
    return job;
}

LockArtRef LockArtCache::tone(const PaletteColor& colour) {
    VANTOR_CHECK_MAIN_THREAD();
    auto& tones = tables().tones;
    for (const auto& e : tones)
        if (e.colour == colour) return e.art;
    // Made directly on the calling thread, with no job, since it starts from a flat 4 x 4 image.
    auto art = std::make_shared<const LockArt>(LockArt::tone(colour));
    pushFront(tones, ToneEntry{colour, art}, toneBound);
    return art;
}

void LockArtCache::setProcessor(Processor processor) { tables().processor = std::move(processor); }

void LockArtCache::setBitmapCheck(std::function<bool(const platform::Image&)> check) {
    VANTOR_CHECK_MAIN_THREAD();
    tables().hasBitmap = std::move(check);
}

void LockArtCache::reset() {
    VANTOR_CHECK_MAIN_THREAD();
    // Tasks are cancelled while their jobs can still be reached; replacing the tables drops the
    // entries. The fresh tables start the ids over and bring back the default bitmap check.
    for (auto& r : tables().running) r.job->task_.cancel();
    tables() = Tables();
}

std::size_t LockArtCache::runningCount() { return tables().running.size(); }

}  // namespace tolvin
