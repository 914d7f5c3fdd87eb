/*
 * Prepares a song's scene, then edits or compares the quad lists drawn from it. keys tells which
 * words and pictures the atlas must hold, makePrepared lays the script out and builds its lookup
 * tables, and constellation fills a quad list per frame from them. decorate works on a finished
 * list and finds a quad's word by the atlas corner in its a lane. motion and samePicture compare
 * two lists by index, so quads have to keep their order from frame to frame. ease updates the
 * value passed to it.
 */
#include "core/Lyrics/SceneFrames.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/Lyrics/LyricsScatter.h"
#include "core/Lyrics/StarExtras.h"
#include "core/Lyrics/WordPictures.h"

namespace tolvin {

GlyphAtlas::Face SceneTypeKey::faceFor(LyricsStyle style) {
    switch (style) {
        case LyricsStyle::bigWords: return GlyphAtlas::Face::display;
        case LyricsStyle::terminal: return GlyphAtlas::Face::mono;
        case LyricsStyle::kinetic: return GlyphAtlas::Face::kinetic;
        default: return GlyphAtlas::Face::text;
    }
}

// Compares coordinates by their exact bits, so a lookup succeeds for a u and v from the same
// GlyphAtlas::uv computation as the table's, not for ones merely close.
UVKey UVKey::of(float u, float v) { return {std::bit_cast<std::uint32_t>(u), std::bit_cast<std::uint32_t>(v)}; }

namespace SceneFrames {

namespace {

constexpr std::uint64_t fnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

// FNV-1a: xor, then multiply; swapping the two would change the hashes. Numbers go in as their
// bytes in memory, so a hash depends on the machine's byte order.
void mixBytes(std::uint64_t& h, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= fnvPrime;
    }
}
void mixText(std::uint64_t& h, const std::string& s) {
    const std::uint64_t n = s.size();
    mixBytes(h, &n, sizeof n);  // the length first, so "ab"+"c" and "a"+"bc" differ
    mixBytes(h, s.data(), s.size());
}
void mixNumber(std::uint64_t& h, double d) {
    if (d == 0) d = 0;  // -0 and +0 are equal lyrics
    mixBytes(h, &d, sizeof d);
}

float smooth01(double x) {
    const double u = std::clamp(x, 0.0, 1.0);
    return float(u * u * (3 - 2 * u));
}

// Buffers kept per thread so that a frame need not allocate them again. constellation overwrites
// both for its n words before reading, so nothing carries over from the last frame.
struct Scratch {
    std::vector<std::array<float, 2>> offsets;
    std::vector<float> scales;
};
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

}  // namespace

// Counts of lines and words go in ahead of their items, so moving a word from one line to the next
// changes the hash. A field left out of this walk has no effect on it, so a new field that alters
// the lyrics has to be added here.
std::uint64_t lyricsIdentity(const Lyrics& lyrics) {
    std::uint64_t h = fnvBasis;
    const int kind = int(lyrics.kind);
    mixBytes(h, &kind, sizeof kind);
    mixNumber(h, lyrics.fileOffset);
    for (const auto& [k, v] : lyrics.metadata) {
        mixText(h, k);
        mixText(h, v);
    }
    const std::uint64_t lines = lyrics.lines.size();
    mixBytes(h, &lines, sizeof lines);
    for (const auto& line : lyrics.lines) {
        mixText(h, line.text);
        mixNumber(h, line.start);
        mixNumber(h, line.end);
        const char timed = line.wordsAreTimed;
        mixBytes(h, &timed, 1);
        const std::uint64_t words = line.words.size();
        mixBytes(h, &words, sizeof words);
        for (const auto& w : line.words) {
            mixText(h, w.text);
            mixNumber(h, w.start);
            mixNumber(h, w.end);
        }
    }
    return h;
}

// The first two lines are in whatever the time. At 60 s the others are those starting after 50 s
// and before 90 s. An empty line adds nothing but still counts as an index.
std::set<std::string> wordsAround(const std::vector<std::vector<ScriptWord>>& script, double time) {
    std::set<std::string> out;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const auto& line = script[i];
        if (line.empty()) continue;
        const double start = line.front().start;
        if (i < 2 || (start > time - 10 && start < time + 30))
            for (const auto& w : line) out.insert(w.text);
    }
    return out;
}

// first covers the lines around time, all the whole script. add builds both from one chosen set,
// taken over the whole script with repeats in order, so first is a part of all.
PreparationKeys keys(const std::vector<std::vector<ScriptWord>>& script, LyricsStyle style, double time) {
    PreparationKeys k;
    std::set<std::string> words;
    std::vector<std::string> inOrder;
    for (const auto& line : script)
        for (const auto& w : line) {
            words.insert(w.text);
            inOrder.push_back(w.text);
        }
    const AtlasKeySet extras = StyleScenes::extraWords(style, LyricsTimeline(script));
    const std::set<std::string> chosen = WordGlyphs::chosen(inOrder);

    // Sung words are word keys whatever they hold; pictures come only from their makers.
    auto add = [&](AtlasKeySet& into, const std::set<std::string>& texts) {
        for (const auto& t : texts) {
            into.insert(AtlasKey::word(t));
            if (auto icon = AtlasKey::iconFor(t)) into.insert(std::move(*icon));
            if (chosen.count(t))
                if (auto emoji = AtlasKey::emojiFor(t)) into.insert(std::move(*emoji));
        }
        into.insert(extras.begin(), extras.end());
    };
    add(k.all, words);
    add(k.first, wordsAround(script, time));
    k.words = wordKeys(words);
    return k;
}

