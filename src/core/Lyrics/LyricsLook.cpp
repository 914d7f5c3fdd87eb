/*
 * Maps the look's enumerators to their stored strings, titles and further names, and carries the
 * user's look settings to JSON and back. Tables near the top hold one row per style, backdrop or
 * font: the title and raw value functions index them by the enumerator's number, while the lookups
 * by string scan them. Stored bytes pass through typed member lookups and clamping setters, so
 * settings read from JSON hold numbers in range whatever the text said. Writing uses the same
 * keys, and a last step copies the settings into the look a surface draws, with the accessibility
 * switches applied.
 */
#include "core/Lyrics/LyricsLook.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/Lyrics/LenientJson.h"
#include "platform/text/Unicode.h"

namespace tolvin {
namespace {

// The entries in names must be lower-case letters only, because byName compares them as they stand
// with a name already reduced to that form. The raw value may hold a hyphen.
struct StyleRow {
    LyricsStyle style;
    const char* raw;
    const char* title;
    std::vector<const char*> names;
};

// Rows must stand in the order LyricsStyle declares its enumerators, since rawValue and title use
// the enumerator as the row number. A style added in the middle of the enum needs its row at the
// same place here.
const std::vector<StyleRow>& styleRows() {
    static const std::vector<StyleRow> rows = {
        {LyricsStyle::constellation, "constellation", "Stars", {"stars"}},
        {LyricsStyle::bigWords, "big-words", "Big words", {"bigwords", "big", "words"}},
        {LyricsStyle::lines, "lines", "Lines", {"line"}},
        {LyricsStyle::terminal, "terminal", "Terminal", {"term"}},
        {LyricsStyle::kinetic, "kinetic", "Kinetic", {"type"}},
        {LyricsStyle::chips, "chips", "Chips", {"pills", "chip"}},
        {LyricsStyle::split, "split", "Split", {"splitview", "list"}},
        {LyricsStyle::loupe, "loupe", "Loupe", {"drum", "fisheye"}},
        {LyricsStyle::cascade, "cascade", "Cascade", {"ladder", "rising", "stack"}},
        {LyricsStyle::marker, "marker", "Marker", {"highlighter", "block", "inverse"}},
        {LyricsStyle::depth, "depth", "Depth", {"behind", "cutout", "subject"}},
        {LyricsStyle::dust, "dust", "Dust", {"particles", "sand", "disintegrate"}},
    };
    return rows;
}

// The shader number has its own column because it does not follow the row number: cover is row 0
// and 0, black is row 1 but 2, white is row 2 but 3.
struct BackdropRow {
    LyricsBackdrop backdrop;
    const char* raw;
    const char* title;
    bool isLight;
    std::int32_t shader;
    std::vector<const char*> names;
};

// Indexed by enumerator like the style table, so the rows keep the order cover, black, white.
const std::vector<BackdropRow>& backdropRows() {
    static const std::vector<BackdropRow> rows = {
        {LyricsBackdrop::cover, "cover", "Cover", false, 0, {"album"}},
        {LyricsBackdrop::black, "black", "Night", false, 2, {"night", "dark"}},
        {LyricsBackdrop::white, "white", "Day", true, 3, {"day", "light"}},
    };
    return rows;
}

struct FontRow {
    LyricsFont font;
    const char* raw;
    const char* title;
    const char* family;
    const char* standIn;  // nearest Debian font with the same character
};

const FontRow fontRows[] = {
    {LyricsFont::system, "sf-pro", "SF Pro", nullptr, nullptr},
    {LyricsFont::rounded, "sf-rounded", "SF Rounded", nullptr, nullptr},
    {LyricsFont::serif, "new-york", "New York", nullptr, nullptr},
    {LyricsFont::avenir, "avenir-next", "Avenir Next", "Avenir Next", "URW Gothic"},
    {LyricsFont::gillSans, "gill-sans", "Gill Sans", "Gill Sans", "Gillius ADF"},
    {LyricsFont::baskerville, "baskerville", "Baskerville", "Baskerville", "Baskervald ADF Std"},
    {LyricsFont::typewriter, "american-typewriter", "American Typewriter", "American Typewriter", "Nimbus Mono PS"},
};

// Both arrays are indexed by LyricsGlyphs and must keep its order: off, symbols, emoji.
const char* const glyphRaw[] = {"off", "symbols", "emoji"};
const char* const glyphTitle[] = {"Off", "Symbols", "Emoji"};

// Lower-cased, keeping only letters.
std::string lettersOf(std::string_view text) {
    const std::string lower = platform::unicode::lowercased(text);
    std::string out;
    // The loop has no step of its own because decodeUTF8 moves i past the character it reads.
    // Digits, spaces and hyphens are dropped, so "Big-Words 2" comes out as "bigwords".
    for (std::size_t i = 0; i < lower.size();) {
        const char32_t c = platform::unicode::decodeUTF8(lower, i);
        if (platform::unicode::isLetter(c)) platform::unicode::appendUTF8(out, c);
    }
    return out;
}

// Takes letters already reduced and reduces only word. The empty check keeps a name without
// letters, such as "42", from matching a word that also reduces to nothing.
bool sameLetters(const std::string& letters, std::string_view word) {
    return !letters.empty() && letters == lettersOf(word);
}

// The first row whose raw value's letters or one of whose further names match, in table order.
template <typename Row, typename Value>
std::optional<Value> byName(const std::vector<Row>& rows, std::string_view name, Value Row::*value) {
    const std::string letters = lettersOf(name);
    for (const auto& r : rows) {
        // The raw value is tried before the row's further names, and it is reduced as well: "Big
        // Words" and the stored "big-words" meet at "bigwords".
        if (sameLetters(letters, r.raw)) return r.*value;
        for (const char* n : r.names)
            if (letters == n) return r.*value;
    }
    return std::nullopt;
}

// Integral values are written as integers, so 1.0 reads back as 1 the way other readers write it.
nlohmann::json number(double v) {
    // The bound of 9.0e15 lies just under 2^53, so a whole double below it is exact and fits the
    // 64-bit integer. The finite test comes first to keep NaN and infinity away from the cast. 1.0
    // is written as 1, while 0.35 stays a double.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<std::int64_t>(v);
    return v;
}

// Declared without a body, so only the types specialised below can be asked for. Each
// specialisation checks the JSON type before calling get, which would throw on a mismatch; a
// missing key and a wrong type both come back as none.
template <typename T>
std::optional<T> member(const nlohmann::json& object, const char* key);

template <>
std::optional<double> member<double>(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // is_number accepts integers as well as floating values, which lets a 1 written by number()
    // read back as 1.0. A quoted "1" is a string and gives none.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

template <>
std::optional<bool> member<bool>(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

template <>
std::optional<std::string> member<std::string>(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A missing key or a value that is not a string gives none, which leaves that colour automatic.
std::optional<PaletteColor> colourMember(const nlohmann::json& object, const char* key) {
    auto text = member<std::string>(object, key);
    if (!text) return std::nullopt;
    return PaletteColor::fromHex(*text);
}

}  // namespace

// MARK: styles

const std::vector<LyricsStyle>& lyrics_style::allCases() {
    // Built once from the table, so a new row shows up here without a second edit.
    static const std::vector<LyricsStyle> all = [] {
        std::vector<LyricsStyle> v;
        for (const auto& r : styleRows()) v.push_back(r.style);
        return v;
    }();
    return all;
}

// The subscript has no range check: s must be a declared enumerator, not a number cast to one.
std::string lyrics_style::rawValue(LyricsStyle s) { return styleRows()[static_cast<std::size_t>(s)].raw; }
std::string lyrics_style::title(LyricsStyle s) { return styleRows()[static_cast<std::size_t>(s)].title; }

// Compares exactly, so "big-words" is found but "Big Words" is not; fromName handles that looser
// form.
std::optional<LyricsStyle> lyrics_style::fromRawValue(std::string_view raw) {
    for (const auto& r : styleRows())
        if (raw == r.raw) return r.style;
    return std::nullopt;
}

// The fallback is taken from the default settings, so it follows the initialiser of style_ if that
// changes.
LyricsStyle lyrics_style::fromStored(std::string_view raw) {
    return fromRawValue(raw).value_or(LyricsStyleSettings::defaultSettings().style());
}

std::optional<LyricsStyle> lyrics_style::fromName(std::string_view name) {
    return byName(styleRows(), name, &StyleRow::style);
}

// MARK: backdrops

const std::vector<LyricsBackdrop>& lyrics_backdrop::allCases() {
    // Listed by hand, unlike the styles: a new backdrop has to be added here as well as in the
    // table.
    static const std::vector<LyricsBackdrop> all = {LyricsBackdrop::cover, LyricsBackdrop::black, LyricsBackdrop::white};
    return all;
}

std::string lyrics_backdrop::rawValue(LyricsBackdrop b) { return backdropRows()[static_cast<std::size_t>(b)].raw; }
std::string lyrics_backdrop::title(LyricsBackdrop b) { return backdropRows()[static_cast<std::size_t>(b)].title; }
bool lyrics_backdrop::isLight(LyricsBackdrop b) { return backdropRows()[static_cast<std::size_t>(b)].isLight; }
std::int32_t lyrics_backdrop::shaderIndex(LyricsBackdrop b) { return backdropRows()[static_cast<std::size_t>(b)].shader; }

std::optional<LyricsBackdrop> lyrics_backdrop::fromRawValue(std::string_view raw) {
    for (const auto& r : backdropRows())
        if (raw == r.raw) return r.backdrop;
    return std::nullopt;
}

// Only the case is relaxed. "Black" gives black, but "night" is a further name known to fromName
// alone and falls back to cover here.
LyricsBackdrop lyrics_backdrop::fromStored(std::string_view raw) {
    return fromRawValue(platform::unicode::lowercased(raw)).value_or(LyricsBackdrop::cover);
}

std::optional<LyricsBackdrop> lyrics_backdrop::fromName(std::string_view name) {
    return byName(backdropRows(), name, &BackdropRow::backdrop);
}

// MARK: typefaces and glyphs

const std::vector<LyricsFont>& lyrics_font::allCases() {
    static const std::vector<LyricsFont> all = [] {
        std::vector<LyricsFont> v;
        for (const auto& r : fontRows) v.push_back(r.font);
        return v;
    }();
    return all;
}

std::string lyrics_font::rawValue(LyricsFont f) { return fontRows[static_cast<std::size_t>(f)].raw; }
std::string lyrics_font::title(LyricsFont f) { return fontRows[static_cast<std::size_t>(f)].title; }

std::optional<std::string> lyrics_font::familyName(LyricsFont f) {
    const char* family = fontRows[static_cast<std::size_t>(f)].family;
    if (!family) return std::nullopt;
    return std::string(family);
}

// For avenir this gives "Avenir Next" and then "URW Gothic"; the order is the order of preference.
std::vector<std::string> lyrics_font::candidateFamilies(LyricsFont f) {
    const FontRow& row = fontRows[static_cast<std::size_t>(f)];
    if (!row.family) return {};
    return {row.family, row.standIn};
}

std::optional<LyricsFont> lyrics_font::fromRawValue(std::string_view raw) {
    for (const auto& r : fontRows)
        if (raw == r.raw) return r.font;
    return std::nullopt;
}

const std::vector<LyricsGlyphs>& lyrics_glyphs::allCases() {
    static const std::vector<LyricsGlyphs> all = {LyricsGlyphs::off, LyricsGlyphs::symbols, LyricsGlyphs::emoji};
    return all;
}

std::string lyrics_glyphs::rawValue(LyricsGlyphs g) { return glyphRaw[static_cast<std::size_t>(g)]; }
std::string lyrics_glyphs::title(LyricsGlyphs g) { return glyphTitle[static_cast<std::size_t>(g)]; }

// Walks allCases rather than the array, so a glyph choice missing from that list would not be
// recognised.
std::optional<LyricsGlyphs> lyrics_glyphs::fromRawValue(std::string_view raw) {
    for (LyricsGlyphs g : allCases())
        if (raw == glyphRaw[static_cast<std::size_t>(g)]) return g;
    return std::nullopt;
}

// MARK: settings

const LyricsStyleSettings& LyricsStyleSettings::defaultSettings() {
    static const LyricsStyleSettings settings;
    return settings;
}

// The finite test is needed because std::clamp hands NaN straight back. Infinity also gives 0
// rather than the upper end, while 1.7 gives 1.
double LyricsStyleSettings::unitClamp(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

double LyricsStyleSettings::scaleClamp(double v) {
    return std::isfinite(v) ? std::clamp(v, textScaleLower, textScaleUpper) : 1.0;
}

// An explicit glyphs value wins over wordIcons: emoji with wordIcons false stays emoji. sliceTear
// is not a parameter and starts false, so a caller who wants it sets it afterwards.
LyricsStyleSettings::LyricsStyleSettings(LyricsStyle style, LyricsBackdrop backdrop, double lens, bool coverInWords,
                                         bool coverColours, bool wordIcons, double scatter, double lean, bool plate,
                                         LyricsFont font, double textScale, LyricsColourChoice customColours,
                                         std::optional<LyricsGlyphs> glyphs)
    : style_(style), backdrop_(backdrop), lens_(unitClamp(lens)), coverInWords_(coverInWords),
      coverColours_(coverColours),
      glyphs_(glyphs.value_or(wordIcons ? LyricsGlyphs::symbols : LyricsGlyphs::off)), scatter_(unitClamp(scatter)),
      lean_(unitClamp(lean)), plate_(plate), font_(font), textScale_(scaleClamp(textScale)),
      customColours_(std::move(customColours)) {}

// Turning icons off forgets which kind was chosen: emoji, then off, then on ends at symbols.
void LyricsStyleSettings::setWordIcons(bool on) {
    if (!on) glyphs_ = LyricsGlyphs::off;
    else if (glyphs_ == LyricsGlyphs::off) glyphs_ = LyricsGlyphs::symbols;
}

// The member initialisers have run before the body starts, so both early returns leave a complete
// set of defaults.
LyricsStyleSettings::LyricsStyleSettings(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data) return;
    // Member by member: one the reader cannot take keeps its default and costs nothing else.
    const auto read = lenient_json::readableObject(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!read) return;
    const nlohmann::json& object = *read;

    if (auto s = member<std::string>(object, "style")) style_ = lyrics_style::fromStored(*s);
    if (auto s = member<std::string>(object, "backdrop")) backdrop_ = lyrics_backdrop::fromStored(*s);
    // The numbers go through the setters so that stored values are clamped like any others: a lens
    // of 7 becomes 1.
    if (auto v = member<double>(object, "lens")) setLens(*v);
    if (auto v = member<bool>(object, "coverInWords")) coverInWords_ = *v;
    if (auto v = member<bool>(object, "coverColours")) coverColours_ = *v;
    // "wordIcons" counts only when "glyphs" is missing, not a string or not a known value. With
    // only "wordIcons": true the result is symbols; with "glyphs": "off" beside it the result is
    // off.
    std::optional<LyricsGlyphs> glyphs;
    if (auto s = member<std::string>(object, "glyphs")) glyphs = lyrics_glyphs::fromRawValue(*s);
    if (!glyphs) {
        if (auto v = member<bool>(object, "wordIcons")) glyphs = *v ? LyricsGlyphs::symbols : LyricsGlyphs::off;
    }
    glyphs_ = glyphs.value_or(LyricsGlyphs::off);
    if (auto v = member<double>(object, "scatter")) setScatter(*v);
    if (auto v = member<double>(object, "lean")) setLean(*v);
    if (auto v = member<bool>(object, "plate")) plate_ = *v;
    if (auto s = member<std::string>(object, "font")) font_ = lyrics_font::fromRawValue(*s).value_or(LyricsFont::system);
    if (auto v = member<double>(object, "textScale")) setTextScale(*v);
    // Assigned without a test, since none is itself a meaningful value here and also the default.
    customColours_.text = colourMember(object, "textColour");
    customColours_.highlight = colourMember(object, "highlightColour");
    customColours_.secondary = colourMember(object, "secondaryColour");
    if (auto v = member<bool>(object, "sliceTear")) sliceTear_ = *v;
}

std::string LyricsStyleSettings::json() const {
    nlohmann::json o = nlohmann::json::object();  // std::map: keys come out sorted
    o["version"] = version;
    o["style"] = lyrics_style::rawValue(style_);
    o["backdrop"] = lyrics_backdrop::rawValue(backdrop_);
    o["lens"] = number(lens_);
    o["coverInWords"] = coverInWords_;
    o["coverColours"] = coverColours_;
    // Derived from glyphs_, so the two keys agree in what is written. A reader that knows only
    // this key still learns whether icons are on, but not which kind.
    o["wordIcons"] = wordIcons();
    o["glyphs"] = lyrics_glyphs::rawValue(glyphs_);
    o["scatter"] = number(scatter_);
    o["lean"] = number(lean_);
    o["plate"] = plate_;
    o["font"] = lyrics_font::rawValue(font_);
    o["textScale"] = number(textScale_);
    // A colour left automatic has its key omitted instead of written as null, and the reading
    // constructor turns the missing key back into none.
    if (customColours_.text) o["textColour"] = customColours_.text->hex();
    if (customColours_.highlight) o["highlightColour"] = customColours_.highlight->hex();
    if (customColours_.secondary) o["secondaryColour"] = customColours_.secondary->hex();
    o["sliceTear"] = sliceTear_;
    return o.dump();
}

// Holds a value on every call; the bytes are the JSON text without a terminator, in the form the
// reading constructor takes.
std::optional<std::vector<std::uint8_t>> LyricsStyleSettings::data() const {
    const std::string text = json();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Works on a copy, so the user's choices return once the accessibility settings are off. Reduced
// transparency replaces even a white backdrop with black and drops the lens and the cover in the
// words. Reduced motion only clears the motion flag: scatter and lean pass through, and it is up
// to the surface to honour the flag.
LyricsLook LyricsStyleSettings::resolved(bool reduceMotion, bool reduceTransparency) const {
    LyricsLook look;
    look.style = style_;
    look.backdrop = reduceTransparency ? LyricsBackdrop::black : backdrop_;
    look.lens = reduceTransparency ? 0.0 : lens_;
    look.coverInWords = reduceTransparency ? false : coverInWords_;
    look.coverColours = coverColours_;
    look.motion = !reduceMotion;
    look.glyphs = glyphs_;
    look.scatter = scatter_;
    look.lean = lean_;
    look.plate = plate_;
    look.font = font_;
    look.textScale = textScale_;
    look.customColours = customColours_;
    look.sliceTear = sliceTear_;
    return look;
}

}  // namespace tolvin
