#pragma once
// Text over Pango/HarfBuzz/FreeType with fontconfig. Text is always plain: markup
// characters are drawn as themselves. Invalid UTF-8 is repaired to U+FFFD.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/graphics/Color.h"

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
    // A family by name ("Noto Serif"); empty for the design's own. A family fontconfig does not
    // have falls back to the design's: resolvedFamily() says which one is drawn.
    std::string family;

    static Font system(double size, FontWeight w = FontWeight::regular, FontDesign d = FontDesign::standard) {
        Font f; f.size = size; f.weight = w; f.design = d; return f;
    }
    static Font named(std::string family, double size, FontWeight w = FontWeight::regular) {
        Font f = system(size, w); f.family = std::move(family); return f;
    }
    Font withSize(double s) const { Font f = *this; f.size = s; return f; }
    Font withWeight(FontWeight w) const { Font f = *this; f.weight = w; return f; }
    Font withWidth(FontWidth w) const { Font f = *this; f.width = w; return f; }
    Font withDesign(FontDesign d) const { Font f = *this; f.design = d; return f; }
    Font withMonospacedDigits(bool on = true) const { Font f = *this; f.monospacedDigits = on; return f; }
    Font withItalic(bool on = true) const { Font f = *this; f.italic = on; return f; }
    Font withFamily(std::string name) const { Font f = *this; f.family = std::move(name); return f; }
    bool operator==(const Font&) const = default;

    // The fontconfig family the design resolves to on this machine (for docs and tests).
    static std::string familyFor(FontDesign design);
    // The family this font is drawn with: `family` when installed, else the design's.
    std::string resolvedFamily() const;
};

// Whether fontconfig has a family of exactly this name (case-insensitive).
bool isFamilyInstalled(std::string_view family);

// Threads share Cairo's scaled fonts (through the font files behind them), and this Cairo
// crashes when two threads shape or draw with one at once. Everything here that shapes,
// measures, draws or releases glyphs holds this lock; callers that use Cairo's fonts
// directly take it too.
std::unique_lock<std::recursive_mutex> lockFonts();

// Lets go of the resident pages of the text libraries' code and of the font files: a process that
// drew text once keeps them, though it may draw none for hours. Nothing there was written, so
// they come back from the page cache, unchanged, at the next text.
void releaseTextPages();

// Vertical metrics of a font in points (positive distances from the baseline).
struct FontMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;     // the font's line gap
    double capHeight = 0;
    double xHeight = 0;
    double lineHeight = 0;  // ascent + descent + leading
    std::string family;     // as resolved
};
FontMetrics fontMetrics(const Font& font);

// Attributes of a range of attributed text; unset ones take the layout's font and the paint
// it is drawn with.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    bool operator==(const TextAttributes&) const = default;
};

// Text with fonts and colours by range and symbol images inline. Always plain text: pieces
// are appended as they are (repaired UTF-8), never parsed for markup.
class AttributedText {
public:
    struct Run {
        std::size_t start = 0, length = 0;  // bytes of string()
        TextAttributes attributes;
        std::string symbol;  // an inline symbol: string() holds U+FFFC for it
        bool operator==(const Run&) const = default;
    };

    AttributedText() = default;
    explicit AttributedText(std::string_view text, TextAttributes attributes = {}) { append(text, std::move(attributes)); }

    AttributedText& append(std::string_view text, TextAttributes attributes = {});
    // A symbol image in the flow of the text, sized and centred on the capitals of its font
    // and tinted with its colour. A name without a symbol adds nothing.
    AttributedText& appendSymbol(std::string_view name, TextAttributes attributes = {});