// 3.6% of the height, held between 15 and 22 before textScale applies: 300 gives 15, 500 gives 18,
// 1080 gives 22. The scale can take the result outside those limits.
double points(double height, double textScale) {
    const double base = 0.036 * height;
    return textScale * (base < 15 ? 15 : std::min(base, 22.0));
}

// A measured size is at textRaster and is scaled to pts. An unmeasured word is estimated: five
// characters at 20 points give 58 by 25. The fit in constellation makes up for a width guessed too
// small.
Size wordBox(const std::string& text, const MeasuredSizes& sizes, double pts) {
    if (auto it = sizes.find(AtlasKeyView{AtlasKeyKind::word, 0, text}); it != sizes.end())
        return {it->second.width * pts / textRaster, it->second.height * pts / textRaster};
    return {pts * double(GlyphAtlas::characters(text)) * 0.58, pts * 1.25};
}

std::unordered_map<UVKey, CellWord, UVKeyHash> textByUV(const GlyphAtlas& atlas) {
    std::unordered_map<UVKey, CellWord, UVKeyHash> out;
    for (const auto& [key, entry] : atlas.entries) {
        // Icons and emoji are left out, so decorate finds no word for their quads and leaves them
        // alone.
        if (key.kind == AtlasKeyKind::icon || key.kind == AtlasKeyKind::emoji) continue;
        const GpuFloat4 uv = atlas.uv(entry);
        CellWord w{key, LyricsScatter::id(key.text), std::nullopt, std::nullopt};
        if (key.kind == AtlasKeyKind::word) {
            w.icon = AtlasKey::iconFor(key.text);
            if (auto e = AtlasKey::emojiFor(key.text)) w.emoji = e->text;
        }
        out.emplace(UVKey::of(uv.x, uv.y), std::move(w));
    }
    return out;
}

ScenePrepared makePrepared(const std::string& key, std::uint64_t lyrics, Size size, const SceneTypeKey& type,
                           const std::vector<std::vector<ScriptWord>>& script, const MeasuredSizes& sizes,
                           std::shared_ptr<const GlyphAtlas> atlas) {
    ScenePrepared p;
    p.key = key;
    p.lyrics = lyrics;
    p.size = size;
    p.type = type;
    p.points = points(size.height, type.scale);

    std::vector<std::vector<ConstellationWord>> lines;
    lines.reserve(script.size());
    std::vector<ScriptWord> flat;
    std::vector<std::string> texts;
    for (const auto& line : script) {
        // An empty line still gets its entry, so indices in lines match those in script.
        auto& out = lines.emplace_back();
        for (const auto& w : line) {
            out.push_back({w.text, wordBox(w.text, sizes, p.points)});
            flat.push_back(w);
            texts.push_back(w.text);
        }
    }
    // Comes from key alone, so an equal key gives the same background stars whatever the size or
    // type.
    const std::uint64_t seed = StarLayout::seedFor(key);
    const double W = size.width, H = size.height;
    // Keeps words 4% of the width from the sides, at least 12, and 8 from top and bottom: a width
    // of 1000 gives 40, a width of 200 gives 12.
    const Rect safe = Rect(0, 0, W, H).insetBy(std::max(0.04 * W, 12.0), 8);
    const Rect avoid(0, 0, W, 0.06 * H);
    StarLayout::Style style;
    style.emphasis = 2.6;
    style.ringRadius = std::round(0.8 * p.points);
    style.labelGap = 4;
    style.spacing = 8;
    style.maxWordsPerPage = 7;
    style.lean = 0.2;
    style.clusterWidth = 0.5;
    style.clusterHeight = 0.8;
    StarLayout layout(lines, safe, avoid, seed, style);
    // The links are read from layout before the next line moves it into the stage.
    p.links = StarExtras::links(layout);
    p.stage = std::make_shared<const WordStage>(flat, std::move(layout));

    const std::set<std::string> chosen = WordGlyphs::chosen(texts);
    // A chosen word collects its start from each place it is sung; decorate works out a picture's
    // age from this list, sorted below.
    for (const auto& w : flat)
        if (chosen.count(w.text)) p.glyphStarts[w.text].push_back(w.start);
    for (auto& [word, starts] : p.glyphStarts) {
        std::sort(starts.begin(), starts.end());
        p.glyphWords.insert(word);
    }
    p.timeline = std::make_shared<const LyricsTimeline>(script);
    p.field = StarField(seed, backgroundStars);
    // Has to run before atlas is moved from on the next line.
    p.textByUV = textByUV(*atlas);
    p.atlas = std::move(atlas);
    return p;
}

