/*
 * Holds one table that gives each kind of cover wallpaper its id and title, and answers questions
 * about a kind from that table or by comparing kinds. Ids go out through rawValue and come back
 * through fromRawValue, so changing one here makes text stored with the old id unreadable.
 */
#include "core/Wallpaper/CoverWallpaperKind.h"

#include <array>

namespace tolvin {

namespace {
struct Row {
    CoverWallpaperKind kind;
    std::string_view id, title;
};
// The rows must stand in the enum's order, because row() uses the kind's value as the index: oil
// has the value 3 and so the fourth row.
constexpr std::array<Row, 7> kRows{{
    {CoverWallpaperKind::cover, "cover", "Cover"},
    {CoverWallpaperKind::aura, "aura", "Aura"},
    {CoverWallpaperKind::gradient, "gradient", "Gradient"},
    {CoverWallpaperKind::oil, "oil", "Oil Paint"},
    {CoverWallpaperKind::swirl, "swirl", "Corvane Swirl"},
    {CoverWallpaperKind::watercolour, "watercolour", "Watercolour"},
    {CoverWallpaperKind::chrome, "chrome", "Holographic Chrome"},
}};
const Row& row(CoverWallpaperKind kind) { return kRows[std::size_t(kind)]; }
}  // namespace

const std::vector<CoverWallpaperKind>& CoverWallpaperKinds::allCases() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<CoverWallpaperKind> all = [] {
        std::vector<CoverWallpaperKind> v;
        for (const auto& r : kRows) v.push_back(r.kind);
        return v;
    }();
    return all;
}

std::optional<CoverWallpaperKind> CoverWallpaperKinds::fromRawValue(std::string_view id) {
    for (const auto& r : kRows)
        if (r.id == id) return r.kind;
    return std::nullopt;
}

std::string_view rawValue(CoverWallpaperKind kind) { return row(kind).id; }
std::string_view title(CoverWallpaperKind kind) { return row(kind).title; }
std::string function(CoverWallpaperKind kind) { return "wallpaper_cover_" + std::string(row(kind).id); }

bool isPainting(CoverWallpaperKind kind) {
    return kind == CoverWallpaperKind::oil || kind == CoverWallpaperKind::swirl ||
           kind == CoverWallpaperKind::watercolour || kind == CoverWallpaperKind::chrome;
}

bool usesArtwork(CoverWallpaperKind kind) { return kind == CoverWallpaperKind::cover || isPainting(kind); }

}  // namespace tolvin
