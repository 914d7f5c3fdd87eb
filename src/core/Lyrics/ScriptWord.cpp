/*
 * Decides, for any moment of a synced song, how visible each word, connecting line and page is,
 * and where the camera should look. `script` turns lyrics into trimmed, timed words; the
 * `WordStage` constructor pairs a flat list of such words with a layout and precomputes page times
 * and search tables. `frame` uses those tables to find the current page and fills in only the few
 * pages around it. `CameraPath` turns a page and an optional focused word into a target and eases
 * towards it. The `ConstellationMotion` functions derive drift and brightness from alpha, emphasis
 * and progress values.
 */
#include "core/Lyrics/ScriptWord.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/text/Emoji.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace uc = platform::unicode;

namespace {

// Letters, marks and numbers stay, as do apostrophes, "&" and emoji: a sung "❤️" is a word.
bool keeps(char32_t c) {
    return c == U'\'' || c == U'\u2019' || c == U'&' || uc::isAlphanumeric(c) || uc::isMark(c) || uc::isEmojiScalar(c);
}

// Strips from both ends only, so punctuation inside a word stays. The result is a view into the
// caller's text and must not outlive it; text with nothing to keep gives an empty view.
std::string_view trimWord(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t i = b;
        if (keeps(uc::decodeUTF8(s, i))) break;
        b = i;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t j = e;
        if (keeps(uc::decodeUTF8Backward(s, j))) break;
        e = j;
    }
    return s.substr(b, e - b);
}

}  // namespace

std::vector<std::vector<ScriptWord>> WordStage::script(const Lyrics& lyrics) {
    std::vector<std::vector<ScriptWord>> out;
    if (lyrics.kind != LyricsKind::synced) return out;
    for (std::size_t li = 0; li < lyrics.lines.size(); ++li) {
        const LyricLine& line = lyrics.lines[li];
        std::vector<ScriptWord> words;
        for (const LyricWord& w : line.words) {
            const std::string_view text = trimWord(w.text);
            if (text.empty()) continue;
            // The end is raised to the start when it lies before it, so no word has a negative
            // length. The line index counts source lines, so it can run ahead of the position in
            // `out` once a line without words has been dropped.
            words.push_back({std::string(text), w.start, std::max(w.start, w.end), static_cast<int>(li), line.wordsAreTimed});
        }
        if (!words.empty()) out.push_back(std::move(words));
    }
    return out;
}

bool WordStage::supports(const Lyrics& lyrics) {
    if (lyrics.kind != LyricsKind::synced || lyrics.lines.empty()) return false;
    for (const LyricLine& line : lyrics.lines) {
        const std::string_view text = line.text;
        for (std::size_t i = 0; i < text.size();) {
            const char32_t c = uc::decodeUTF8(text, i);
            // One character from these Unicode ranges rejects the whole song: Hebrew, Arabic and
            // neighbouring scripts with their presentation forms, then kana, CJK ideographs and
            // Hangul syllables.
            if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
                (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
                (c >= 0xAC00 && c <= 0xD7AF))
                return false;
        }
    }
    return true;
}

namespace {

// min(x, 1) from 0 up; anything else, NaN too, is 0.
double stageClamp(double x) { return x >= 0 ? std::min(x, 1.0) : 0.0; }
// Flat at both ends, so fades start and stop without a jolt: 0.25 gives about 0.156 and 0.5 gives
// 0.5.
double stageSmoothstep(double x) {
    const double c = stageClamp(x);
    return c * c * (3 - 2 * c);
}
// Fast first, then slowing: halfway through the time, 0.875 of the way is done.
double stageEaseOut(double x) {
    const double u = 1 - stageClamp(x);
    return 1 - u * u * u;
}

// Replaces each value by the smallest from there to the end, which sorts the list for the binary
// search below even when starts are out of order. {1, 5, 3, 8} becomes {1, 3, 3, 8}, and a search
// for 4 finds index 2, the last start not after 4.
std::vector<double> startFloors(std::vector<double> v) {
    for (std::size_t i = v.size(); i-- > 1;) v[i - 1] = std::min(v[i - 1], v[i]);
    return v;
}

// The last index whose value is at or below t, given the suffix minima; none before all.
std::optional<int> lastStartedBy(const std::vector<double>& floors, double t) {
    if (std::isnan(t)) return std::nullopt;
    const auto it = std::upper_bound(floors.begin(), floors.end(), t);
    if (it == floors.begin()) return std::nullopt;
    return static_cast<int>(it - floors.begin()) - 1;
}

}  // namespace