// ---- the constellation ---------------------------------------------------------------------

void constellation(const ScenePrepared& prepared, const WordStage::Frame& frame, const ConstellationInput& in,
                   std::vector<SceneInstance>& out) {
    // Quads are drawn in the order they are pushed, so the passes run from back to front: sky,
    // lines, links, stars, labels. The layout is in unscaled units and is multiplied by scale
    // here.
    out.clear();
    const StarLayout& layout = prepared.stage->layout;
    const GlyphAtlas& atlas = *prepared.atlas;
    const float scale = in.scale;
    const float W = float(prepared.size.width), H = float(prepared.size.height);
    const float r = float(layout.style.ringRadius);
    const float R = scale * r;
    const float Y = 0.45f * r * scale;
    const double extent = std::min(prepared.size.width, prepared.size.height);
    // A negative starTwinkle or turn means that clock follows twinkle. Without motion the stars'
    // clock stands at 0 and they stop flickering.
    const float starClock = in.motion ? (in.starTwinkle >= 0 ? in.starTwinkle : in.twinkle) : 0;
    const float turnClock = in.turn >= 0 ? in.turn : in.twinkle;
    const std::size_t n = layout.words.size();
    // A stage whose frame does not match the layout is a caller's mistake; draw nothing of it.
    const bool wordsAgree = frame.words.size() == n && layout.placements.size() == n &&
                            frame.edges.size() == layout.edges.size() && frame.pages.size() == layout.pages.size();
    // Stays 0 when the frame does not match the layout, which dims the sky to 35% of its lit
    // strength.
    float maxAlpha = 0;
    if (wordsAgree)
        for (float a : frame.pages) maxAlpha = std::max(maxAlpha, a);

    out.reserve(prepared.field.stars.size() + 3 * n + 8);

    const SceneColour& star = in.colours.star;
    const SceneColour& accent = in.colours.accent;
    const SceneColour& line = in.colours.line;
    const SceneColour& text = in.colours.text;
    const bool glows = in.colours.glows;

    auto instance = [&](GpuFloat4 frameLane, GpuFloat4 basis, GpuFloat4 colour, GpuFloat4 a, GpuFloat4 b = {},
                        GpuFloat4 c = SceneInstance::plain) {
        SceneInstance s;
        s.frame = frameLane;
        s.basis = basis;
        s.color = colour;
        s.a = a;
        s.b = b;
        s.c = c;
        out.push_back(s);
    };

    // Pass 1: the background stars, against the camera.
    const Point fieldCamera = in.starCamera.value_or(in.camera);
    const float cx = float(fieldCamera.x), cy = float(fieldCamera.y);
    for (const auto& s : prepared.field.stars) {
        const float tw = std::sin(s.phase + starClock * s.rate);
        const float D = scale * (0.9f * s.size + 0.5f);
        const float k = s.size > 1.1f ? 5.f : 1.5f;
        // The shift grows with depth and runs against the camera: at width 1000, camera 200 and
        // depth 1 move a star by -0.07 of the width.
        float qx = float(s.position.x) + cx * s.depth * -0.35f / std::max(W, 1.f);
        float qy = float(s.position.y) + cy * s.depth * -0.35f / std::max(H, 1.f);
        // Wraps a star that leaves one side round to the other: -0.2 becomes 0.8.
        qx -= std::floor(qx);
        qy -= std::floor(qy);
        instance({qx * W * scale, qy * H * scale, D * (3 + k), D * (3 + k)},
                 {1, 0, SceneKind::star, s.brightness * (0.65f + 0.35f * tw) * (0.35f + 0.65f * maxAlpha)},
                 {star[0], star[1], star[2], 0}, {D, D * k, 0.55f * scale, 0});
    }
    if (!wordsAgree || n == 0) return;

    // Pages fading away spread and drift.
    auto& work = scratch();
    // Refilled for this frame's n words, since the buffers still hold the last frame's values.
    work.offsets.assign(n, {0.f, 0.f});
    work.scales.assign(n, 1.f);
    if (in.motion) {
        for (int i = 0; i < frame.page && i < int(layout.pages.size()); ++i) {
            const float alpha = frame.pages[std::size_t(i)];
            // Just partly faded pages take part: at 0 there is nothing to see, and at 1 the words
            // stay put.
            if (!(alpha > 0 && alpha < 1)) continue;
            const ConstellationPage& page = layout.pages[std::size_t(i)];
            const int count = page.words.count();
            for (int j = 0; j < count; ++j) {
                const int w = page.words.lowerBound + j;
                const auto o = ConstellationMotion::offset(j, count, layout.placements[std::size_t(w)].star,
                                                           page.bounds.center(), i, layout.seed, alpha, true,
                                                           0.4 * extent);
                work.offsets[std::size_t(w)] = {float(o.dx) * scale, float(o.dy) * scale};
                work.scales[std::size_t(w)] = float(o.scale);
            }
        }
    }
    // Takes a layout point of word i to pixels: through its page, then the page's drift, then
    // scatter. Stars, line ends and labels go through it, so they stay joined when the word moves.
    auto where = [&](std::size_t i, Point p) -> std::array<float, 2> {
        const WordPlacement& placement = layout.placements[i];
        const Point s = layout.screenPoint(p, placement.page);
        float x = float(s.x) * scale + work.offsets[i][0];
        float y = float(s.y) * scale + work.offsets[i][1];
        if (in.scatter > 0) {
            const auto o = LyricsScatter::offset(std::uint64_t(i), layout.seed, in.scatter, extent);
            x += float(o.dx) * scale;
            y += float(o.dy) * scale;
        }
        return {x, y};
    };
    auto lit = [&](std::size_t i) {
        return ConstellationMotion::lit(frame.words[i].emphasis, frame.words[i].progress);
    };
    auto pageAlpha = [&](std::size_t word) {
        return frame.pages[std::size_t(layout.placements[word].page)];
    };
    // A segment from a toward b, Y short of both stars, grown to `drawn`.
    struct Segment {
        float mx, my, h, c, s;
    };
    auto segment = [&](std::array<float, 2> A, std::array<float, 2> B, float drawn) -> std::optional<Segment> {
        const float dx = B[0] - A[0], dy = B[1] - A[1];
        const float L = std::hypot(dx, dy);
        // Catches stars too close for a visible line, and a length of 0 or NaN before it is
        // divided by.
        if (!(L > 2 * Y + 1)) return std::nullopt;
        const float ux = dx / L, uy = dy / L;
        const float ax = A[0] + ux * Y, ay = A[1] + uy * Y;
        const float bx = B[0] - ux * Y, by = B[1] - uy * Y;
        // Grows from the A end: 100 apart with Y = 9 leaves 82, and drawn = 0.5 shows 41 of it, so
        // h is 20.5.
        const float ex = ax + (bx - ax) * drawn, ey = ay + (by - ay) * drawn;
        const float h = std::hypot(ex - ax, ey - ay) / 2;
        if (!(h > 0.5f)) return std::nullopt;
        const float theta = std::atan2(uy, ux);
        return Segment{(ax + ex) / 2, (ay + ey) / 2, h, std::cos(theta), std::sin(theta)};
    };

    // Pass 2: the constellation's lines.
    for (std::size_t k = 0; k < layout.edges.size(); ++k) {
        const auto& e = layout.edges[k];
        const std::size_t f = std::size_t(e.from), t = std::size_t(e.to);
        if (f >= n || t >= n) continue;
        float drawn = frame.edges[k];
        if (!in.motion && drawn > 0) drawn = 1;
        // The dimmer of the two ends decides, and the square root lifts it: 0.25 gives 0.5.
        const float alpha = pageAlpha(f) * std::sqrt(std::min(lit(f), lit(t)));
        if (drawn <= 0 || alpha <= 0) continue;
        const auto g = segment(where(f, layout.placements[f].star), where(t, layout.placements[t].star), drawn);
        if (!g) continue;
        const float w1 = 0.6f * scale;
        instance({g->mx, g->my, g->h + 8 * w1, 10 * w1}, {g->c, g->s, SceneKind::link, 0.9f * alpha},
                 {line[0], line[1], line[2], 0.8f}, {g->h, w1, drawn < 1 ? 1.4f : 0.f, 6 * scale});
    }

    // Pass 3: the fainter links, grown out of the word being sung.
    for (const auto& e : prepared.links) {
        const std::size_t f = std::size_t(e.from), t = std::size_t(e.to);
        if (f >= n || t >= n) continue;
        const float sung = frame.words[t].sung;
        if (!(sung > 0)) continue;
        const float alpha = pageAlpha(t) * std::sqrt(std::min(lit(f), lit(t))) * StarExtras::linkOpacity;
        if (!(alpha > 0.002f)) continue;
        const float drawn = in.motion ? sung : 1.f;
        // The ends are swapped against pass 2, since segment grows from its first point.
        const auto g = segment(where(t, layout.placements[t].star), where(f, layout.placements[f].star), drawn);
        if (!g) continue;
        const float w2 = 0.25f * scale;
        instance({g->mx, g->my, g->h + 8 * w2, 10 * w2}, {g->c, g->s, SceneKind::link, alpha},
                 {line[0], line[1], line[2], 0}, {g->h, w2, 0, 6 * scale});
    }

    // Pass 4: the stars of the words; the focus gets its halo and flare.
    const float accentBoost = glows ? 1.4f : 1.f;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& st = frame.words[i];
        if (!(st.dot > 0.001f)) continue;
        const auto P = where(i, layout.placements[i].star);
        const float dot = st.dot * lit(i);
        // From 1.1 times scale at rest to 3.2 when fully sung and emphasised, before a fading
        // page's own factor.
        const float size = scale * (1.1f + 0.9f * st.sung + 1.2f * st.emphasis) * work.scales[i];
        SceneColour c;
        for (int j = 0; j < 3; ++j) c[j] = star[j] + (accent[j] * accentBoost - star[j]) * st.emphasis;
        instance({P[0], P[1], 9 * size, 9 * size}, {1, 0, SceneKind::star, dot}, {c[0], c[1], c[2], 0},
                 {size, 4.5f * size, 0.6f * scale, 0});
        if (frame.focus && std::size_t(*frame.focus) == i && st.emphasis > 0.01f) {
            const float pa = pageAlpha(i);
            const float ringR = R * (0.85f + 0.15f * st.emphasis) *
                                float(StarExtras::ringScale(double(in.kick), in.motion));
            const float hb = glows ? 1.3f : 1.f;
            instance({P[0], P[1], 1.9f * ringR, 1.9f * ringR}, {1, 0, SceneKind::halo, st.emphasis * pa},
                     {accent[0] * hb, accent[1] * hb, accent[2] * hb, glows ? 1.f : 0.2f},
                     {ringR, 0.7f * scale, st.progress, 0.25f * (in.motion ? turnClock : 0.f)});
            const float phi = float(StarExtras::flareAngle(double(turnClock), in.motion));
            const SceneColour fc = glows ? SceneColour{1, 1, 1} : accent;
            instance({P[0], P[1], 1.76f * R, 1.76f * R},
                     {std::cos(phi), std::sin(phi), SceneKind::star, 0.85f * st.emphasis * pa},
                     {fc[0], fc[1], fc[2], 0}, {0.8f * scale, 0.48f * R, 0.45f * scale, 1});
        }
    }

    // Pass 5: the labels.
    if (atlas.entries.empty()) return;
    const float labelBoost = glows ? 1.05f : 1.f;
    const double atlasRaster = atlas.raster();  // the labels' cells are drawn at the atlas's own size
    for (std::size_t i = 0; i < n; ++i) {
        const auto& st = frame.words[i];
        if (!(st.visibility > 0.001f)) continue;
        const GlyphAtlas::Entry* entry = atlas.word(layout.words[i].text);
        if (!entry) continue;
        const WordPlacement& placement = layout.placements[i];
        // With motion an unemphasised label is drawn at 82% and swells to full size; em then
        // carries it on to the layout's grow.
        const float Q = in.motion ? 0.82f + 0.18f * st.emphasis : 1.f;
        const float em = 1 + st.emphasis * (float(placement.grow) - 1);
        // Shrinks a label that the atlas draws wider than the layout allowed, which can happen
        // when wordBox had to estimate. Room for 58 against a drawn 72.5 gives 0.8; a narrower
        // label stays at 1.
        const float fit = std::min(
            1.f, float(placement.size.width) /
                     std::max(float(prepared.points * entry->text.width / atlasRaster), 1.f));
        const float gs = scale * float(prepared.points / atlasRaster) * fit * em * Q * work.scales[i];
        const auto AP = where(i, placement.emphasisAnchor);
        const auto LP = where(i, placement.label);
        // Scales the label's distance from the anchor by the same factor as its size, so it grows
        // about that anchor: 20 to the right becomes 30 at em * Q = 1.5.
        const float cxl = AP[0] + (LP[0] - AP[0]) * em * Q;
        const float cyl = AP[1] + (LP[1] - AP[1]) * em * Q;
        const float hw = gs * float(entry->shown().width) / 2, hh = gs * float(entry->shown().height) / 2;
        if (frame.focus && std::size_t(*frame.focus) == i && st.emphasis > 0.01f && glows) {
            const float g = 0.3f * hw + 1.4f * hh;
            instance({cxl, cyl, 2.6f * g, 2.6f * g}, {1, 0, SceneKind::pool, 0.12f * st.emphasis * pageAlpha(i)},
                     {accent[0], accent[1], accent[2], 1}, {g, 0, 0, 0});
        }
        SceneColour c;
        for (int j = 0; j < 3; ++j) c[j] = text[j] + (accent[j] * labelBoost - text[j]) * st.emphasis;
        // If the atlas returns a colour quad for the word, it stands in for the glyph quad and the
        // tint above goes unused.
        if (auto pic = atlas.colourQuad(*entry, cxl, cyl, gs, st.visibility * lit(i))) {
            instance(pic->frame, pic->basis, pic->color, pic->a, pic->b, pic->c);
            continue;
        }
        // The 1000000 in c.w is over the 100000 that decorate asks for when it picks word quads to
        // give a picture.
        instance({cxl, cyl, hw, hh}, {1, 0, SceneKind::glyph, st.visibility * lit(i)}, {c[0], c[1], c[2], 1},
                 atlas.uv(*entry), {gs, (0.1f - 0.04f * st.emphasis) * (glows ? 1.f : 0.3f), 0.6f, 0},
                 {0, 0, in.coverInWords ? 0.9f : 0.f, 1000000});
    }
}

