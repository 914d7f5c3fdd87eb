/*
 * Turns text and font descriptions into Pango layouts, and reads sizes, line breaks, glyph
 * positions and alpha bitmaps back from them. Text is first made valid UTF-8, then layOut builds
 * one layout for a given width, line budget and scale; TextLayout tries several of these and keeps
 * the one that fits best. Drawing and glyph queries later walk the kept layout run by run, with
 * inline symbols found through an index stored in their shape attribute. LineBreaker instead
 * copies widths and break flags out of one layout, so it can wrap at many widths without Pango.
 * Layouts are created and released under lockFonts, while the Pango context belongs to each
 * thread.
 */
#include "platform/graphics/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <map>
#include <mutex>
#include <vector>

#include "platform/graphics/Symbols.h"

namespace platform {

namespace {

// One Pango context per thread: Pango objects are not shared between threads.
// Hinting is off so measurements do not depend on the canvas scale.
PangoContext* context() {
    thread_local struct Holder {
        PangoContext* ctx = nullptr;
        Holder() {
            PangoFontMap* map = pango_cairo_font_map_get_default();
            // Pango measures a font's metrics in a context of its own at the font map's
            // resolution. At its default 96 dpi that asked fontconfig for the same pixel size
            // under another point size: a second match and fallback sort for every font size and
            // weight, each a pair of Pango's threads (the Lyrics page's first show sorted 32
            // times for 16). At our 72 it finds the font's own pattern. Changing it empties the
            // map's caches, so only a new map is set.
            if (PANGO_IS_CAIRO_FONT_MAP(map) && pango_cairo_font_map_get_resolution(PANGO_CAIRO_FONT_MAP(map)) != 72)
                pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
            ctx = pango_font_map_create_context(map);
            pango_cairo_context_set_resolution(ctx, 72);
            cairo_font_options_t* fo = cairo_font_options_create();
            cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(ctx, fo);
            cairo_font_options_destroy(fo);
            // With rounding on, Pango would snap glyph advances to whole units, and widths would
            // no longer grow in proportion to the font size.
            pango_context_set_round_glyph_positions(ctx, FALSE);
        }
        ~Holder() {
            if (ctx) g_object_unref(ctx);
        }
    } holder;
    return holder.ctx;
}

bool familyInstalled(const char* family) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing is used instead of matching because a fontconfig match hands back some substitute
    // even for an unknown family, while the list is simply empty.
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    bool found = fs && fs->nfont > 0;
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

// First installed family from each design's preference list; a generic alias otherwise.
const std::string& designFamily(FontDesign d) {
    static std::once_flag once;
    static std::string families[4];
    // The design's numeric value indexes both tables below, so their rows must stay in the order
    // of the FontDesign values. The result is fixed for the life of the process.
    std::call_once(once, [] {
        // Pango loads fontconfig's fonts on a thread of its own: asking fontconfig before that
        // is done would load them a second time here.
        if (PangoFontMap* map = pango_cairo_font_map_get_default(); PANGO_IS_FC_FONT_MAP(map))
            (void)pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map));
        const std::vector<std::vector<const char*>> prefs = {
            {"Inter", "Noto Sans", "DejaVu Sans"},
            {"Comfortaa", "Inter", "Noto Sans", "DejaVu Sans"},
            {"Noto Serif", "DejaVu Serif"},
            {"Noto Sans Mono", "DejaVu Sans Mono", "Noto Mono"},
        };
        const char* generic[4] = {"sans-serif", "sans-serif", "serif", "monospace"};
        for (int i = 0; i < 4; ++i) {
            // The generic alias goes in first and stays if no preferred family is installed. With
            // only DejaVu Sans present, the first row ends as "DejaVu Sans" after two failed
            // lookups.
            families[i] = generic[i];
            for (const char* f : prefs[i])
                if (familyInstalled(f)) {
                    families[i] = f;
                    break;
                }
        }
    });
    return families[int(d)];
}

PangoStretch stretchFor(FontWidth w) {
    switch (w) {
    case FontWidth::compressed: return PANGO_STRETCH_EXTRA_CONDENSED;
    case FontWidth::condensed: return PANGO_STRETCH_CONDENSED;
    case FontWidth::expanded: return PANGO_STRETCH_EXPANDED;
    default: return PANGO_STRETCH_NORMAL;
    }
}

// The family a font asks Pango for: its named family when fontconfig has it. A name holding a
// comma is refused, as Pango would read it as a list of families.
const std::string& requestedFamily(const Font& f) {
    // The returned reference points either into the font passed in or at a static string, so it
    // must not be kept longer than that font.
    if (!f.family.empty() && isFamilyInstalled(f.family)) return f.family;
    return designFamily(f.design);
}

PangoFontDescription* describe(const Font& f, double scale) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, requestedFamily(f).c_str());
    // The size is clamped after scaling: 20 points at scale 0.5 gives 10, stored as 10240 Pango
    // units. A size that is not finite becomes 13 whatever the scale. The caller frees the
    // description.
    double size = std::isfinite(f.size) ? std::clamp(f.size * scale, 0.5, 2000.0) : 13;
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, PangoWeight(int(f.weight)));
    pango_font_description_set_stretch(d, stretchFor(f.width));
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

int pangoUnits(double points) {
    // Pango counts 1024 units to a point, so 1.5 points becomes 1536. The clamp keeps the value
    // inside the range of int before it is converted.
    double v = std::clamp(points * PANGO_SCALE, -1e9, 1e9);
    return int(std::lround(v));
}

double fromPango(int v) { return double(v) / PANGO_SCALE; }

}  // namespace

std::unique_lock<std::recursive_mutex> lockFonts() {
    // The mutex has to be recursive because locked calls nest: TextLayout::build holds it while
    // laying out a symbol run, and symbolBox then calls fontMetrics, which locks again.
    static std::recursive_mutex* m = new std::recursive_mutex;  // outlives thread-exit destructors
    return std::unique_lock(*m);
}

std::string Font::familyFor(FontDesign design) { return designFamily(design); }

