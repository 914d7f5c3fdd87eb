/*
 * Serves cover images from a small memory cache backed by thumbnail files. Reading, listing and
 * saving run on the worker pool, and their results come back to the main thread, which alone
 * touches the cache, the set of available keys and the table of running reads. A key has to be in
 * the available set, through a scan or an adoption, before the disk is read for it.
 */
#include "app/Diary/DiaryArtwork.h"

#include <algorithm>

#include "platform/runtime/CallbackAwaiter.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

namespace {

// What the worker hands back for an adopted cover: the image to cache and the sampled colour,
// which may be absent even though the save succeeded.
struct Adopted {
    platform::ImageRef small;
    std::optional<CoverColour> colour;
};

// On the worker: the thumbnail file written, and the image kept in memory; none on any failure
// (the error itself is of no use to anyone here).
std::optional<Adopted> saveAdopted(const DiaryCoverStore& files, const platform::Image& image, const std::string& key) {
    DiaryCoverStore::Saved saved;
    try {
        saved = files.save(image, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto small = DiaryCoverStore::thumbnail(*saved.thumbnail, DiaryArtwork::pixels);
    if (!small) return std::nullopt;
    return Adopted{std::move(small), saved.colour};
}

}  // namespace

std::shared_ptr<DiaryArtwork> DiaryArtwork::make(DiaryCoverStore files) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::shared_ptr<DiaryArtwork>(new DiaryArtwork(std::move(files)));
}

platform::Task<void> DiaryArtwork::scan() {
    VANTOR_CHECK_MAIN_THREAD();
    auto self = shared_from_this();
    // Cleared before the listing starts, so that afterwards it holds the keys adopted during the
    // wait. Clearing it after the wait would lose them from the available set.
    fresh_.clear();
    auto listed = co_await platform::onQueue(platform::WorkerPool::shared(), [files = files_, hook = afterListing_] {
        auto list = files.files();
        if (hook) hook();
        return list;
    });
    std::set<std::string> keys;
    for (const auto& f : listed) keys.insert(f.key);
    // Covers adopted while the listing ran may have been written after it looked.
    keys.insert(fresh_.begin(), fresh_.end());
    available.set(std::move(keys));
    scanned_ = true;
}

platform::Task<platform::ImageRef> DiaryArtwork::image(std::string key) {
    VANTOR_CHECK_MAIN_THREAD();
    auto self = shared_from_this();
    if (auto it = cache_.find(key); it != cache_.end()) {
        touch(key);
        co_return it->second;
    }
    if (!available.peek().count(key)) co_return nullptr;
    // Creates an empty slot when no read is running for the key; later requests find the read and
    // join it. Three requests made before the file is loaded cost one disk read and leave three
    // waiters.
    auto& read = loading_[key];
    if (!read) {
        read = std::make_shared<Read>();
        ++diskReads_;
        platform::WorkerPool::shared().async(
            [files = files_, key, read = read, weak = weak_from_this()] {
                auto image = files.load(key, pixels);
                // The cache is filled and the slot freed before the waiters are called, so a
                // waiter that asks for the same key again finds it in memory. This cannot run
                // before the first waiter is added, since that happens on the main thread in the
                // same turn.
                platform::RunLoop::main().post([weak, key, read, image] {
                    if (auto owner = weak.lock()) owner->finishRead(key, read, image);
                    for (auto& w : read->waiters) w(image);
                });
            });
    }
    // Named, not a temporary inside the co_await (see Task.h).
    platform::CallbackAwaiter<platform::ImageRef> waiting(
        [pending = read](platform::CallbackAwaiter<platform::ImageRef>::Deliver deliver) {
            pending->waiters.push_back([deliver](platform::ImageRef image) { deliver(std::move(image), nullptr); });
            return std::function<void()>([] {});
        });
    co_return co_await waiting;
}

void DiaryArtwork::finishRead(const std::string& key, const std::shared_ptr<Read>& read, platform::ImageRef image) {
    // The slot is erased only if it still belongs to this read.
    if (auto it = loading_.find(key); it != loading_.end() && it->second == read) loading_.erase(it);
    // A failed read leaves nothing behind: the next request reads the disk again.
    if (image) insert(std::move(image), key);
}

platform::Task<std::optional<CoverColour>> DiaryArtwork::adopt(platform::ImageRef image, std::string key) {
    VANTOR_CHECK_MAIN_THREAD();
    auto self = shared_from_this();
    if (!image) co_return std::nullopt;
    auto adopted = co_await platform::onQueue(platform::WorkerPool::shared(), [files = files_, image, key] {
        return saveAdopted(files, *image, key);
    });
    if (!adopted) co_return std::nullopt;
    insert(adopted->small, key);
    // The set is copied, extended and set as a whole, so observers get the change through the
    // observable.
    auto keys = available.peek();
    keys.insert(key);
    available.set(std::move(keys));
    fresh_.insert(key);
    co_return adopted->colour;
}

// The order runs from least to most recently used. A key that is unknown or already last needs no
// move.
void DiaryArtwork::touch(const std::string& key) {
    auto it = std::find(order_.begin(), order_.end(), key);
    if (it == order_.end() || it + 1 == order_.end()) return;
    order_.erase(it);
    order_.push_back(key);
}

void DiaryArtwork::insert(platform::ImageRef image, const std::string& key) {
    if (cache_.count(key)) touch(key);
    else order_.push_back(key);
    cache_[key] = std::move(image);
    // The order and the cache hold the same keys, so both drop the oldest together: with 64 kept,
    // a 65th key pushes out the front one.
    while (order_.size() > capacity) {
        cache_.erase(order_.front());
        order_.erase(order_.begin());
    }
}

}  // namespace tolvin