// ---- decorations ---------------------------------------------------------------------------

void decorate(std::vector<SceneInstance>& instances, const ScenePrepared& prepared, const LyricsLook& look,
              const SceneColours& colours, float scale, double time) {
    const bool pictures = look.glyphs != LyricsGlyphs::off;
    const bool constellationStyle = look.style == LyricsStyle::constellation;
    // constellation applies its own scatter in where; doing it here too would move the words
    // twice.
    const bool scatterOn = look.scatter > 0 && !constellationStyle;
    if (!scatterOn && !(look.lean > 0) && !pictures) return;
    if (prepared.textByUV.empty()) return;

    const GlyphAtlas& atlas = *prepared.atlas;
    const double extent = 0.6 * std::min(prepared.size.width, prepared.size.height);
    const std::uint64_t seed = prepared.stage->layout.seed;
    const float P = float(atlas.raster());
    const bool drawPictures = pictures && look.style != LyricsStyle::chips;
    const float sheetW = float(std::max(atlas.emoji.width, 1)), sheetH = float(std::max(atlas.emoji.height, 1));
    const float atlasW = float(std::max(atlas.width, 1)), atlasH = float(std::max(atlas.height, 1));

    // Fixed before the loop: pictures appended below must not be leaned, scattered or given
    // pictures in turn.
    const std::size_t count = instances.size();
    for (std::size_t i = 0; i < count; ++i) {
        SceneInstance& q = instances[i];
        const float kind = q.basis.z;
        if (kind != SceneKind::glyph && kind != SceneKind::glyphAlt && kind != SceneKind::smear) continue;
        const auto found = prepared.textByUV.find(UVKey::of(q.a.x, q.a.y));
        if (found == prepared.textByUV.end()) continue;
        const CellWord& word = found->second;

        float theta = std::atan2(q.basis.y, q.basis.x);
        const float tilt = float(LyricsScatter::angle(word.id, seed, look.lean));
        // The lean adds to a turn the style has already given; with no tilt the basis keeps its
        // exact values.
        if (tilt != 0) {
            theta += tilt;
            q.basis.x = std::cos(theta);
            q.basis.y = std::sin(theta);
        }
        if (scatterOn) {
            // Depends on the word's id and not on the quad, so a glyph and its smear move
            // together.
            const auto o = LyricsScatter::offset(word.id, seed, look.scatter, extent);
            q.frame.x += float(o.dx) * scale;
            q.frame.y += float(o.dy) * scale;
        }
        if (!drawPictures || kind != SceneKind::glyph || !(q.c.w > 100000) || word.key.kind != AtlasKeyKind::word)
            continue;
        const GlyphAtlas::Entry* own = atlas.entry(word.key.view());
        if (!own) continue;
        const float Wt = float(own->text.width), Ht = float(own->text.height);
        // k is the quad's glyph scale, so pk is the type size as drawn, and the gaps below follow
        // it.
        const float k = q.b.x;
        const float pk = P * k;
        const float c = std::cos(theta), s = std::sin(theta);
        SceneInstance pic;
        if (look.glyphs == LyricsGlyphs::emoji) {
            if (!word.emoji || prepared.glyphStarts.empty()) continue;
            const auto starts = prepared.glyphStarts.find(word.key.text);
            if (starts == prepared.glyphStarts.end()) continue;
            const auto cell = atlas.emoji.cells.find(*word.emoji);
            if (cell == atlas.emoji.cells.end()) continue;
            const auto age = WordGlyphs::age(starts->second, time);
            const double u = age ? std::clamp(*age / (look.motion ? 0.2 : 0.15), 0.0, 1.0) : 0.0;
            const float sm = float(u * u * (3 - 2 * u));
            // While there is no age the emoji waits at 35%, or is hidden in the constellation.
            // With one it eases to full strength over 0.2 s, or 0.15 s without motion.
            const float appear = constellationStyle ? (age ? sm : 0.f) : (age ? 0.35f + 0.65f * sm : 0.35f);
            if (!(appear > 0.003f)) continue;
            float pop = 1;
            if (constellationStyle && look.motion) pop = 0.6f + 0.4f * smooth01((age ? *age : 0.0) / 0.2);
            // Places the picture to the left of the word, along its lean. With pk = 100 and a word
            // 200 wide the centre is 161 out; a 96-wide cell at full pop has half size 46, which
            // leaves a gap of 15.
            const float along = 0.5f * Wt * k + 0.15f * pk + 0.46f * pk;
            const float across = 0.3f * Ht * k - 0.46f * pk + 0.04f * pk;
            const float h = pop * 0.46f * pk * (float(cell->second.width()) / 96.f);
            pic.frame = {q.frame.x - c * along - s * across, q.frame.y - s * along + c * across, h, h};
            pic.basis = {c, s, SceneKind::picture, appear * q.basis.w};
            pic.color = {1, 1, 1, 0};
            pic.a = {float(cell->second.minX()) / sheetW, float(cell->second.minY()) / sheetH,
                     float(cell->second.maxX()) / sheetW, float(cell->second.maxY()) / sheetH};
            pic.b = {0, 0, 0, 0};
            pic.c = SceneInstance::plain;
        } else {
            if (!word.icon) continue;
            const GlyphAtlas::Entry* icon = atlas.entry(word.icon->view());
            if (!icon) continue;
            // The icon goes on the right: half the word, a gap of 0.16 of its height, then half
            // the icon, which is drawn at 85% of the word's scale.
            const float along = 0.5f * Wt * k + 0.16f * Ht * k + 0.5f * 0.85f * k * float(icon->text.width);
            pic.frame = {q.frame.x + c * along, q.frame.y + s * along, 0.425f * k * float(icon->cell.width()),
                         0.425f * k * float(icon->cell.height())};
            pic.basis = {c, s, SceneKind::glyph, 0.9f * q.basis.w};
            pic.color = {colours.accent[0], colours.accent[1], colours.accent[2], 1};
            pic.a = {float(icon->cell.minX()) / atlasW, float(icon->cell.minY()) / atlasH,
                     float(icon->cell.maxX()) / atlasW, float(icon->cell.maxY()) / atlasH};
            pic.b = {0.85f * k, q.b.y, q.b.z, 0};
            pic.c = SceneInstance::plain;
        }
        // This may reallocate instances and leave q dangling, so nothing may use q after it.
        instances.push_back(pic);  // after every quad of the style: drawn over them
    }
}

