/*
 * Builds a cover view that takes the size offered to it, with one rounded shape serving as both
 * outline and hit area, whether or not there is an image.
 */
#include "app/Lock/LockStage.h"

#include "platform/graphics/Canvas.h"

namespace tolvin {

namespace ui = platform::ui;

// ---- cover tile ---------------------------------------------------------------------------

ui::View LockCoverArt(platform::ImageRef art, double radius) {
    auto shape = ui::RoundedRectangle(radius, platform::RoundedCornerStyle::continuous);
    if (art) {
        return ui::Image(art, {.resizable = true, .interpolation = platform::ImageInterpolation::high})
            .scaledToFill()
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .maxHeight = platform::kInfinity})
            .clipShape(shape)
            .contentShape(shape);
    }
    // The reader supplies the tile's width so that the note scales with it: a tile 100 wide gets a
    // font size of 32.
    return ui::GeometryReader([shape](const ui::GeometryProxy& g) {
               return ui::ZStack({
                   shape.fill(platform::Color(1, 1, 1, 0.1)),
                   ui::Symbol("music.note")
                       .font(platform::Font::system(g.size.width * 0.32))
                       .foregroundColor(platform::Color(1, 1, 1, 0.4)),
               });
           })
        .contentShape(shape);
}

}  // namespace tolvin