bool isFamilyInstalled(std::string_view family) {
    // The explicit length 2 keeps the NUL in the set of refused characters. A name holding one
    // would be cut short by the C string call below and could match a different family.
    if (family.empty() || family.size() > 256 || family.find_first_of(std::string_view(",\0", 2)) != std::string_view::npos)
        return false;
    static std::mutex m;
    // The transparent comparator lets a string_view be looked up without building a string. Misses
    // are remembered as well as hits, since listing fonts is the expensive part either way.
    static std::map<std::string, bool, std::less<>> cache;
    std::lock_guard lock(m);
    if (auto it = cache.find(family); it != cache.end()) return it->second;
    std::string name = sanitizeUTF8(family);
    bool found = familyInstalled(name.c_str());
    // Dropping everything past the limit bounds memory when names come from changing input.
    // Answers are returned by value, so emptying the map invalidates nothing a caller holds.
    if (cache.size() > 1024) cache.clear();
    cache.emplace(std::string(family), found);
    return found;
}

namespace {

// The font Pango really loads for a description (fontconfig's best match), with its family.
std::string loadedFamily(const PangoFontDescription* desc) {
    PangoFont* font = pango_context_load_font(context(), desc);
    // Loading hands over a reference, which is released below once the family has been copied out.
    // The name returned by the description belongs to it and dies when it is freed.
    if (!font) return {};
    PangoFontDescription* got = pango_font_describe(font);
    const char* fam = pango_font_description_get_family(got);
    std::string out = fam ? fam : "";
    pango_font_description_free(got);
    g_object_unref(font);
    return out;
}

std::string fontFamily(PangoFont* font) {
    // The font is only borrowed here, unlike in loadedFamily, so its reference count is left
    // alone.
    if (!font) return {};
    PangoFontDescription* got = pango_font_describe(font);
    const char* fam = pango_font_description_get_family(got);
    std::string out = fam ? fam : "";
    pango_font_description_free(got);
    return out;
}

// A metric of the font's OS/2 table as a fraction of the em; a glyph's ink when the table lacks it.
double otMetric(hb_font_t* unscaled, hb_ot_metrics_tag_t tag, hb_codepoint_t probe, unsigned upem) {
    hb_position_t v = 0;
    // The font passed in is at its default scale of one unit per font unit, so dividing by the
    // units per em gives a fraction: a cap height of 1400 in a 2048 em is about 0.68. Zero or
    // negative values count as absent.
    if (hb_ot_metrics_get_position(unscaled, tag, &v) && v > 0) return double(v) / upem;
    hb_codepoint_t g = 0;
    hb_glyph_extents_t e{};
    // The height of the probe glyph's top above the baseline stands in for the missing metric, 'H'
    // for capitals and 'x' for small letters. A font lacking that glyph as well yields 0.
    if (probe && hb_font_get_nominal_glyph(unscaled, probe, &g) && hb_font_get_glyph_extents(unscaled, g, &e))
        return double(e.y_bearing) / upem;
    return 0;
}

}  // namespace

std::string Font::resolvedFamily() const {
    auto fonts = lockFonts();
    PangoFontDescription* d = describe(*this, 1);
    std::string out = loadedFamily(d);
    pango_font_description_free(d);
    return out;
}

FontMetrics fontMetrics(const Font& font) {
    auto fonts = lockFonts();
    FontMetrics out;
    PangoFontDescription* d = describe(font, 1);
    // The size is read back from the description, not from the font, so the clamp and the fallback
    // in describe apply to the cap height, x-height and leading too.
    double size = double(pango_font_description_get_size(d)) / PANGO_SCALE;
    PangoFontMetrics* fm = pango_context_get_metrics(context(), d, nullptr);
    out.ascent = double(pango_font_metrics_get_ascent(fm)) / PANGO_SCALE;
    out.descent = double(pango_font_metrics_get_descent(fm)) / PANGO_SCALE;
    pango_font_metrics_unref(fm);
    if (PangoFont* pf = pango_context_load_font(context(), d)) {
        out.family = fontFamily(pf);
        if (hb_font_t* hb = pango_font_get_hb_font(pf)) {
            hb_face_t* face = hb_font_get_face(hb);
            unsigned upem = std::max(1u, hb_face_get_upem(face));
            // Pango's own HarfBuzz font is already scaled to the text size. A fresh one from the
            // same face reports plain font units, which otMetric relies on.
            hb_font_t* unscaled = hb_font_create(face);
            out.capHeight = otMetric(unscaled, HB_OT_METRICS_TAG_CAP_HEIGHT, 'H', upem) * size;
            out.xHeight = otMetric(unscaled, HB_OT_METRICS_TAG_X_HEIGHT, 'x', upem) * size;
            hb_position_t gap = 0;
            if (hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &gap) && gap > 0)
                out.leading = double(gap) / upem * size;
            hb_font_destroy(unscaled);
        }
        g_object_unref(pf);
    }
    pango_font_description_free(d);
    // Leading stays at its default unless the font gives a positive line gap. With ascent 15,
    // descent 4 and gap 1 the line height is 20.
    out.lineHeight = out.ascent + out.descent + out.leading;
    return out;
}

AttributedText& AttributedText::append(std::string_view text, TextAttributes attributes) {
    std::string clean = sanitizeUTF8(text);
    if (clean.empty()) return *this;
    Run r;
    // Offsets are in bytes and taken before the text grows, so runs follow one another without
    // gaps. Appending "é" after "ab" gives start 2 and length 2. Sanitizing must come first, since
    // a replacement character changes the length.
    r.start = text_.size();
    r.length = clean.size();
    r.attributes = std::move(attributes);
    text_ += clean;
    runs_.push_back(std::move(r));
    return *this;
}

AttributedText& AttributedText::appendSymbol(std::string_view name, TextAttributes attributes) {
    if (!hasSymbol(name)) return *this;
    // The symbol occupies one placeholder character of three bytes, which gives its shape
    // attribute a range to cover. An unknown name adds neither text nor run.
    static constexpr std::string_view kObject = "\xEF\xBF\xBC";  // U+FFFC
    Run r;
    r.start = text_.size();
    r.length = kObject.size();
    r.attributes = std::move(attributes);
    r.symbol = std::string(name);
    text_ += kObject;
    runs_.push_back(std::move(r));
    return *this;
}