// ---- geometry ------------------------------------------------------------------------------

Rect sceneRect(Rect content, Size screen, double scale) {
    // Grows the content by 12% of the shorter screen side, clips it to the screen and rounds
    // outward to whole pixels. On a 1000 by 500 screen at scale 1.5, content from 100,100 to
    // 300,200 becomes 40,40 to 360,260 and then 60,60 to 540,390.
    const double grow = 0.12 * std::min(screen.width, screen.height);
    const Rect grown(content.minX() - grow, content.minY() - grow, content.width() + 2 * grow,
                     content.height() + 2 * grow);
    const double x0 = std::max(grown.minX(), 0.0), y0 = std::max(grown.minY(), 0.0);
    const double x1 = std::min(grown.maxX(), screen.width), y1 = std::min(grown.maxY(), screen.height);
    const bool finite = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
    // Content that is off the screen or tiny ends up here too, and the whole screen is used.
    if (!finite || !(x1 - x0 > 1) || !(y1 - y0 > 1))
        return {0, 0, screen.width * scale, screen.height * scale};
    const double px0 = std::floor(x0 * scale), py0 = std::floor(y0 * scale);
    const double px1 = std::ceil(x1 * scale), py1 = std::ceil(y1 * scale);
    return {px0, py0, px1 - px0, py1 - py0};
}

