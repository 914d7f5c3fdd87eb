#pragma once
// A lyric card drawn from one value: the look, the song's texts, the picked lines already set
// in rows, the colours and the cover. The card window previews it and the export renders it
// at 1080 x 1350 and scale 1, so card points are the image's pixels. Main thread.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Extras/LyricCardTypesetter.h"
#include "core/Extras/LyricCardColors.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/UUID.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {
class Canvas;
}

namespace tolvin {

// One preparation of a cover. The id stands for the images wherever contents are compared.
struct LyricCardArt {
    platform::UUID id;
    platform::ImageRef sharp;
    platform::ImageRef blurred;
    std::vector<PaletteColor> samples;
    // The blurred cover at saturation 1.4, as the aura's background draws it; made once here.
    platform::ImageRef auraBackdrop;

    // A fresh id and the aura's backdrop from the blurred image.
    static LyricCardArt make(platform::ImageRef sharp, platform::ImageRef blurred, std::vector<PaletteColor> samples);
};

struct LyricCardContent {
    LyricCardStyle style = LyricCardStyle::aura;
    std::string title;
    std::string artist;
    std::string album;  // kept with the song, never drawn
    std::optional<std::string> timestamp;
    std::vector<std::string> lines;
    std::set<int> runStarts;
    LyricCardColors colors;
    std::optional<LyricCardArt> art;
    LyricCardLayout layout;

    // Arts compare by id only: the same images under a new id are a new card.
    bool operator==(const LyricCardContent& other) const;
};

// The mark on every card: a thick ring with a thin one inside, and the name, in one colour.
// Every measure is a fraction of the height.
struct TolvinMark {
    platform::Color color;
    double height = 34;

    platform::ui::View body() const;
};

// Where a kept picture lands on a canvas: the whole device pixel under the drawing origin, the
// origin's offset within that pixel, the pixels per point and the canvas's scale. A picture
// made by `render` and placed by `draw` (at the whole pixel, sampled nearest) has the pixels a
// direct drawing would have. `aligned` is false where the canvas turns, shears or stretches:
// the picture is then scaled.
struct LyricCardPixels {
    double x = 0, y = 0;
    double phaseX = 0, phaseY = 0;
    double perPoint = 1;
    double scale = 1;
    bool aligned = false;

    static LyricCardPixels of(const platform::Canvas& canvas);
    // Pictures made for one place serve another with the same density and offset.
    bool landsLike(const LyricCardPixels& other) const {
        return perPoint == other.perPoint && scale == other.scale && phaseX == other.phaseX && phaseY == other.phaseY &&
               aligned == other.aligned;
    }
    // `view` laid out at `size` as the canvas's host lays it out, drawn as it would land.
    platform::ImageRef render(platform::ui::View view, platform::Size size) const;
    void draw(platform::Canvas& canvas, const platform::Image& picture) const;
};

struct LyricCardView {
    LyricCardContent content;
    // The layers under the texts (gradients, the aura's backdrop, the paper's frame) and the
    // cover with its shadow drawn once per pixel size and kept as pictures. The window's preview
    // sets it: a pick changes only the texts, and scaling the backdrop, the cover and the
    // cover's shadow on every click was most of its redraw.
    bool keepsBackdrop = false;

    platform::ui::View body() const;

private:
    platform::ui::View aura() const;
    platform::ui::View poster() const;
    platform::ui::View paper() const;
    platform::ui::View lyrics(platform::ui::HorizontalAlignment alignment) const;
    platform::ui::View cover(double side, double radius, double shadow) const;
    platform::ui::View coverLayers(double side, double radius, double shadow) const;
    platform::ui::View background() const;
    platform::ui::View backdrop() const;
    platform::ui::View backdropLayers() const;
    static platform::ImageRef keptBackdrop(const LyricCardContent& content, const LyricCardPixels& at);
    static platform::ImageRef keptCover(const LyricCardContent& content, double side, double radius, double shadow,
                                        const LyricCardPixels& at);
};

}  // namespace tolvin
