#pragma once
// The kinds of wallpaper made from the playing song's cover: the plain cover, two kinds drawn from
// its colours alone and four paint styles. Encoded as its id; an unknown id names no kind.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin {

enum class CoverWallpaperKind { cover, aura, gradient, oil, swirl, watercolour, chrome };

namespace CoverWallpaperKinds {
const std::vector<CoverWallpaperKind>& allCases();
std::optional<CoverWallpaperKind> fromRawValue(std::string_view id);  // exact match
}  // namespace CoverWallpaperKinds

std::string_view rawValue(CoverWallpaperKind kind);  // also its id
std::string_view title(CoverWallpaperKind kind);
// The kind's fragment function in the shader library: "wallpaper_cover_" and the id.
std::string function(CoverWallpaperKind kind);
// Painted through a paint style (and brushed in by the automatic transition).
bool isPainting(CoverWallpaperKind kind);
// Drawn from the cover image, not from its colours alone.
bool usesArtwork(CoverWallpaperKind kind);

template <class Json>
void to_json(Json& j, CoverWallpaperKind kind) {
    j = std::string(rawValue(kind));
}
template <class Json>
void from_json(const Json& j, CoverWallpaperKind& kind) {
    const auto* id = j.template get_ptr<const std::string*>();
    const auto parsed = id ? CoverWallpaperKinds::fromRawValue(*id) : std::nullopt;
    if (!parsed) throw typename Json::type_error(Json::type_error::create(302, "not a cover wallpaper kind", &j));
    kind = *parsed;
}

}  // namespace tolvin
