#pragma once
// The gallery's colours and text sizes: the settings kit's inks for the roles the gallery names
// (accent, secondary, quaternary fill), and the sizes of the desktop's text styles.
#include "app/Settings/SettingsKit.h"

namespace tolvin {

namespace GalleryInk {
inline const platform::Color accent = SettingsInk::blue;
// The quaternary fill at `opacity`.
inline platform::ui::ShapeStyle quaternary(double opacity) {
    return platform::ui::ShapeStyle::scheme(platform::Color::black().opacity(0.1 * opacity),
                                            platform::Color::white().opacity(0.12 * opacity));
}
// The secondary ink at `opacity`.
inline platform::ui::ShapeStyle secondaryAt(double opacity) {
    return platform::ui::ShapeStyle::scheme(SettingsInk::secondary.resolve(platform::ui::ColorScheme::light).opacity(opacity),
                                            SettingsInk::secondary.resolve(platform::ui::ColorScheme::dark).opacity(opacity));
}
}  // namespace GalleryInk

namespace GalleryFont {
inline constexpr double title2 = 17, headline = 13, callout = 12, footnote = 10, caption = 10;
}  // namespace GalleryFont

}  // namespace tolvin