std::string AttributedText::plainText() const {
    std::string out;
    out.reserve(text_.size());
    // Placeholders are left out by looking at the run, not at the character, so a U+FFFC that
    // arrived in ordinary text is kept.
    for (const Run& r : runs_)
        if (r.symbol.empty()) out.append(text_, r.start, r.length);
    return out;
}

std::string sanitizeUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t i = 0, n = s.size();
    // Positions past the end count as no continuation byte, so a sequence cut off by the end of
    // the string fails its test without being read further.
    auto cont = [&](std::size_t k) { return k < n && (std::uint8_t(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        std::uint8_t c = std::uint8_t(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // Each branch sets len only for a well-formed sequence. Lead bytes C0 and C1 match no
        // branch, because they could only start an overlong form of an ASCII character.
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            len = 2;
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            // Rejects overlong forms and UTF-16 surrogates. The bytes ED A0 80 would decode to
            // D800, so len stays 0 and the three bytes are replaced one by one.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) len = 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) len = 4;
        }
        // NUL is replaced as well, since it would end the text early wherever a C string is
        // expected. Moving on a single byte after an error lets a valid character right behind a
        // bad lead byte survive.
        if (len == 0 || cp == 0) {
            out += kReplacement;
            i += 1;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

TextLayout::TextLayout(std::string_view text, const TextOptions& options, Size proposal)
    : text_(sanitizeUTF8(text)), options_(options) {
    build(proposal);
}

TextLayout::TextLayout(const AttributedText& text, const TextOptions& options, Size proposal)
    : text_(text.string()), options_(options) {
    // The string was sanitized while it was appended and is taken as it stands, which keeps the
    // byte offsets of the runs valid. A null pointer marks plain text, and later steps then skip
    // their symbol handling.
    if (!text.runs().empty()) runs_ = std::make_shared<const std::vector<AttributedText::Run>>(text.runs());
    build(proposal);
}

TextLayout::~TextLayout() {
    // A moved-from layout holds null and returns here without taking the lock.
    if (!layout_) return;
    auto fonts = lockFonts();
    g_object_unref(layout_);
}

TextLayout::TextLayout(TextLayout&& o) noexcept
    : text_(std::move(o.text_)), options_(o.options_), metrics_(o.metrics_), layout_(o.layout_), runs_(std::move(o.runs_)) {
    // Clearing the source leaves exactly one owner, so the layout is released once.
    o.layout_ = nullptr;
}

TextLayout& TextLayout::operator=(TextLayout&& o) noexcept {
    if (this != &o) {
        // The old layout goes first, since its pointer is about to be overwritten. The
        // self-assignment test above keeps that from destroying the layout being moved.
        if (layout_) {
            auto fonts = lockFonts();
            g_object_unref(layout_);
        }
        text_ = std::move(o.text_);
        options_ = o.options_;
        metrics_ = o.metrics_;
        layout_ = o.layout_;
        runs_ = std::move(o.runs_);
        o.layout_ = nullptr;
    }
    return *this;
}

namespace {

// The struct has no destructor, so whoever holds an attempt must unref its layout or pass it on.
// Copying one copies the pointer without adding a reference.
struct Attempt {
    PangoLayout* layout = nullptr;
    bool truncated = false;
    int lines = 0;
};

using Runs = std::vector<AttributedText::Run>;

// Maps 0 to 1 onto 16 bits with rounding, so 0.5 becomes 32768; values that are not finite become
// 0.
guint16 channel(double v) { return guint16(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 65535)); }

void insertRange(PangoAttrList* attrs, PangoAttribute* a, const AttributedText::Run& r) {
    // The end index is exclusive and both are byte offsets. The list takes ownership of the
    // attribute, so callers do not free it.
    a->start_index = guint(r.start);
    a->end_index = guint(r.start + r.length);
    pango_attr_list_insert(attrs, a);
}

// The box an inline symbol takes, relative to the baseline (y down): a square of the symbol
// size centred on the middle of the capitals.
Rect symbolBox(const std::string& name, const Font& font) {
    double side = symbolSize(name, font).value_or(Size{}).width;
    double cap = fontMetrics(font).capHeight;
    // With y pointing down, a cap height of 10 and a side of 14 give a top of -(5 + 7) = -12 and a
    // bottom of 2, so the square is centred at -5, half the cap height. An unknown symbol has side
    // 0.
    return {0, -(cap / 2 + side / 2), side, side};
}

// Fonts, colours and inline symbols of attributed text as Pango attributes (byte ranges; the
// text itself is never parsed).
void addRunAttributes(PangoAttrList* attrs, const Runs& runs, const TextOptions& o, double scale) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& r = runs[i];
        const Font& font = r.attributes.font ? *r.attributes.font : o.font;
        if (r.attributes.font) {
            PangoFontDescription* d = describe(font, scale);
            insertRange(attrs, pango_attr_font_desc_new(d), r);
            pango_font_description_free(d);
            // layOut sets tabular digits for the whole text when the base font wants them, so a
            // run needs its own feature only where it differs, including switching it off.
            if (font.monospacedDigits != o.font.monospacedDigits)
                insertRange(attrs, pango_attr_font_features_new(font.monospacedDigits ? "tnum 1" : "tnum 0"), r);
        }
        if (const auto& c = r.attributes.color) {
            insertRange(attrs, pango_attr_foreground_new(channel(c->r), channel(c->g), channel(c->b)), r);
            // Pango takes an alpha of 0 to mean unset, which would draw the run opaque. The
            // smallest nonzero value keeps a fully transparent colour practically invisible.
            insertRange(attrs, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c->a))), r);
        }
        if (!r.symbol.empty()) {
            // The box is computed at the scaled size, so symbols shrink together with the text
            // around them when a smaller scale is tried.
            Rect box = symbolBox(r.symbol, font.withSize(font.size * scale));
            PangoRectangle rect{pangoUnits(box.minX()), pangoUnits(box.minY()), pangoUnits(box.width()),
                                pangoUnits(box.height())};
            // The run's index rides along so drawing finds the symbol again, even after wrapping.
            insertRange(attrs, pango_attr_shape_new_with_data(&rect, &rect, GSIZE_TO_POINTER(i + 1), nullptr, nullptr), r);
        }
    }
}