WordStage::WordStage(std::vector<ScriptWord> words_, StarLayout layout_) : words(std::move(words_)), layout(std::move(layout_)) {
    // Word indices are used on both lists without further checks, so their counts have to match.
    if (words.size() != layout.words.size()) throw std::invalid_argument("WordStage: words and layout differ in count");
    const std::size_t P = layout.pages.size();
    pageStarts.reserve(P);
    pageEnds.reserve(P);
    std::vector<double> leads;
    leads.reserve(P);
    pageEdges_.reserve(P + 1);
    int e = 0;
    const int E = static_cast<int>(layout.edges.size());
    for (const ConstellationPage& page : layout.pages) {
        const WordRange r = page.words;
        double end = 0;
        // The latest end on the page counts, as an earlier word may outlast the last one. An empty
        // page keeps 0 for both its start and end.
        for (int i = r.lowerBound; i < r.upperBound; ++i) end = i == r.lowerBound ? words[i].end : std::max(end, words[i].end);
        pageStarts.push_back(r.count() > 0 ? words[static_cast<std::size_t>(r.lowerBound)].start : 0);
        pageEnds.push_back(end);
        leads.push_back(pageStarts.back() - pageLead);
        // Edges of page p run from `pageEdges_[p]` up to `pageEdges_[p + 1]`. The single forward
        // walk needs the layout's edges grouped in page order by their `from` word.
        pageEdges_.push_back(e);
        while (e < E && r.contains(layout.edges[static_cast<std::size_t>(e)].from)) ++e;
    }
    pageEdges_.push_back(e);
    pageLeadFloor_ = startFloors(std::move(leads));
    std::vector<double> starts;
    starts.reserve(words.size());
    for (const auto& w : words) starts.push_back(w.start);
    wordStartFloor_ = startFloors(std::move(starts));
}

float WordStage::pageAlpha(int i, double t) const {
    const auto& s = pageStarts;
    const auto& e = pageEnds;
    const std::size_t k = static_cast<std::size_t>(i);
    // The first page has its own lead and fades in over half a second; later pages take 0.35 s.
    const double in = i > 0 ? (t - (s[k] - pageLead)) / 0.35 : (t - (s[0] - firstPageLead)) * 2;
    double out = 0;
    // Infinity stands for no next page, so the last page with a finite end always passes the gap
    // test below and fades once its linger is over.
    double c = std::numeric_limits<double>::infinity();
    if (k + 1 < s.size()) {
        out = stageSmoothstep((t - (s[k + 1] - fadeOutLead)) / fadeOutTime);
        c = s[k + 1] - pageLead;
    }
    // When more than 7 s pass between this page's end and the next page's lead-in, it fades early
    // instead of staying up through the gap. The stronger of the two fades wins.
    if (c - e[k] > 7) out = std::max(out, stageSmoothstep((t - (e[k] + pageLinger)) / 1.2));
    return static_cast<float>((1 - out) * stageSmoothstep(in));
}

std::pair<int, int> WordStage::window(int page) const {
    const int last = static_cast<int>(layout.pages.size()) - 1;
    // Two earlier pages are kept because they may still be fading out, and one later page because
    // it may be coming in. Page 5 of 10 gives 3 to 6.
    return {std::max(page - 2, 0), std::min(page + 1, last)};
}

WordStage::Frame WordStage::frame(double t) const {
    Frame f;
    frame(t, f);
    return f;
}

