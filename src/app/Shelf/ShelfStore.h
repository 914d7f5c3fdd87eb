#pragma once
// The shelf's one observable list, kept in shelf.json in the product's data folder (0700 folder,
// 0600 file, atomic replace). A shelf.json that cannot be read for a passing reason (EACCES, EIO)
// is tried again before the first save and is never overwritten while it stays unreadable (files
// added meanwhile join the stored list once it reads); one
// that cannot be decoded is renamed aside ("shelf.json.corrupt-<time>") so nothing is lost.
// Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Shelf/ShelfPersistence.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class ShelfStore : public std::enable_shared_from_this<ShelfStore> {
public:
    // $XDG_DATA_HOME (else ~/.local/share) / Vantor / shelf.json.
    static std::filesystem::path defaultStoreURL();
    static std::shared_ptr<ShelfStore> make(std::filesystem::path storeURL);

    platform::Observable<std::vector<ShelfItem>> items;
    platform::Observable<std::optional<std::string>> lastError;
    std::function<void(const std::vector<platform::URL>&)> onAdd;
    // Entries whose file was replaced by another under the same name (their pictures are stale).
    std::function<void(const ShelfItem&)> onReplaced;

    const std::filesystem::path& storeURL() const { return storeURL_; }
    void add(const std::vector<platform::URL>& urls);
    void remove(const ShelfItem& item);
    void clear();
    void dropMissingFiles();
    // The stored file could not be read, so it is left alone.
    bool isWriteBlocked() const { return state_ == State::unreadable; }

private:
    enum class State { loaded, unreadable };
    explicit ShelfStore(std::filesystem::path storeURL) : storeURL_(std::move(storeURL)) {}
    void load();
    void retryLoad();
    void save();
    std::vector<ShelfItem> resolveAll(const std::vector<ShelfItem>& list, bool dropOnlyMissing);

    std::filesystem::path storeURL_;
    State state_ = State::loaded;
    std::vector<ShelfItem> addedWhileUnreadable_;  // put in front of the stored list once it reads
    std::string readError_;
};

// Pictures for the shelf's tiles: a decoded thumbnail for images (through the image layer, with
// its pixel limits), else the icon theme's icon for the file's type, else a file symbol. Keyed by
// URL alone.
class ThumbnailCache {
public:
    static ThumbnailCache& shared();
    std::map<std::string, platform::ImageRef> cache;
    std::set<std::string> inFlight;

    // The cached picture, else a new one made off the main thread (the symbol at once while a
    // request for the same URL is under way).
    platform::Task<platform::ImageRef> thumbnail(platform::URL url, double size, double scale = 2);
    void forget(const platform::URL& url) {
        cache.erase(url.absoluteString());
        std::erase_if(icons_, [prefix = url.absoluteString() + "@"](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
    }
    // The file's icon as the desktop shows it (by its type), else the file symbol.
    platform::ImageRef icon(const platform::URL& url, double size, double scale);

private:
    platform::SerialQueue queue_{"dev.tolvin.shelf.thumbnails"};
    std::map<std::string, platform::ImageRef> icons_;  // by URL and pixels
};

}  // namespace tolvin