GpuFloat4 wordsInView(std::span<const SceneInstance> instances, Point origin) {
    // Gives a centre and half sizes around the words, or zeros when the brightest is at 0.05 or
    // less; ease reads a zero z as no target.
    float brightest = 0;
    for (const auto& q : instances)
        if (q.basis.z == SceneKind::glyph) brightest = std::max(brightest, q.basis.w);
    if (!(brightest > 0.05f)) return {};
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& q : instances) {
        // Glyphs under 30% of the brightest are left out, so a line fading away stops pulling on
        // the box. The brightest one passes, so the infinities are replaced.
        if (q.basis.z != SceneKind::glyph || !(q.basis.w >= 0.3f * brightest)) continue;
        x0 = std::min(x0, q.frame.x - 0.72f * q.frame.z);
        x1 = std::max(x1, q.frame.x + 0.72f * q.frame.z);
        y0 = std::min(y0, q.frame.y - 0.72f * q.frame.w);
        y1 = std::max(y1, q.frame.y + 0.72f * q.frame.w);
    }
    return {(x0 + x1) / 2 + float(origin.x), (y0 + y1) / 2 + float(origin.y), (x1 - x0) / 2, (y1 - y0) / 2};
}

GpuFloat4 ease(std::optional<GpuFloat4>& now, GpuFloat4 target, double dt) {
    // A target under 1 in z is taken as no words in view: the last value holds, or zeros if there
    // is none.
    if (!(target.z >= 1)) return now ? *now : GpuFloat4{};
    // The first usable target, and a step with no time, are taken at once and not eased.
    if (!now || !(now->z >= 1) || !(dt > 0)) {
        now = target;
        return target;
    }
    // Independent of the frame rate: for a still target two steps of 0.05 s close the same share,
    // 45%, as one of 0.1 s.
    const float f = float(1 - std::exp(-6 * dt));
    GpuFloat4& e = *now;
    e = {e.x + (target.x - e.x) * f, e.y + (target.y - e.y) * f, e.z + (target.z - e.z) * f,
         e.w + (target.w - e.w) * f};
    return e;
}

