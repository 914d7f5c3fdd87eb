#include "platform/graphics/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// One Pango context per thread: Pango objects are not shared between threads.
// Hinting is off so measurements do not depend on the canvas scale.
PangoContext* context() {
    thread_local struct Holder {
        PangoContext* ctx = nullptr;
        Holder() {
            ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
            pango_cairo_context_set_resolution(ctx, 72);
            cairo_font_options_t* fo = cairo_font_options_create();
            cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
            cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
            pango_cairo_context_set_font_options(ctx, fo);
            cairo_font_options_destroy(fo);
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
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    bool found = fs && fs->nfont > 0;
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

// First installed family from each design's preference list; a generic alias otherwise.
const std::string& resolvedFamily(FontDesign d) {
    static std::once_flag once;
    static std::string families[4];
    std::call_once(once, [] {
        const std::vector<std::vector<const char*>> prefs = {
            {"Inter", "Noto Sans", "DejaVu Sans"},
            {"Comfortaa", "Inter", "Noto Sans", "DejaVu Sans"},
            {"Noto Serif", "DejaVu Serif"},
            {"Noto Sans Mono", "DejaVu Sans Mono", "Noto Mono"},
        };
        const char* generic[4] = {"sans-serif", "sans-serif", "serif", "monospace"};
        for (int i = 0; i < 4; ++i) {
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

PangoFontDescription* describe(const Font& f, double scale) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, resolvedFamily(f.design).c_str());
    double size = std::isfinite(f.size) ? std::clamp(f.size * scale, 0.5, 2000.0) : 13;
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_font_description_set_weight(d, PangoWeight(int(f.weight)));
    pango_font_description_set_stretch(d, stretchFor(f.width));
    pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

int pangoUnits(double points) {
    double v = std::clamp(points * PANGO_SCALE, -1e9, 1e9);
    return int(std::lround(v));
}

double fromPango(int v) { return double(v) / PANGO_SCALE; }

}  // namespace

std::string Font::familyFor(FontDesign design) { return resolvedFamily(design); }

std::string sanitizeUTF8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t i = 0, n = s.size();
    auto cont = [&](std::size_t k) { return k < n && (std::uint8_t(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        std::uint8_t c = std::uint8_t(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
            len = 2;
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
        } else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) len = 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) len = 4;
        }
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

TextLayout::~TextLayout() {
    if (layout_) g_object_unref(layout_);
}

TextLayout::TextLayout(TextLayout&& o) noexcept
    : text_(std::move(o.text_)), options_(o.options_), metrics_(o.metrics_), layout_(o.layout_) {
    o.layout_ = nullptr;
}

TextLayout& TextLayout::operator=(TextLayout&& o) noexcept {
    if (this != &o) {
        if (layout_) g_object_unref(layout_);
        text_ = std::move(o.text_);
        options_ = o.options_;
        metrics_ = o.metrics_;
        layout_ = o.layout_;
        o.layout_ = nullptr;
    }
    return *this;
}

namespace {

struct Attempt {
    PangoLayout* layout = nullptr;
    bool truncated = false;
    int lines = 0;
};

// Lays the text out at `scale` of the font size within the width and line budget.
Attempt layOut(const std::string& text, const TextOptions& o, double width, int maxLines, double scale) {
    Attempt a;
    a.layout = pango_layout_new(context());
    PangoFontDescription* desc = describe(o.font, scale);
    pango_layout_set_font_description(a.layout, desc);
    pango_font_description_free(desc);

    PangoAttrList* attrs = pango_attr_list_new();
    if (o.font.monospacedDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum 1"));
    if (o.tracking != 0 && std::isfinite(o.tracking))
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(pangoUnits(o.tracking * scale)));
    pango_layout_set_attributes(a.layout, attrs);
    pango_attr_list_unref(attrs);

    // Plain text only: set_text never interprets markup.
    pango_layout_set_text(a.layout, text.data(), int(text.size()));
    pango_layout_set_alignment(a.layout, o.alignment == TextAlignment::center     ? PANGO_ALIGN_CENTER
                                         : o.alignment == TextAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                                                  : PANGO_ALIGN_LEFT);
    if (o.lineSpacing > 0 && std::isfinite(o.lineSpacing)) pango_layout_set_spacing(a.layout, pangoUnits(o.lineSpacing));
    pango_layout_set_wrap(a.layout, PANGO_WRAP_WORD_CHAR);
    bool bounded = std::isfinite(width);
    // Ellipsizing needs a width; an unbounded one stands in as very wide.
    pango_layout_set_width(a.layout, pangoUnits(bounded ? std::max(0.0, width) : 1e6));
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
        pango_layout_set_height(a.layout, pangoUnits(lh * (maxLines + 0.5)));
    } else if (bounded) {
        // One long word wider than the line: wrapping cannot help, so cut it with an ellipsis.
        PangoRectangle logical;
        pango_layout_get_extents(a.layout, nullptr, &logical);
        if (fromPango(logical.width) > std::max(0.0, width) + 0.01) {
            pango_layout_set_ellipsize(a.layout, PANGO_ELLIPSIZE_END);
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
    const TextOptions& o = options_;
    double width = proposal.width;
    int maxLines = o.lineLimit > 0 ? o.lineLimit : 0;
    double minScale = std::isfinite(o.minimumScaleFactor) ? std::clamp(o.minimumScaleFactor, 0.01, 1.0) : 1;

    auto linesForHeight = [&](PangoLayout* l) {
        if (!std::isfinite(proposal.height) || maxLines > 0) return maxLines;
        PangoRectangle lr;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(l, 0), nullptr, &lr);
        double lh = fromPango(lr.height);
        double sp = o.lineSpacing > 0 ? o.lineSpacing : 0;
        if (!(lh > 0)) return 0;
        return std::max(1, int(std::floor((std::max(0.0, proposal.height) + sp + 1e-6) / (lh + sp))));
    };

    Attempt a = layOut(text_, o, width, maxLines, 1);
    int budget = linesForHeight(a.layout);
    if (budget != maxLines) {
        g_object_unref(a.layout);
        a = layOut(text_, o, width, budget, 1);
    }
    double scale = 1;
    if (a.truncated && minScale < 1) {
        // Largest scale in [minScale, 1] at which nothing is truncated.
        Attempt smallest = layOut(text_, o, width, budget, minScale);
        if (smallest.truncated) {
            g_object_unref(a.layout);
            a = smallest;
            scale = minScale;
        } else {
            double lo = minScale, hi = 1;
            Attempt best = smallest;
            for (int i = 0; i < 8; ++i) {
                double mid = (lo + hi) / 2;
                Attempt t = layOut(text_, o, width, budget, mid);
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
    layout_ = a.layout;

    PangoRectangle ink, logical;
    pango_layout_get_extents(layout_, &ink, &logical);
    metrics_.size = {fromPango(logical.width), fromPango(logical.height)};
    metrics_.inkBounds = {fromPango(ink.x - logical.x), fromPango(ink.y - logical.y), fromPango(ink.width),
                          fromPango(ink.height)};
    metrics_.lineCount = pango_layout_get_line_count(layout_);
    metrics_.truncated = a.truncated;
    metrics_.appliedScale = scale;
    metrics_.firstBaseline = fromPango(pango_layout_get_baseline(layout_) - logical.y);
    PangoLayoutIter* it = pango_layout_get_iter(layout_);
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
        if (metricsCache.size() > 256) metricsCache.clear();
        cached = metricsCache.emplace(key, v).first;
    }
    g_free(key);
    metrics_.ascent = cached->second.first;
    metrics_.descent = cached->second.second;
}

double TextLayout::idealWidth() const {
    TextOptions o = options_;
    o.lineLimit = 0;
    o.minimumScaleFactor = 1;
    Attempt a = layOut(text_, o, kInfinity, 0, 1);
    PangoRectangle logical;
    pango_layout_get_extents(a.layout, nullptr, &logical);
    g_object_unref(a.layout);
    return fromPango(logical.width);
}

Size measureText(std::string_view text, const Font& font) {
    TextOptions o;
    o.font = font;
    return TextLayout(text, o).size();
}

}  // namespace platform
