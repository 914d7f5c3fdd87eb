#pragma once
// The user's photo library as the gallery and the wallpaper engine see it: loaded once from
// $XDG_DATA_HOME/Vantor/Photos, imports run one at a time off the main thread, every change
// written back to "photos.json". Main thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Wallpaper/UserPhotos.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class UserPhotoStore : public std::enable_shared_from_this<UserPhotoStore> {
public:
    static std::shared_ptr<UserPhotoStore> make() { return std::shared_ptr<UserPhotoStore>(new UserPhotoStore()); }

    platform::Observable<std::vector<UserPhoto>> photos{{}};
    platform::Observable<bool> isImporting{false};
    platform::Observable<std::optional<std::string>> error{std::nullopt};
    const std::optional<UserPhotoLibrary>& library() const { return library_; }

    std::string folderName = "Photos";
    // The folder that holds the photos folder; none: the product's folder in $XDG_DATA_HOME.
    std::optional<std::filesystem::path> base;

    // The uniform types the open panel and drop target accept, in this order.
    static const std::vector<std::string>& contentTypes();

    // Made (0700) when missing. Throws.
    std::filesystem::path folderURL() const;
    void load();
    // The new photo, or none when nothing was added (an import already running, a failure in
    // `error`, no folder).
    platform::Task<std::optional<UserPhoto>> add(std::filesystem::path url);
    void remove(const std::string& id);
    std::optional<std::filesystem::path> url(const std::string& id) const;

private:
    UserPhotoStore() = default;
    std::optional<UserPhotoLibrary> library_;
};

}  // namespace tolvin