// Reports the largest movement and fade over the pairs. Once a pair is restructured the rest is
// skipped, so points and fade then cover just the quads looked at.
FrameMotion motion(std::span<const SceneInstance> from, std::span<const SceneInstance> to, float scale) {
    if (from.size() != to.size()) return {0, 0, true};
    FrameMotion m = FrameMotion::still();
    for (std::size_t i = 0; i < from.size(); ++i) {
        const FrameMotion step = FrameMotion::step(from[i].pose(), to[i].pose(), scale);
        m.points = std::max(m.points, step.points);
        m.fade = std::max(m.fade, step.fade);
        if (step.restructured) {
            m.restructured = true;
            break;
        }
    }
    return m;
}

namespace {

bool near(float x, float y, float within) { return std::fabs(x - y) <= within; }

bool nearLane(const GpuFloat4& x, const GpuFloat4& y) {
    const float xs[4] = {x.x, x.y, x.z, x.w}, ys[4] = {y.x, y.y, y.z, y.w};
    for (int i = 0; i < 4; ++i) {
        const float a = xs[i], b = ys[i];
        // The tolerance grows with the value: 0.01 at 1000, 0.00001 at 1 or below. NaN fails it.
        if (!(std::fabs(a - b) <= 1e-5f * std::max({1.0f, std::fabs(a), std::fabs(b)}))) return false;
    }
    return true;
}

}  // namespace

