/*
 * Keeps the user's photo library in memory, publishes its list to observers and saves it after
 * each change. Loading comes first, since removal and lookup do nothing without a library; an
 * import loads it itself. The copy runs on a worker with values of its own, and the result is
 * applied once the coroutine resumes.
 */
#include "app/Wallpaper/UserPhotoStore.h"

#include <algorithm>
#include <cctype>
#include <variant>

#include "app/Wallpaper/PhotoDecoder.h"
#include "core/App/ProductIdentity.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UUID.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

namespace fs = std::filesystem;

const std::vector<std::string>& UserPhotoStore::contentTypes() {
    static const std::vector<std::string> types = {"public.heic", "public.heif", "public.jpeg", "public.png"};
    return types;
}

fs::path UserPhotoStore::folderURL() const {
    const auto files = platform::FileManager::defaultManager();
    fs::path parent;
    if (base) {
        parent = *base;
    } else {
        const auto support = files->applicationSupportDirectory();
        if (!support) throw std::runtime_error("no application support folder");
        parent = *support / ProductInfo::supportFolderName;
    }
    const fs::path folder = parent / folderName;
    files->createDirectory(folder, true, 0700);
    // Personal pictures: an older, looser folder is tightened.
    files->setPermissions(folder, 0700);
    return folder;
}

// A folder that cannot be made leaves the library unset, so a later call tries again; once loaded,
// further calls return at once.
void UserPhotoStore::load() {
    if (library_) return;
    fs::path folder;
    try {
        folder = folderURL();
    } catch (...) {
        return;
    }
    library_ = UserPhotoLibrary::load(folder);
    photos.set(library_->photos);
}

platform::Task<std::optional<UserPhoto>> UserPhotoStore::add(fs::path url) {
    load();
    if (!library_ || isImporting.get()) co_return std::nullopt;
    // Set before the coroutine first waits, so a second import started meanwhile ends at the check
    // above. Both ways out below clear it.
    isImporting.set(true);
    error.set(std::nullopt);
    // Only a weak reference is held across the wait, so a running import does not keep the store
    // alive.
    const std::weak_ptr<UserPhotoStore> weak = weak_from_this();
    const fs::path folder = library_->folder;
    std::string id = platform::UUID::random().uuidString();
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Captures copies and not the store, and turns each exception into text, so the outcome is
    // either a photo or a message for the error field.
    auto work = [url, folder, id, now = platform::Date::now()]() -> std::variant<UserPhoto, std::string> {
        try {
            return UserPhotoImport::makeCopy(url, folder, id, now);
        } catch (const UserPhotoError& e) {
            return std::string(e.what());
        } catch (...) {
            return UserPhotoError::message(UserPhotoError::Kind::notAnImage);
        }
    };
    auto outcome = co_await platform::onQueue(platform::WorkerPool::shared(), std::move(work));
    const auto self = platform::lockOrEnd(weak);
    if (auto* failure = std::get_if<std::string>(&outcome)) {
        self->error.set(*failure);
        self->isImporting.set(false);
        co_return std::nullopt;
    }
    const UserPhoto photo = std::get<UserPhoto>(outcome);
    // The library as it is now: a removal made during the import stays removed.
    if (self->library_) {
        self->library_->insert(photo);
        try {
            self->library_->save();
        } catch (...) {
        }
        self->photos.set(self->library_->photos);
    }
    self->isImporting.set(false);
    co_return photo;
}

void UserPhotoStore::remove(const std::string& id) {
    if (!library_) return;
    library_->remove(id);
    try {
        library_->save();
    } catch (...) {
    }
    photos.set(library_->photos);
}

// None without a library, for an unknown id, or when the entry's file fails its check, so callers
// need to handle a missing path.
std::optional<fs::path> UserPhotoStore::url(const std::string& id) const {
    if (!library_) return std::nullopt;
    const UserPhoto* photo = library_->photo(id);
    if (!photo || !photo->hasValidFile()) return std::nullopt;
    return library_->url(*photo);
}

}  // namespace tolvin
