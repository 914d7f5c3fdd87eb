/*
 * Builds one row for each entry of a fixed table of painted kinds, with a button that hands the
 * row's kind to the wallpaper engine's applyCover function.
 */
#include "app/Desktop/PaintStyleSettingsRows.h"

#include "app/SettingsKit/SettingsKit.h"

namespace tolvin {

using namespace platform::ui;

View PaintStyleSettingsRows(const DesktopWallpapers& wallpapers, bool hasCover) {
    struct Row {
        const char *title, *subtitle, *symbol;
        CoverWallpaperKind kind;
    };
    // The rows appear in table order. A new kind needs an entry here, and its raw value becomes
    // the end of the button's accessibility identifier.
    static const Row rows[] = {
        {"Corvane swirl", "The cover as thick brush dabs swirling like a starry night. Takes a few seconds.", "tornado",
         CoverWallpaperKind::swirl},
        {"Watercolour", "The cover as soft watercolour washes on paper. Takes a few seconds.", "drop", CoverWallpaperKind::watercolour},
        {"Holographic chrome", "The cover as polished liquid metal with rainbow reflections. Takes a few seconds.", "sparkles",
         CoverWallpaperKind::chrome},
    };
    // Read inside the body, so the rows follow the engine's applying state.
    const bool applying = wallpapers.isApplying && wallpapers.isApplying();
    std::vector<View> views;
    for (const Row& row : rows) {
        // The click handler keeps its own copy of the function, because the wallpapers reference
        // may be gone by the time of the click. An empty function makes the click do nothing.
        auto apply = wallpapers.applyCover;
        const CoverWallpaperKind kind = row.kind;
        views.push_back(SettingsRow(row.title, std::string(row.subtitle), std::string(row.symbol),
                                    StyledButton("Paint Cover", [apply, kind] { if (apply) apply(kind); })
                                        .disabled(applying || !hasCover)
                                        .accessibilityIdentifier("settings.desktop.paint." + std::string(rawValue(kind)))));
    }
    return VStack(HorizontalAlignment::leading, 12, std::move(views));
}

}  // namespace tolvin
