/*
 * Builds the frame of a style that shows one phrase of the lyrics large, over beat bars and with
 * its neighbours small around it. instances draws the bars, finds the phrases around the last
 * started word, and then adds the leaving phrase, the neighbours and the current phrase, in that
 * order. Nearly everything is computed from the frame's time; what carries over in StyleMotion is
 * the state of the bars, while tear requests are appended to it by index into the output. Those
 * indices hold only as long as the instances keep their order.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Lyrics/BeatBars.h"
#include "core/Lyrics/MarkerLayout.h"
#include "core/Lyrics/StyleBuilders.h"
#include "core/Lyrics/StyleSceneParts.h"

namespace tolvin::KineticScene {
namespace {

namespace sp = style_parts;

constexpr std::uint64_t barSeed = 0x4B494E45;  // "KINE"
// An age at which the spring is at rest to the last bit (its swing's factor underflows to 0) and
// every fade has ended.
constexpr double restAge = 1000;

// key() only views the text, so a key must not outlive the phrase it came from.
struct Phrase {
    WordRange range;
    KineticType::Variant variant = KineticType::Variant::heavy;
    std::string text;
    AtlasKeyView key() const { return {AtlasKeyKind::phrase, int(variant), text}; }
};

Phrase phraseOf(WordRange range, const std::vector<ScriptWord>& words) {
    return {range, KineticType::variant(range, words), KineticType::text(range, words)};
}

// The age counts from 0.04 s before the phrase's first word, like a in instances. The start stays
// fixed while the phrase runs, and so does the seed made from it.
struct Tear {
    double age = 0;
    double start = 0;
};

// Measured height of a key, or 1.2 raster sizes without an entry.
float textHeight(const StyleFrame& f, const AtlasKeyView& key) {
    if (const GlyphAtlas::Entry* e = f.atlas->entry(key)) return float(e->text.height);
    return 1.2f * sp::raster(f);
}

// Advances the bar levels and adds a box per bar along the bottom edge. With motion on it also
// decides whether the frame counts as settled.
void bars(const StyleFrame& f, double dt, StyleMotion& motion, std::vector<SceneInstance>& out) {
    const float sx = f.size[0], sy = f.size[1], scale = f.scale;
    if (!f.stage.bars || !(sx > 0 && sy > 0)) {
        // Dropping the state means that the bars begin afresh when they are next shown.
        motion.bars.reset();
        return;
    }
    const int n = BeatBars::count(sx, 36.0 * scale);
    // Declared outside the branches because levels may point to it until the end of the loop.
    std::vector<double> still;
    const std::vector<double>* levels = nullptr;
    if (f.look.motion) {
        // A changed bar count, after a resize for instance, rebuilds the state. The pointer to the
        // levels is taken only after this, since emplace would leave an earlier one dangling.
        if (!motion.bars || motion.bars->count() != n) motion.bars.emplace(n, barSeed);
        motion.bars->step(dt, f.stage.beat);
        motion.isSettled = motion.bars->isSettled(f.stage.beat, 0.03);
        levels = &motion.bars->levels;
    } else {
        motion.bars.reset();
        still = BeatBars::still(n, barSeed);
        levels = &still;
    }
    const SceneColour colour = sp::under(sp::mix(f.colours.text, f.colours.accent, 0.6f), 0.88f);
    // w is half a bar's width, so a bar fills half its pitch: 1000 pixels and 20 bars give p = 50
    // and bars 25 wide.
    const float p = sx / float(n), w = p / 4;
    for (int i = 0; i < n && std::size_t(i) < levels->size(); ++i) {
        const double raw = (*levels)[std::size_t(i)];
        // A level that is not finite counts as silence instead of spreading into the geometry.
        const float L = std::isfinite(raw) ? float(raw) : 0.f;
        // A silent bar still stands half a pitch high. With p = 50 and sy = 1000, a level of 0.5
        // gives 90 pixels and a level of 0 gives 25.
        const float Hb = std::max(p / 2, 0.18f * sy * L);
        SceneInstance q;
        // Centring the box half its height above sy puts its foot on the bottom edge. The frame is
        // 3 scaled pixels larger than the box on each side.
        q.frame = {p * (float(i) + 0.5f), sy - Hb / 2, w + 3 * scale, Hb / 2 + 3 * scale};
        q.basis = {1, 0, SceneKind::box, 0.16f + 0.14f * L};
        q.color = {colour[0], colour[1], colour[2], f.colours.glows ? 0.35f : 0.f};
        q.a = {w, Hb / 2, w, 1.5f * scale};
        q.b = {std::min(0.35f * 0.18f * sy, 0.6f * Hb), 0, 0, 0};
        q.c = SceneInstance::plain;
        out.push_back(q);
    }
}

struct Point2 {
    float x = 0, y = 0;
};

// Stacks up to four layers from back to front: a pool of light, a smear behind a fast phrase, the
// dim unsung text and the accent-coloured sung text. Without an atlas entry only the pool can
// appear.
void phrase(const StyleFrame& f, const Phrase& ph, Point2 centre, float k, float o, double fillAmount, float blur,
            KineticType::Heading heading, std::optional<Tear> tear, StyleMotion& motion,
            std::vector<SceneInstance>& out) {
    if (!(o > 0.002f)) return;
    const AtlasKeyView key = ph.key();
    const SceneColour base = sp::under(f.colours.text, 0.88f), filled = sp::under(f.colours.accent, 0.88f);
    const float cx = -0.22f * blur * float(heading.dx);
    const float scale = f.scale;
    const GlyphAtlas::Entry* e = f.atlas->entry(key);
    // Records out.size() as the index of the quad about to be added, so it must be called just
    // before that quad, with no other push in between. A tear is requested only during the first
    // 0.315 s of its age.
    const auto requestTear = [&] {
        if (!tear || !f.look.sliceTear || !f.look.motion || !(tear->age >= 0 && tear->age < 0.315)) return;
        motion.tears.push_back(
            {int(out.size()), tear->age, SliceTear::seed(KineticType::atlasKey(ph.text, ph.variant), tear->start)});
    };
    if (f.colours.glows) {
        // The floor keeps the pool visible behind a short word: at a height of 1000, r is at least
        // 0.4 * 200 = 80.
        const float r = 0.4f * std::max(StyleScenes::width(key, f, k), 0.2f * f.size[1]);
        SceneInstance q;
        q.frame = {centre.x, centre.y, 2.6f * r, 2.6f * r};
        q.basis = {1, 0, SceneKind::pool, 0.26f * o};
        q.color = {f.colours.accent[0], f.colours.accent[1], f.colours.accent[2], 1};
        q.a = {r, 0, 0, 0};
        q.c = SceneInstance::plain;
        out.push_back(q);
    }
    const float E = o * blur * 0.3f;
    if (blur > 0.05f && E > 0.002f && e) {
        // Points against the heading, so the smear trails the phrase. With blur 0.5, scale 1 and
        // dx = 1, tx is -13 and the quad's centre lies 32.5 pixels behind.
        const float tx = -float(heading.dx) * blur * 26 * scale, ty = -float(heading.dy) * blur * 26 * scale;
        SceneInstance q = sp::wordQuad(f, *e, centre.x + 2.5f * tx, centre.y + 2.5f * ty, k, E, base);
        q.basis.z = SceneKind::smear;
        q.b = {k, 2, 3 * blur * scale, 0};
        q.c = {cx, tx, ty, f.look.coverInWords ? 0.9f : 0.f};
        out.push_back(q);
    }
    const float fill = float(fillAmount);
    // The dim copy is dropped once the phrase is fully sung, as the filled copy then covers all of
    // it.
    if (fill < 1 && 0.42f * o > 0.002f && e) {
        requestTear();
        SceneInstance q = sp::wordQuad(f, *e, centre.x, centre.y, k, 0.42f * o, base);
        q.b = {k, f.colours.glows ? 0.08f : 0.024f, 0.7f, 3 * blur * scale};
        q.c = {cx, 0, f.look.coverInWords ? 0.9f : 0.f, sp::whole};
        out.push_back(q);
    }
    if (fill > 0 && e) {
        // Uses the same age and seed inputs as the dim copy, so both layers tear alike.
        requestTear();
        SceneInstance q = sp::wordQuad(f, *e, centre.x, centre.y, k, o, filled);
        q.b = {k, f.colours.glows ? 0.05f : 0.015f, 0.7f, 3 * blur * scale};
        // The edge of the fill, measured from the phrase's centre: a fill of 0.25 at k = 0.5 over
        // a width of 400 gives -50. A finished fill has no edge and shows the whole quad.
        const float reveal = fill >= 1 ? sp::whole : (fill - 0.5f) * k * float(e->text.width);
        q.c = {cx, 0, f.look.coverInWords ? 0.8f : 0.f, reveal};
        out.push_back(q);
    }
}

}  // namespace

double sizeFactor(KineticType::Variant variant, int words) {
    if (variant == KineticType::Variant::expanded) return 0.5;
    if (variant == KineticType::Variant::serifItalic) return words == 1 ? 0.7 : 0.9;
    return 1;
}

// Averages the words' progress, weighted by length, with one more for the space before each word
// but the first. For "go home", halfway through the second word, that is (2 * 1 + 5 * 0.5) / 7,
// about 0.64.
double fill(WordRange range, const std::vector<ScriptWord>& words, double time) {
    double sum = 0, weights = 0;
    for (int i = std::max(range.lowerBound, 0); i < range.upperBound && i < int(words.size()); ++i) {
        const ScriptWord& w = words[std::size_t(i)];
        const double weight = double(GlyphAtlas::characters(w.text)) + (i > range.lowerBound ? 1 : 0);
        const double start = sp::bounded(w.start), end = sp::bounded(w.end);
        // A word shorter than 0.05 s, or one that ends before it starts, fills over 0.05 s, which
        // also rules out a division by zero.
        const double progress =
            end - start < 0.05 ? sp::clamp01((time - start) / 0.05) : sp::clamp01((time - start) / (end - start));
        sum += weight * progress;
        weights += weight;
    }
    // A range without words counts as fully sung.
    return weights > 0 ? sum / weights : 1;
}

std::vector<SceneInstance> instances(const StyleFrame& f, StyleMotion& motion, double dt) {
    std::vector<SceneInstance> out;
    instances(f, motion, dt, out);
    return out;
}

void instances(const StyleFrame& f, StyleMotion& motion, double dt, std::vector<SceneInstance>& out) {
    out.clear();
    // Has to come before bars, which may replace it with the bars' own answer.
    motion.isSettled = true;
    out.reserve(BeatBars::maxCount + 16);
    bars(f, dt, motion, out);

    const LyricsTimeline& tl = *f.timeline;
    const auto& words = tl.words();
    const auto w = tl.lastStarted(f.time);
    // Before the first word has started there are only the bars.
    if (!w) return;
    // The phrases around the last word sung change only with that word.
    struct Around {
        Phrase P;
        std::optional<Phrase> Q, beforeQ, after;
    };
    thread_local sp::LineCache<Around, 2> known;
    const Around* around = known.find(f, *w, {});
    if (!around) {
        Around made{phraseOf(KineticType::phrase(*w, words), words), std::nullopt, std::nullopt, std::nullopt};
        const WordRange r = made.P.range;
        if (r.count() > 0 && r.lowerBound > 0) {
            // Looking up the word just before this phrase's range gives the phrase it belongs to;
            // the same step from there gives the one before that.
            made.Q = phraseOf(KineticType::phrase(r.lowerBound - 1, words), words);
            if (made.Q->range.lowerBound > 0)
                made.beforeQ = phraseOf(KineticType::phrase(made.Q->range.lowerBound - 1, words), words);
        }
        if (r.count() > 0 && r.upperBound < int(words.size()))
            made.after = phraseOf(KineticType::phrase(r.upperBound, words), words);
        around = &known.store(f, *w, {}, std::move(made));
    }
    const Phrase& P = around->P;
    const std::optional<Phrase>& Q = around->Q;
    const std::optional<Phrase>& beforeQ = around->beforeQ;
    const std::optional<Phrase>& after = around->after;
    if (P.range.count() <= 0) return;
    const double s = sp::bounded(words[std::size_t(P.range.lowerBound)].start);
    // A phrase never enters from below: the code that would is sent the way of code 1.
    const KineticType::Heading heading = KineticType::heading(KineticStack::entry(KineticType::direction(P.range)));

    const float sx = f.size[0], sy = f.size[1], scale = f.scale, raster = sp::raster(f);
    const float top = f.stage.clockAtTop ? 0.14f * sy : 0.f, bottom = sy;
    const float travel = 0.18f * std::min(sx, sy);
    // At a height of 1000 the free space gives 625, or 537.5 under the clock; both exceed 420, so
    // the upper limit decides.
    const float H = std::clamp((bottom - top) / 1.6f, 0.f, 0.42f * sy);
    KineticStack::Layout layout;
    layout.top = top;
    layout.bottom = bottom;
    layout.centre = (top + bottom) / 2;
    layout.phraseHeight = H;
    layout.neighbourHeight = 0.28 * H;
    layout.spacing = 0.02 * H;
    const Point2 centre{sx / 2, (top + bottom) / 2};
    // The phrase's age. It begins 0.04 s early so that the phrase is already arriving as its first
    // word starts.
    const double a = f.time - (s - 0.04);
    // Comes out as H once 0.42 * sy reaches 1; the max only keeps a tiny frame from dividing by
    // zero.
    const float K = 0.42f * sy * H / std::max(0.42f * sy, 1.f);
    // Takes the smaller of two sizes, the one that fills 84% of the width and the one that fits
    // the height, and then applies m. With K = 420, scale 1 and factor 1 the height allows 350
    // points; at a raster of 180 that is k = 1.94.
    const auto kFor = [&](const Phrase& ph, float m) {
        const float width1 = StyleScenes::width(ph.key(), f, scale / raster);
        const float across = width1 <= 1 ? 0.84f * sx : 0.84f * sx / width1;
        const float points = std::min(across, K * float(sizeFactor(ph.variant, ph.range.count())) / 1.2f / scale);
        return m * scale * points / raster;
    };


    if (Q) {
        // The old phrase leaves along the new one's heading. Squaring F makes it start slowly:
        // halfway through the fade it has covered a quarter of its way.
        if (f.look.motion && a < 0.22) {
            const float F = float(sp::smoothstep(a / 0.22));
            const Point2 c{centre.x + float(heading.dx) * travel * 0.9f * F * F,
                           centre.y + float(heading.dy) * travel * 0.9f * F * F};
            phrase(f, *Q, c, kFor(*Q, 1 + 0.08f * F), 1 - F, 1, 4 * F, heading, std::nullopt, motion, out);
        } else if (!f.look.motion && a < 0.25) {
            // The same ramp brings the new phrase in below, so the two opacities add up to 1
            // during the crossfade.
            const float F = float(sp::smoothstep(4 * a));
            phrase(f, *Q, centre, kFor(*Q, 1), 1 - F, 1, 0, heading, std::nullopt, motion, out);
        }
    }

    const double e = sp::bounded(words[std::size_t(P.range.upperBound - 1)].end);
    // After the last phrase the gap is endless, so that phrase fades out as well.
    const double n = after ? sp::bounded(words[std::size_t(P.range.upperBound)].start)
                           : std::numeric_limits<double>::infinity();
    // Only a gap of more than 2.5 s clears the stage, from 1.2 to 1.8 s after the last word: an
    // end at 10 with the next word at 14 fades from 11.2 to 11.8.
    const float g = n - e > 2.5 ? float(1 - sp::smoothstep((f.time - (e + 1.2)) / 0.6)) : 1.f;
    Point2 c = centre;
    float entry = 0, blur = 0, m = 1;
    // The spring's tail: once what is left of its swing (at most e^(-0.52 * 15 a) / sqrt(1 - 0.52^2)
    // of its travel) is under settleWithin pixels over anything it moves (the phrase's place and
    // size, its light pool, the neighbours' slots: all within twice the longer side), it is at rest.
    const double swingLeft = std::exp(-0.52 * 15 * a) / std::sqrt(1 - 0.52 * 0.52) * 2 * std::max(sx, sy);
    // With a longer side of 2000 the bound is about 1.9 pixels one second in and under 0.001 after
    // two. The position, size and blur below then take their end values directly.
    const bool atRest = f.look.motion && StyleScenes::settledTails() && a > 0 &&
                        swingLeft < StyleScenes::settleWithin;
    const double springAge = atRest ? restAge : a;
    if (f.look.motion) {
        const double S = atRest ? 1 : KineticType::spring(a, 15, 0.52);
        const double V = atRest ? 0 : KineticType::springSpeed(a, 15, 0.52);
        // Starts one travel behind the centre and follows the spring, so when S goes over 1 the
        // phrase runs slightly past the centre and returns.
        c = {centre.x - float(heading.dx) * travel * float(1 - S), centre.y - float(heading.dy) * travel * float(1 - S)};
        // A negative age gives a negative opacity, which phrase turns away at its first test.
        entry = float(std::min(a / 0.07, 1.0));
        blur = std::min(travel * float(V) / 900, 1.f);
        m = float(0.72 + 0.28 * S);
    } else {
        entry = float(sp::smoothstep(4 * a));
    }
    const float k = kFor(P, m);
    // Half the phrase's height at its current size; the neighbours are laid out against the edges
    // it has in this frame.
    const float h = k * textHeight(f, P.key()) / 2;

    const int before = beforeQ ? 2 : Q ? 1 : 0;
    const int afterCount = after ? 1 : 0;
    thread_local std::vector<KineticStack::Neighbour> neighbours;  // reused: a warm frame allocates nothing
    // Given the same resting age as the phrase, so neighbours and phrase come to rest in the same
    // frame.
    KineticStack::neighbours(springAge, f.look.motion, layout, {double(c.y - h), double(c.y + h)}, before, afterCount,
                             neighbours);
    for (const KineticStack::Neighbour& nb : neighbours) {
        // Maps slots to phrases: -2 and -1 are the two before, 0 is the current one and anything
        // else the one after. A slot without a phrase is skipped.
        const Phrase* ph = nb.offset == -2 ? (beforeQ ? &*beforeQ : nullptr)
                           : nb.offset == -1 ? (Q ? &*Q : nullptr)
                           : nb.offset == 0  ? &P
                                             : (after ? &*after : nullptr);
        if (!ph) continue;
        const float opacity = g * float(nb.opacity);
        const GlyphAtlas::Entry* entryOf = f.atlas->entry(ph->key());
        if (!(opacity > 0.002f) || !entryOf) continue;
        const float wide = StyleScenes::width(ph->key(), f, 1);
        const float across = wide <= 1 ? 0.84f * sx : 0.84f * sx / wide;
        // A text 210 atlas pixels high in a slot of 117.6 gives 0.56, unless the width limit of
        // 84% is smaller.
        const float kn = std::min(across, float(layout.neighbourHeight) / std::max(float(entryOf->text.height), 1.f));
        SceneInstance q = sp::wordQuad(f, *entryOf, sx / 2, float(nb.centre), kn, opacity, sp::under(f.colours.text, 0.88f));
        q.b = {kn, 0, 0.7f, 0};
        const bool serif = ph->variant == KineticType::Variant::serifItalic;
        const bool expanded = ph->variant == KineticType::Variant::expanded;
        q.c = {serif ? 0.f : 0.16f, serif ? -0.6f : expanded ? 0.f : -1.2f, f.look.coverInWords ? 0.5f : 0.f, sp::whole};
        out.push_back(q);
    }

    // Added last, so it comes after the leaving phrase and the neighbours. It is the only phrase
    // that is given a tear, and the only one whose fill follows the time.
    phrase(f, P, c, k, entry * g, fill(P.range, words, f.time), blur, heading, Tear{a, s}, motion, out);
}

}  // namespace tolvin::KineticScene
