#pragma once
// How the words of the playing song look: the styles, backdrops, typefaces and pictures the
// user picks, the stored settings ("lyrics.look" JSON) and the resolved look a surface draws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Lock/PaletteColor.h"

namespace tolvin {

enum class LyricsStyle { constellation, bigWords, lines, terminal, kinetic, chips, split, loupe, cascade, marker, depth, dust };

namespace lyrics_style {
const std::vector<LyricsStyle>& allCases();
std::string rawValue(LyricsStyle s);
std::optional<LyricsStyle> fromRawValue(std::string_view raw);
std::string title(LyricsStyle s);
// The stored form: exact raw value, anything else gives constellation.
LyricsStyle fromStored(std::string_view raw);
// A name a person typed or said: letters only, any case, raw value or a further name.
std::optional<LyricsStyle> fromName(std::string_view name);
inline bool supportsPlate(LyricsStyle s) { return s == LyricsStyle::loupe; }
}  // namespace lyrics_style

enum class LyricsBackdrop { cover, black, white };

namespace lyrics_backdrop {
const std::vector<LyricsBackdrop>& allCases();
std::string rawValue(LyricsBackdrop b);
std::optional<LyricsBackdrop> fromRawValue(std::string_view raw);
std::string title(LyricsBackdrop b);
bool isLight(LyricsBackdrop b);
// The backdrop number the lyrics shaders receive; none maps to 1.
std::int32_t shaderIndex(LyricsBackdrop b);
// Lower-cased, then "cover", "black" or "white"; anything else gives cover.
LyricsBackdrop fromStored(std::string_view raw);
std::optional<LyricsBackdrop> fromName(std::string_view name);
}  // namespace lyrics_backdrop

enum class LyricsFont { system, rounded, serif, avenir, gillSans, baskerville, typewriter };

namespace lyrics_font {
const std::vector<LyricsFont>& allCases();
std::string rawValue(LyricsFont f);
std::optional<LyricsFont> fromRawValue(std::string_view raw);
std::string title(LyricsFont f);
// The named family; none for the system designs (UI font, rounded, serif).
std::optional<std::string> familyName(LyricsFont f);
// The families to ask fontconfig for, in order: the named family, then the installed
// Debian font nearest to it. Empty for the system designs.
std::vector<std::string> candidateFamilies(LyricsFont f);
}  // namespace lyrics_font

enum class LyricsGlyphs { off, symbols, emoji };

namespace lyrics_glyphs {
const std::vector<LyricsGlyphs>& allCases();
std::string rawValue(LyricsGlyphs g);
std::optional<LyricsGlyphs> fromRawValue(std::string_view raw);
std::string title(LyricsGlyphs g);
}  // namespace lyrics_glyphs

// The user's own colours; none means automatic.
struct LyricsColourChoice {
    std::optional<PaletteColor> text;
    std::optional<PaletteColor> highlight;
    std::optional<PaletteColor> secondary;

    bool isEmpty() const { return !text && !highlight && !secondary; }
    bool operator==(const LyricsColourChoice&) const = default;
};

struct LyricsLook;

class LyricsStyleSettings {
public:
    static constexpr int version = 1;
    static constexpr double textScaleLower = 0.7;
    static constexpr double textScaleUpper = 1.5;
    static const LyricsStyleSettings& defaultSettings();

    LyricsStyleSettings() = default;
    // Clamps lens, scatter, lean and textScale; glyphs none means symbols when wordIcons, else off.
    LyricsStyleSettings(LyricsStyle style, LyricsBackdrop backdrop, double lens, bool coverInWords, bool coverColours,
                        bool wordIcons, double scatter, double lean, bool plate, LyricsFont font, double textScale,
                        LyricsColourChoice customColours = {}, std::optional<LyricsGlyphs> glyphs = std::nullopt);

    // Never fails: none, non-JSON or a top level that is not an object gives the defaults;
    // each key that is missing or unreadable keeps its default.
    explicit LyricsStyleSettings(const std::optional<std::vector<std::uint8_t>>& data);
    // The compact JSON form with sorted keys.
    std::optional<std::vector<std::uint8_t>> data() const;
    std::string json() const;

    LyricsLook resolved(bool reduceMotion, bool reduceTransparency) const;

    LyricsStyle style() const { return style_; }
    void setStyle(LyricsStyle v) { style_ = v; }
    LyricsBackdrop backdrop() const { return backdrop_; }
    void setBackdrop(LyricsBackdrop v) { backdrop_ = v; }
    double lens() const { return lens_; }
    void setLens(double v) { lens_ = unitClamp(v); }
    bool coverInWords() const { return coverInWords_; }
    void setCoverInWords(bool v) { coverInWords_ = v; }
    bool coverColours() const { return coverColours_; }
    void setCoverColours(bool v) { coverColours_ = v; }
    LyricsGlyphs glyphs() const { return glyphs_; }
    void setGlyphs(LyricsGlyphs v) { glyphs_ = v; }
    double scatter() const { return scatter_; }
    void setScatter(double v) { scatter_ = unitClamp(v); }
    double lean() const { return lean_; }
    void setLean(double v) { lean_ = unitClamp(v); }
    bool plate() const { return plate_; }
    void setPlate(bool v) { plate_ = v; }
    LyricsFont font() const { return font_; }
    void setFont(LyricsFont v) { font_ = v; }
    double textScale() const { return textScale_; }
    void setTextScale(double v) { textScale_ = scaleClamp(v); }
    const LyricsColourChoice& customColours() const { return customColours_; }
    void setCustomColours(LyricsColourChoice v) { customColours_ = std::move(v); }
    bool sliceTear() const { return sliceTear_; }
    void setSliceTear(bool v) { sliceTear_ = v; }

    bool wordIcons() const { return glyphs_ != LyricsGlyphs::off; }
    // True keeps emoji or symbols and turns off into symbols; false turns them off.
    void setWordIcons(bool on);

    static double unitClamp(double v);
    static double scaleClamp(double v);

    bool operator==(const LyricsStyleSettings&) const = default;

private:
    LyricsStyle style_ = LyricsStyle::constellation;
    LyricsBackdrop backdrop_ = LyricsBackdrop::cover;
    double lens_ = 0;
    bool coverInWords_ = false;
    bool coverColours_ = true;
    LyricsGlyphs glyphs_ = LyricsGlyphs::off;
    double scatter_ = 0;
    double lean_ = 0;
    bool plate_ = false;
    LyricsFont font_ = LyricsFont::system;
    double textScale_ = 1.0;
    LyricsColourChoice customColours_;
    bool sliceTear_ = false;
};

// The look as a surface draws it, after the accessibility settings; values as given.
struct LyricsLook {
    LyricsStyle style = LyricsStyle::constellation;
    LyricsBackdrop backdrop = LyricsBackdrop::cover;
    double lens = 0;
    bool coverInWords = false;
    bool coverColours = true;
    bool motion = true;
    LyricsGlyphs glyphs = LyricsGlyphs::off;
    double scatter = 0;
    double lean = 0;
    bool plate = false;
    LyricsFont font = LyricsFont::system;
    double textScale = 1.0;
    LyricsColourChoice customColours;
    bool sliceTear = false;

    bool wordIcons() const { return glyphs != LyricsGlyphs::off; }
    void setWordIcons(bool on) {
        if (!on) glyphs = LyricsGlyphs::off;
        else if (glyphs == LyricsGlyphs::off) glyphs = LyricsGlyphs::symbols;
    }
    bool operator==(const LyricsLook&) const = default;
};

}  // namespace tolvin