void WordStage::frame(double t, Frame& f) const {
    const int P = static_cast<int>(layout.pages.size());
    f.focus.reset();
    if (P == 0) {
        f.words.clear();
        f.edges.clear();
        f.pages.clear();
        f.page = 0;
        return;
    }
    // A reused frame must come from this stage with `page` untouched: that index alone says which
    // entries to clear. Any mismatch in counts resets everything.
    const bool sameShape = f.words.size() == words.size() && f.edges.size() == layout.edges.size() &&
                           f.pages.size() == layout.pages.size() && f.page >= 0 && f.page < P;
    if (!sameShape) {
        f.words.assign(words.size(), WordState{});
        f.edges.assign(layout.edges.size(), 0.f);
        f.pages.assign(layout.pages.size(), 0.f);
    } else {
        // Only the pages of the last frame's window can be non-zero.
        const auto [lo, hi] = window(f.page);
        for (int p = lo; p <= hi; ++p) {
            const WordRange r = layout.pages[static_cast<std::size_t>(p)].words;
            std::fill(f.words.begin() + r.lowerBound, f.words.begin() + r.upperBound, WordState{});
            std::fill(f.edges.begin() + pageEdges_[p], f.edges.begin() + pageEdges_[p + 1], 0.f);
            f.pages[static_cast<std::size_t>(p)] = 0;
        }
    }

    // Before the first page's lead the search finds nothing and page 0 stands in, though its alpha
    // may still be 0.
    const int b = lastStartedBy(pageLeadFloor_, t).value_or(0);
    f.page = b;
    const auto [lo, hi] = window(b);
    for (int p = lo; p <= hi; ++p) {
        const float a = pageAlpha(p, t);
        f.pages[static_cast<std::size_t>(p)] = a;
        // Words and edges of an invisible page stay at the cleared values set above.
        if (!(a > 0)) continue;
        const WordRange r = layout.pages[static_cast<std::size_t>(p)].words;
        for (int k = r.lowerBound; k < r.upperBound; ++k) {
            const ScriptWord& w = words[static_cast<std::size_t>(k)];
            const double s0 = w.start, s1 = w.end;
            const double arrival = stageEaseOut((t - (s0 - arriveLead)) / arriveTime);
            // The floor of 0.05 s keeps the progress division below away from zero for very short
            // words.
            const double d = s1 - s0 >= 0.05 ? s1 - s0 : 0.05;
            double hold = s1 + 0.5;
            // A word stays emphasised for 0.5 s after its end, or until the next word starts if
            // that is sooner. For a word ending at 10.4 with the next at 10.6, shrinking begins at
            // 10.6, not 10.9.
            if (static_cast<std::size_t>(k) + 1 < words.size()) hold = std::min(hold, words[static_cast<std::size_t>(k) + 1].start);
            double emphasis = (1 - stageSmoothstep((t - hold) / shrinkTime)) * stageSmoothstep((t - s0 + onset) / 0.08);
            if (!w.timed) emphasis *= 0.85;
            WordState& ws = f.words[static_cast<std::size_t>(k)];
            ws.arrival = static_cast<float>(arrival);
            ws.visibility = static_cast<float>(a * arrival);
            // Centred on the start: 0 until 0.075 s before it, one half at the start, 1 from 0.075
            // s after.
            ws.sung = static_cast<float>(stageSmoothstep((t - s0 + 0.075) / 0.15));
            ws.progress = static_cast<float>(stageClamp((t - s0) / d));
            ws.emphasis = static_cast<float>(emphasis);
            // The `upcoming` share does not depend on arrival, so words yet to arrive already have
            // a dot on a visible page.
            ws.dot = a * (ws.arrival * 0.7f + upcoming);
        }
        for (int e = pageEdges_[p]; e < pageEdges_[p + 1]; ++e) {
            const StarLayout::Edge& edge = layout.edges[static_cast<std::size_t>(e)];
            const double u = words[static_cast<std::size_t>(edge.to)].start;
            const double v = 0.7 * (u - words[static_cast<std::size_t>(edge.from)].start);
            // The line finishes as its `to` word starts and takes 70% of the gap between the two
            // starts, at most `hopTime`. For starts at 4.0 and 5.0, and a `hopTime` of 0.7 or
            // more, it draws from 4.3 to 5.0.
            const double d = v >= hopTime ? hopTime : v;
            double drawn;
            // Equal or reversed starts leave no drawing time, so the line appears at once rather
            // than dividing by nearly zero.
            if (d > 0.001) drawn = stageEaseOut((t - (u - d)) / d);
            else drawn = t >= u ? 1 : 0;
            f.edges[static_cast<std::size_t>(e)] = static_cast<float>(drawn);
        }
    }

    if (const auto k = lastStartedBy(wordStartFloor_, t)) {
        const int page = layout.placements[static_cast<std::size_t>(*k)].page;
        // Pages outside the window hold 0, so a last started word on a hidden or distant page
        // gives no focus.
        if (f.pages[static_cast<std::size_t>(page)] > 0) f.focus = *k;
    }
}

