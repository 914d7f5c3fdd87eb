#pragma once
// The "Scenes" gallery's state: the category and choice shown, the photo style, the display to
// paint, the whole-painting overlay and drop highlight, and the rendered previews and thumbnails
// by cache key (at most four previews kept; thumbnails are small). The views read and write it;
// the wallpaper controller renders and sets. Main thread.
//
//   auto model = WallpaperGalleryModel::make(controller);
//   platform::spawn([&] { return model->load(model->selection.peek(), true); });
//   model->image(model->selection.peek(), true);   // once rendered: 800x500 points at scale 2
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Wallpaper/WallpaperController.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Input.h"

namespace tolvin {

class WallpaperGalleryModel : public std::enable_shared_from_this<WallpaperGalleryModel> {
public:
    static constexpr int previewWidth = 1600, minPreviewHeight = 400;
    static constexpr int thumbWidth = 480, thumbHeight = 300;
    static constexpr std::size_t keptPreviews = 4;
    static constexpr const char* dropPrefix = "tolvin-drop-";

    static std::shared_ptr<WallpaperGalleryModel> make(std::shared_ptr<WallpaperController> controller);

    platform::Observable<std::string> category{""};
    platform::Observable<WallpaperChoice> selection{WallpaperChoice::cover(CoverWallpaperKind::cover)};
    platform::Observable<bool> showWhole{false};
    platform::Observable<std::optional<std::string>> target{std::nullopt};
    platform::Observable<bool> isDropTargeted{false};
    platform::Observable<std::map<std::string, platform::ImageRef>> images{{}};

    const std::shared_ptr<WallpaperController>& controller() const { return controller_; }
    const std::set<std::string>& loading() const { return loading_; }
    const std::vector<std::string>& previewOrder() const { return previewOrder_; }

    // Where a dropped picture's pixels are written before the import; none: the user's private
    // temporary folder (platform::paths::userTemporaryDirectory).
    std::optional<std::filesystem::path> dropFolder;

    PhotoWallpaperStyle photoStyle() const { return photoStyle_.get(); }
    // A photo selection follows the new style; nothing else changes.
    void setPhotoStyle(PhotoWallpaperStyle style);
    const platform::Observable<PhotoWallpaperStyle>& photoStyleObservable() const { return photoStyle_; }

    // The displays a wallpaper can go to, by id and name, in the screens' order.
    struct Display {
        std::string id, name;
        bool operator==(const Display&) const = default;
    };
    std::vector<Display> screens() const;
    // Pixels of a large preview: 1600 wide, at the proportions of the target (or first) screen.
    std::pair<int, int> previewSize() const;
    std::string key(const WallpaperChoice& choice, bool preview);
    platform::ImageRef image(const WallpaperChoice& choice, bool preview);
    // Renders and caches one image; one render per key at a time; failures leave nothing.
    platform::Task<void> load(WallpaperChoice choice, bool preview);
    std::string title(const WallpaperChoice& choice);
    std::vector<platform::Color> placeholder(const WallpaperChoice& choice);

    // Imports a picture file and selects it; a temporary file is deleted afterwards.
    platform::TaskHandle addPhoto(std::filesystem::path path, bool temporary);
    // The first dropped file, else a dropped picture (copied to the drop folder first). Whether
    // the drop was taken.
    bool drop(const platform::ui::DragItem& item);
    void removePhoto(std::string id);  // by value: callers pass ids out of the store it changes

    struct Private {};
    WallpaperGalleryModel(Private, std::shared_ptr<WallpaperController> controller);

private:
    void remember(const std::string& previewKey);
    void dropOldCovers();
    void forgetMissingPreviews();
    std::optional<std::filesystem::path> dropDirectory() const;

    std::shared_ptr<WallpaperController> controller_;
    platform::Observable<PhotoWallpaperStyle> photoStyle_{PhotoWallpaperStyle::oil};
    std::set<std::string> loading_;
    std::vector<std::string> previewOrder_;
};

}  // namespace tolvin
