#pragma once
// The pieces of the "Scenes" gallery that show scenes as thumbnails: a tile (a click selects its
// scene; its small painting is rendered on demand while the tile is in view and fades in over a
// gradient of the scene's colours) and the photo section (the user's photos as tiles, "Add
// Photo…", the drop area, import progress and errors). Both keep nothing but a tile's hover flag;
// the rest is the gallery model's. Main thread.
//
//   WallpaperTile(model, WallpaperChoice::item("boreal"), "Boreal", galleryMotion(reduce));
//   WallpaperPhotoSection(model, galleryMotion(reduce));
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace tolvin {

// The one motion of every animated change in the gallery.
platform::ui::Animation galleryMotion(bool reduceMotion);

// A scene's picture over the gradient of its placeholder colours; a new picture (`key`) fades in
// with `motion`. Fills the space offered. Takes a state slot.
platform::ui::View galleryPicture(const std::vector<platform::Color>& colours, const platform::ImageRef& picture,
                                  const std::string& key, platform::ui::Animation motion);

// What a tile draws for its state: the border, shadow and scale of the picture box and the
// title's weight.
struct WallpaperTileLook {
    bool accentBorder = false;
    double borderWidth = 1;
    double borderWhite = 0.08;       // the white border's opacity (no accent)
    double shadowOpacity = 0.12, shadowRadius = 5, shadowY = 2;
    double scale = 1;
    bool semibold = false;
    bool operator==(const WallpaperTileLook&) const = default;
    static WallpaperTileLook of(bool selected, bool hovered);
};

namespace WallpaperTileText {
inline constexpr const char* remove = "Remove from Your Photos";
inline constexpr const char* addPhoto = "Add Photo\u2026";
inline constexpr const char* dropTitle = "Drop a photo here to paint it";
inline constexpr const char* dropTypes = "HEIC, JPEG or PNG";
inline constexpr const char* privacy = "Your photos stay on this computer. They're never uploaded.";
}  // namespace WallpaperTileText

// `onRemove` only for photo tiles: a remove button on hover, a context menu and an accessibility
// action. Identified as "gallery.tile.<choice id>".
platform::ui::View WallpaperTile(std::shared_ptr<WallpaperGalleryModel> model, WallpaperChoice choice, std::string title,
                                 platform::ui::Animation motion, std::function<void()> onRemove = {});

// "Your photos": its heading with the spinner and "Add Photo…", the drop area or the photo grid,
// the store's error and the privacy line. Drops anywhere on it go to the model.
platform::ui::View WallpaperPhotoSection(std::shared_ptr<WallpaperGalleryModel> model, platform::ui::Animation motion);

}  // namespace tolvin