platform::Point CameraPath::target(int page, std::optional<int> focus, const StarLayout& layout) {
    if (page < 0 || page >= static_cast<int>(layout.pages.size())) return {};
    const ConstellationPage& p = layout.pages[static_cast<std::size_t>(page)];
    platform::Point out = p.origin - layout.area.center();
    // A focus on another page is ignored; otherwise the camera leans from the page centre by a
    // part of the word's star offset.
    if (focus && p.words.contains(*focus))
        out = out + layout.placements[static_cast<std::size_t>(*focus)].star * layout.style.lean;
    return out;
}

void CameraPath::step(platform::Point target, double dt) {
    if (!(dt > 0)) return;
    // Exact solution of a critically damped spring, not an approximate step, so with a fixed
    // target two 8 ms steps land where one of 16 ms does, apart from rounding. From rest 100 away
    // with omega * dt = 1, about 73.6 remain.
    const double k = std::exp(-omega * dt);
    auto axis = [&](double& position, double& velocity, double goal) {
        const double x = position - goal;
        const double v = velocity + omega * x;
        const double g = x + v * dt;
        position = goal + g * k;
        velocity = (v - g * omega) * k;
    };
    axis(position.x, velocity.x, target.x);
    axis(position.y, velocity.y, target.y);
}

bool CameraPath::isSettled(platform::Point target) const {
    // Speed is tested too, because the camera may pass through the target while still moving.
    return position.distance(target) < 0.5 && std::hypot(velocity.x, velocity.y) < 1;
}

namespace ConstellationMotion {

Offset offset(int, int, platform::Point local, platform::Point centre, int page, std::uint64_t seed, float alpha,
              bool leaving, double extent) {
    double r = 1 - static_cast<double>(alpha);
    // Clamp would let NaN through, so it is turned into no offset first.
    if (std::isnan(r)) r = 0;
    r = std::clamp(r, 0.0, 1.0);
    if (r == 0 || !leaving) return {};
    const Heading h = heading(page, seed);
    // Squaring makes the drift start gently: at alpha 0.5, q is 0.25, the words spread by 4.5% of
    // their distance from the centre and the last value is 0.97.
    const double q = r * r;
    return {(local.x - centre.x) * 0.18 * q + q * extent * h.dx * driftReach,
            (local.y - centre.y) * 0.18 * q + q * extent * h.dy * driftReach, 1 - 0.12 * q};
}

Heading heading(int page, std::uint64_t seed) {
    // The generator is rebuilt from seed and page on each call, so a page keeps the same direction
    // from frame to frame.
    SeededRandom rng(seed + static_cast<std::uint64_t>(static_cast<std::int64_t>(page)) * 0xC2B2AE35ull);
    const double c = (2 * rng.unit() - 1) * 0.8;
    // The fixed 0.65 keeps the length above zero and the vertical part negative, whatever the
    // sideways draw; dividing by n gives a unit direction.
    const double n = std::sqrt(c * c + 0.65 * 0.65);
    return {c / n, -0.65 / n};
}

float lit(float emphasis, float progress) {
    if (progress < 1) return 1;
    // A finished word dims as its emphasis falls: 1 gives 1, 0.5 gives 0.89 and 0 gives 0.78. A
    // negative emphasis skips this and takes the `pastDim` level.
    if (emphasis >= 0) return 1 - 0.22f * (1 - std::min(emphasis, 1.f));
    return 1 - pastDim;
}

}  // namespace ConstellationMotion

}  // namespace tolvin
