/*
 * Turns one moment of a song's timed lyrics into a list of quads in drawable pixels. instances()
 * empties the tears, replaces unusable input values, bounds dt and hands the frame to the builder
 * of the chosen style; three of the builders stand here, the others in scene namespaces of their
 * own. The builders measure words with width(), layout() and wrap(). What has to survive until the
 * next frame, such as the scroll, the row focus and the widest line, lives in StyleMotion, so a
 * caller passes the same object for consecutive frames. SliceTearScene::apply() is a separate pass
 * over the finished array, because the tears hold indices into it.
 */
#include "core/Lyrics/StyleScenes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/Lyrics/KineticType.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "platform/text/Unicode.h"

namespace tolvin {
namespace {

constexpr float whole = 1000000;
constexpr double timeLimit = 1e9;  // seconds; keeps every product of times finite

// Outside times may be NaN, infinite or huge: bounded, NaN as 0.
double bounded(double t) {
    // std::clamp would hand a NaN straight back, so it is caught first.
    if (std::isnan(t)) return 0;
    return std::clamp(t, -timeLimit, timeLimit);
}

// Eases 0 to 1 with no slope at either end: 0.25 gives 0.0625 * 2.5 = 0.156, and 0.5 gives 0.5.
// Values outside the range stick to its ends, so callers may pass negative ages or ages long past.
double smoothstep(double x) {
    if (std::isnan(x)) x = 0;
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// The factor between k and the text size: k * r is one em in drawable pixels, so k = scale * pt /
// r sets text at pt points.
float raster(const StyleFrame& f) { return float(f.atlas->raster()); }

bool hasSlot(const StyleFrame& f, std::string_view word) { return f.glyphSlots.find(word) != f.glyphSlots.end(); }

// Boosted colours are not clamped: an accent channel of 1 becomes 1.12 in the glowing palettes.
SceneColour times(const SceneColour& c, float s) { return {c[0] * s, c[1] * s, c[2] * s}; }

// x and y are the centre. The fields b and c are left for the caller, which writes them after this
// returns, for a letter quad and a colour picture alike.
SceneInstance wordQuad(const StyleFrame& f, const GlyphAtlas::Entry& e, float x, float y, float k, float opacity,
                       const SceneColour& colour) {
    // A word that is one emoji shows its colour picture.
    if (auto picture = f.atlas->colourQuad(e, x, y, k, opacity)) return *picture;
    SceneInstance q;
    // The frame holds half extents, hence the division by 2: a 200 pixel wide cell at k = 0.5
    // gives a half width of 50.
    q.frame = {x, y, float(e.shown().width) * k / 2, float(e.shown().height) * k / 2};
    q.basis = {1, 0, SceneKind::glyph, opacity};
    q.color = {colour[0], colour[1], colour[2], 1};
    q.a = f.atlas->uv(e);
    return q;
}

SceneInstance halo(float x, float y, float r, float opacity, const SceneColour& colour) {
    SceneInstance q;
    // The quad reaches 2.6 radii from the centre, while the radius itself travels in a.x.
    q.frame = {x, y, 2.6f * r, 2.6f * r};
    q.basis = {1, 0, SceneKind::pool, opacity};
    q.color = {colour[0], colour[1], colour[2], 1};
    q.a = {r, 0, 0, 0};
    q.b = {};
    q.c = SceneInstance::plain;
    return q;
}

// The line indices are those of the timeline; words of line i start at lineStarts[i].
std::span<const ScriptWord> lineWords(const LyricsTimeline& tl, int i) {
    // The span points into the timeline and i is not checked here: callers keep it within 0 to
    // count - 1, and the timeline has to outlive the span.
    return std::span<const ScriptWord>(tl.lines()[std::size_t(i)]);
}

double visibility(const LyricsTimeline& tl, int i, double t) {
    double v = tl.lineVisibility(i, t);
    // A value that is not finite counts as fully visible, so a bad time cannot make a line vanish.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
}

// Reused per thread so a warm builder allocates only its instance array.
std::vector<float>& centresScratch() {
    thread_local std::vector<float> centres;
    return centres;
}

// One line of the lines style as this frame lays it out: its size, its rows, and where its words
// sit within them.
struct LaidLine {
    // Drawable pixels per atlas pixel for the whole line, after any shrinking, so its rows share
    // one size.
    float k = 0;
    float pitch = 0;  // between its rows
    std::vector<float> centres;
    // Index of each row's first word. A row ends where the next one starts, and the last row ends
    // with the line's words.
    std::vector<std::size_t> starts;
    std::vector<float> widths;
    std::size_t rows() const { return starts.size(); }
    // Distance from the first row's centre to the last row's: 0 for a single row, two pitches for
    // three rows. The check for no rows keeps the unsigned subtraction from wrapping round.
    float extent() const { return float(rows() > 0 ? rows() - 1 : 0) * pitch; }
};

// Rows of a wrapped line, from one centre to the next, in ems of its text.
constexpr float rowPitchEm = 1.25f;

// Lays line `words` out at k within `room`: shrunk as a whole while that keeps it at least
// leastFit of its size, else wrapped into rows at its own size.
void layLine(std::span<const ScriptWord> words, const StyleFrame& f, float k, float room, LaidLine& line) {
    const float r = raster(f);
    line.k = k;
    line.pitch = rowPitchEm * k * r;
    float W = StyleScenes::layout(words, f, k, k * float(StyleScenes::spaceEm) * r, line.centres);
    // Starts out as one row holding the whole line. assign() also wipes what the reused LaidLine
    // held from an earlier frame.
    line.starts.assign(1, 0);
    line.widths.assign(1, W);
    // Written as a negation so that a NaN width also leaves by this path, as a line that fits.
    if (!(W > room && W > 0)) return;
    const float fit = room / W;
    if (fit >= StyleScenes::leastFit || words.size() < 2) {
        line.k = k * fit;
        line.pitch = rowPitchEm * line.k * r;
        // Centres are measured from the line's left edge at x = 0, so scaling them by fit keeps
        // every gap in proportion to the smaller text.
        for (float& c : line.centres) c *= fit;
        line.widths[0] = room;
        return;
    }
    StyleScenes::wrap(words, f, k, k * float(StyleScenes::spaceEm) * r, room, line.centres, line.starts, line.widths);
}

// One switch for the whole process, atomic because it can be set while another thread builds a
// frame. It guards no other data, so the builders read it relaxed.
std::atomic<bool> settleTails{true};
// settleWithin, in drawable pixels: a seventh of a pixel of sharp white ink on black is within
// 41 dB of the ease's picture; a quarter was not (38 dB).
using StyleScenes::settleWithin;

// Draws a column of up to six lines that scrolls to keep the current one in the middle. The scroll
// and the focus row are eased first, the lines are then laid out at sizes that depend on the
// scroll, and the quads come last, since a line's position needs the row counts of the lines above
// it.
void lines(const StyleFrame& f, StyleMotion& motion, double dt, std::vector<SceneInstance>& out) {
    out.clear();
    const LyricsTimeline& tl = *f.timeline;
    const int count = int(tl.lines().size());
    if (count == 0) return;
    const double time = f.time;
    const int cur = tl.line(time, 0.35).value_or(0);

    double scroll = cur;
    // Without a scroll from an earlier frame, with motion off, or with dt at 0, there is nothing
    // to ease from and the column goes straight to its target.
    const bool eases = motion.scroll && std::isfinite(*motion.scroll) && f.look.motion && dt > 0;
    // The share of the remaining way covered in this frame. The exponential makes the speed
    // independent of the frame rate: 1/60 s covers about 14 percent, and two such steps cover as
    // much as one of 1/30 s.
    const double ease = 1 - std::exp(-9 * dt);
    bool jumped = !eases;
    if (eases) {
        scroll = *motion.scroll;
        // A target three or more lines away, as after a seek, is jumped to instead of scrolled
        // through. The row focus then jumps too.
        if (std::abs(cur - scroll) < 3) scroll += (cur - scroll) * ease;
        else scroll = cur, jumped = true;
    }
    motion.scroll = scroll;

    const float sx = f.size[0], sy = f.size[1], scale = f.scale, r = raster(f);
    // The second line's band at the bottom stays free: the column centres in the height above it.
    const float band = std::isfinite(f.stage.captionBand) ? std::clamp(f.stage.captionBand, 0.f, 0.5f * sy) : 0.f;
    const float H = sy - band;
    // Five percent of the free height in points, held to 16 to 34 before the user's text scale
    // applies: 500 points of height give 25, and 800 give 34 rather than 40.
    const float pt = std::clamp(H / scale * 0.05f, 16.f, 34.f) * float(f.look.textScale);
    // Distance between the centres of neighbouring single-row lines, and the unit that turns a
    // scroll in lines into pixels.
    const float u = scale * pt * 2.4f;
    // The ease's last fraction of a pixel is not drawn frame by frame: the column takes its place
    // (at rest, the same quads as a column that never eased).
    if (settleTails.load(std::memory_order_relaxed) && std::abs(cur - scroll) * u < settleWithin) {
        // Setting scroll to exactly cur makes the sizes and opacities below come out as at rest.
        // With u = 150 this happens once less than 0.001 of a line is left.
        scroll = cur;
        motion.scroll = scroll;
    }
    const auto last = tl.lastStarted(time);
    const float boost = f.colours.glows ? 1.12f : 1.f;
    const float cover = f.look.coverInWords ? 0.9f : 0.f;
    // At most two lines above and three below, six in all, which is the length of the two fixed
    // arrays below. Widening this range means enlarging both.
    const int lo = std::max(cur - 2, 0), hi = std::min(cur + 3, count - 1);

    // Each line at its size; a long one wrapped. Rows of one line are rowPitchEm apart, and a
    // wrapped line keeps its neighbours u from its first and last rows.
    thread_local std::array<LaidLine, 6> laid;
    std::size_t most = 0;
    for (int i = lo; i <= hi; ++i) {
        const double d = std::abs(i - scroll);
        const double nearness = std::max(1 - d, 0.0);
        // The current line is set at 1.6 times pt and lines a full step away at 1.15. In between
        // the size follows the scroll, so a line grows as it comes to the middle.
        const float k = scale * pt * float(1.15 + 0.45 * nearness) / r;
        layLine(lineWords(tl, i), f, k, 0.9f * sx, laid[std::size_t(i - lo)]);
        // Counts every word of the lines in range, an upper bound on the quads, so push_back does
        // not reallocate midway.
        most += tl.lines()[std::size_t(i)].size();
    }
    out.reserve(most);
    // extra(x): how far wrapped lines push line x down from where single rows would put it.
    thread_local std::array<float, 6> pushed;
    // A running sum: each step adds half the extent of both neighbours. If the first line has one
    // row and the second has three at a pitch of 50, the second is pushed by 50 and a single-row
    // third by 100.
    pushed[0] = 0;
    for (int i = lo + 1; i <= hi; ++i)
        pushed[std::size_t(i - lo)] = pushed[std::size_t(i - 1 - lo)] +
                                      (laid[std::size_t(i - 1 - lo)].extent() + laid[std::size_t(i - lo)].extent()) / 2;
    // Takes a fractional line, since the scroll lies between lines while it eases. Interpolating
    // keeps the column from jerking as it passes a wrapped line; beyond the ends the nearest value
    // holds, as the scroll may still be outside lo to hi.
    const auto extra = [&](double x) -> double {
        if (x <= lo) return pushed[0];
        if (x >= hi) return pushed[std::size_t(hi - lo)];
        const int a = int(std::floor(x));
        const double t = x - a;
        return pushed[std::size_t(a - lo)] * (1 - t) + pushed[std::size_t(a + 1 - lo)] * t;
    };

    // A wrapped current line keeps the row of its sung word at the centre: its focus, in rows
    // from the line's middle, eases with the scroll.
    const LaidLine& current = laid[std::size_t(cur - lo)];
    std::size_t focusRow = 0;
    // Until a word of the current line has started, the focus stays on its first row.
    if (last && *last >= tl.lineStarts()[std::size_t(cur)]) {
        const std::size_t j = std::size_t(*last - tl.lineStarts()[std::size_t(cur)]);
        while (focusRow + 1 < current.rows() && current.starts[focusRow + 1] <= j) ++focusRow;
    }
    // Rows are counted from the line's middle: with three rows the targets are -1, 0 and 1, and
    // with one row 0, so an unwrapped line is never shifted.
    const double focusTarget = double(focusRow) - double(current.rows() - 1) / 2;
    double focus = focusTarget;
    if (!jumped && motion.rowFocus && std::isfinite(*motion.rowFocus)) focus = *motion.rowFocus + (focusTarget - *motion.rowFocus) * ease;
    const double rowPitch = rowPitchEm * scale * pt * 1.6;  // the current line's
    if (settleTails.load(std::memory_order_relaxed) && std::abs(focusTarget - focus) * rowPitch < settleWithin)
        focus = focusTarget;
    motion.rowFocus = focus;
    // The ease only approaches its target, so a small tolerance decides when it is over; with the
    // settled tails off nothing else would end it.
    motion.isSettled = std::abs(cur - scroll) < 0.002 && std::abs(focusTarget - focus) < 0.002;

    for (int i = lo; i <= hi; ++i) {
        const LaidLine& line = laid[std::size_t(i - lo)];
        // Screen height of the line's middle. Subtracting extra(scroll) keeps the scrolled-to
        // point at H / 2, and the focus term then moves the column so that the sung row, rather
        // than the middle of a wrapped line, sits there.
        const double middle = H / 2 + u * (i - scroll) + (extra(i) - extra(scroll)) - focus * rowPitch;
        const double d = std::abs(i - scroll);
        const double nearness = std::max(1 - d, 0.0);
        // Lines fade with distance: one step away gives 0.62, two give 0.62 * 0.82 = 0.51, and
        // three would give 0.42 but are held at 0.45.
        const double farness = std::pow(0.82, std::max(d - 1, 0.0));
        // Only the current line and those before it take the timeline's visibility; lines still to
        // come count as fully visible.
        const double vis = i <= cur ? visibility(tl, i, time) : 1;
        const double lineOpacity = vis * (nearness + (1 - nearness) * std::max(0.62 * farness, 0.45));
        const float k = line.k;
        const auto words = lineWords(tl, i);
        const int first = tl.lineStarts()[std::size_t(i)];
        for (std::size_t row = 0; row < line.rows(); ++row) {
            const float y = float(middle + (double(row) - double(line.rows() - 1) / 2) * line.pitch);
            // Rows more than one line step outside the free height are skipped. The negated form
            // also drops a NaN position.
            if (!(-u < y && y < H + u)) continue;
            // Over the band a row fades out before it reaches the second line.
            double room = 1;
            // Measures from the row's lower edge, 0.6 em below its centre, to the top of the band.
            // With u = 160 the row is whole while that gap is 80 pixels or more, half faded at 40
            // and gone at 0.
            if (band > 0) room = std::clamp((H - (y + 0.6f * k * r)) / (0.5 * u), 0.0, 1.0);
            const std::size_t end = row + 1 < line.rows() ? line.starts[row + 1] : words.size();
            const float W = line.widths[row];
            // Only a wrapped row holding a single oversized word can be this wide, as layLine()
            // has already brought the other rows within the same 0.9 of the width.
            const float rowFit = W > 0.9f * sx && W > 0 ? 0.9f * sx / W : 1.f;  // one word wider than the room
            for (std::size_t j = line.starts[row]; j < end; ++j) {
                const ScriptWord& w = words[j];
                const int g = first + int(j);
                // A word keeps the accent for 0.3 s after its end, unless the next one starts
                // sooner and takes over as the last started.
                const bool isCurrent = last && *last == g && time < bounded(w.end) + 0.3;
                const SceneColour colour = isCurrent ? times(f.colours.accent, boost) : f.colours.text;
                const float glow = isCurrent ? 0.05f : 0.06f;
                // Words of the current line that start more than 0.04 s from now are drawn at 70
                // percent, which marks how far the song has come.
                const double dim = i == cur && bounded(w.start) > time + 0.04 ? 0.7 : 1;
                const float opacity = float(lineOpacity * dim * room);
                if (!(opacity > 0.002f)) continue;
                const GlyphAtlas::Entry* e = f.atlas->word(w.text);
                // A word without an atlas entry is not drawn, but layout() has already given it an
                // estimated width, so its neighbours keep their places.
                if (!e) continue;
                const float kw = k * rowFit;
                float x = (sx - std::min(W, 0.9f * sx)) / 2 + line.centres[j] * rowFit;
                // The measured width includes the picture slot at the left. Moving the letters
                // half a slot to the right puts them in the middle of what remains.
                if (hasSlot(f, w.text)) x += float(StyleScenes::slotEm) * r * kw / 2;
                SceneInstance q = wordQuad(f, *e, x, y, kw, opacity, colour);
                q.b = {kw, f.colours.glows ? glow : glow * 0.3f, 0.5f, 0};
                q.c = {0, 0, cover, whole};
                out.push_back(q);
            }
        }
    }
}

// One row of the terminal: line `line` (count or more: a fresh prompt), its words [from, to),
// drawn at k with `space` between them; `prompted` on a line's first row.
// How much of a started word the terminal has typed, 0 to 1.
float typedShare(const ScriptWord& w, double time) {
    const double start = bounded(w.start), end = bounded(w.end);
    // Typing lasts as long as the word, within limits: a word of 2 s is typed in 0.32 s, and one
    // whose end is not after its start in 0.05 s, which also keeps the division below from meeting
    // zero. A word of 0.2 s is half typed 0.06 s after its start, because typing begins 0.04 s
    // early.
    const double typingTime = std::clamp(end - start, 0.05, 0.32);
    return float(std::clamp((time - start + 0.04) / typingTime, 0.0, 1.0));
}

struct TerminalRow {
    int line = 0;
    std::size_t from = 0, to = 0;
    // Kept for each row because a shrunk line shrinks its spaces along with its letters, while
    // wrapped rows keep the full values.
    float k = 0, space = 0;
    bool prompted = true;
};

// Types the song out as rows that end at a cursor. The rows are picked from the cursor's line
// upward and then drawn top down, so that the cursor position left after the last row is the one
// the box is drawn at.
void terminal(const StyleFrame& f, StyleMotion& motion, std::vector<SceneInstance>& out) {
    out.clear();
    // Nothing here eases from frame to frame: the picture follows from the time and the clock
    // alone, so there is never an ease left to finish.
    motion.isSettled = true;
    const LyricsTimeline& tl = *f.timeline;
    const int count = int(tl.lines().size());
    const double time = f.time;
    const float sx = f.size[0], sy = f.size[1], scale = f.scale, r = raster(f);
    const float pt = std::clamp(sy / scale * 0.05f, 16.f, 30.f) * float(f.look.textScale);
    const float pitch = scale * pt * 1.6f;
    // Two to five rows, as many as fit in 80 percent of the height. The cap at 1000 comes before
    // the conversion to int, which would be undefined for a huge quotient.
    const int rows = std::clamp(pitch > 0 ? int(std::min(0.8f * sy / pitch, 1000.f)) : 2, 2, 5);

    int cursorLine = 0;
    // Once the current line starts to fade, the cursor moves to the next one. After the last line
    // that index equals count, which stands for an empty prompt.
    if (auto t = tl.line(time, 0)) cursorLine = visibility(tl, *t, time) < 1 ? *t + 1 : *t;

    const float k = scale * pt / r;
    const float slot = float(StyleScenes::slotEm) * r;
    const std::string_view prompt = "\xE2\x80\xBA";  // ›
    const float P = StyleScenes::width(prompt, f, k);
    const float space = scale * pt * 0.6f;
    auto& centres = centresScratch();
    // Widths and the space both scale with k, so the song's widest line is measured once at k = 1.
    const auto same = [](const auto& weak, const auto& strong) {
        // Two pointers with the same owner order before neither. The check needs no lock, and
        // expired() rejects an empty weak pointer, which would otherwise match an empty strong
        // one.
        return !weak.owner_before(strong) && !strong.owner_before(weak) && !weak.expired();
    };
    if (!motion.widest || !same(motion.widest->atlas, f.atlas) || !same(motion.widest->timeline, f.timeline) ||
        motion.widest->glyphSlots != f.glyphSlots) {
        float unit = 0;
        // The gap is 0.6 * r at k = 1, the same as space / k, so multiplying the result by k gives
        // the true width at any size.
        for (int i = 0; i < count; ++i) unit = std::max(unit, StyleScenes::layout(lineWords(tl, i), f, 1, 0.6f * r, centres));
        motion.widest = SongMeasure{f.atlas, f.timeline, f.glyphSlots, unit};
    }
    const float widest = motion.widest->value * k;
    // The block is as wide as the song's widest line plus the prompt, up to 86 percent of the
    // frame. As that width does not depend on the current line, the left edge stays put while
    // lines change.
    const float B = std::min(space + P + widest, 0.86f * sx);
    const float left = (sx - B) / 2;
    const float promptX = left + P / 2;
    const float x0 = left + P + space;
    const float room = B + left - x0;
    const SceneColour colour = times(f.colours.accent, f.colours.glows ? 1.12f : 1.f);
    const float promptGlow = f.colours.glows ? 0.1f : 0.03f;
    const float cover = f.look.coverInWords ? 0.9f : 0.f;
    const GlyphAtlas::Entry* promptEntry = f.atlas->word(prompt);

    // The rows on screen, gathered from the cursor's line upward. A line is typed up to its first
    // word not yet started; one wider than the room is shrunk as a whole while that keeps it at
    // least leastFit of its size, else it wraps onto rows of its own at its size.
    thread_local std::vector<TerminalRow> shown;
    thread_local std::vector<std::size_t> starts;
    thread_local std::vector<float> widths;
    shown.clear();
    // Goes from the newest line to the oldest and stops once the rows are full, so when space is
    // short it is the oldest text that is left out.
    for (int line = cursorLine; line >= 0 && int(shown.size()) < rows; --line) {
        if (line >= count) {
            shown.push_back({line, 0, 0, k, space, true});
            continue;
        }
        const auto words = lineWords(tl, line);
        // Typing stops at a word not yet started, and after one still being typed.
        std::size_t typed = 0;
        while (typed < words.size() && !(time + 0.04 < bounded(words[typed].start)) && typedShare(words[typed], time) >= 1)
            ++typed;
        // Counts in the word being typed, so typed becomes the number of words to show, the last
        // of them perhaps only in part.
        if (typed < words.size() && !(time + 0.04 < bounded(words[typed].start))) ++typed;
        const float W = StyleScenes::layout(words, f, k, space, centres);
        // Measured on the whole line, not on the typed part. Otherwise the text would change size
        // as words arrive.
        const float fit = W > room && W > 0 ? std::max(room, 0.f) / W : 1.f;  // below 1: wider than the room
        if (fit >= StyleScenes::leastFit || words.size() < 2 || !(room > 0)) {
            shown.push_back({line, 0, typed, k * fit, space * fit, true});
            continue;
        }
        // Only the typed words are wrapped, and since wrap() fills rows from the left, later words
        // never move earlier ones. At least one word is passed so that an untyped line still gets
        // a row for its prompt; the row's end is cut back to 0 below.
        StyleScenes::wrap(words.first(std::max<std::size_t>(typed, 1)), f, k, space, room, centres, starts, widths);
        for (std::size_t j = starts.size(); j-- > 0 && int(shown.size()) < rows;)
            shown.push_back({line, starts[j], std::min(j + 1 < starts.size() ? starts[j + 1] : typed, typed), k, space, j == 0});
    }
    std::reverse(shown.begin(), shown.end());
    const int visible = int(shown.size());

    // One for the cursor, then for each row its possible prompt and its words.
    std::size_t most = 1;
    for (const TerminalRow& row : shown) most += 1 + (row.to - row.from);
    out.reserve(most);
    float cursorX = x0, cursorY = sy / 2;
    bool typing = false;
    for (int n = 0; n < visible; ++n) {
        const TerminalRow& row = shown[std::size_t(n)];
        const int fromCursor = visible - 1 - n;
        // Counted from the cursor's row, which stays at a fixed height even when fewer rows are
        // shown. With five rows it sits two pitches below the middle.
        const float y = sy / 2 + pitch * float(rows - 1) / 2 - pitch * float(fromCursor);
        // From the cursor upward: 1, 0.72, 0.61, 0.52, and then held at 0.45.
        const float opacity = fromCursor == 0 ? 1.f : std::max(0.72f * std::pow(0.85f, float(fromCursor - 1)), 0.45f);
        // Reset for each row, so a row without typed words leaves the cursor right after the
        // prompt.
        cursorX = x0;
        cursorY = y;
        if (promptEntry && row.prompted) {
            float x = promptX + (hasSlot(f, prompt) ? slot * k / 2 : 0);
            SceneInstance q = wordQuad(f, *promptEntry, x, y, k, opacity, colour);
            q.b = {k, promptGlow, 0.7f, 0};
            q.c = SceneInstance::plain;
            out.push_back(q);
        }
        if (row.line >= count) continue;
        const auto words = lineWords(tl, row.line);
        const float kr = row.k, spaceR = row.space;
        float x = x0;
        const float g = fromCursor == 0 ? 0.1f : 0.06f;
        for (std::size_t j = row.from; j < row.to; ++j) {
            const ScriptWord& w = words[j];
            const float e = typedShare(w, time);
            const GlyphAtlas::Entry* entry = f.atlas->word(w.text);
            const bool slotted = hasSlot(f, w.text);
            const float textWidth = entry ? float(entry->text.width)
                                          : r * float(GlyphAtlas::characters(w.text)) * float(StyleScenes::estimateEm);
            // Slot plus letters, computed the same way as in StyleScenes::width(), so the row
            // comes out as wide as it was measured.
            const float advance = (slotted ? slot * kr : 0) + kr * textWidth;
            if (entry) {
                SceneInstance q = wordQuad(f, *entry, x + advance / 2 + (slotted ? slot * kr / 2 : 0), y, kr, opacity, colour);
                q.b = {kr, f.colours.glows ? g : 0.3f * g, 0.7f, 0};
                // The reveal edge is measured from the word's centre. An 80 pixel word that is a
                // quarter typed gets (0.25 - 0.5) * 80 = -20, which shows its leftmost 20 pixels.
                q.c = {0, 0, cover, e >= 1 ? whole : (e - 0.5f) * kr * textWidth};
                out.push_back(q);
            }
            // The cursor follows the typed share of the word and moves half a space on once the
            // word is complete.
            cursorX = x + e * advance + (e >= 1 ? spaceR / 2 : 0);
            if (e < 1) {
                if (fromCursor == 0) typing = true;
                break;
            }
            x += advance + spaceR;
        }
    }
    // The cursor is solid while a word is being typed or when motion is off. Otherwise it shows
    // for 0.62 s of every 1.06 s.
    const bool drawn = !(f.look.motion && !typing) || std::fmod(f.clock, 1.06f) < 0.62f;
    if (drawn) {
        const float hw = 0.3f * pt * scale, hh = 0.62f * pt * scale;
        SceneInstance q;
        // The quad extends 6 points past the box on each side, while the box's own half sizes go
        // into a. Adding hw puts the box's left edge at cursorX.
        q.frame = {cursorX + hw, cursorY, hw + 6 * scale, hh + 6 * scale};
        q.basis = {1, 0, SceneKind::box, 0.9f};
        q.color = {colour[0], colour[1], colour[2], f.colours.glows ? 0.8f : 0.f};
        q.a = {hw, hh, 1.5f * scale, 0};
        q.b = {};
        q.c = SceneInstance::plain;
        out.push_back(q);
    }
}

// Shows the last started word as large as the frame allows, with the word before it fading out
// underneath. Each size and opacity comes from the word's age, so no easing state is kept in the
// motion.
void bigWords(const StyleFrame& f, StyleMotion& motion, std::vector<SceneInstance>& out) {
    out.clear();
    motion.isSettled = true;
    const LyricsTimeline& tl = *f.timeline;
    const auto wi = tl.lastStarted(f.time);
    if (!wi) return;
    const auto& words = tl.words();
    const ScriptWord& w = words[std::size_t(*wi)];
    const double time = f.time;
    const double start = bounded(w.start), end = bounded(w.end);
    // Seconds since the word's entrance, which begins 0.04 s before it is sung.
    const double age = time - (start - 0.04);
    const double duration = !f.look.motion ? 0.12 : f.look.sliceTear ? 0.04 : 0.18;
    const double D = smoothstep(age / duration);
    double fade = 1;
    const bool hasNext = std::size_t(*wi) + 1 < words.size();
    // Only the last word, or one followed by more than 2.5 s of silence, fades by itself: from 1.2
    // s after its end until 1.8 s after it, so it is gone before the next word comes. Other words
    // are replaced by their successor. The order of the test keeps the next word from being read
    // past the end.
    if (!hasNext || bounded(words[std::size_t(*wi) + 1].start) - end > 2.5)
        fade = 1 - smoothstep((time - (end + 1.2)) / 0.6);

    const float sx = f.size[0], sy = f.size[1], scale = f.scale, r = raster(f);
    const float slot = float(StyleScenes::slotEm) * r;
    // The word's size in points: the smaller of 86 percent of the width and 42 percent of the
    // height at 1.2 em a line. A word 6 pixels wide at one point in a 1920 by 1080 frame at scale
    // 1 gets min(275, 378) = 275.
    auto fit = [&](std::string_view word) {
        const float width1 = StyleScenes::width(word, f, scale / r);
        // A word of almost no width would make the quotient explode, so it is treated as one pixel
        // wide.
        const float across = width1 <= 1 ? 0.86f * sx : 0.86f * sx / width1;
        return std::min(across, 0.42f * sy / 1.2f / scale);
    };
    const float cx = sx / 2, cy = sy / 2;
    const float cover = f.look.coverInWords ? 0.9f : 0.f;
    out.reserve(3);

    if (*wi > 0 && age < 0.25) {
        const ScriptWord& p = words[std::size_t(*wi) - 1];
        // Reaches 1 at 0.25 s, the same age at which the outer test stops drawing the old word.
        const double E = smoothstep(4 * age);
        const GlyphAtlas::Entry* e = f.atlas->word(p.text);
        if (1 - E > 0.002 && e) {
            float k = fit(p.text) * scale / r;
            if (f.look.motion) k *= float(1 + 0.06 * E);
            SceneInstance q = wordQuad(f, *e, cx + (hasSlot(f, p.text) ? slot * k / 2 : 0), cy, k, float(1 - E), f.colours.text);
            q.b = {k, f.colours.glows ? 0.12f : 0.036f, 0.7f, 0};
            q.c = {0, 0, cover, whole};
            out.push_back(q);
        }
    }

    float k = fit(w.text) * scale / r;
    // The word enters at 92 percent of its size and grows to full as D reaches 1. The halo below
    // is measured with this k, so it grows along.
    if (f.look.motion) k *= float(0.92 + 0.08 * D);
    const float opacity = float(fade * D);
    SceneColour colour = f.colours.accent;
    float glow = 0.03f;
    if (f.colours.glows) {
        const float radius = 0.42f * std::max(StyleScenes::width(w.text, f, k), 0.2f * sy);
        out.push_back(halo(cx, cy, radius, 0.15f * opacity, f.colours.accent));
        colour = times(f.colours.accent, 1.12f);
        glow = 0.1f;
    }
    const GlyphAtlas::Entry* e = f.atlas->word(w.text);
    if (opacity > 0.002f && e) {
        // The index is taken before the word's quad is pushed, so it names the quad added just
        // below. Pushing anything in between would make the tear hit the wrong one.
        if (f.look.sliceTear && f.look.motion && age >= 0 && age < 0.315)
            motion.tears.push_back({int(out.size()), age, SliceTear::seed(w.text, w.start)});
        SceneInstance q = wordQuad(f, *e, cx + (hasSlot(f, w.text) ? slot * k / 2 : 0), cy, k, opacity, colour);
        q.b = {k, glow, 0.6f, 0};
        q.c = {0, 0, f.look.coverInWords ? 0.8f : 0.f, whole};
        out.push_back(q);
    }
}

// Outside values a frame may carry, made safe once for every builder.
StyleFrame const* sanitised(const StyleFrame& f, std::optional<StyleFrame>& out) {
    auto finiteSize = [](float v) { return std::isfinite(v) && v > 0 ? std::min(v, 1e6f) : 0.f; };
    // The size test compares each side with its repaired value, so NaN, negative and oversized
    // sides all fail it while 0 passes.
    const bool clean = std::isfinite(f.time) && std::abs(f.time) <= timeLimit && std::isfinite(f.clock) &&
                       f.size[0] == finiteSize(f.size[0]) && f.size[1] == finiteSize(f.size[1]) &&
                       std::isfinite(f.scale) && f.scale >= 0.01f && f.scale <= 100 && std::isfinite(f.look.textScale) &&
                       f.look.textScale >= 0.1 && f.look.textScale <= 10 && f.atlas && f.timeline;
    if (clean) return &f;
    StyleFrame& copy = out.emplace(f);
    copy.time = bounded(f.time);
    copy.clock = std::isfinite(f.clock) ? f.clock : 0;
    copy.size = {finiteSize(f.size[0]), finiteSize(f.size[1])};
    copy.scale = std::isfinite(f.scale) ? std::clamp(f.scale, 0.01f, 100.f) : 1;
    copy.look.textScale = std::isfinite(f.look.textScale) ? std::clamp(f.look.textScale, 0.1, 10.0) : 1;
    // The builders use both pointers without checking them, so a missing one is replaced by an
    // empty object.
    if (!copy.atlas) copy.atlas = std::make_shared<const GlyphAtlas>();
    if (!copy.timeline) copy.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{});
    return &copy;
}

}  // namespace

SceneColours::SceneColours(const LyricsColours& c) {
    auto f = [](const PaletteColor& p) { return SceneColour{float(p.r), float(p.g), float(p.b)}; };
    text = f(c.text);
    line = f(c.line);
    accent = f(c.accent);
    star = f(c.star);
    secondary = f(c.secondary);
    glows = c.glows;
    plate = f(c.plate());
}

namespace StyleScenes {

void useSettledTails(bool use) { settleTails = use; }
bool settledTails() { return settleTails.load(std::memory_order_relaxed); }

std::vector<SceneInstance> instances(const StyleFrame& frame, StyleMotion& motion, double dt) {
    std::vector<SceneInstance> out;
    instances(frame, motion, dt, out);
    return out;
}

void instances(const StyleFrame& frame, StyleMotion& motion, double dt, std::vector<SceneInstance>& into) {
    // Done before any builder runs, because old tears would index into the previous frame's array.
    motion.tears.clear();
    std::optional<StyleFrame> copy;
    const StyleFrame& f = *sanitised(frame, copy);
    if (!std::isfinite(dt)) dt = 0;
    // After a stall an ease moves on by at most a tenth of a second, about 59 percent of the way
    // for the lines, and a clock running backwards counts as no time at all.
    dt = std::clamp(dt, 0.0, 0.1);
    switch (f.look.style) {
    case LyricsStyle::bigWords: return bigWords(f, motion, into);
    case LyricsStyle::lines: return lines(f, motion, dt, into);
    case LyricsStyle::terminal: return terminal(f, motion, into);
    case LyricsStyle::kinetic: return KineticScene::instances(f, motion, dt, into);
    case LyricsStyle::chips: return ChipsScene::instances(f, motion, dt, into);
    case LyricsStyle::split: return SplitScene::instances(f, motion, dt, into);
    case LyricsStyle::loupe: return LoupeScene::instances(f, motion, dt, into);
    case LyricsStyle::cascade: return CascadeScene::instances(f, motion, into);
    case LyricsStyle::marker: return MarkerScene::instances(f, motion, into);
    case LyricsStyle::depth: return DepthScene::instances(f, motion, into);
    case LyricsStyle::dust: return DustScene::instances(f, motion, DustBank::shared(), into);
    default: into.clear();  // the constellation draws itself
    }
}

float width(const AtlasKeyView& key, const StyleFrame& frame, float k) {
    const float r = raster(frame);
    // Only whole words can have a slot; a phrase key with the same text gets none.
    float w = key.kind == AtlasKeyKind::word && hasSlot(frame, key.text) ? k * float(slotEm) * r : 0;
    if (const GlyphAtlas::Entry* e = frame.atlas->entry(key)) return w + k * float(e->text.width);
    // At r = 100 and k = 0.5, a word of four characters is taken to be 0.5 * 100 * 4 * 0.55 = 110
    // pixels wide.
    return w + k * r * float(GlyphAtlas::characters(key.text)) * float(estimateEm);
}

float layout(std::span<const ScriptWord> words, const StyleFrame& frame, float k, float space,
             std::vector<float>& centres) {
    centres.clear();
    float x = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Space goes between words only: widths of 40 and 60 with a space of 10 give centres 20
        // and 80 and a total of 110.
        if (i > 0) x += space;
        const float w = width(words[i].text, frame, k);
        centres.push_back(x + w / 2);
        x += w;
    }
    return x;
}

// Fills each row until the next word no longer fits. Widths 40, 60 and 50 with a space of 10 and a
// room of 120 give starts 0 and 2, widths 110 and 50, and centres 20, 80 and 25.
std::size_t wrap(std::span<const ScriptWord> words, const StyleFrame& frame, float k, float space, float room,
                 std::vector<float>& centres, std::vector<std::size_t>& starts, std::vector<float>& widths) {
    centres.clear();
    starts.clear();
    widths.clear();
    float x = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const float w = width(words[i].text, frame, k);
        if (starts.empty() || x + space + w > room) {
            // A row's width is known only when the next row begins, so it is stored here; the last
            // row's follows after the loop. The test skips the first word, which has no row before
            // it.
            if (!starts.empty()) widths.push_back(x);
            starts.push_back(i);
            x = 0;
        } else {
            x += space;
        }
        centres.push_back(x + w / 2);
        x += w;
    }
    if (!starts.empty()) widths.push_back(x);
    return starts.size();
}