// Lays the text out at `scale` of the font size within the width and line budget.
Attempt layOut(const std::string& text, const Runs* runs, const TextOptions& o, double width, int maxLines,
               double scale) {
    // The layout is returned with its reference, which the caller owns. Attempts are made from
    // scratch for each width, budget and scale; none is modified afterwards.
    Attempt a;
    a.layout = pango_layout_new(context());
    PangoFontDescription* desc = describe(o.font, scale);
    pango_layout_set_font_description(a.layout, desc);
    pango_font_description_free(desc);

    PangoAttrList* attrs = pango_attr_list_new();
    // Lines break at spaces; a word alone wider than the line breaks between characters, and
    // no hyphen is added where it does.
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    if (o.font.monospacedDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum 1"));
    // Pango's line breaker counts the letter spacing after the last character of a line, which
    // the laid-out line (and so our measured width) leaves out; the width it breaks against gets
    // that one spacing added, so text measured at a width also fits that width.
    int letterSpacing = o.tracking != 0 && std::isfinite(o.tracking) ? pangoUnits(o.tracking * scale) : 0;
    if (letterSpacing != 0) pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(letterSpacing));
    // Run attributes go in after those of the whole text, because Pango lets the later insertion
    // win where ranges overlap from the same start.
    if (runs) addRunAttributes(attrs, *runs, o, scale);
    pango_layout_set_attributes(a.layout, attrs);
    pango_attr_list_unref(attrs);

    // Plain text only: set_text never interprets markup.
    pango_layout_set_text(a.layout, text.data(), int(text.size()));
    pango_layout_set_alignment(a.layout, o.alignment == TextAlignment::center     ? PANGO_ALIGN_CENTER
                                         : o.alignment == TextAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                                                  : PANGO_ALIGN_LEFT);
    // Line spacing is not multiplied by the scale, so shrunken text keeps the gap in points that
    // was asked for.
    if (o.lineSpacing > 0 && std::isfinite(o.lineSpacing)) pango_layout_set_spacing(a.layout, pangoUnits(o.lineSpacing));
    pango_layout_set_wrap(a.layout, PANGO_WRAP_WORD_CHAR);
    // With a width of 100 and tracking of 2, Pango breaks against 102 points. The result is held
    // at 0 or above because Pango reads -1 as no width at all.
    bool bounded = std::isfinite(width);
    // Ellipsizing needs a width; an unbounded one stands in as very wide.
    pango_layout_set_width(a.layout, bounded ? std::max(0, pangoUnits(std::max(0.0, width)) + letterSpacing) : pangoUnits(1e6));
    // The first pass runs without an ellipsis so the line count is the natural one; only that
    // count can tell whether the budget is exceeded.
    pango_layout_set_ellipsize(a.layout, PANGO_ELLIPSIZE_NONE);
    bool overLimit = maxLines > 0 && pango_layout_get_line_count(a.layout) > maxLines;
    if (overLimit) {
        // Pango's negative heights count lines per paragraph; a positive height limits the
        // whole layout, so we give the height of maxLines lines plus half a line.
        PangoRectangle lr;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(a.layout, 0), nullptr, &lr);
        double lh = fromPango(lr.height) + (o.lineSpacing > 0 ? o.lineSpacing : 0);
        pango_layout_set_ellipsize(a.layout, o.truncation == TruncationMode::middle ? PANGO_ELLIPSIZE_MIDDLE
                                             : o.truncation == TruncationMode::head ? PANGO_ELLIPSIZE_START
                                                                                    : PANGO_ELLIPSIZE_END);
        // With lines of 20, spacing 4 and a budget of 2, the height is 24 * 2.5 = 60. Two lines
        // take 44 and fit, while a third would end at 68. The half line absorbs small differences
        // in height from one line to the next.
        pango_layout_set_height(a.layout, pangoUnits(lh * (maxLines + 0.5)));
    } else if (bounded) {
        // One long word wider than the line: wrapping cannot help, so cut it with an ellipsis.
        PangoRectangle logical;
        pango_layout_get_extents(a.layout, nullptr, &logical);
        // The 0.01 point margin keeps rounding to Pango units from counting as overflow.
        if (fromPango(logical.width) > std::max(0.0, width) + 0.01) {
            pango_layout_set_ellipsize(a.layout, PANGO_ELLIPSIZE_END);
            // Under Pango's default height an ellipsized paragraph would collapse to one line. A
            // huge height keeps the wrapping, so only the lines that are too wide are cut.
            pango_layout_set_height(a.layout, pangoUnits(1e6));
        }
    }
    a.lines = pango_layout_get_line_count(a.layout);
    a.truncated = pango_layout_is_ellipsized(a.layout);
    // Lines dropped after a paragraph end get no ellipsis from Pango but are still cut.
    if (overLimit) a.truncated = true;
    return a;
}

}  // namespace

