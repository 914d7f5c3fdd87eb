/*
 * Gives a choice its text id, equality and hash, each by a switch on kind that reads only that
 * kind's payload. Equality and hash must use the same fields, or equal choices could hash
 * differently and be missed in a hash container.
 */
#include "core/Wallpaper/WallpaperChoice.h"

namespace tolvin {

namespace {
// The shifts of the running seed make the result depend on the order in which values are mixed in.
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
}  // namespace

std::string WallpaperChoice::id() const {
    switch (kind) {
    case Kind::item: return itemID;
    case Kind::cover: return "cover-" + std::string(rawValue(coverKind));
    case Kind::photo: return "photo-" + std::string(rawValue(style)) + "-" + photoID;
    }
    return itemID;
}

bool WallpaperChoice::operator==(const WallpaperChoice& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::item: return itemID == o.itemID;
    case Kind::cover: return coverKind == o.coverKind;
    case Kind::photo: return photoID == o.photoID && style == o.style;
    }
    return false;
}

std::size_t WallpaperChoice::hash() const {
    std::size_t seed = 0;
    const std::hash<std::string_view> text;
    mix(seed, std::size_t(kind));
    switch (kind) {
    case Kind::item: mix(seed, text(itemID)); break;
    case Kind::cover: mix(seed, text(rawValue(coverKind))); break;
    case Kind::photo:
        mix(seed, text(photoID));
        mix(seed, text(rawValue(style)));
        break;
    }
    return seed;
}

// The base class is initialised first, so the message is built from id before id_ takes it by
// move.
WallpaperError::WallpaperError(Kind kind, std::string id)
    : std::runtime_error(kind == Kind::unknownItem ? "No wallpaper called " + id : "Downloaded wallpapers are not available"),
      kind_(kind),
      id_(std::move(id)) {}

}  // namespace tolvin