// True when two frames would look alike within stillPixels and stillFade. exact becomes true only
// together with a true result, when the quads are also equal by ==, apart from the clocks of
// resting dust. dustClock can be set before a later quad makes the result false, so it counts only
// when the result is true.
bool samePicture(std::span<const SceneInstance> from, std::span<const SceneInstance> to, bool* dustClock,
                 const DustBank* resting, bool* exact) {
    if (dustClock) *dustClock = false;
    if (exact) *exact = false;
    if (from.size() != to.size()) return false;
    bool bitwise = true;
    for (std::size_t i = 0; i < from.size(); ++i) {
        const SceneInstance &a = from[i], &b = to[i];
        if (a.basis.z != b.basis.z) return false;
        // Frame lanes are pixels; a turn moves the corners by the radius times its change.
        const float radius = std::max({std::fabs(a.frame.z), std::fabs(a.frame.w), std::fabs(b.frame.z),
                                       std::fabs(b.frame.w), 1.0f});
        // A radius of 100 and a basis change of 0.001 move a corner by 0.1 pixels.
        const float turn = radius * (std::fabs(a.basis.x - b.basis.x) + std::fabs(a.basis.y - b.basis.y));
        if (!near(a.frame.x, b.frame.x, stillPixels) || !near(a.frame.y, b.frame.y, stillPixels) ||
            !near(a.frame.z, b.frame.z, stillPixels) || !near(a.frame.w, b.frame.w, stillPixels) ||
            !(turn <= stillPixels) || !near(a.basis.w, b.basis.w, stillFade))
            return false;
        if (!near(a.color.x, b.color.x, stillFade) || !near(a.color.y, b.color.y, stillFade) ||
            !near(a.color.z, b.color.z, stillFade))
            return false;
        GpuFloat4 la = a.a, lb = b.a;
        if (dustClock && a.basis.z == SceneKind::dust) {
            // color.w and a.w are the line's clock, not a colour and an opacity.
            const bool moved = !(a.color.w == b.color.w && a.a.w == b.a.w) &&
                               std::isfinite(b.color.w) && std::isfinite(b.a.w);
            if (!moved && !(a.color.w == b.color.w && a.a.w == b.a.w)) return false;
            bool rests = false;
            if (moved && resting && a.b.w == b.b.w && std::isfinite(a.b.w)) {
                // b.w holds the line's index in the bank. A moved clock does not count if that
                // line's dust rests between the two readings.
                const auto line = resting->line(std::int64_t(b.b.w));
                rests = line && line->restsBetween(a.color.w, a.a.w, b.color.w, b.a.w);
            }
            *dustClock = *dustClock || (moved && !rests);
            if (rests) {
                // Copies the new clocks into the old quad so that bitwise tests the remaining
                // lanes.
                SceneInstance x = a;
                x.color.w = b.color.w;
                x.a.w = b.a.w;
                bitwise = bitwise && x == b;
            } else {
                bitwise = bitwise && a == b;
            }
            // Already judged as clocks above, so they are taken out of the lane comparison below.
            la.w = lb.w = 0;
        } else if (!near(a.color.w, b.color.w, stillFade)) {
            return false;
        } else {
            bitwise = bitwise && a == b;
        }
        if (!nearLane(la, lb) || !nearLane(a.b, b.b) || !nearLane(a.c, b.c)) return false;
    }
    if (exact) *exact = bitwise;
    return true;
}

}  // namespace SceneFrames

}  // namespace tolvin
