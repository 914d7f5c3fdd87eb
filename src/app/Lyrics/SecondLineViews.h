#pragma once
// The second line on screen: a caption laid over a lyrics scene, showing the second line of the
// line that scene shows, and the island's current row with its second line under it. Both read
// the translator and add nothing while its mode is off. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "core/Lyrics/Lyrics.h"
#include "core/Lyrics/LyricsLook.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace tolvin {

class LyricsScene;
class LyricsTranslator;

// The caption's measures and colours, worked out from its area and its scene.
struct CaptionForm {
    double fontSize = 0;
    double bottomPadding = 0;
    bool darkText = false;  // black text with a white shadow, else white with a black one
    double band = 0;        // from the area's bottom up: the space below, the line and its shadow

    static constexpr double fade = 0.2;
    static constexpr double textOpacity = 0.72;
    static constexpr double shadowOpacity = 0.35;
    static constexpr double bandEm = 1.8;  // the caption's line with its shadow, in its font size

    // `size` none: from the area's height (4.5 %, 11 to 24 points), with 5 % of it below.
    // `dark` none: from the backdrop (black text only over white; a scene without a backdrop is
    // drawn over other things and keeps white).
    static CaptionForm of(double areaHeight, std::optional<double> size, std::optional<bool> dark,
                          bool clearBackdrop, LyricsBackdrop backdrop);
};

// Laid over `scene`; `translator` null takes the shared one.
platform::ui::View TranslationCaption(std::shared_ptr<LyricsScene> scene, std::optional<double> size = std::nullopt,
                                      std::optional<bool> dark = std::nullopt,
                                      std::shared_ptr<LyricsTranslator> translator = nullptr);

struct SecondLineRow {
    std::string text;  // the source text of the row
    bool current = false;
    std::shared_ptr<const Lyrics> lyrics;
    std::string track;
    double size = 0;
    platform::Color colour;
};

// The row `content` with, when it is the current one, its second line under it.
platform::ui::View SecondLine(platform::ui::View content, SecondLineRow row,
                              std::shared_ptr<LyricsTranslator> translator = nullptr);

}  // namespace tolvin