AtlasKeySet extraWords(LyricsStyle style, const LyricsTimeline& timeline) {
    // Has to be the same character terminal() looks up; a prompt the atlas lacks is not drawn
    // there.
    if (style == LyricsStyle::terminal) return {AtlasKey::word("\xE2\x80\xBA")};
    if (style == LyricsStyle::loupe) return {AtlasKey::word(std::string(ellipsis))};
    if (style == LyricsStyle::kinetic) return KineticScene::atlasKeys(timeline);
    return {};
}

}  // namespace StyleScenes

namespace KineticScene {

AtlasKeySet atlasKeys(const LyricsTimeline& timeline) {
    AtlasKeySet out;
    const auto& words = timeline.words();
    for (const WordRange& p : KineticType::phrases(words))
        out.insert(AtlasKey::phrase(KineticType::variant(p, words), KineticType::text(p, words)));
    return out;
}

}  // namespace KineticScene

namespace SliceTearScene {

// Rebuilds the array with each torn word cut into horizontal bands that slide sideways. Quads
// after a torn word move to higher indices, so the tears fit only the array as the builder left
// it, and a second call with the same tears would hit other quads.
void apply(std::vector<SceneInstance>& instances, const std::vector<StyleTear>& tears, const StyleFrame& frame) {
    if (tears.empty()) return;
    const StyleTear* byIndex = nullptr;
    // Scratch kept per thread, so tearing allocates nothing once warm.
    thread_local std::vector<const StyleTear*> torn;
    thread_local std::vector<SceneInstance> out;
    thread_local std::vector<double> offsets;
    torn.assign(instances.size(), nullptr);
    int count = 0;
    for (const StyleTear& t : tears) {
        if (t.index < 0 || std::size_t(t.index) >= instances.size()) continue;
        // Counts torn quads rather than tears, so two tears on one quad reserve space once.
        if (!torn[std::size_t(t.index)]) ++count;
        torn[std::size_t(t.index)] = &t;
        byIndex = &t;
    }
    if (!byIndex) return;
    const bool enabled = frame.look.sliceTear && frame.look.motion;
    const float r = raster(frame);
    const float scale = std::isfinite(frame.scale) ? frame.scale : 1;
    out.clear();
    // Room for ten bands per torn word, each with two fringes.
    out.reserve(instances.size() + 30 * std::size_t(count));
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const SceneInstance& q = instances[i];
        const StyleTear* t = torn[i];
        // Letters below 28 points are left whole; r * b.x is the em in drawable pixels, and
        // dividing by scale gives points. The kind is tested first because b.x holds k for words
        // but something else for other kinds.
        if (!t || !enabled || q.basis.z != SceneKind::glyph || !(r * q.b.x / std::max(scale, 0.01f) >= 28)) {
            out.push_back(q);
            continue;
        }
        SliceTear::offsets(t->seed, offsets);
        const int B = int(offsets.size());
        const double age = t->age;
        // The tear lasts 0.18 s plus 0.015 s for each band after the first: 0.315 s with ten
        // bands. A word past that age is passed on uncut.
        if (B <= 0 || !(age >= 0 && age < std::max(B - 1, 0) * 0.015 + 0.18)) {
            out.push_back(q);
            continue;
        }
        // The word's own axis and the one across it. For an upright word these are (1, 0) and (0,
        // 1), so the bands are stacked downward.
        const float ux = q.basis.x, uy = q.basis.y, nx = -uy, ny = ux;
        const float hw = q.frame.z, hh = q.frame.w;
        const float em = r * q.b.x;
        const bool fringes = age < 1.0 / 30;
        for (int j = 0; j < B; ++j) {
            // Distance of the band's centre from the word's. With hh = 50 and ten bands it runs
            // from -45 to 45 in steps of 10, and each band is 5 high to either side, so they meet
            // without gaps.
            const float o = hh * (float(2 * j + 1) / float(B) - 1);
            const float s = em * float(SliceTear::shift(offsets, j, age)) - q.c.x * o;
            SceneInstance band = q;
            band.frame = {q.frame.x + ux * s + nx * o, q.frame.y + uy * s + ny * o, hw, hh / float(B)};
            const float span = q.a.w - q.a.y;
            // Each band takes its own share of the cell's height in the texture, so together they
            // show the word exactly once.
            band.a = {q.a.x, q.a.y + span * float(j) / float(B), q.a.z, q.a.y + span * float(j + 1) / float(B)};
            if (fringes) {
                for (int side = 0; side < 2; ++side) {
                    // Two points to either side along the word's axis. The fringes are pushed
                    // before their band, and without glow or cover.
                    const float d = (side == 0 ? -2.f : 2.f) * scale;
                    SceneInstance fringe = band;
                    fringe.frame.x += ux * d;
                    fringe.frame.y += uy * d;
                    fringe.basis.w *= 0.7f;
                    fringe.b.y = 0;
                    fringe.c.z = 0;
                    fringe.color = side == 0 ? GpuFloat4{1, 0.16f, 0.2f, 0} : GpuFloat4{0.2f, 0.45f, 1, 0};
                    out.push_back(fringe);
                }
            }
            out.push_back(band);
        }
    }
    // Swapping hands over the result without copying and leaves the caller's old storage as this
    // thread's scratch for the next call.
    instances.swap(out);
}

}  // namespace SliceTearScene

}  // namespace tolvin