    const std::string& string() const { return text_; }
    const std::vector<Run>& runs() const { return runs_; }
    // The text without the symbols' placeholders.
    std::string plainText() const;
    bool empty() const { return text_.empty(); }
    bool operator==(const AttributedText&) const = default;

private:
    std::string text_;
    std::vector<Run> runs_;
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

// One cluster (the glyphs of one or more characters that shape together) of a glyph run.
struct GlyphCluster {
    std::size_t start = 0, length = 0;  // bytes of the layout's text()
    double x = 0;        // left edge of its advance box from the layout's left edge
    double advance = 0;  // its share of the line's width
    Rect inkBounds{};    // drawn pixels' bounds relative to the layout origin (empty for spaces)
};

// A stretch of one line drawn with one font.
struct GlyphRun {
    std::string family;  // the font that actually draws it (fallback fonts show here)
    double fontSize = 0;
    int line = 0;
    double baseline = 0;  // from the layout's top
    double x = 0, width = 0;
    std::size_t start = 0, length = 0;
    std::string symbol;   // an inline symbol's name, else empty
    std::vector<GlyphCluster> clusters;
};

// An inline symbol as laid out: where to draw it relative to the layout origin.
struct PlacedSymbol {
    std::string name;
    Rect rect{};
    std::optional<Color> color;
};

// A laid-out paragraph. Build with the space offered; read its frame; draw it.
class TextLayout {
public:
    // `proposal` width/height may be kInfinity (unbounded). Wraps at the width; the
    // number of lines is limited by lineLimit and by the height.
    TextLayout(std::string_view text, const TextOptions& options, Size proposal = {kInfinity, kInfinity});
    TextLayout(const AttributedText& text, const TextOptions& options, Size proposal = {kInfinity, kInfinity});
    ~TextLayout();
    TextLayout(TextLayout&&) noexcept;
    TextLayout& operator=(TextLayout&&) noexcept;

    const std::string& text() const { return text_; }  // after UTF-8 repair
    const TextOptions& options() const { return options_; }
    const TextMetrics& metrics() const { return metrics_; }
    Size size() const { return metrics_.size; }
    // Width of the text on one line at the full font size, ignoring the proposal.
    double idealWidth() const;

    // The glyph runs in visual order, line by line, with per-cluster advances and ink.
    std::vector<GlyphRun> glyphRuns() const;
    // The inline symbols that survived wrapping and truncation.
    std::vector<PlacedSymbol> placedSymbols() const;

    PangoLayout* native() const { return layout_; }

private:
    void build(Size proposal);
    std::string text_;
    TextOptions options_;
    TextMetrics metrics_;
    PangoLayout* layout_ = nullptr;
    std::shared_ptr<const std::vector<AttributedText::Run>> runs_;  // attributed text only
};

// One text's lines at many widths, shaped once in the options' font and tracking and broken
// by Pango's rules (at line-break opportunities, trailing white space allowed past the width,
// between clusters in a word too wide for a line; the spacing after a line's last character
// allowed for, as TextLayout does) without shaping again. For a typesetter trying widths.
class LineBreaker {
public:
    LineBreaker(std::string_view text, const TextOptions& options);

    const std::string& text() const { return text_; }  // after UTF-8 repair
    // The byte range of text() each line holds at `width`, first line first (a line's trailing
    // spaces included, the line break that ends it not). Lines break at grapheme boundaries.
    std::vector<std::pair<std::size_t, std::size_t>> lineRanges(double width) const;

private:
    std::string text_;
    std::vector<std::size_t> byteOf_;  // byte offset of each character, and the end
    std::vector<std::int64_t> advance_;  // prefix sums of the characters' advances (Pango units)
    std::vector<std::uint8_t> flags_;    // per position: break opportunity, mandatory, cursor, white
    int letterSpacing_ = 0;
};

// One byte of coverage a pixel, row-major (glyph atlases).
struct AlphaBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Coverage of a laid-out text drawn at `origin` (points) into a width x height pixel bitmap
// at `scale` pixels a point. Without antialiasing every pixel is 0 or 255. Colour glyphs
// (emoji) and inline symbols give their alpha.
AlphaBitmap rasterizeA8(const TextLayout& layout, int width, int height, Point origin = {}, double scale = 1,
                        bool antialias = true);
// The same with the text stretched: scaleX pixels a point across, scaleY down (a width the
// font lacks, drawn by scaling its normal width).
AlphaBitmap rasterizeA8(const TextLayout& layout, int width, int height, Point origin, double scaleX, double scaleY,
                        bool antialias);

// Single line's natural size, a convenience over TextLayout.
Size measureText(std::string_view text, const Font& font);

// Repairs invalid UTF-8 (each bad byte becomes U+FFFD) and NUL bytes.
std::string sanitizeUTF8(std::string_view text);

}  // namespace platform