void TextLayout::build(Size proposal) {
    auto fonts = lockFonts();
    const TextOptions& o = options_;
    double width = proposal.width;
    int maxLines = o.lineLimit > 0 ? o.lineLimit : 0;
    // A factor that is not finite becomes 1, which turns shrinking off.
    double minScale = std::isfinite(o.minimumScaleFactor) ? std::clamp(o.minimumScaleFactor, 0.01, 1.0) : 1;

    auto linesForHeight = [&](PangoLayout* l) {
        // An explicit line limit takes precedence over the height, and 0 stands for no limit.
        if (!std::isfinite(proposal.height) || maxLines > 0) return maxLines;
        PangoRectangle lr;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(l, 0), nullptr, &lr);
        double lh = fromPango(lr.height);
        double sp = o.lineSpacing > 0 ? o.lineSpacing : 0;
        if (!(lh > 0)) return 0;
        // The last line needs no spacing after it, so one spacing is added to the height: 50
        // points with lines of 20 and spacing 4 gives 54 / 24, hence 2 lines. The tiny addend
        // saves an exact fit from rounding down, and a height below one line still gets one.
        return std::max(1, int(std::floor((std::max(0.0, proposal.height) + sp + 1e-6) / (lh + sp))));
    };

    Attempt a = layOut(text_, runs_.get(), o, width, maxLines, 1);
    int budget = linesForHeight(a.layout);
    // Only lines over the height's budget change the layout: all of them fitting, it is the same.
    if (budget != maxLines && a.lines > budget) {
        g_object_unref(a.layout);
        a = layOut(text_, runs_.get(), o, width, budget, 1);
    }
    double scale = 1;
    // Shrinking is tried only when full size cuts something. The smallest scale goes first: if
    // even that is truncated, no search can help and it is used as it is. The line budget stays
    // the one found at full size.
    if (a.truncated && minScale < 1) {
        // Largest scale in [minScale, 1] at which nothing is truncated.
        Attempt smallest = layOut(text_, runs_.get(), o, width, budget, minScale);
        if (smallest.truncated) {
            g_object_unref(a.layout);
            a = smallest;
            scale = minScale;
        } else {
            double lo = minScale, hi = 1;
            Attempt best = smallest;
            // The search keeps best as the layout at lo, which fits, and hi as a scale taken not
            // to fit. From 0.5 to 1 the first try is 0.75, and after eight halvings the range is
            // about 0.002 wide. The loser of each comparison is released at once.
            for (int i = 0; i < 8; ++i) {
                double mid = (lo + hi) / 2;
                Attempt t = layOut(text_, runs_.get(), o, width, budget, mid);
                if (t.truncated) {
                    hi = mid;
                    g_object_unref(t.layout);
                } else {
                    lo = mid;
                    g_object_unref(best.layout);
                    best = t;
                }
            }
            g_object_unref(a.layout);
            a = best;
            scale = lo;
        }
    }
    // Ownership passes to the object here. The other attempts have been released by now, so this
    // is the one layout left.
    layout_ = a.layout;

    PangoRectangle ink, logical;
    pango_layout_get_extents(layout_, &ink, &logical);
    metrics_.size = {fromPango(logical.width), fromPango(logical.height)};
    // Ink is given relative to the top-left of the logical box. Its x can be negative, as when an
    // italic letter leans out to the left.
    metrics_.inkBounds = {fromPango(ink.x - logical.x), fromPango(ink.y - logical.y), fromPango(ink.width),
                          fromPango(ink.height)};
    metrics_.lineCount = pango_layout_get_line_count(layout_);
    metrics_.truncated = a.truncated;
    metrics_.appliedScale = scale;
    metrics_.firstBaseline = fromPango(pango_layout_get_baseline(layout_) - logical.y);
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
    // The iterator stays on the last line once there is no next one, so the baseline read below is
    // that of the last line.
    while (pango_layout_iter_next_line(it)) {}
    metrics_.lastBaseline = fromPango(pango_layout_iter_get_baseline(it) - logical.y);
    pango_layout_iter_free(it);
    // Font metrics are costly to get (Pango shapes a sample text); they depend only on the font.
    thread_local std::map<std::string, std::pair<double, double>> metricsCache;
    const PangoFontDescription* fd = pango_layout_get_font_description(layout_);
    char* key = pango_font_description_to_string(fd);
    auto cached = metricsCache.find(key);
    if (cached == metricsCache.end()) {
        PangoFontMetrics* fm = pango_context_get_metrics(context(), fd, nullptr);
        std::pair<double, double> v{fromPango(pango_font_metrics_get_ascent(fm)), fromPango(pango_font_metrics_get_descent(fm))};
        pango_font_metrics_unref(fm);
        // Emptying comes before the insertion, so the iterator used afterwards stays valid. The
        // key text includes the size, so a shrunken layout gets an entry of its own.
        if (metricsCache.size() > 256) metricsCache.clear();
        cached = metricsCache.emplace(key, v).first;
    }
    g_free(key);
    metrics_.ascent = cached->second.first;
    metrics_.descent = cached->second.second;
}

double TextLayout::idealWidth() const {
    auto fonts = lockFonts();
    TextOptions o = options_;
    // The line limit and shrinking are removed, and with an unbounded width only hard breaks
    // remain. The result is thus the width of the widest paragraph at full size, whatever the
    // stored layout was fitted to.
    o.lineLimit = 0;
    o.minimumScaleFactor = 1;
    Attempt a = layOut(text_, runs_.get(), o, kInfinity, 0, 1);
    PangoRectangle logical;
    pango_layout_get_extents(a.layout, nullptr, &logical);
    g_object_unref(a.layout);
    return fromPango(logical.width);
}

Size measureText(std::string_view text, const Font& font) {
    // Controls size themselves from their labels every time they are built; the same few
    // strings come back each time, so the sizes are kept (per thread, a bounded number).
    struct Head {
        double size;
        int weight, width, design, digits, italic;
    } head{font.size, int(font.weight), int(font.width), int(font.design), int(font.monospacedDigits), int(font.italic)};
    // The bytes stop after the last field: one double and five ints make 28, while the struct
    // usually occupies 32. Tail padding has no defined content and would give equal fonts
    // different keys.
    std::string key(reinterpret_cast<const char*>(&head), offsetof(Head, italic) + sizeof head.italic);
    key += font.family;
    // The separator keeps the family and the text apart, so family "ab" with text "c" does not
    // share a key with "a" and "bc".
    key += '\x1f';
    key += text;
    thread_local std::unordered_map<std::string, Size> sizes;
    if (auto it = sizes.find(key); it != sizes.end()) return it->second;
    // Options other than the font keep their defaults. Setting another one here would require
    // adding it to the key.
    TextOptions o;
    o.font = font;
    Size measured = TextLayout(text, o).size();
    if (sizes.size() >= 4096) sizes.clear();
    sizes.emplace(std::move(key), measured);
    return measured;
}

