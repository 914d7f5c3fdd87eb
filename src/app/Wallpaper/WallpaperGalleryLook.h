#pragma once
// The gallery's colours and text sizes: the settings kit's inks for the roles the gallery names
// (accent, secondary, quaternary fill), and the sizes of the desktop's text styles.
#include <memory>

#include "app/SettingsKit/SettingsKit.h"
#include "app/Wallpaper/WallpaperGalleryModel.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Indicators.h"
#include "platform/ui/Kit.h"
#include "platform/ui/LazyGrid.h"
#include "platform/ui/State.h"
#include "platform/ui/Transition.h"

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

// The names the gallery's views are written with, in a namespace of their own: the library is
// built as one translation unit, and names other files bring into tolvin must not hide these.
namespace wallpapergallery {
using platform::ui::Accessibility;
using platform::ui::AccessibilityActions;
using platform::ui::AccessibilityChildren;
using platform::ui::AccessibilityTrait;
using platform::ui::Alignment;
using platform::ui::Animation;
using platform::ui::Button;
using platform::ui::ButtonStyle;
using platform::ui::Circle;
using platform::ui::ColorScheme;
using platform::ui::ColorView;
using platform::ui::Component;
using platform::ui::ContentMode;
using platform::ui::DragItem;
using platform::ui::DropKind;
using platform::ui::DropTarget;
using platform::ui::Environment;
using platform::ui::ForEach;
using platform::ui::Frame;
using platform::ui::GridItem;
using platform::ui::HStack;
using platform::ui::HorizontalAlignment;
using platform::ui::Image;
using platform::ui::LazyVGrid;
using platform::ui::MatchedGeometryProperties;
using platform::ui::Namespace;
using platform::ui::Padding;
using platform::ui::ProgressSpinner;
using platform::ui::Rectangle;
using platform::ui::RoundedRectangle;
using platform::ui::ScrollView;
using platform::ui::Shape;
using platform::ui::ShapeStyle;
using platform::ui::Spacer;
using platform::ui::Symbol;
using platform::ui::Text;
using platform::ui::Transition;
using platform::ui::UnitPoint;
using platform::ui::VStack;
using platform::ui::VerticalAlignment;
using platform::ui::View;
using platform::ui::ZStack;
using platform::ui::animated;
using platform::ui::namespaceState;
using platform::ui::state;
using platform::ui::withAnimation;
using platform::Color;
using platform::Font;
using platform::FontDesign;
using platform::FontWeight;
using platform::Point;
using platform::TruncationMode;
using platform::kInfinity;
using Model = std::shared_ptr<WallpaperGalleryModel>;
}  // namespace wallpapergallery

}  // namespace tolvin
