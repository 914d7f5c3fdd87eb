#pragma once
// The listening log's cover images by key: which keys have a thumbnail (observed), the 64 most
// recently used images in memory, one disk read per key in flight, and new covers adopted at
// once. Main thread only; the file work runs on the worker pool.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Diary/DiaryCoverStore.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class DiaryArtwork : public std::enable_shared_from_this<DiaryArtwork> {
public:
    static constexpr std::size_t capacity = 64;
    static constexpr int pixels = 192;

    static std::shared_ptr<DiaryArtwork> make(DiaryCoverStore files);

    // The keys known to have a thumbnail file. The only observed state.
    platform::Observable<std::set<std::string>> available;
    bool scanned() const { return scanned_; }
    const DiaryCoverStore& files() const { return files_; }

    // Lists the folder: `available` becomes its keys with the keys adopted meanwhile.
    platform::Task<void> scan();
    // The key's image from memory, else from disk when the key is available; else none.
    platform::Task<platform::ImageRef> image(std::string key);
    // The key's image if it is in memory now: no disk read, no wait, not marked as used.
    platform::ImageRef cached(const std::string& key) const {
        auto it = cache_.find(key);
        return it == cache_.end() ? nullptr : it->second;
    }
    // Saves a new cover as the key's thumbnail and keeps it in memory; the cover's colour, or
    // none (also when it could not be sampled).
    platform::Task<std::optional<CoverColour>> adopt(platform::ImageRef image, std::string key);

private:
    friend class DiaryArtworkProbe;  // tests look inside through it (tests/support)

    struct Read {
        std::vector<std::function<void(platform::ImageRef)>> waiters;
    };

    explicit DiaryArtwork(DiaryCoverStore files) : files_(std::move(files)) {}
    void touch(const std::string& key);
    void insert(platform::ImageRef image, const std::string& key);
    void finishRead(const std::string& key, const std::shared_ptr<Read>& read, platform::ImageRef image);

    DiaryCoverStore files_;
    bool scanned_ = false;
    std::unordered_map<std::string, platform::ImageRef> cache_;
    std::vector<std::string> order_;
    std::unordered_map<std::string, std::shared_ptr<Read>> loading_;
    std::set<std::string> fresh_;
    std::size_t diskReads_ = 0;
    std::function<void()> afterListing_;
};

}  // namespace tolvin