namespace {

// Each run of the layout with where it sits relative to the layout origin (the top-left of
// its logical box, as Canvas::drawText places it).
template <class F>
void forEachRun(PangoLayout* layout, F&& f) {
    if (!layout) return;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int line = 0;
    PangoLayoutLine* current = pango_layout_iter_get_line_readonly(it);
    do {
        PangoLayoutLine* l = pango_layout_iter_get_line_readonly(it);
        // A change of line pointer marks the next line, so empty lines are counted even though
        // they produce no call.
        if (l != current) {
            current = l;
            ++line;
        }
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        // A null run marks the end of a line. In a do-while loop continue jumps to the condition,
        // so the iterator still advances.
        if (!run) continue;
        PangoRectangle runLogical;
        pango_layout_iter_get_run_extents(it, nullptr, &runLogical);
        double x = fromPango(runLogical.x - logical.x);
        double baseline = fromPango(pango_layout_iter_get_baseline(it) - logical.y);
        f(run, line, x, baseline, fromPango(runLogical.width), fromPango(runLogical.y - logical.y));
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
}

// The inline symbol a run draws, as the index of its attributed run plus one (0 for text),
// and its box relative to the baseline.
std::size_t symbolIndex(const PangoLayoutRun* run, PangoRectangle* box = nullptr) {
    for (GSList* l = run->item->analysis.extra_attrs; l; l = l->next) {
        auto* attr = static_cast<PangoAttribute*>(l->data);
        if (attr->klass->type != PANGO_ATTR_SHAPE) continue;
        // The ellipsis takes the attributes of what it replaces but draws a real glyph.
        if (run->glyphs->num_glyphs < 1 || run->glyphs->glyphs[0].glyph != PANGO_GLYPH_EMPTY) return 0;
        auto* shape = reinterpret_cast<PangoAttrShape*>(attr);
        if (box) *box = shape->logical_rect;
        // The pointer carries a number and refers to no memory. Storing the index plus one keeps
        // the first run distinct from 0, which means text.
        return GPOINTER_TO_SIZE(shape->data);
    }
    return 0;
}

// Glyphs carrying the unknown flag stand for characters the font lacks; they have no outline to
// look up in it.
bool drawable(PangoGlyph g) { return g != PANGO_GLYPH_EMPTY && !(g & PANGO_GLYPH_UNKNOWN_FLAG); }

}  // namespace

std::vector<PlacedSymbol> TextLayout::placedSymbols() const {
    std::vector<PlacedSymbol> out;
    if (!runs_) return out;
    forEachRun(layout_, [&](PangoLayoutRun* run, int, double x, double baseline, double, double) {
        PangoRectangle box{};
        std::size_t i = symbolIndex(run, &box);
        // Indexes start at 1 here, so 0 means ordinary text and the run sits at i - 1. The upper
        // bound protects the vector access.
        if (i == 0 || i > runs_->size()) return;
        const auto& r = (*runs_)[i - 1];
        // The box is stored relative to the baseline, usually with a negative y, so adding the
        // baseline gives a position from the top of the layout.
        out.push_back({r.symbol, Rect{x + fromPango(box.x), baseline + fromPango(box.y), fromPango(box.width), fromPango(box.height)},
                       r.attributes.color});
    });
    return out;
}

namespace {
enum : std::uint8_t { kBreak = 1, kMandatory = 2, kCursor = 4, kWhite = 8 };
}  // namespace

LineBreaker::LineBreaker(std::string_view text, const TextOptions& options) : text_(sanitizeUTF8(text)) {
    auto fonts = lockFonts();
    TextOptions o = options;
    o.lineLimit = 0;
    // Laying out once without a width or an ellipsis gives each character its full advance.
    // lineRanges then needs only the tables filled below, which is why the layout can be released
    // at the end.
    PangoLayout* layout = layOut(text_, nullptr, o, kInfinity, 0, 1).layout;
    letterSpacing_ = o.tracking != 0 && std::isfinite(o.tracking) ? pangoUnits(o.tracking) : 0;
    for (std::size_t i = 0; i < text_.size(); i = std::size_t(g_utf8_next_char(text_.data() + i) - text_.data()))
        byteOf_.push_back(i);
    const std::size_t n = byteOf_.size();
    // The extra entry at the end makes byteOf_[end] valid when a line runs to the end of the text.
    // Empty text leaves this one entry, and lineRanges then returns nothing.
    byteOf_.push_back(text_.size());
    std::vector<std::int64_t> widths(n, 0);
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next)
        for (GSList* r = static_cast<PangoLayoutLine*>(l->data)->runs; r; r = r->next) {
            auto* item = static_cast<PangoGlyphItem*>(r->data);
            if (!item || !item->item || item->item->num_chars <= 0) continue;
            std::vector<int> lw(std::size_t(item->item->num_chars));
            pango_glyph_item_get_logical_widths(item, text_.c_str(), lw.data());
            // Pango reports an item by byte offset while the tables count characters, so the
            // offset is searched in the sorted list. In "éa" the letter a starts at byte 2 and is
            // character 1.
            const auto first = std::size_t(std::lower_bound(byteOf_.begin(), byteOf_.end() - 1, std::size_t(item->item->offset)) - byteOf_.begin());
            for (std::size_t k = 0; k < lw.size() && first + k < n; ++k) widths[first + k] += lw[k];
        }
    advance_.assign(n + 1, 0);
    // Running totals let the width of a range be found by one subtraction. Widths of 5, 7 and 6
    // give 0, 5, 12, 18, so characters 1 and 2 together measure 18 - 5 = 13.
    for (std::size_t i = 0; i < n; ++i) advance_[i + 1] = advance_[i] + widths[i];
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &count);
    flags_.assign(n + 1, 0);
    // Pango supplies one entry more than there are characters, for the position after the last
    // one. A flag at i describes the boundary before character i.
    for (std::size_t i = 0; i <= n && int(i) < count; ++i)
        flags_[i] = std::uint8_t((attrs[i].is_line_break ? kBreak : 0) | (attrs[i].is_mandatory_break ? kMandatory : 0) |
                                 (attrs[i].is_cursor_position ? kCursor : 0) | (attrs[i].is_white ? kWhite : 0));
    g_object_unref(layout);
}

