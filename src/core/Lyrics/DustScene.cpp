/*
 * Turns the line at the current time, and the one before it, into scene instances: a quad per
 * visible word and, with motion on, one dust instance per line. instances picks the lines and text
 * size, draw works out times, places and colours, and particles samples the words' atlas cells
 * into grains. The grains stay in a DustBank under a hashed key; the dust instance carries only
 * the entry's id, colours, sizes and two ages. Grain times and the first age count from the same
 * line start, so a change to one origin must be made to both.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/Lyrics/DustField.h"
#include "core/Lyrics/LyricsScatter.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::DustScene {
namespace {

namespace sp = style_parts;

// Offsets added to one running state, so that a single state yields four separate seed values per
// grain.
constexpr std::uint64_t seedLanes[4] = {0xFAC23B68E7272DC8ull, 0xBA1A82D6040C1381ull, 0x7972CA4320F0F93Aull,
                                        0x38CB11B03DD5DEF3ull};
// Step between the states of neighbouring grains. It is odd, so repeated adding with wraparound
// visits every 64-bit value before one comes back.
constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;

// The shift leaves 24 bits, which a float holds exactly, so the result runs from 0 to just under
// 1. With more bits the conversion could round up to 1.
float unit(std::uint64_t z) { return float(LyricsScatter::mix(z) >> 40) * 0x1.0p-24f; }

// FNV-1a 64 over the bytes of each value in turn.
struct KeyHash {
    std::uint64_t h = 0xCBF29CE484222325ull;
    // Hashes the object's raw bytes, so the width of the type counts: the same number as int and
    // as int64 gives different hashes. Types with padding must not be passed, as their padding
    // bytes are not fixed.
    template <class T>
    KeyHash& add(T value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) h = (h ^ b) * 0x100000001B3ull;
        return *this;
    }
    // No length is mixed in, so the boundary between two texts in a row would not count. draw adds
    // a single text, as the last value.
    KeyHash& add(std::string_view text) {
        for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        return *this;
    }
};

// Both zeros hash alike.
std::uint64_t bitsOf(double v) { return v == 0 ? 0 : std::bit_cast<std::uint64_t>(v); }
std::uint32_t bitsOf(float v) { return v == 0 ? 0 : std::bit_cast<std::uint32_t>(v); }

// The atlas bytes under one cell, zero where the cell leaves the atlas (or the bytes run out).
void copyCell(const GlyphAtlas& atlas, const DustField::Region& cell, DustField::Coverage& out) {
    out.width = cell.width;
    out.height = cell.height;
    // Clears the whole cell first, as the buffer is reused and the rows and columns skipped below
    // must read as zero.
    out.bytes.assign(std::size_t(cell.width) * std::size_t(cell.height), 0);
    // Counts only the full rows that the pixel buffer really holds: 100000 bytes at a width of
    // 2048 give 48 rows, even if the height says 64. The lower limit of 1 avoids a division by
    // zero.
    const long long rows = std::min<long long>(atlas.height, (long long)(atlas.pixels.size() / std::size_t(std::max(atlas.width, 1))));
    for (int y = 0; y < cell.height; ++y) {
        const long long ay = (long long)cell.y + y;
        if (ay < 0 || ay >= rows) continue;
        // Clips the row to the atlas. A cell at x = -3 that is 10 wide gives x0 = 0 and x1 = 7, so
        // 7 bytes land from column 3 of the output on.
        const long long x0 = std::max<long long>(cell.x, 0), x1 = std::min<long long>((long long)cell.x + cell.width, atlas.width);
        // Without this a cell wholly beside the atlas would give a negative length, which turns
        // huge as a size_t.
        if (x0 >= x1) continue;
        std::memcpy(&out.bytes[std::size_t(y) * std::size_t(cell.width) + std::size_t(x0 - cell.x)],
                    &atlas.pixels[std::size_t(ay) * std::size_t(atlas.width) + std::size_t(x0)], std::size_t(x1 - x0));
    }
}

// The test is written as a negated "all hold", so a NaN fails it too. The limits also keep the
// casts to int within range.
std::optional<DustField::Region> regionOf(const GlyphAtlas::Entry& e) {
    const Rect r = e.cell.integral();
    // Cells come from the atlas packing: anything else is not drawn from.
    if (!(r.width() > 0 && r.height() > 0 && r.width() <= GlyphAtlas::atlasWidth && r.height() <= GlyphAtlas::maxHeight &&
          std::abs(r.minX()) < 1e7 && std::abs(r.minY()) < 1e7))
        return std::nullopt;
    return DustField::Region{int(r.minX()), int(r.minY()), int(r.width()), int(r.height())};
}

// Adds one line's word quads and then its dust. Nothing is added for a line without words or a
// break time, outside the span that DustTiming shows, or without a row setting.
void draw(int line, const StyleFrame& f, float k, float em, DustBank& bank, std::vector<SceneInstance>& out) {
    const LyricsTimeline& tl = *f.timeline;
    const auto words = sp::lineWords(tl, line);
    const auto brk = breakTime(line, tl);
    if (words.empty() || !brk) return;
    const double t = f.time;
    // The line's time origin, 0.6 s before its first word, the same lead that instances passes
    // when it looks up the line.
    const double T0 = sp::bounded(words.front().start) - 0.6;
    const double appear = DustTiming::appears(T0, line > 0 ? breakTime(line - 1, tl) : std::nullopt, f.look.motion);
    if (!DustTiming::shows(appear, *brk, t, f.look.motion)) return;

    thread_local sp::LineCache<MarkerLayout::Setting> settings;
    const MarkerLayout::Setting* found = sp::rowSetting(settings, f, line, words, k, em, 0.28 * em, 0.84 * f.size[0], 1.12 * em);
    if (!found) return;
    const MarkerLayout::Setting& setting = *found;
    const float K = k * float(std::isfinite(setting.scale) ? setting.scale : 1);
    // The share of the line that has not broken yet; it fades all word quads of the line together.
    const float q = float(1 - DustTiming::broken(*brk, t, f.look.motion));

    const int first = tl.lineStarts()[std::size_t(line)];
    // An index into the words of the whole song, hence the comparison with first + i rather than
    // with i.
    const auto last = tl.lastStarted(t);
    const SceneColour accent = f.colours.accent;
    const float cover = f.look.coverInWords ? 0.9f : 0.f;
    const float cx = f.size[0] / 2, cy = f.size[1] / 2;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const ScriptWord& w = words[i];
        const int index = first + int(i);
        SceneColour colour = f.colours.text;
        float dim = 1, g = 0.1f, z = 0.55f;
        if (!last) {
            dim = f.look.motion ? 1.f : 0.55f;
        } else if (*last == index) {
            // The ramp opens 0.04 s before the word and lasts 0.16 s, so at the word's start it is
            // a quarter through (0.04 / 0.16), and 0.12 s later the colour is fully the accent.
            const float V = float(sp::smoothstep((t - (sp::bounded(w.start) - 0.04)) / 0.16));
            colour = sp::mix(f.colours.text, accent, V);
            g = 0.08f + 0.02f * V;
            z = 0.6f;
        } else if (!f.look.motion && index > *last) {
            // With motion off, words still to come are dimmed to 0.55. Words already passed match
            // none of the branches and keep the full text colour.
            dim = 0.55f;
        }
        const float crisp = float(DustTiming::crispness(sp::bounded(w.start), appear, t, f.look.motion));
        const float opacity = q * crisp * dim;
        const GlyphAtlas::Entry* e = f.atlas->word(w.text);
        // Written as a negation so that a NaN opacity is skipped as well.
        if (!(opacity > 0.002f) || !e) continue;
        const MarkerLayout::Place& p = setting.places[i];
        SceneInstance quad = sp::wordQuad(f, *e, cx + float(p.x) + sp::slotShift(f, w.text, K), cy + float(p.y), K,
                                          opacity, colour);
        quad.b = {K, f.colours.glows ? g : 0.3f * g, z, 0};
        quad.c = {0, 0, cover, sp::whole};
        out.push_back(quad);
    }
    // The still look ends with the word quads; no particles are made or stored for it.
    if (!f.look.motion) return;

    // The current time is not part of the key, so the key stays the same from frame to frame while
    // the line plays. Order and integer widths do count: changing either gives the same line a new
    // key.
    const std::uint64_t key = KeyHash{}
                                  .add(std::int64_t(line))
                                  .add(bitsOf(T0))
                                  .add(std::int64_t(words.size()))
                                  .add(bitsOf(K))
                                  .add(bitsOf(f.size[0]))
                                  .add(std::int64_t(f.atlas->width))
                                  .add(std::int64_t(f.atlas->height))
                                  .add(std::string_view(GlyphAtlas::rawValue(f.atlas->face)))
                                  .h;
    // One captured reference: the bank's function holds it without allocating.
    const struct Making {
        // These members refer to draw's own locals, so the function given to the bank is valid
        // only until draw returns.
        std::span<const ScriptWord> words;
        int first;
        double T0;
        const MarkerLayout::Setting& setting;
        float K;
        const StyleFrame& f;
    } making{words, first, T0, setting, K, f};
    const auto stored = bank.store(key, [&making] {
        return particles(making.words, making.first, making.T0, making.setting.places, making.K, making.f);
    });
    if (!stored || stored->particles.empty()) return;
    SceneInstance dust;
    // Grain targets are measured from the scene's centre, so the centre goes into the frame here,
    // while the word quads above add cx and cy themselves.
    dust.frame = {cx, cy, 0.42f * stored->spacing, em};
    dust.basis = {1, 0, SceneKind::dust, 1};
    // Subtracting as doubles before narrowing keeps the age precise even late in a long song. The
    // next line's age is negative until the line breaks.
    dust.color = {f.colours.text[0], f.colours.text[1], f.colours.text[2], float(t - T0)};
    dust.a = {accent[0], accent[1], accent[2], float(t - *brk)};
    dust.b = {f.colours.secondary[0], f.colours.secondary[1], f.colours.secondary[2], float(stored->id)};
    dust.c = {f.colours.star[0], f.colours.star[1], f.colours.star[2], f.colours.glows ? 1.1f : 1.f};
    out.push_back(dust);
}

}  // namespace

// Gives no time for an index out of range or an empty line. Only the directly following line can
// supply the next start; if that one is empty, the break is computed without it.
std::optional<double> breakTime(int line, const LyricsTimeline& timeline) {
    const auto& lines = timeline.lines();
    if (line < 0 || std::size_t(line) >= lines.size() || lines[std::size_t(line)].empty()) return std::nullopt;
    const ScriptWord& last = lines[std::size_t(line)].back();
    std::optional<double> next;
    if (std::size_t(line) + 1 < lines.size() && !lines[std::size_t(line) + 1].empty())
        next = sp::bounded(lines[std::size_t(line) + 1].front().start);
    return DustTiming::breakAt(sp::bounded(last.start), sp::bounded(last.end), next);
}

// Works in two passes: the first adds up the ink of all words to find one grain spacing for the
// line, the second places the grains. Bad scales or a places list of another length give an empty
// result.
DustBank::Made particles(std::span<const ScriptWord> words, int first, double lineStart,
                         const std::vector<MarkerLayout::Place>& places, float k, const StyleFrame& f) {
    DustBank::Made made;
    if (places.size() != words.size() || !(k > 0) || !std::isfinite(k)) return made;
    // Holds one cell at a time, which is why the second pass copies each cell again.
    thread_local DustField::Coverage cell;
    std::vector<std::optional<DustField::Region>> regions(words.size());
    std::vector<float> ks(words.size(), k);  // scene pixels per cell pixel: a cell held smaller shows larger
    double ink = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const GlyphAtlas::Entry* e = f.atlas->word(words[i].text);
        if (!e) continue;
        regions[i] = regionOf(*e);
        if (!regions[i]) continue;
        // A cell stored at half size needs twice the magnification: k = 0.4 and a scale of 0.5
        // give 0.8.
        if (e->scale > 0 && e->scale < 1) ks[i] = float(double(k) / e->scale);
        copyCell(*f.atlas, *regions[i], cell);
        // Areas are weighted to a common cell size before summing: a word with ks twice k counts
        // its ink four times. Multiplying the sum by k squared below turns it into scene pixels.
        ink += DustField::inkArea(cell, {0, 0, cell.width, cell.height}, 2) * double(ks[i] / k) * double(ks[i] / k);
    }
    const int budget = DustField::budget((long long)(double(f.size[0]) * double(f.size[1])));
    const double spacing = DustField::spacing(ink * double(k) * double(k), budget);
    made.spacing = float(spacing);
    // Leaves room for a quarter more than the budget, 1250 for 1000, so a modest excess does not
    // reallocate.
    made.particles.reserve(std::size_t(budget) * 5 / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!regions[i]) continue;
        copyCell(*f.atlas, *regions[i], cell);
        // Seeded from the word's text and song index, not from a running counter, so a word
        // skipped for want of a cell does not shift the seeds of those after it.
        std::uint64_t t = DustField::seed(words[i].text, first + int(i));
        const float shift = sp::slotShift(f, words[i].text, k);
        // With a first word at 12.0 the line start is 11.4, so a word at 12.5 gets 1.1.
        const float start = float(sp::bounded(words[i].start) - lineStart);
        const float end = float(sp::bounded(words[i].end) - lineStart);
        // The spacing is in scene pixels and the cell is sampled in its own: a spacing of 3 at ks
        // = 0.5 means 6 cell pixels.
        for (const DustField::Point& p :
             DustField::targets(cell, {0, 0, cell.width, cell.height}, spacing / double(ks[i]), t)) {
            DustParticle particle;
            particle.target = {float(places[i].x) + shift + p.x * ks[i], float(places[i].y) + p.y * ks[i]};
            particle.word = {start, end};
            particle.seed = {unit(t + seedLanes[0]), unit(t + seedLanes[1]), unit(t + seedLanes[2]), unit(t + seedLanes[3])};
            made.particles.push_back(particle);
            // Moves on once per grain, after all four lanes have read the state.
            t += golden;
        }
    }
    return made;
}

std::vector<SceneInstance> instances(const StyleFrame& f, StyleMotion& motion) {
    return instances(f, motion, DustBank::shared());
}

std::vector<SceneInstance> instances(const StyleFrame& f, StyleMotion& motion, DustBank& bank) {
    std::vector<SceneInstance> out;
    instances(f, motion, bank, out);
    return out;
}

// Reuses the caller's vector, whose storage survives the clear. The previous line is added first,
// so its instances come before those of the current one.
void instances(const StyleFrame& f, StyleMotion& motion, DustBank& bank, std::vector<SceneInstance>& out) {
    out.clear();
    motion.isSettled = true;
    const LyricsTimeline& tl = *f.timeline;
    if (tl.lines().empty()) return;
    const auto cur = tl.line(f.time, 0.6);
    if (!cur) return;
    // The height is taken in points, so 1080 pixels at scale 1 and 2160 at scale 2 both give 70.2.
    // The text scale multiplies after the clamp and can therefore take the size past 24 or 120.
    const float pt = std::clamp(f.size[1] / f.scale * 0.065f, 24.f, 120.f) * float(f.look.textScale);
    const float em = f.scale * pt, k = em / sp::raster(f);
    // An upper bound: a quad per word and one dust instance for each line, so lines of 6 and 4
    // words reserve 12.
    std::size_t most = 1 + tl.lines()[std::size_t(*cur)].size();
    if (*cur > 0) most += 1 + tl.lines()[std::size_t(*cur - 1)].size();
    out.reserve(most);
    if (*cur > 0) draw(*cur - 1, f, k, em, bank, out);
    draw(*cur, f, k, em, bank, out);
}

}  // namespace tolvin::DustScene
