#pragma once
// What the wallpaper engine paints: a painting of the catalogue, a picture made from the playing
// song's cover in one of its kinds, or one of the user's photos in a paint style. Its id names
// the rendered files and the gallery's previews. Also the controller's own errors.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/Wallpaper/CoverWallpaperKind.h"
#include "core/Wallpaper/UserPhotos.h"

namespace tolvin {

struct WallpaperChoice {
    enum class Kind { item = 0, cover = 1, photo = 2 };

    Kind kind = Kind::item;
    std::string itemID;   // item
    CoverWallpaperKind coverKind = CoverWallpaperKind::cover;  // cover
    std::string photoID;  // photo
    PhotoWallpaperStyle style = PhotoWallpaperStyle::oil;  // photo

    static WallpaperChoice item(std::string id) { return {Kind::item, std::move(id), {}, {}, {}}; }
    static WallpaperChoice cover(CoverWallpaperKind kind) { return {Kind::cover, {}, kind, {}, {}}; }
    static WallpaperChoice photo(std::string id, PhotoWallpaperStyle style) {
        return {Kind::photo, {}, {}, std::move(id), style};
    }

    // The item id; "cover-" and the kind; "photo-", the style, "-" and the photo id.
    std::string id() const;
    std::string description() const { return id(); }
    // Only the case's own payload counts.
    bool operator==(const WallpaperChoice& other) const;
    std::size_t hash() const;
};

class WallpaperError : public std::runtime_error {
public:
    enum class Kind { unknownItem, remoteDisabled };

    // "No wallpaper called ID".
    static WallpaperError unknownItem(const std::string& id) { return {Kind::unknownItem, id}; }
    // "Downloaded wallpapers are not available".
    static WallpaperError remoteDisabled() { return {Kind::remoteDisabled, {}}; }

    Kind kind() const { return kind_; }
    const std::string& itemID() const { return id_; }
    std::string description() const { return what(); }

private:
    WallpaperError(Kind kind, std::string id);
    Kind kind_;
    std::string id_;
};

}  // namespace tolvin

template <>
struct std::hash<tolvin::WallpaperChoice> {
    std::size_t operator()(const tolvin::WallpaperChoice& choice) const noexcept { return choice.hash(); }
};