std::vector<std::pair<std::size_t, std::size_t>> LineBreaker::lineRanges(double width) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const std::size_t n = byteOf_.empty() ? 0 : byteOf_.size() - 1;
    const double w = std::isfinite(width) ? std::max(0.0, width) : 1e6;
    // The same letter spacing is added as in layOut, and the same large width stands in for an
    // unbounded one, so both wrap against the same limit.
    const std::int64_t limit = std::int64_t(std::max(0, pangoUnits(w) + letterSpacing_));
    auto span = [&](std::size_t a, std::size_t b) { return advance_[b] - advance_[a]; };
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = n, lastBreak = 0;
        std::int64_t inked = 0;  // width up to the last character that is not white space
        for (std::size_t i = start; i < n; ++i) {
            if (i > start && (flags_[i] & kMandatory)) {
                end = i;
                break;
            }
            // This test comes before character i is measured, so inked covers the characters
            // before the break. With five characters of 10 in "aa bb" and a limit of 35, the break
            // at 3 is noted while inked is 20. The first b then brings it to 40, and the line ends
            // at 3 with its space included.
            if (i > start && (flags_[i] & kBreak) && inked <= limit) lastBreak = i;
            if (!(flags_[i] & kWhite)) inked = span(start, i + 1);
            if (inked <= limit) continue;
            if (lastBreak > start) {
                end = lastBreak;
            } else {
                // No opportunity fits: break between clusters, at least one.
                std::size_t k = start + 1;
                while (k < n && !(flags_[k] & kCursor)) ++k;
                // The search extends to the farthest cluster boundary that fits: with characters
                // of 10 and a limit of 35 it stops at 3. The first cluster is taken even when it
                // is too wide, otherwise start would not move and the outer loop would not end.
                for (std::size_t c = k + 1; c <= i; ++c)
                    if ((flags_[c] & kCursor) && span(start, c) <= limit) k = c;
                end = k;
            }
            break;
        }
        std::size_t from = byteOf_[start], to = byteOf_[end];
        // The break that ends a paragraph belongs to no line.
        for (;;) {
            // Trimming repeats so that "\r\n" loses both characters. The longer endings are next
            // line (two bytes) and the line and paragraph separators (three bytes each). An empty
            // paragraph ends with length 0 and still gets its entry.
            const std::string_view line(text_.data() + from, to - from);
            if (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\v' || line.back() == '\f')) --to;
            else if (line.ends_with("\xC2\x85")) to -= 2;
            else if (line.ends_with("\xE2\x80\xA8") || line.ends_with("\xE2\x80\xA9")) to -= 3;
            else break;
        }
        out.emplace_back(from, to - from);
        // The next line starts at the untrimmed end, which skips the paragraph break just removed.
        // Text ending in a newline gets no extra empty range.
        start = end;
    }
    return out;
}

std::vector<GlyphRun> TextLayout::glyphRuns() const {
    auto fonts = lockFonts();
    std::vector<GlyphRun> out;
    std::map<PangoFont*, std::string> families;
    forEachRun(layout_, [&](PangoLayoutRun* run, int line, double x, double baseline, double width, double) {
        GlyphRun g;
        PangoFont* font = run->item->analysis.font;
        auto fam = families.find(font);
        // Reading a font's family builds a description each time, so it is done once per font
        // within this call.
        if (fam == families.end()) fam = families.emplace(font, fontFamily(font)).first;
        g.family = fam->second;
        if (font) {
            PangoFontDescription* d = pango_font_describe_with_absolute_size(font);
            g.fontSize = fromPango(pango_font_description_get_size(d));
            pango_font_description_free(d);
        }
        g.line = line;
        g.baseline = baseline;
        g.x = x;
        g.width = width;
        // Offsets and lengths are bytes in the sanitized text, which can differ from those of the
        // string first passed in.
        g.start = std::size_t(run->item->offset);
        g.length = std::size_t(run->item->length);
        PangoRectangle box{};
        std::size_t sym = symbolIndex(run, &box);
        if (sym && runs_ && sym <= runs_->size()) g.symbol = (*runs_)[sym - 1].symbol;
        PangoGlyphString* gs = run->glyphs;
        // Pen position of each glyph from the run's left edge (glyphs are in visual order).
        std::vector<double> pen(std::size_t(gs->num_glyphs) + 1, 0);
        // Running totals of the advances: widths of 5 and 7 give 0, 5, 12. The extra entry makes
        // the right edge of the last cluster available.
        for (int k = 0; k < gs->num_glyphs; ++k) pen[k + 1] = pen[k] + fromPango(gs->glyphs[k].geometry.width);
        PangoGlyphItemIter ci;
        PangoGlyphItem item{run->item, run->glyphs, 0, 0, 0};
        for (gboolean more = pango_glyph_item_iter_init_start(&ci, &item, text_.c_str()); more;
             more = pango_glyph_item_iter_next_cluster(&ci)) {
            GlyphCluster c;
            c.start = std::size_t(ci.start_index);
            c.length = std::size_t(ci.end_index - ci.start_index);
            // Right-to-left clusters run from a higher glyph index to a lower one and exclude the
            // lower end. Start 4 and end 2 become 2 and 4, then 3 and 5 after the shift, which
            // covers glyphs 3 and 4.
            int lo = std::min(ci.start_glyph, ci.end_glyph), hi = std::max(ci.start_glyph, ci.end_glyph);
            if (ci.start_glyph > ci.end_glyph) ++lo, ++hi;  // right-to-left: (end, start]
            c.x = x + pen[std::size_t(lo)];
            c.advance = pen[std::size_t(hi)] - pen[std::size_t(lo)];
            Rect ink;
            bool any = false;
            for (int k = lo; k < hi; ++k) {
                const PangoGlyphInfo& gi = gs->glyphs[k];
                Rect r;
                if (!g.symbol.empty()) {
                    r = Rect{c.x + fromPango(box.x), baseline + fromPango(box.y), fromPango(box.width), fromPango(box.height)};
                } else {
                    if (!drawable(gi.glyph) || !font) continue;
                    PangoRectangle gink;
                    pango_font_get_glyph_extents(font, gi.glyph, &gink, nullptr);
                    // Blank glyphs such as spaces are skipped, since an empty box would stretch
                    // the cluster's ink to the pen position.
                    if (gink.width <= 0 || gink.height <= 0) continue;
                    r = Rect{x + pen[std::size_t(k)] + fromPango(gi.geometry.x_offset + gink.x),
                             baseline + fromPango(gi.geometry.y_offset + gink.y), fromPango(gink.width),
                             fromPango(gink.height)};
                }
                // The first box is taken as it is. Uniting it with the default rectangle would
                // pull the bounds towards the origin.
                ink = any ? ink.unionWith(r) : r;
                any = true;
            }
            c.inkBounds = any ? ink : Rect{c.x, baseline, 0, 0};
            g.clusters.push_back(c);
        }
        out.push_back(std::move(g));
    });
    return out;
}

