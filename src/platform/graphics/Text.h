#pragma once
// Text over Pango/HarfBuzz/FreeType with fontconfig. Text is always plain: markup
// characters are drawn as themselves. Invalid UTF-8 is repaired to U+FFFD.

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"

typedef struct _PangoLayout PangoLayout;

namespace platform {

// CSS-style numeric weights.
enum class FontWeight : int {
    ultraLight = 100, thin = 200, light = 300, regular = 400, medium = 500,
    semibold = 600, bold = 700, heavy = 800, black = 900,
};
enum class FontWidth { compressed, condensed, standard, expanded };
enum class FontDesign { standard, rounded, serif, monospaced };

struct Font {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    FontWidth width = FontWidth::standard;
    FontDesign design = FontDesign::standard;
    bool monospacedDigits = false;
    bool italic = false;

    static Font system(double size, FontWeight w = FontWeight::regular, FontDesign d = FontDesign::standard) {
        Font f; f.size = size; f.weight = w; f.design = d; return f;
    }
    Font withSize(double s) const { Font f = *this; f.size = s; return f; }
    Font withWeight(FontWeight w) const { Font f = *this; f.weight = w; return f; }
    Font withWidth(FontWidth w) const { Font f = *this; f.width = w; return f; }
    Font withDesign(FontDesign d) const { Font f = *this; f.design = d; return f; }
    Font withMonospacedDigits(bool on = true) const { Font f = *this; f.monospacedDigits = on; return f; }
    Font withItalic(bool on = true) const { Font f = *this; f.italic = on; return f; }
    bool operator==(const Font&) const = default;

    // The fontconfig family the design resolves to on this machine (for docs and tests).
    static std::string familyFor(FontDesign design);
};

enum class TextAlignment { leading, center, trailing };
enum class TruncationMode { tail, middle, head };

struct TextOptions {
    Font font{};
    int lineLimit = 0;  // 0: as many lines as the height allows
    TruncationMode truncation = TruncationMode::tail;
    double minimumScaleFactor = 1;  // shrink down to size*factor before truncating
    TextAlignment alignment = TextAlignment::leading;
    double lineSpacing = 0;  // extra points between lines
    double tracking = 0;     // extra points between characters
    bool operator==(const TextOptions&) const = default;
};

struct TextMetrics {
    Size size{};          // frame the text occupies (advance width x line heights)
    Rect inkBounds{};     // inked pixels' bounds relative to the layout origin
    double ascent = 0;    // of the first line's font
    double descent = 0;
    double firstBaseline = 0;  // from the top of the frame
    double lastBaseline = 0;
    int lineCount = 0;
    bool truncated = false;   // an ellipsis was inserted or lines were dropped
    double appliedScale = 1;  // font scale used (< 1 when shrunk by minimumScaleFactor)
};

// A laid-out paragraph. Build with the space offered; read its frame; draw it.
class TextLayout {
public:
    // `proposal` width/height may be kInfinity (unbounded). Wraps at the width; the
    // number of lines is limited by lineLimit and by the height.
    TextLayout(std::string_view text, const TextOptions& options, Size proposal = {kInfinity, kInfinity});
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    const std::string& text() const { return text_; }  // after UTF-8 repair
    const TextOptions& options() const { return options_; }
    const TextMetrics& metrics() const { return metrics_; }
    Size size() const { return metrics_.size; }
    // Width of the text on one line at the full font size, ignoring the proposal.
    double idealWidth() const;

    PangoLayout* native() const { return layout_; }

private:
    void build(Size proposal);
    std::string text_;
    TextOptions options_;
    TextMetrics metrics_;
    PangoLayout* layout_ = nullptr;
};

// Single line's natural size, a convenience over TextLayout.
Size measureText(std::string_view text, const Font& font);

// Repairs invalid UTF-8 (each bad byte becomes U+FFFD) and NUL bytes.
std::string sanitizeUTF8(std::string_view text);

}  // namespace platform
