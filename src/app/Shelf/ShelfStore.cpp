/*
 * Keeps the shelf's list in step with its file and supplies pictures for its tiles. Each change to
 * the list first retries a file that could not be read, then edits the list, then saves; that
 * order keeps stored items from being lost or overwritten. While the file stays unreadable,
 * additions live in memory and in a side list that is merged in once reading works. Save failures
 * surface through lastError instead of exceptions. The thumbnail cache is separate: it decodes on
 * a serial queue and falls back to an icon.
 */
#include "app/Shelf/ShelfStore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/Shelf/ShelfFiles.h"
#include "core/App/ProductIdentity.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Symbols.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/workspace/FileIcons.h"

namespace tolvin {

namespace fs = std::filesystem;

namespace {

platform::Logger& log() {
    static platform::Logger logger("shelf");
    return logger;
}

}  // namespace

fs::path ShelfStore::defaultStoreURL() {
    return platform::paths::dataHome() / ProductInfo::supportFolderName / "shelf.json";
}

// The constructor is private, so make_shared could not reach it. The list is already loaded and
// resolved when the caller gets the store.
std::shared_ptr<ShelfStore> ShelfStore::make(fs::path storeURL) {
    VANTOR_CHECK_MAIN_THREAD();
    auto store = std::shared_ptr<ShelfStore>(new ShelfStore(std::move(storeURL)));
    store->load();
    return store;
}

std::vector<ShelfItem> ShelfStore::resolveAll(const std::vector<ShelfItem>& list, bool notify) {
    std::vector<ShelfItem> kept;
    for (const auto& item : list) {
        const auto r = ShelfFiles::resolve(item);
        // Only a file the system says is gone is dropped; one that cannot be looked at now stays.
        if (r.status == ShelfResolution::Status::missing) continue;
        // The callback gets the item with its new identity and runs before the caller has put the
        // resolved list into items.
        if (r.replaced && notify && onReplaced) onReplaced(r.item);
        kept.push_back(r.item);
    }
    return kept;
}

// Ends in one of two states. Loaded permits saving, and unreadable blocks it. On any load error
// the items already in memory are left alone, which matters when this runs again from retryLoad().
void ShelfStore::load() {
    try {
        auto loaded = ShelfFiles::load(storeURL_);
        state_ = State::loaded;
        items.set(resolveAll(loaded, false));
    } catch (const ShelfLoadError& e) {
        switch (e.kind) {
        // No file yet is a normal start: the list stays as it is and the first save creates the
        // file.
        case ShelfLoadError::Kind::missing: state_ = State::loaded; break;
        case ShelfLoadError::Kind::unreadable:
            state_ = State::unreadable;
            readError_ = e.code ? e.code.message() : e.what();
            log().error("shelf file ", storeURL_.string(), " could not be read (", readError_, "); it is left as it is");
            break;
        case ShelfLoadError::Kind::undecodable: {
            // Once the bad file has been moved aside, its path is free and saving may go on. If
            // the move fails, the state must block saving, or the next save would replace the only
            // copy.
            if (auto aside = platform::setAside(storeURL_)) {
                state_ = State::loaded;
                log().error("shelf file ", storeURL_.string(), " could not be decoded (", e.what(), "); kept as ",
                            aside->string());
            } else {
                state_ = State::unreadable;
                readError_ = std::string("undecodable and could not be set aside: ") + e.what();
                log().error("shelf file ", storeURL_.string(), " ", readError_);
            }
            break;
        }
        }
    }
}

// A successful load replaces items with the stored list, so additions made meanwhile have to be
// merged back. With A and B stored and C added while the file was unreadable, C joins A and B
// here. If reading fails again, the side list is kept for the next try.
void ShelfStore::retryLoad() {
    if (state_ != State::unreadable) return;
    load();
    if (state_ == State::loaded && !addedWhileUnreadable_.empty())
        items.set(ShelfPersistence::merging(items.peek(), addedWhileUnreadable_));
    if (state_ == State::loaded) addedWhileUnreadable_.clear();
}

void ShelfStore::save() {
    // The change stays in memory only; the user-facing error says why the file was not written.
    if (state_ == State::unreadable) {
        lastError.set("The shelf file could not be read (" + readError_ + "), so it was not overwritten.");
        return;
    }
    try {
        ShelfFiles::save(items.peek(), storeURL_);
        lastError.set(std::nullopt);
    } catch (const std::exception& e) {
        lastError.set(std::string(e.what()));
    }
}

// URLs that are not files are skipped, and if none remain nothing is loaded, saved or announced.
void ShelfStore::add(const std::vector<platform::URL>& urls) {
    VANTOR_CHECK_MAIN_THREAD();
    const auto now = platform::Date::now();
    std::vector<ShelfItem> fresh;
    for (const auto& url : urls)
        if (url.isFileURL()) fresh.push_back(ShelfFiles::makeItem(url, now));
    if (fresh.empty()) return;
    // Must come before the merge: a load that now succeeds replaces items and would wipe out
    // entries merged earlier.
    retryLoad();
    items.set(ShelfPersistence::merging(items.peek(), fresh));
    if (state_ == State::unreadable)
        addedWhileUnreadable_ = ShelfPersistence::merging(addedWhileUnreadable_, fresh);
    save();
    // Runs even when the save failed, since the items are on the list either way. It gets the file
    // URLs of this call, not the whole list.
    if (onAdd) {
        std::vector<platform::URL> added;
        for (const auto& item : fresh) added.push_back(item.url);
        onAdd(added);
    }
}

void ShelfStore::remove(const ShelfItem& item) {
    VANTOR_CHECK_MAIN_THREAD();
    retryLoad();
    auto list = items.peek();
    std::erase_if(list, [&](const ShelfItem& i) { return i.id == item.id; });
    // The item must leave the side list too, or it would come back when the file becomes readable.
    std::erase_if(addedWhileUnreadable_, [&](const ShelfItem& i) { return i.id == item.id; });
    items.set(std::move(list));
    save();
}

void ShelfStore::clear() {
    VANTOR_CHECK_MAIN_THREAD();
    // Retrying first brings in stored items that have become readable, so they are cleared as
    // well.
    retryLoad();
    if (items.peek().empty()) return;
    addedWhileUnreadable_.clear();
    items.set({});
    save();
}

void ShelfStore::dropMissingFiles() {
    VANTOR_CHECK_MAIN_THREAD();
    retryLoad();
    auto list = resolveAll(items.peek(), true);
    // An unchanged list causes no notification and no write.
    if (list == items.peek()) return;
    items.set(std::move(list));
    save();
}

ThumbnailCache& ThumbnailCache::shared() {
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static ThumbnailCache* cache = new ThumbnailCache();
    return *cache;
}

platform::ImageRef ThumbnailCache::icon(const platform::URL& url, double size, double scale) {
    const auto path = url.filePath();
    // This check also protects the conversion to int below, which is undefined for NaN.
    if (!path || !std::isfinite(size) || size <= 0 || !std::isfinite(scale) || scale <= 0)
        return platform::symbolMask("doc", size, scale);
    // A size of 64 at scale 2 gives 128 pixels; anything above 1024 is capped.
    const int pixels = static_cast<int>(std::min(size * scale, 1024.0));
    // Tiles ask on every build until their picture comes: the theme is searched once per file.
    const std::string key = url.absoluteString() + "@" + std::to_string(pixels);
    if (auto it = icons_.find(key); it != icons_.end()) return it->second;
    platform::ImageRef image;
    if (auto file = platform::FileIcons::shared().iconFile(*path, pixels)) {
        platform::ImageDecodeOptions options;
        options.maxPixelSize = pixels;
        image = platform::loadImage(file->string(), options).image;
    }
    if (!image) image = platform::symbolMask("doc", size, scale);
    // The symbol is stored too, so a file without a usable icon is not looked up again at this
    // size.
    return icons_[key] = image;
}

// The URL is taken by value because the coroutine still needs it after the first suspension, when
// a caller's reference might be gone.
platform::Task<platform::ImageRef> ThumbnailCache::thumbnail(platform::URL url, double size, double scale) {
    const std::string key = url.absoluteString();
    if (auto it = cache.find(key); it != cache.end()) co_return it->second;
    auto fallback = icon(url, size, scale);
    // No suspension lies between this check and the insert, so on the main thread one decode per
    // URL is under way at most.
    if (inFlight.count(key)) co_return fallback;
    inFlight.insert(key);
    const auto path = url.filePath();
    platform::ImageRef picture;
    if (path && std::isfinite(size) && size > 0 && std::isfinite(scale) && scale > 0) {
        const int pixels = static_cast<int>(std::min(size * scale, 4096.0));
        // A named awaiter: g++ 12 may destroy a braced temporary twice inside co_await.
        auto decode = platform::onQueue(queue_, [p = path->string(), pixels] {
            // Runs on the serial queue, with its own copies of the path and pixel limit and no
            // access to the cache's maps.
            platform::ImageDecodeOptions options;
            options.maxPixelSize = pixels;
            return platform::loadImage(p, options).image;
        });
        try {
            picture = co_await decode;
        } catch (...) {
            // Without this, a failed or cancelled request would leave the URL marked, and later
            // calls would get only the fallback.
            inFlight.erase(key);
            throw;
        }
    }
    auto result = picture ? picture : fallback;
    // The fallback is cached as well, so a file that gives no picture is not decoded again until
    // forget() is called for it.
    cache[key] = result;
    inFlight.erase(key);
    co_return result;
}

}  // namespace tolvin