AlphaBitmap rasterizeA8(const TextLayout& layout, int width, int height, Point origin, double scale, bool antialias) {
    return rasterizeA8(layout, width, height, origin, scale, scale, antialias);
}

AlphaBitmap rasterizeA8(const TextLayout& layout, int width, int height, Point origin, double scaleX, double scaleY,
                        bool antialias) {
    // One unusable scale resets both to 1, which avoids a distorted picture or a cairo matrix that
    // cannot be inverted.
    if (!(scaleX > 0) || !std::isfinite(scaleX) || !(scaleY > 0) || !std::isfinite(scaleY)) scaleX = scaleY = 1;
    double scale = std::max(scaleX, scaleY);  // symbol masks are cut at the finer of the two
    AlphaBitmap out;
    // The bitmap can be smaller than requested because of this limit, so callers should go by the
    // width and height returned.
    out.width = std::clamp(width, 0, 16384);
    out.height = std::clamp(height, 0, 16384);
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), 0);
    if (out.pixels.empty() || !layout.native()) return out;
    auto fonts = lockFonts();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, out.width, out.height);
    cairo_t* cr = cairo_create(surface);
    // Scaling comes before translating, so the origin is in layout points: an x of 3 at scale 2
    // lands on pixel 6.
    cairo_scale(cr, scaleX, scaleY);
    cairo_translate(cr, std::isfinite(origin.x) ? origin.x : 0, std::isfinite(origin.y) ? origin.y : 0);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    std::vector<cairo_glyph_t> glyphs;
    auto symbols = layout.placedSymbols();
    forEachRun(layout.native(), [&](PangoLayoutRun* run, int, double x, double baseline, double, double) {
        PangoFont* font = run->item->analysis.font;
        // Symbol runs have no glyph outline and are painted from their masks after the text.
        if (!font || symbolIndex(run) || !PANGO_IS_CAIRO_FONT(font)) return;
        cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
        if (!sf) return;
        cairo_matrix_t fm;
        cairo_scaled_font_get_font_matrix(sf, &fm);
        // Only the face and the matrix are taken from Pango's scaled font. Cairo then builds its
        // own for the current scale and the options set above, so the antialias choice applies to
        // glyphs too.
        cairo_set_font_face(cr, cairo_scaled_font_get_font_face(sf));
        cairo_set_font_matrix(cr, &fm);
        cairo_set_font_options(cr, fo);
        glyphs.clear();
        double pen = x;
        for (int k = 0; k < run->glyphs->num_glyphs; ++k) {
            const PangoGlyphInfo& gi = run->glyphs->glyphs[k];
            if (drawable(gi.glyph))
                glyphs.push_back({gi.glyph, pen + fromPango(gi.geometry.x_offset), baseline + fromPango(gi.geometry.y_offset)});
            // The pen moves on even when a glyph is not drawn, so those behind it keep their
            // places.
            pen += fromPango(gi.geometry.width);
        }
        if (!glyphs.empty()) cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    });
    for (const auto& s : symbols) {
        double side = std::min(s.rect.width(), s.rect.height());
        ImageRef mask = symbolMask(s.name, side, scale);
        if (!mask) continue;
        // The mask's alpha into an A8 surface of its own, then painted through.
        int mw = mask->width(), mh = mask->height();
        cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
        // Cairo requires a flush before its pixels are touched directly and a dirty mark
        // afterwards. Without the mark it could paint from stale content.
        cairo_surface_flush(a8);
        unsigned char* d = cairo_image_surface_get_data(a8);
        int stride = cairo_image_surface_get_stride(a8);
        for (int yy = 0; yy < mh; ++yy)
            for (int xx = 0; xx < mw; ++xx) d[std::size_t(yy) * stride + xx] = mask->pixels()[(std::size_t(yy) * mw + xx) * 4 + 3];
        cairo_surface_mark_dirty(a8);
        cairo_save(cr);
        cairo_translate(cr, s.rect.midX() - side / 2, s.rect.midY() - side / 2);
        // Maps mask pixels back to points: a mask of 28 pixels for a side of 14 is scaled by 0.5.
        // The surrounding save and restore keep this from affecting the next symbol.
        cairo_scale(cr, side / mw, side / mh);
        cairo_mask_surface(cr, a8, 0, 0);
        cairo_restore(cr);
        cairo_surface_destroy(a8);
    }
    cairo_font_options_destroy(fo);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < out.height; ++y) {
        // Rows are copied one at a time because cairo pads them to a multiple of four bytes, so 5
        // pixels may occupy 8, while the result is packed tightly.
        std::memcpy(&out.pixels[std::size_t(y) * out.width], data + std::size_t(y) * stride, std::size_t(out.width));
        // Bitmap glyphs (emoji) and symbol masks are scaled smoothly; cut them too.
        if (!antialias)
            for (int x = 0; x < out.width; ++x) {
                auto& p = out.pixels[std::size_t(y) * out.width + x];
                // The threshold turns 127 into 0 and 128 into 255, leaving no partly covered
                // pixels.
                p = p >= 128 ? 255 : 0;
            }
    }
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace platform
