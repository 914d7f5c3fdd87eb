#include "app/Rendering/LyricsRenderer.h"

#include "app/Rendering/GlowRenderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/Rendering/ShaderLibrary.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lyrics/DustBank.h"
#include "platform/foundation/BoxesApart.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

namespace gpu = platform::gpu;

struct LyricsRenderer::Shared {
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::RenderPipelineState> scene, down, up, compose, pools, dust, backdrop, composeHalf,
        composeHalfDepth;
    // The pipeline of descriptor `index` (the order of `plan`).
    std::shared_ptr<gpu::RenderPipelineState>& slot(std::size_t index) {
        std::shared_ptr<gpu::RenderPipelineState>* slots[] = {&scene, &down, &up, &compose, &pools,
                                                              &dust, &backdrop, &composeHalf, &composeHalfDepth};
        return *slots[index];
    }
    bool complete() const {
        return scene && down && up && compose && pools && dust && backdrop && composeHalf && composeHalfDepth;
    }
};

namespace {

constexpr const char* functionNames[] = {
    "lyrics_scene_vertex", "lyrics_scene_fragment", "lyrics_fullscreen_vertex", "lyrics_bloom_down",
    "lyrics_bloom_up",     "lyrics_compose",        "lyrics_pools",             "lyrics_dust_vertex",
    "lyrics_dust_fragment", "lyrics_backdrop_vertex", "lyrics_backdrop_half",   "lyrics_compose_half",
    "lyrics_compose_half_depth"};

constexpr std::size_t sharedCount = 9;
constexpr std::size_t sceneBase = 0, composeBase = 3, poolsBase = 4, backdropBase = 6;

constexpr std::size_t composeHalfBase = 7, composeHalfDepthBase = 8;

// Pipelines with what is the same for a whole frame fixed (the shaders' constants: mode, cover
// reads, flowing colours, the scene read pixel for pixel; -1 leaves it to the record; and, for the
// composes, whether the pixels lie where the scene and the bloom are empty). Built after the nine,
// off the thread; a frame whose variant is not there yet draws with the general pipeline, which
// gives the same picture. The composes' first variants serve a scene read pixel for pixel.
struct FrameVariant {
    std::size_t base;
    std::array<std::int32_t, 5> constants;
    const char* label = nullptr;  // none: the general pipeline's
};
constexpr FrameVariant frameVariants[] = {
    {composeBase, {0, 0, -1, 1}},       {composeBase, {0, 1, -1, 1}},        {composeBase, {1, -1, -1, 1}},
    {composeBase, {2, -1, -1, 1}},      {composeBase, {3, -1, -1, 1}},       {composeBase, {4, -1, -1, 1}},
    {backdropBase, {0, -1, 1, -1}},     {backdropBase, {0, 0, 0, -1}},       {backdropBase, {0, 1, 0, -1}},
    {composeHalfBase, {0, -1, -1, 1}},  {composeHalfDepthBase, {0, -1, -1, 1}},
    // The scene shading for the pool lights' pass, whose quads are all pools (the first constant
    // is the kind), and for a scene pass whose words and echoes leave the cover out of their ink.
    {sceneBase, {int(SceneKind::pool), 0, 0, 0}},  {sceneBase, {-1, 0, 0, 0}},
    // The mode-0 composes of the pixels outside the frame's content: the scene and the bloom are
    // not read there (the full-size one over the soft or the sharp cover, the half-size ones).
    {composeBase, {0, 0, -1, -1, 1}, "Lyrics compose outside"},
    {composeBase, {0, 1, -1, -1, 1}, "Lyrics compose outside"},
    {composeHalfBase, {0, -1, -1, -1, 1}, "Lyrics compose half outside"},
    {composeHalfDepthBase, {0, -1, -1, -1, 1}, "Lyrics compose half depth outside"},
    // The scene shading for a pass whose quads are all words without the cover in their ink (the
    // lines look): the driver shades only a word, not every kind's branch.
    {sceneBase, {int(SceneKind::glyph), 0, 0, 0}, "Lyrics scene words"},
    // The clear of the scene's parts drawn again: zeros, without the pools' read of an empty texture.
    {poolsBase, {1}, "Lyrics scene clear"},
    // The scene shading for a run of quads of one kind among others (the constellation's stars,
    // lines and the focus's halo): the driver shades that kind only.
    {sceneBase, {int(SceneKind::star), 0, 0, 0}, "Lyrics scene stars"},
    {sceneBase, {int(SceneKind::link), 0, 0, 0}, "Lyrics scene links"},
    {sceneBase, {int(SceneKind::halo), 0, 0, 0}, "Lyrics scene halos"},
    // The kinetic look's beat bars.
    {sceneBase, {int(SceneKind::box), 0, 0, 0}, "Lyrics scene boxes"},
};
constexpr std::size_t variantCount = std::size(frameVariants);
constexpr int poolVariant = 11, inkWithoutCoverVariant = 12, outsideVariant = 13, wordsVariant = 17,
              clearVariant = 18, starsVariant = 19, linksVariant = 20, halosVariant = 21, boxesVariant = 22;
static_assert(std::size_t(boxesVariant) + 1 == variantCount);

// The scene's forms fixed to one kind, for quads of mixed kinds: stars, links, halos, words (of
// either kind), pools and boxes; -1 for a kind drawn with the form that weighs every kind.
constexpr int kindForms = 6;
int kindForm(const SceneInstance& q) {
    switch (std::lround(q.basis.z)) {
    case long(SceneKind::star): return 0;
    case long(SceneKind::link): return 1;
    case long(SceneKind::halo): return 2;
    case long(SceneKind::glyph):
    case long(SceneKind::glyphAlt): return 3;
    case long(SceneKind::pool): return 4;
    case long(SceneKind::box): return 5;
    default: return -1;
    }
}

// Whether a quad's ink shows the cover: words by c.z, echoes by c.w (other kinds have no ink).
bool coverInInk(const SceneInstance& q) {
    const long kind = std::lround(q.basis.z);
    if (kind == SceneKind::glyph || kind == SceneKind::glyphAlt) return q.c.z > 0;
    return kind == SceneKind::smear && q.c.w > 0;
}

// Which cover pictures the mode-0 backdrop of this record reads: 0 the soft one, 1 the sharp one,
// -1 both (a glass between, or a value that is no number).
int coverReads(const ComposeUniforms& record) {
    const float sharpness = record.glass.y;
    if (sharpness <= 0) return 0;
    if (sharpness >= 1) return 1;
    return -1;
}

// Whether the record says the scene's target is read pixel for pixel (`onePixelForOne`).
bool sceneFetched(const ComposeUniforms& record) { return record.sceneFade.y > 0.5f; }

// The variant of the full-size compose for a record, -1 for the general pipeline.
int composeVariant(const ComposeUniforms& record) {
    if (!sceneFetched(record)) return -1;
    if (record.mode >= 1 && record.mode <= 4) return 1 + record.mode;
    if (record.mode != 0) return -1;
    return coverReads(record);  // 0 and 1 are the first two variants
}

// The variant of a compose over the half-size backdrop, -1 for the general pipeline.
int composeHalfVariant(const ComposeUniforms& record, bool depth) {
    if (!sceneFetched(record) || record.mode != 0) return -1;
    return depth ? 10 : 9;
}

// The variant that composes the pixels outside the frame's content in mode 0, -1 when none does
// (a glass between the covers: the compose is then not split).
int composeOutsideVariant(const ComposeUniforms& record, bool halfBackdrop, bool depth) {
    if (record.mode != 0) return -1;
    if (halfBackdrop) return outsideVariant + (depth ? 3 : 2);
    const int reads = coverReads(record);
    return reads < 0 ? -1 : outsideVariant + reads;
}

// In the other modes the backdrop is one colour and the compose gives it unchanged where the scene
// and the bloom are zero: black in mode 2, white in 3, clear in the rest.
gpu::ClearColor emptyComposeColour(int mode) {
    if (mode == 2) return {0, 0, 0, 1};
    if (mode == 3) return {1, 1, 1, 1};
    return {0, 0, 0, 0};
}

// The variant of the half-size backdrop, -1 for the general pipeline.
int backdropVariant(const ComposeUniforms& record) {
    if (record.mode != 0) return -1;
    if (record.flowSwitch.x > 0.5f) return 6;
    const int reads = coverReads(record);
    return reads < 0 ? -1 : 7 + reads;
}

// Pixels [x0, x1) x [y0, y1) of a target.
struct LevelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool covers(int width, int height) const { return x0 <= 0 && y0 <= 0 && x1 >= width && y1 >= height; }
};

LevelBox unite(const LevelBox& a, const LevelBox& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Boxes apart, at most a fixed number: a box that meets one (or comes within a few pixels of it)
// joins it, and once all places are taken a new box joins the one it grows least.
struct PartList {
    std::array<LevelBox, LyricsRenderer::maxParts> boxes{};
    std::size_t count = 0;
    static long area(const LevelBox& b) { return b.empty() ? 0 : long(b.x1 - b.x0) * long(b.y1 - b.y0); }
    void add(LevelBox b) {
        if (b.empty()) return;
        // Within a few pixels counts as meeting.
        constexpr int apart = 4;
        const auto meet = [](const LevelBox& o, const LevelBox& n) {
            return o.x0 <= n.x1 + apart && n.x0 <= o.x1 + apart && o.y0 <= n.y1 + apart && n.y0 <= o.y1 + apart;
        };
        platform::addBoxApart(boxes, count, b, meet, unite, area);
    }
    // A box laid beside others, joining one it meets only when the box round both is no larger than
    // the two together: a staircase of boxes stays a staircase, not the box round it.
    void addBeside(LevelBox b) {
        if (b.empty()) return;
        const auto meet = [](const LevelBox& o, const LevelBox& n) {
            return o.x0 <= n.x1 && n.x0 <= o.x1 && o.y0 <= n.y1 && n.y0 <= o.y1 &&
                   area(unite(o, n)) <= area(o) + area(n);
        };
        platform::addBoxApart(boxes, count, b, meet, unite, area);
    }
    // A box that may meet others, kept apart while there is room (looking at none of them).
    void append(LevelBox b) {
        if (b.empty()) return;
        if (count < boxes.size())
            boxes[count++] = b;
        else
            addBeside(b);
    }
    LevelBox all() const {
        LevelBox u{};
        for (std::size_t i = 0; i < count; ++i) u = unite(u, boxes[i]);
        return u;
    }
};

LevelBox clampBox(double x0, double y0, double x1, double y1, int width, int height) {
    const auto fit = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    return {fit(std::floor(x0), width), fit(std::floor(y0), height), fit(std::ceil(x1), width), fit(std::ceil(y1), height)};
}

// The part of a level of size `width` x `height` whose pixels can be other than zero when only
// `source` (of size `sourceWidth` x `sourceHeight`) holds anything there, for a step whose reads
// weigh the source's pixels whose centres lie less than `radius` source pixels from a level pixel's
// centre (along each axis), with half a level pixel more for the sampler's rounding.
LevelBox reach(const LevelBox& source, int sourceWidth, int sourceHeight, int width, int height, double radius) {
    if (source.empty()) return {};
    const double rx = double(std::max(sourceWidth, 1)) / std::max(width, 1);
    const double ry = double(std::max(sourceHeight, 1)) / std::max(height, 1);
    // Level pixel i reaches source centres within `radius` of (i + 0.5) * r.
    return clampBox((source.x0 + 0.5 - radius) / rx - 1, (source.y0 + 0.5 - radius) / ry - 1,
                    (source.x1 - 0.5 + radius) / rx, (source.y1 - 0.5 + radius) / ry, width, height);
}
// A down step's four taps lie one source pixel off the centre, each filtered over one pixel
// more; an up step's lie half a smaller pixel off.
constexpr double downRadius = 2, upRadius = 1.5;

// Whether a quad's light stays at or below `dim` in every channel: the kinds shaded as their colour
// times a coverage of at most 1 and the opacity (stars, links, halos, pools). Blended over one
// another such quads never pass the brightest of them.
bool staysDim(const SceneInstance& s, float dim) {
    const long kind = std::lround(s.basis.z);
    if (kind != 0 && kind != 1 && kind != 2 && kind != 5) return false;
    return std::max({s.color.x, s.color.y, s.color.z}) * std::clamp(s.basis.w, 0.0f, 1.0f) <= dim;
}

// Half the width and height a quad covers as the scene vertex stage places it; false for dust or
// a lane that is no number (it may then reach anywhere).
bool quadExtent(const SceneInstance& s, double& ex, double& ey) {
    if (s.basis.z == SceneKind::dust) return false;
    const float* lanes = &s.frame.x;
    if (!std::all_of(lanes, lanes + sizeof(SceneInstance) / sizeof(float), [](float v) { return std::isfinite(v); }))
        return false;
    double hx = s.frame.z, hy = s.frame.w;
    if (std::lround(s.basis.z) == SceneKind::box) {
        if (s.color.w > 0) {
            const double room = std::min(double(s.frame.z) - s.a.x, double(s.frame.w) - s.a.y);
            const double glow = std::max(s.b.x > 0 ? double(s.b.x) : room, 1.0) + 1;
            hx = std::max(hx, std::max(double(s.a.x), 0.0) + glow);
            hy = std::max(hy, std::max(double(s.a.y), 0.0) + glow);
        }
        hx += std::fabs(double(s.c.x)) * std::max(double(s.a.y), 0.0);
    }
    if (std::lround(s.basis.z) == SceneKind::star) {
        // The vertex stage cuts a star's quad to its light: a rim's width past its radius.
        const double r = std::max(double(s.a.x), 0.5);
        const double light = r + std::max(r * 0.6, 0.75) + 1;
        hx = std::min(std::fabs(hx), light), hy = std::min(std::fabs(hy), light);
    }
    hx = std::fabs(hx), hy = std::fabs(hy);
    const double cx = s.basis.x, sn = s.basis.y;
    ex = std::fabs(hx * cx) + std::fabs(hy * sn), ey = std::fabs(hx * sn) + std::fabs(hy * cx);
    return true;
}

// Words whose light stays at or below `dim`, marked per quad of `list` in `marks` (1: such a word).
// A word's ink is its colour times a coverage of at most 1 and its opacity, with a faint halo (at
// most 0.35 of its glow lane) outside the ink; blended over one another such quads can pass the
// brightest of them only where two inks meet. A word counts only while every quad its box meets is
// a word of its own row (the same height, scale and turn), whose inks the layout keeps apart, and
// the brightest of them with every halo over it stays at or below `dim`. A quad it meets only inside
// the box of a quad brighter than `dim` does not count: the bloom counts that box as light anyway (a
// kinetic phrase's neighbours above and below touch its box). A word that shows the cover in its
// ink, that is turned, or that meets anything else counts as light. `boxes` is scratch.
std::atomic<bool> dimWords{true};

void markDimWords(std::span<const SceneInstance> list, float dim, std::vector<std::array<double, 4>>& boxes,
                  std::vector<std::uint8_t>& marks) {
    marks.assign(list.size(), 0);
    if (!dimWords.load(std::memory_order_relaxed)) return;
    const auto isWord = [](const SceneInstance& s) {
        return s.basis.z == SceneKind::glyph && !(s.c.z > 0) && s.basis.x == 1 && s.basis.y == 0;
    };
    const auto brightness = [](const SceneInstance& s) {
        return std::max({s.color.x, s.color.y, s.color.z, 0.0f}) * std::clamp(s.basis.w, 0.0f, 1.0f);
    };
    bool any = false;
    for (const auto& s : list) any = any || (isWord(s) && brightness(s) <= dim);
    if (!any) return;
    boxes.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        double ex = 0, ey = 0;
        const SceneInstance& s = list[i];
        if (s.basis.z == SceneKind::dust || !quadExtent(s, ex, ey)) {
            boxes[i] = {-INFINITY, -INFINITY, INFINITY, INFINITY};  // may reach anywhere
        } else {
            boxes[i] = {s.frame.x - ex, s.frame.y - ey, s.frame.x + ex, s.frame.y + ey};
        }
    }
    // Where two quads meet inside a brighter quad's box, they count as light there anyway.
    const auto insideLight = [&](double x0, double y0, double x1, double y1) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            const auto& l = boxes[k];
            if (brightness(list[k]) > dim && std::isfinite(l[0]) && l[0] <= x0 && l[1] <= y0 && x1 <= l[2] &&
                y1 <= l[3])
                return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SceneInstance& s = list[i];
        if (!isWord(s) || !(brightness(s) <= dim) || !std::isfinite(boxes[i][0])) continue;
        float most = brightness(s), halos = std::clamp(s.b.y, 0.0f, 1.0f);
        bool alone = true;
        for (std::size_t j = 0; j < list.size() && alone; ++j) {
            if (j == i) continue;
            const auto& a = boxes[i];
            const auto& b = boxes[j];
            if (!(a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3])) continue;
            const SceneInstance& o = list[j];
            if (insideLight(std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])))
                continue;
            alone = isWord(o) && o.frame.y == s.frame.y && o.b.x == s.b.x;
            most = std::max(most, brightness(o));
            halos += std::clamp(o.b.y, 0.0f, 1.0f);
        }
        // At a pixel one ink at most, and the halos of all the others over it.
        if (alone && most * (1 + 0.35f * halos) <= dim) marks[i] = 1;
    }
}

// Whether quad `i` of a list stays at or below `dim`: by its kind's rule, or marked a dim word.
bool dimAt(std::span<const SceneInstance> list, std::span<const std::uint8_t> marks, std::size_t i, float dim) {
    return staysDim(list[i], dim) || (i < marks.size() && marks[i]);
}

using DustExtents = std::span<const LyricsRenderer::DustExtent>;

std::atomic<bool> quarterFlow{true};
std::atomic<bool> dustWordParts{true};
std::atomic<bool> flowCells{true};
std::atomic<bool> wordsShading{true};
std::atomic<bool> kindShading{true};
std::atomic<bool> sceneClear{true};
std::atomic<bool> revealBands{true};

// The scene pixels a dust line's particles can cover now (x0 > x1: none), as its vertex stage moves
// them: gathering from up to `away` ems off their resting places until the last one has arrived,
// then drifting off by one and a half times that and lifting once the line has broken; false when
// the line is not among `dust` or a lane is no number.
bool dustBox(const SceneInstance& s, DustExtents dust, double& x0, double& y0, double& x1, double& y1) {
    const float* lanes = &s.frame.x;
    if (!std::all_of(lanes, lanes + sizeof(SceneInstance) / sizeof(float), [](float v) { return std::isfinite(v); }) ||
        std::fabs(s.b.w) > 16777216.0f)
        return false;
    const auto id = static_cast<std::int64_t>(s.b.w);
    const auto e = std::find_if(dust.begin(), dust.end(), [id](const auto& d) { return d.id == id; });
    if (e == dust.end()) return false;
    if (e->empty) {
        x0 = y0 = INFINITY, x1 = y1 = -INFINITY;
        return true;
    }
    const double em = std::max(double(s.frame.w), 1.0), t = s.color.w, broken = s.a.w;
    const auto smooth = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    };
    // Faded out whole two seconds and a fifth after the break: nothing is drawn.
    if (broken >= 2.2 + 1e-3 || s.basis.w <= 0) {
        x0 = y0 = INFINITY, x1 = y1 = -INFINITY;
        return true;
    }
    // The last particle to arrive is the farthest from its place; a hundredth more for the
    // device's rounding.
    const double gathering = std::min(1 - smooth((t - (e->arrive - 0.6)) / 0.6) + 0.01, 1.0);
    const double eased = broken > 0 ? std::min(smooth(broken / 2.2) + 0.01, 1.0) : 0.0;
    const double a = (gathering + 1.5 * eased) * e->away * em, lift = 0.8 * em * eased * e->lift;
    // The particle's own size, and two pixels for the device's rounding.
    const double r = std::max(double(s.frame.z), 0.75) * e->radius + 2;
    x0 = s.frame.x + e->x0 - a - r, x1 = s.frame.x + e->x1 + a + r;
    y0 = s.frame.y + e->y0 - a - lift - r, y1 = s.frame.y + e->y1 + a + lift + r;
    return true;
}

std::atomic<bool> dustParticleParts{true};

// One particle of a dust line at one reading of its clock, as its vertex stage places and tints it:
// the scene pixels its quad can cover (with room for the device's rounding and its own arithmetic
// in 32-bit floats) and the brightest channel of its light. Not drawn when its light is zero.
struct ParticleQuad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, light = 0, alpha = 0, speaking = 0;
    bool drawn() const { return alpha > 0; }
    bool operator==(const ParticleQuad&) const = default;
};

// A particle's clock as its vertex stage reads it: how far it has gathered to its place, and how far
// its line's drift off has eased (0 before the line broke).
struct ParticleClock {
    float gathered = 0, eased = 0;
};

ParticleClock particleClock(const DustParticle& p, const SceneInstance& s) {
    const float t = s.color.w, broken = s.a.w;
    const float arrive = p.word.x - 0.05f * p.seed.z;
    const float from = arrive - 0.6f;  // as the shader's smoothstep(arrive - 0.6, arrive, t)
    const float v = std::clamp((t - from) / (arrive - from), 0.0f, 1.0f);
    ParticleClock k;
    k.gathered = v * v * (3 - 2 * v);
    if (broken > 0) {
        const float q = std::clamp(broken / 2.2f, 0.0f, 1.0f);
        k.eased = q * q * (3 - 2 * q);
    }
    return k;
}

float stepAt(float edge, float x) { return x < edge ? 0.0f : 1.0f; }

// Its opacity, and its light: its colour mixes the line's, the accent and the third, none brighter
// than the brightest of them.
float particleAlpha(const DustParticle& p, const SceneInstance& s, const ParticleClock& k) {
    const float settled = k.gathered * (1 - 0.55f * stepAt(p.word.x + 0.18f, s.color.w)) + (1 - k.gathered) * 0.35f;
    return std::clamp(settled * (1 - k.eased) * s.basis.w, 0.0f, 1.0f) * (0.55f + 0.45f * p.seed.z);
}

float particleLightOf(const SceneInstance& s, float alpha) {
    const float brightest = std::max({s.color.x, s.color.y, s.color.z, s.a.x, s.a.y, s.a.z, s.c.x, s.c.y, s.c.z, 0.0f});
    return brightest * alpha * std::max(s.c.w, 0.0f);
}

// Its light alone (no place), for the many particles whose place is not wanted.
float particleLight(const DustParticle& p, const SceneInstance& s) {
    return particleLightOf(s, particleAlpha(p, s, particleClock(p, s)));
}

// `way`: its direction away from its place times its scatter in ems (made once per line).
ParticleQuad particleAt(const DustParticle& p, GpuFloat2 way, const SceneInstance& s) {
    const ParticleClock k = particleClock(p, s);
    const float em = std::max(s.frame.w, 1.0f), t = s.color.w;
    const float ax = way.x * em, ay = way.y * em;
    float x = p.target.x + ax * (1 - k.gathered), y = p.target.y + ay * (1 - k.gathered);
    if (s.a.w > 0) {
        x += ax * k.eased * 1.5f;
        y += ay * k.eased * 1.5f - 0.8f * em * k.eased * (0.5f + p.seed.w);
    }
    const float radius = std::max(s.frame.z, 0.75f) * (0.7f + 0.6f * p.seed.w) + 3;
    ParticleQuad out;
    out.x0 = s.frame.x + x - radius, out.x1 = s.frame.x + x + radius;
    out.y0 = s.frame.y + y - radius, out.y1 = s.frame.y + y + radius;
    out.alpha = particleAlpha(p, s, k);
    out.speaking = stepAt(p.word.x, t) * (1 - stepAt(p.word.y, t));
    out.light = particleLightOf(s, out.alpha);
    return out;
}

// The first bloom step keeps only light above its threshold's lower edge (the shader's smoothstep
// starts 0.15 below the threshold): quads that stay at or below this, and their blends, give nothing.
float bloomDim() { return BloomUniforms::down(1, 1, true).threshold - 0.15f - 0.01f; }

// Quads' reach gathered into one box, with room for the pools' quarter-size picture enlarged.
struct ReachBox {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool whole = false;
    DustExtents dust;
    // A pool texel (4 pixels) and its filtered neighbour, and rounding. Every other quad is drawn
    // into the scene at its own size, never into the pools' picture: rounding alone.
    static constexpr double margin = 12, ownMargin = 2;
    void add(const SceneInstance& s) {
        double ex = 0, ey = 0;
        if (s.basis.z == SceneKind::dust) {
            double a = 0, b = 0, c = 0, d = 0;
            if (!dustBox(s, dust, a, b, c, d)) {
                whole = true;
            } else if (c >= a) {
                x0 = std::min(x0, a - margin), y0 = std::min(y0, b - margin);
                x1 = std::max(x1, c + margin), y1 = std::max(y1, d + margin);
            }
            return;
        }
        if (!quadExtent(s, ex, ey)) {
            whole = true;
            return;
        }
        const double m = std::lround(s.basis.z) == SceneKind::pool ? margin : ownMargin;
        x0 = std::min(x0, s.frame.x - ex - m), x1 = std::max(x1, s.frame.x + ex + m);
        y0 = std::min(y0, s.frame.y - ey - m), y1 = std::max(y1, s.frame.y + ey + m);
    }
    // A dust line whose quad changed only in its clock, before its break: only the words whose
    // particles move or change their light between the two readings can draw differently (false
    // when that cannot be told, and the line's whole reach counts).
    bool addDustClock(const SceneInstance& a, const SceneInstance& b) {
        if (!dustWordParts || a.basis.z != SceneKind::dust || b.basis.z != SceneKind::dust || !(a.a.w <= 0) ||
            !(b.a.w <= 0))
            return false;
        SceneInstance same = a;
        same.color.w = b.color.w, same.a.w = b.a.w;
        if (std::memcmp(&same, &b, sizeof b) != 0) return false;
        double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;  // its lanes are numbers and its line is known
        if (!dustBox(b, dust, bx0, by0, bx1, by1)) return false;
        const auto id = static_cast<std::int64_t>(b.b.w);
        const auto e = std::find_if(dust.begin(), dust.end(), [id](const auto& d) { return d.id == id; });
        DustLine::Box moved;
        if (e == dust.end() || !e->line || !e->line->changedBetween(a.color.w, b.color.w, b.frame.w, b.frame.z, moved))
            return false;
        // Faded out, or nothing drawn: nothing of it changes.
        if (bx1 < bx0 || moved.x1 < moved.x0) return true;
        x0 = std::min(x0, b.frame.x + double(moved.x0)), x1 = std::max(x1, b.frame.x + double(moved.x1));
        y0 = std::min(y0, b.frame.y + double(moved.y0)), y1 = std::max(y1, b.frame.y + double(moved.y1));
        return true;
    }
    // The reveal lane as the fragment stage reads it: from `noEdge` nothing is hidden, from
    // `otherForm` the pixels left of an edge are.
    static constexpr float noEdge = 1000000, otherForm = 2000000;
    // An unturned word whose reveal edge alone moved: the fragment stage hides its pixels right of
    // the edge (none from `noEdge` on), so only those between the two edges change (false when
    // more than the edge changed, or the edge's other form is used).
    bool addReveal(const SceneInstance& a, const SceneInstance& b) {
        const long kind = std::lround(b.basis.z);
        if (!revealBands || (kind != SceneKind::glyph && kind != SceneKind::glyphAlt) || b.basis.x != 1 ||
            b.basis.y != 0 || a.c.w == b.c.w || !(a.c.w < otherForm) || !(b.c.w < otherForm))
            return false;
        SceneInstance same = a;
        same.c.w = b.c.w;
        double ex = 0, ey = 0;
        if (std::memcmp(&same, &b, sizeof b) != 0 || !quadExtent(b, ex, ey)) return false;
        const auto edge = [](float clip) { return clip < noEdge ? double(clip) : INFINITY; };
        const double lo = std::max(std::min(edge(a.c.w), edge(b.c.w)), -ex);
        const double hi = std::min(std::max(edge(a.c.w), edge(b.c.w)), ex);
        if (!(hi >= lo)) return true;  // both edges on one side of the quad: nothing of it changes
        x0 = std::min(x0, b.frame.x + lo - ownMargin), x1 = std::max(x1, b.frame.x + hi + ownMargin);
        y0 = std::min(y0, b.frame.y - ey - ownMargin), y1 = std::max(y1, b.frame.y + ey + ownMargin);
        return true;
    }
    // Both frames' quads at one place.
    void addPair(const SceneInstance* a, const SceneInstance* b) {
        if (a && b && (addDustClock(*a, *b) || addReveal(*a, *b))) return;
        if (a) add(*a);
        if (b) add(*b);
    }
    LevelBox box(int width, int height) const {
        if (whole) return {0, 0, width, height};
        if (!(x1 >= x0)) return {};
        return clampBox(x0, y0, x1, y1, width, height);
    }
};

// The scene pixels where dust lines' particles changed, cell by cell of a grid over the scene
// (fixed, so nothing is allocated for a frame), given as boxes apart: each particle's old and new
// quad where they differ, rather than the box round all the places a particle can be.
struct ParticleCells {
    static constexpr int most = 192;  // cells along a side at most
    std::array<std::uint8_t, most * most> marked{};
    int cell = 8, columns = 0, rows = 0, width = 0, height = 0;
    bool any = false;

    void start(int w, int h) {
        width = w, height = h;
        cell = std::max({8, (w + most - 1) / most, (h + most - 1) / most});
        columns = std::clamp((w + cell - 1) / cell, 0, most), rows = std::clamp((h + cell - 1) / cell, 0, most);
        if (any) std::fill(marked.begin(), marked.end(), std::uint8_t(0));
        if (anyLit) std::fill(lit.begin(), lit.end(), std::uint8_t(0));
        any = anyLit = false;
    }
    // Where the bloom's first step can keep light, cell by cell, grown by `nearLight`.
    std::array<std::uint8_t, most * most> lit{};
    bool anyLit = false;
    static constexpr int nearLight = 10;

    void markIn(std::array<std::uint8_t, most * most>& grid, const LevelBox& b) {
        if (b.empty() || columns <= 0 || rows <= 0) return;
        const int c0 = b.x0 / cell, c1 = std::min((b.x1 - 1) / cell, columns - 1);
        const int r0 = b.y0 / cell, r1 = std::min((b.y1 - 1) / cell, rows - 1);
        for (int r = r0; r <= r1; ++r)
            std::fill(grid.begin() + r * most + c0, grid.begin() + r * most + c1 + 1, std::uint8_t(1));
    }
    bool meetsLit(const LevelBox& b) const {
        if (b.empty() || !anyLit) return false;
        const int c0 = b.x0 / cell, c1 = std::min((b.x1 - 1) / cell, columns - 1);
        const int r0 = b.y0 / cell, r1 = std::min((b.y1 - 1) / cell, rows - 1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (lit[std::size_t(r * most + c)]) return true;
        return false;
    }
    LevelBox quadBox(const ParticleQuad& q, double grow = 0) const {
        return clampBox(q.x0 - grow, q.y0 - grow, q.x1 + grow, q.y1 + grow, width, height);
    }
    // A dust line whose particles can be told one by one, or none.
    static const LyricsRenderer::DustExtent* lineOf(const SceneInstance& s, DustExtents dust) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // its lanes are numbers and its line is known
        if (s.basis.z != SceneKind::dust || !dustBox(s, dust, x0, y0, x1, y1)) return nullptr;
        const auto id = static_cast<std::int64_t>(s.b.w);
        const auto e = std::find_if(dust.begin(), dust.end(), [id](const auto& d) { return d.id == id; });
        return e == dust.end() || !e->line || !e->ways || e->ways->size() != e->line->particles.size() ? nullptr : &*e;
    }
    // Marks where a list's quads can leave light above `dim`: each bright particle's quad, each
    // other quad's reach unless it stays dim.
    void markLit(std::span<const SceneInstance> list, DustExtents dust, float dim) {
        for (const auto& s : list) {
            if (s.basis.z == SceneKind::dust) {
                if (const auto* e = lineOf(s, dust)) {
                    const auto& particles = e->line->particles;
                    for (std::size_t i = 0; i < particles.size(); ++i) {
                        if (particleLight(particles[i], s) <= dim) continue;
                        const ParticleQuad q = particleAt(particles[i], (*e->ways)[i], s);
                        if (q.drawn()) markIn(lit, quadBox(q, nearLight)), anyLit = true;
                    }
                    continue;
                }
            } else {
                double ex = 0, ey = 0;
                if (quadExtent(s, ex, ey) && staysDim(s, dim)) continue;
            }
            ReachBox one;
            one.dust = dust;
            one.add(s);
            const LevelBox b = one.box(width, height);
            if (b.empty()) continue;
            markIn(lit, {b.x0 - nearLight, b.y0 - nearLight, b.x1 + nearLight, b.y1 + nearLight});
            anyLit = true;
        }
    }
    // The same dust line at both readings: each particle whose place or light changed counts with
    // its old and new quad (false when the line cannot be told particle by particle). `bloom` gets
    // what of that can change what the bloom's first step keeps (with `forBloom`, after `markLit`
    // of both lists): the quads of particles above `dim` at either reading, and of dim ones near
    // brighter light.
    bool addParticles(const SceneInstance& a, const SceneInstance& b, DustExtents dust, float dim, bool forBloom,
                      LevelBox& bloom) {
        if (!dustParticleParts || a.basis.z != SceneKind::dust || b.basis.z != SceneKind::dust || a.b.w != b.b.w ||
            columns <= 0 || rows <= 0)
            return false;
        const auto* e = lineOf(b, dust);
        if (!e || !lineOf(a, dust)) return false;
        // Apart from the clock the same quad: a particle placed and lit alike at both readings is
        // drawn alike.
        SceneInstance same = a;
        same.color.w = b.color.w, same.a.w = b.a.w;
        const bool clockOnly = std::memcmp(&same, &b, sizeof b) == 0;
        const auto& particles = e->line->particles;
        for (std::size_t i = 0; i < particles.size(); ++i) {
            const DustParticle& p = particles[i];
            const ParticleQuad before = particleAt(p, (*e->ways)[i], a), after = particleAt(p, (*e->ways)[i], b);
            if (clockOnly && before == after) continue;
            const bool bright = !(before.light <= dim) || !(after.light <= dim);
            for (const ParticleQuad* q : {&before, &after}) {
                if (!q->drawn()) continue;
                const LevelBox box = quadBox(*q);
                markIn(marked, box);
                any = true;
                if (forBloom && (bright || meetsLit(box))) bloom = unite(bloom, box);
            }
        }
        return true;
    }
    // The marked cells as boxes: runs along each row, a run joined with the one right above it
    // when they span the same columns.
    void flush(PartList& parts) {
        if (!any) return;
        std::array<std::array<LevelBox, most>, 2> lists{};
        std::size_t openCount = 0;
        int current = 0;
        const auto pixels = [this](int c0, int r0, int c1, int r1) {
            return LevelBox{c0 * cell, r0 * cell, std::min(c1 * cell, width), std::min(r1 * cell, height)};
        };
        for (int r = 0; r <= rows; ++r) {
            auto& open = lists[std::size_t(current)];
            auto& next = lists[std::size_t(1 - current)];
            std::size_t nextCount = 0;
            for (int c = 0; r < rows && c < columns;) {
                if (!marked[std::size_t(r * most + c)]) {
                    ++c;
                    continue;
                }
                int end = c + 1;
                while (end < columns && marked[std::size_t(r * most + end)]) ++end;
                LevelBox run = pixels(c, r, end, r + 1);
                for (std::size_t i = 0; i < openCount; ++i)
                    if (open[i].x0 == run.x0 && open[i].x1 == run.x1 && !open[i].empty()) {
                        run.y0 = open[i].y0;
                        open[i] = {};
                        break;
                    }
                next[nextCount++] = run;
                c = end;
            }
            // The runs never meet one another, and parts they overlap are only drawn twice.
            for (std::size_t i = 0; i < openCount; ++i) parts.append(open[i]);
            current = 1 - current;
            openCount = nextCount;
        }
        std::fill(marked.begin(), marked.end(), std::uint8_t(0));
        any = false;
    }
};

// The scene pixels a frame's quads may cover, as the scene vertex stage places them (a rounded
// box grown for its glow and lean, every quad turned), with room for the pools' quarter-size
// picture enlarged, and where the dust lines' particles can be; the whole scene for a dust line not
// in `dust` or a lane that is no number. Quads whose light stays at or below `dim` are left out.
LevelBox contentBox(std::span<const SceneInstance> instances, int width, int height, float dim, DustExtents dust,
                    std::span<const std::uint8_t> dimWordMarks = {}) {
    ReachBox reach;
    reach.dust = dust;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const SceneInstance& s = instances[i];
        double ex = 0, ey = 0;
        if (quadExtent(s, ex, ey) && dimAt(instances, dimWordMarks, i, dim)) continue;
        reach.add(s);
        if (reach.whole) break;
    }
    return reach.box(width, height);
}

// The scene pixels where two frames' quads can draw differently: the reach of each quad that is not
// the same at its place in both lists. Quads drawn in both keep their order among themselves, so
// elsewhere the same quads blend the same way.
//
// `forBloom`, when given, gets the part of that which can change what the bloom's first step keeps:
// a quad whose light stays at or below `dim` in both frames counts only within `near` pixels of the
// light of a brighter quad of either frame (the first step's reads that take in that light take in
// no pixel further off); elsewhere its pixels stay under the step's threshold whatever it does (the
// constellation's twinkling stars, a kinetic phrase's dim neighbours).
//
// `parts`, when given, gets the same in boxes apart (each quad's own, joined where they meet).
LevelBox changedBox(std::span<const SceneInstance> before, std::span<const SceneInstance> after, int width,
                    int height, DustExtents dust, float dim = 0, LevelBox* forBloom = nullptr,
                    PartList* parts = nullptr, std::span<const std::uint8_t> dimBefore = {},
                    std::span<const std::uint8_t> dimAfter = {}, ParticleCells* cells = nullptr,
                    double near = INFINITY) {
    ReachBox reach;
    reach.dust = dust;
    ReachBox bright;
    bright.dust = dust;
    LevelBox lit{}, dimOnly{};
    if (forBloom)
        lit = unite(contentBox(before, width, height, dim, dust, dimBefore),
                    contentBox(after, width, height, dim, dust, dimAfter));
    const auto staysDimHere = [dim](std::span<const SceneInstance> list, std::span<const std::uint8_t> marks,
                                    std::size_t i) {
        double ex = 0, ey = 0;
        return i >= list.size() || (quadExtent(list[i], ex, ey) && dimAt(list, marks, i, dim));
    };
    // Dust lines' particles where they light the bloom (the bloom's first step averages a few
    // pixels round each of its own: a dim pixel that near brighter light changes what it keeps too).
    if (cells && parts && forBloom) {
        cells->markLit(before, dust, dim);
        cells->markLit(after, dust, dim);
    }
    LevelBox particleBloom{};
    const std::size_t n = std::max(before.size(), after.size());
    for (std::size_t i = 0; i < n && !reach.whole; ++i) {
        const SceneInstance* a = i < before.size() ? &before[i] : nullptr;
        const SceneInstance* b = i < after.size() ? &after[i] : nullptr;
        if (a && b && std::memcmp(a, b, sizeof(SceneInstance)) == 0) continue;
        reach.addPair(a, b);
        // A dust line counts particle by particle (into `cells`, given with `parts`).
        const bool byParticles =
            parts && cells && a && b && !reach.whole && cells->addParticles(*a, *b, dust, dim, forBloom, particleBloom);
        if (parts && !reach.whole && !byParticles) {
            ReachBox own;
            own.dust = dust;
            own.addPair(a, b);
            parts->add(own.box(width, height));
        }
        if (!forBloom) continue;
        if (byParticles) continue;
        if (staysDimHere(before, dimBefore, i) && staysDimHere(after, dimAfter, i)) {
            ReachBox one;
            one.dust = dust;
            one.addPair(a, b);
            const LevelBox box = one.box(width, height);
            const LevelBox meet{std::max(box.x0, lit.x0), std::max(box.y0, lit.y0), std::min(box.x1, lit.x1),
                                std::min(box.y1, lit.y1)};
            if (meet.empty()) continue;
            const LevelBox nearLit = clampBox(lit.x0 - near, lit.y0 - near, lit.x1 + near, lit.y1 + near, width, height);
            const LevelBox inside{std::max(box.x0, nearLit.x0), std::max(box.y0, nearLit.y0),
                                  std::min(box.x1, nearLit.x1), std::min(box.y1, nearLit.y1)};
            if (!inside.empty()) dimOnly = unite(dimOnly, inside);
        } else {
            bright.addPair(a, b);
        }
    }
    if (parts && cells && !reach.whole) cells->flush(*parts);
    const LevelBox all = reach.box(width, height);
    if (forBloom)
        *forBloom = reach.whole || bright.whole ? all : unite(unite(bright.box(width, height), dimOnly), particleBloom);
    return all;
}

// The output pixels where a picture of `width` x `height` texels, stretched over the scene
// rectangle `rect` and read filtered, can show the texels of `box`: a filtered read reaches one
// texel around its point, and a pixel more is left for rounding.
LevelBox shownIn(const LevelBox& box, int width, int height, const GpuFloat4& rect, int outputWidth,
                 int outputHeight) {
    if (box.empty()) return {};
    const double sx = double(rect.z) / std::max(width, 1), sy = double(rect.w) / std::max(height, 1);
    return clampBox(rect.x + (box.x0 - 1) * sx - 1, rect.y + (box.y0 - 1) * sy - 1, rect.x + (box.x1 + 1) * sx + 1,
                    rect.y + (box.y1 + 1) * sy + 1, outputWidth, outputHeight);
}

struct Plan {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::vector<gpu::RenderPipelineDescriptor> descriptors;  // scene, down, up, compose, pools, dust,
                                                             // backdrop, composeHalf, composeHalfDepth
};

std::optional<Plan> plan() {
    auto device = ShaderLibrary::device();
    auto library = ShaderLibrary::library();
    if (!device || !library) return std::nullopt;
    std::map<std::string, std::shared_ptr<gpu::Function>> f;
    for (const char* name : functionNames) {
        auto fn = library->makeFunction(name);
        if (!fn) return std::nullopt;
        f[name] = std::move(fn);
    }
    auto queue = device->makeCommandQueue("Lyrics");
    if (!queue) return std::nullopt;
    const auto make = [&](const char* label, const char* vertex, const char* fragment, gpu::PixelFormat format,
                          gpu::BlendMode blending) {
        gpu::RenderPipelineDescriptor d;
        d.label = label;
        d.vertexFunction = f[vertex];
        d.fragmentFunction = f[fragment];
        d.colorPixelFormat = format;
        d.blending = blending;
        return d;
    };
    const auto half = gpu::PixelFormat::rgba16Float, bgra = gpu::PixelFormat::bgra8Unorm;
    const auto over = gpu::BlendMode::premultipliedOver, off = gpu::BlendMode::off;
    Plan p{device, queue, {}};
    p.descriptors = {
        make("Lyrics scene", "lyrics_scene_vertex", "lyrics_scene_fragment", half, over),
        make("Lyrics bloom down", "lyrics_fullscreen_vertex", "lyrics_bloom_down", half, off),
        make("Lyrics bloom up", "lyrics_fullscreen_vertex", "lyrics_bloom_up", half, off),
        make("Lyrics compose", "lyrics_fullscreen_vertex", "lyrics_compose", bgra, off),
        make("Lyrics pools", "lyrics_fullscreen_vertex", "lyrics_pools", half, off),
        make("Lyrics dust", "lyrics_dust_vertex", "lyrics_dust_fragment", half, over),
        make("Lyrics backdrop", "lyrics_backdrop_vertex", "lyrics_backdrop_half", half, off),
        make("Lyrics compose half", "lyrics_fullscreen_vertex", "lyrics_compose_half", bgra, off),
        make("Lyrics compose half depth", "lyrics_fullscreen_vertex", "lyrics_compose_half_depth", bgra, off),
    };
    for (const auto& v : frameVariants) {
        auto d = p.descriptors[v.base];
        d.fragmentConstants.assign(v.constants.begin(), v.constants.end());
        if (v.label) d.label = v.label;
        p.descriptors.push_back(std::move(d));
    }
    return p;
}

// The process's set: built by the warm-up off the main thread or by `prepareNow`. Each pipeline is
// published as it lands, in a new snapshot (a frame holds the one it began with), so a frame can be
// drawn as soon as the pipelines it uses are there; `complete` once all nine are.
struct SharedState {
    std::mutex lock;
    std::condition_variable changed;
    std::shared_ptr<const LyricsRenderer::Shared> set;
    bool complete = false;
    bool warming = false;
    bool failed = false;  // a pipeline of this warm-up could not be built
    std::size_t pending = 0;  // chains of the warm-up still building
    std::vector<std::function<void(bool)>> waiting;
    std::array<std::shared_ptr<gpu::RenderPipelineState>, variantCount> variants;
    bool useVariants = true;
    bool splitCompose = true;
    bool insideFetch = true;
};
SharedState& state() {
    static SharedState s;
    return s;
}

// Puts pipeline `index` of the nine into a new snapshot of the set (under the state's lock).
void publishLocked(const std::shared_ptr<gpu::CommandQueue>& queue, std::size_t index,
                   std::shared_ptr<gpu::RenderPipelineState> made) {
    auto next = state().set ? std::make_shared<LyricsRenderer::Shared>(*state().set)
                            : std::make_shared<LyricsRenderer::Shared>();
    if (!next->queue) next->queue = queue;
    next->slot(index) = std::move(made);
    state().complete = next->complete();
    state().set = std::move(next);
}

// A chain of the warm-up ended (`ok`: all its pipelines built). The last one ends the warm-up:
// a set with a pipeline missing is dropped, as none of it was there. True when it ended the
// warm-up with the whole set.
bool chainEnded(bool ok) {
    std::vector<std::function<void(bool)>> waiting;
    bool done;
    {
        std::lock_guard guard(state().lock);
        if (!ok) state().failed = true;
        if (state().pending > 0) --state().pending;
        if (state().pending > 0) return false;
        if (state().failed || !state().complete) {
            state().set.reset();
            state().complete = false;
        }
        state().warming = false;
        done = state().complete;
        waiting.swap(state().waiting);
    }
    state().changed.notify_all();
    for (auto& wait : waiting) wait(done);
    return done;
}

// Kept only beside a set of the same device: one built for a set since let go is dropped.
void keepVariant(std::size_t index, std::shared_ptr<gpu::RenderPipelineState> made,
                 const std::shared_ptr<gpu::Device>& device) {
    std::lock_guard guard(state().lock);
    if (!made || state().variants[index] || !state().set || state().set->queue->device() != device) return;
    state().variants[index] = std::move(made);
}

// Renderers alive in the process: the shared set is let go only while there are none.
std::atomic<int> liveRenderers{0};
// A release asked for while a renderer still lived (one finishing its last frames): done when the
// last renderer goes, unless a new renderer or warm-up asked for the set first.
std::atomic<bool> releaseWanted{false};

std::shared_ptr<gpu::RenderPipelineState> variant(int index) {
    std::lock_guard guard(state().lock);
    if (index < 0 || !state().useVariants) return nullptr;
    return state().variants[std::size_t(index)];
}

// Whether composes are split by where the frame's content reaches (with the variants only).
bool splitting() {
    std::lock_guard guard(state().lock);
    return state().useVariants && state().splitCompose;
}

// Whether a scene rectangle (output pixels) places each of its target's pixels on one output pixel:
// it fills the output, or (unless turned off) lies inside it at a whole pixel, the target its size.
bool onePixelForOne(const GpuFloat4& scene, const gpu::Texture& target, const gpu::Texture& output) {
    if (scene.x == 0 && scene.y == 0 && scene.z == float(output.width()) && scene.w == float(output.height()))
        return target.width() == output.width() && target.height() == output.height();
    std::lock_guard guard(state().lock);
    return state().insideFetch && std::floor(scene.x) == scene.x && std::floor(scene.y) == scene.y && scene.x >= 0 &&
           scene.y >= 0 && scene.z == float(target.width()) && scene.w == float(target.height());
}

// The variants' build, held until a frame has been drawn: built meanwhile they would take the
// cores the first frame's targets and passes need, and until they are there the general
// pipelines draw the same picture.
struct HeldVariants {
    std::mutex lock;
    std::atomic<bool> framed{false};
    std::shared_ptr<Plan> plan;
};
HeldVariants& held() {
    static HeldVariants h;
    return h;
}

// Builds the variants from descriptor `index` on, one at a time on the device's workers, each
// warmed with a draw, as it first serves in the middle of an animation.
void buildVariants(std::shared_ptr<Plan> p, std::size_t index) {
    // The cover blend serves only when a cover changes under a picture already shown.
    if (index >= p->descriptors.size()) return;
    {
        // The set was let go meanwhile (nothing draws lyrics now): the rest would be dropped as
        // they land, and building them would hold the device that was to go with the set.
        std::lock_guard guard(state().lock);
        if (!state().set || state().set->queue->device() != p->device) return;
    }
    if (index == sharedCount) CoverCrossfade::prewarm();
    p->device->makeRenderPipelineState(p->descriptors[index], [p, index](std::shared_ptr<gpu::RenderPipelineState> made,
                                                                         std::string) {
        keepVariant(index - sharedCount, std::move(made), p->device);  // none: the general pipeline serves
        buildVariants(p, index + 1);
    });
}

// The nine in two chains, each built one pipeline after another on a thread of its own and
// published as it lands, in the order a first frame uses them. The backdrop's vertex function costs
// the driver more to compile than all the others together, so it has a chain of its own, with the
// compose that reads it: a frame without the backdrop never waits for it. They are not warmed with a draw of their own: on the CPU driver those draws cost the first
// frame more than the compiling they spare it.
constexpr std::size_t mainChain[] = {0, 1, 2, 3, 4, 5, 8};  // scene, bloom, compose, pools, dust, depth
constexpr std::size_t backdropChain[] = {6, 7};             // the half-size backdrop and its compose
constexpr std::size_t chainCount = 2;
static_assert(std::size(mainChain) + std::size(backdropChain) == sharedCount);

// The backdrop's chain waits for the first frame to be shown (or for a cover, the one thing that
// draws with it): its vertex function takes the driver longer than all the others together, and
// the cores are wanted meanwhile for the song's words and the first frame. A release, a build
// now, or a frame that finds it missing starts it at once.
struct HeldBackdrop {
    std::mutex lock;
    std::atomic<bool> holding{false};
    std::shared_ptr<Plan> plan;
};
HeldBackdrop& heldBackdrop() {
    static HeldBackdrop h;
    return h;
}

void buildChain(std::shared_ptr<Plan> p, std::span<const std::size_t> order);

void startHeldBackdrop() {
    auto& h = heldBackdrop();
    if (!h.holding.load(std::memory_order_acquire)) return;
    std::shared_ptr<Plan> p;
    {
        std::lock_guard guard(h.lock);
        h.holding = false;
        p = std::move(h.plan);
    }
    if (p) buildChain(std::move(p), backdropChain);
}

bool dropHeldBackdrop() {
    auto& h = heldBackdrop();
    std::lock_guard guard(h.lock);
    if (!h.holding) return false;
    h.holding = false;
    h.plan.reset();
    return true;
}

// After the nine: the variants, once a frame was drawn.
void variantsAfter(std::shared_ptr<Plan> p) {
    {
        std::lock_guard guard(held().lock);
        if (!held().framed) {
            held().plan = std::move(p);
            return;
        }
    }
    buildVariants(std::move(p), sharedCount);
}


// A release asked for while the warm-up was still building (a stage closed and let go before its
// pipelines were all there) is done once it ends: nothing else would ask again, and the set would
// hold the device for good.
void releaseIfWanted() {
    if (releaseWanted.load() && liveRenderers.load() == 0) LyricsRenderer::releaseSharedWhenUnused();
}

std::atomic<bool> ownBuildThreads{true};

// The chains' own threads. The song's words of the same opening are measured and rastered on the
// worker pool, on every one of its threads: a chain queued there began only once all of them were
// done, and the first frame needs both. A build under way is waited for at exit (bounded), as the
// pool's are: the driver must not be compiling while the process tears its libraries down.
struct Builders {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
    bool finishing = false;
};

Builders& builders() {
    static Builders* b = [] {
        auto* made = new Builders;
        std::atexit([] {
            std::unique_lock guard(builders().lock);
            builders().finishing = true;
            builders().idle.wait_for(guard, std::chrono::seconds(3), [] { return builders().running == 0; });
        });
        return made;
    }();
    return *b;
}

platform::DispatchQueue& chainQueue(std::span<const std::size_t> order) {
    if (!ownBuildThreads.load()) return platform::WorkerPool::shared();
    // Never destroyed: a chain may still be building when the process ends.
    static auto* ordinary = new platform::SerialQueue("lyrics-pipelines");
    static auto* backdrop = new platform::SerialQueue("lyrics-backdrop-pipelines");
    return order.front() == backdropChain[0] ? *backdrop : *ordinary;
}

void buildChain(std::shared_ptr<Plan> p, std::span<const std::size_t> order) {
    if (order.empty()) {
        if (chainEnded(true)) variantsAfter(std::move(p));
        releaseIfWanted();
        return;
    }
    (void)builders();
    chainQueue(order).async([p = std::move(p), order]() mutable {
        {
            std::lock_guard guard(builders().lock);
            if (builders().finishing) return;
            ++builders().running;
        }
        struct Done {
            ~Done() {
                std::lock_guard guard(builders().lock);
                --builders().running;
                builders().idle.notify_all();
            }
        } done;
        // Let go before the build counts as over: the last hold on the device may be this one,
        // and the driver's teardown is part of the build that the exit waits for.
        const auto plan = std::move(p);
        std::string error;
        auto made = plan->device->makeRenderPipelineState(plan->descriptors[order.front()], &error);
        if (!made) {
            chainEnded(false);
            releaseIfWanted();
            return;
        }
        {
            std::lock_guard guard(state().lock);
            publishLocked(plan->queue, order.front(), std::move(made));
        }
        buildChain(plan, order.subspan(1));
    });
}

std::shared_ptr<gpu::Texture> makeTexture(gpu::Device& device, gpu::PixelFormat format, int width, int height,
                                          std::uint32_t usage, gpu::StorageMode storage, const char* label) {
    auto d = gpu::TextureDescriptor::texture2D(format, std::max(width, 1), std::max(height, 1));
    d.usage = usage;
    d.storageMode = storage;
    auto t = device.makeTexture(d);
    if (t) t->setLabel(label);
    return t;
}

gpu::TextureDescriptor targetDescriptor(int width, int height) {
    auto d = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, std::max(width, 1), std::max(height, 1));
    d.usage = gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget;
    d.storageMode = gpu::StorageMode::privateStorage;
    return d;
}

std::shared_ptr<gpu::Texture> target(gpu::Device& device, int width, int height, const char* label) {
    auto t = device.makeTexture(targetDescriptor(width, height));
    if (t) t->setLabel(label);
    return t;
}

}  // namespace

// ---- the shared set ------------------------------------------------------------------------

void LyricsRenderer::prewarm() {
    releaseWanted = false;
    {
        std::lock_guard guard(state().lock);
        if (state().set || state().warming) return;
        state().warming = true;
        state().failed = false;
        state().pending = chainCount;
    }
    auto p = plan();
    if (!p) {
        for (std::size_t i = 0; i < chainCount; ++i) chainEnded(false);
        return;
    }
    auto shared = std::make_shared<Plan>(std::move(*p));
    if (!held().framed.load()) {
        auto& h = heldBackdrop();
        std::lock_guard guard(h.lock);
        h.plan = shared;
        h.holding = true;
    } else {
        buildChain(shared, backdropChain);
    }
    buildChain(std::move(shared), mainChain);
}

bool LyricsRenderer::prepareNow() {
    bool made;
    std::array<bool, variantCount> missing{};
    startHeldBackdrop();
    {
        std::unique_lock guard(state().lock);
        // A warm-up under way finishes first: its pipelines are the ones kept.
        state().changed.wait(guard, [] { return !state().warming; });
        made = state().complete;
        for (std::size_t i = 0; i < variantCount; ++i) missing[i] = !state().variants[i];
    }
    if (made && std::none_of(missing.begin(), missing.end(), [](bool m) { return m; })) return true;
    auto p = plan();
    if (!p) return made;
    if (!made) {
        std::vector<std::shared_ptr<gpu::RenderPipelineState>> built;
        for (std::size_t i = 0; i < sharedCount; ++i) {
            auto pipeline = p->device->makeRenderPipelineState(p->descriptors[i]);
            if (!pipeline) return false;
            built.push_back(std::move(pipeline));
        }
        std::lock_guard guard(state().lock);
        if (!state().complete)
            for (std::size_t i = 0; i < sharedCount; ++i) publishLocked(p->queue, i, std::move(built[i]));
    }
    {
        // Built here: a held build of them has nothing left to do.
        std::lock_guard guard(held().lock);
        held().framed = true;
        held().plan.reset();
    }
    for (std::size_t i = 0; i < variantCount; ++i)
        if (missing[i]) keepVariant(i, p->device->makeRenderPipelineState(p->descriptors[sharedCount + i]), p->device);
    return true;
}

void LyricsRenderer::frameDrawn() {
    startHeldBackdrop();
    auto& h = held();
    if (h.framed.load(std::memory_order_acquire)) return;
    std::shared_ptr<Plan> p;
    {
        std::lock_guard guard(h.lock);
        if (h.framed) return;
        h.framed = true;
        p = std::move(h.plan);
    }
    if (p) buildVariants(std::move(p), sharedCount);
}

void LyricsRenderer::useFrameVariants(bool use) {
    std::lock_guard guard(state().lock);
    state().useVariants = use;
}

void LyricsRenderer::useInsideSceneFetch(bool use) {
    std::lock_guard guard(state().lock);
    state().insideFetch = use;
}

void LyricsRenderer::useOwnBuildThreads(bool use) { ownBuildThreads = use; }

void LyricsRenderer::useQuarterFlowingBackdrop(bool use) { quarterFlow = use; }

void LyricsRenderer::useDustWordParts(bool use) { dustWordParts = use; }
void LyricsRenderer::useDustParticleParts(bool use) { dustParticleParts = use; }

void LyricsRenderer::useFlowCells(bool use) { flowCells = use; }

void LyricsRenderer::useDimWords(bool use) { dimWords = use; }
void LyricsRenderer::useWordsShading(bool use) { wordsShading = use; }
void LyricsRenderer::useKindShading(bool use) { kindShading = use; }
void LyricsRenderer::useSceneClear(bool use) { sceneClear = use; }
void LyricsRenderer::useRevealBands(bool use) { revealBands = use; }

void LyricsRenderer::useComposeSplit(bool use) {
    std::lock_guard guard(state().lock);
    state().splitCompose = use;
}

bool LyricsRenderer::ready() {
    std::lock_guard guard(state().lock);
    return state().complete;
}

void LyricsRenderer::whenReady(std::function<void(bool)> done) {
    {
        std::lock_guard guard(state().lock);
        if (state().warming) {
            state().waiting.push_back(std::move(done));
            return;
        }
    }
    done(ready());
}

std::shared_ptr<const LyricsRenderer::Shared> LyricsRenderer::shared() const {
    std::lock_guard guard(state().lock);
    return state().set;
}

bool LyricsRenderer::releaseSharedWhenUnused() {
    releaseWanted = true;
    if (liveRenderers.load() > 0) return false;
    // A warm-up ends only with its last chain: a held one is dropped unbuilt, as the set goes.
    if (dropHeldBackdrop()) chainEnded(false);
    std::shared_ptr<const Shared> set;
    std::array<std::shared_ptr<gpu::RenderPipelineState>, variantCount> variants;
    {
        std::lock_guard guard(state().lock);
        // A warm-up under way keeps what it makes until it ends.
        if (state().warming) return false;
        releaseWanted = false;
        set = std::move(state().set);
        state().complete = false;
        variants.swap(state().variants);
    }
    {
        std::lock_guard guard(held().lock);
        held().framed = false;
        held().plan.reset();
    }
    CoverCrossfade::releaseWhenUnused();
    return set != nullptr;
}

// ---- the renderer --------------------------------------------------------------------------

std::unique_ptr<LyricsRenderer> LyricsRenderer::make(std::shared_ptr<platform::Clock> clock) {
    auto device = ShaderLibrary::device();
    if (!device || !plan()) return nullptr;
    prewarm();
    return std::unique_ptr<LyricsRenderer>(new LyricsRenderer(std::move(device), std::move(clock)));
}

struct LyricsRenderer::DustCells : ParticleCells {};

LyricsRenderer::LyricsRenderer(std::shared_ptr<gpu::Device> device, std::shared_ptr<platform::Clock> clock)
    : device_(std::move(device)), clock_(clock ? std::move(clock) : platform::currentClock()) {
    ++liveRenderers;
    releaseWanted = false;
    setCover(nullptr, nullptr, false);
    emojiSheet_ = grey(*device_);
    setSubject(nullptr);
}

LyricsRenderer::~LyricsRenderer() {
    if (--liveRenderers == 0 && releaseWanted.load()) releaseSharedWhenUnused();
}

std::shared_ptr<gpu::Texture> LyricsRenderer::grey(gpu::Device& device) {
    auto t = makeTexture(device, gpu::PixelFormat::rgba8Unorm, 1, 1, gpu::TextureUsage::shaderRead,
                         gpu::StorageMode::shared, "Lyrics placeholder");
    const std::uint8_t texel[4] = {40, 40, 44, 255};
    if (t && !t->replaceRegion(gpu::Region::make2D(0, 0, 1, 1), 0, texel, 4)) return nullptr;
    return t;
}

void LyricsRenderer::setAtlas(std::shared_ptr<gpu::Texture> atlas, float spread) {
    kept_.valid = false;  // a texture made later may take the old one's address
    atlas_ = std::move(atlas);
    atlasSpread_ = std::isfinite(spread) && spread > 0 ? spread : 10;
    atlasSize_ = atlas_ ? GpuFloat2{float(atlas_->width()), float(atlas_->height())} : GpuFloat2{1, 1};
}

void LyricsRenderer::setEmojiSheet(std::shared_ptr<gpu::Texture> sheet) {
    kept_.valid = false;
    emojiSheet_ = sheet ? std::move(sheet) : grey(*device_);
}

void LyricsRenderer::setCover(std::shared_ptr<gpu::Texture> sharp, std::shared_ptr<gpu::Texture> soft, bool fade) {
    kept_.valid = keptBackdrop_.valid = false;
    std::optional<CoverCrossfade::Pair> previous;
    if (hasCover_ && coverSharp_ && coverSoft_) previous = CoverCrossfade::Pair{coverSharp_, coverSoft_};
    coverFade_.reset();
    hasCover_ = sharp && soft;
    if (hasCover_) startHeldBackdrop();
    coverSharp_ = sharp ? sharp : grey(*device_);
    coverSoft_ = soft ? soft : grey(*device_);
    if (!fade || !previous || !hasCover_) return;
    auto pipeline = CoverCrossfade::pipeline(*device_);
    const auto output = [&](const gpu::Texture& like, const char* label) {
        return makeTexture(*device_, gpu::PixelFormat::rgba8Unorm, like.width(), like.height(),
                           gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                           gpu::StorageMode::privateStorage, label);
    };
    auto shownSharp = output(*sharp, "Cover fade sharp");
    auto shownSoft = output(*soft, "Cover fade soft");
    if (!pipeline || !shownSharp || !shownSoft) return;
    // The outgoing pair is what shows now: a running fade's outputs when a cover came mid-fade.
    coverFade_.emplace(CoverCrossfade::Pair{sharp, soft}, CoverCrossfade::Pair{shownSharp, shownSoft}, *previous,
                       clock_->mediaTime(), std::move(pipeline));
    coverSharp_ = std::move(shownSharp);
    coverSoft_ = std::move(shownSoft);
}

void LyricsRenderer::setSubject(const DepthMask::Image* mask) {
    keptBackdrop_.valid = false;
    const bool usable = mask && mask->width > 0 && mask->height > 0 &&
                        mask->bytes.size() >= std::size_t(mask->width) * std::size_t(mask->height) * 2;
    const int w = usable ? mask->width : 1, h = usable ? mask->height : 1;
    subjectMask_ = makeTexture(*device_, gpu::PixelFormat::rg8Unorm, w, h, gpu::TextureUsage::shaderRead,
                               gpu::StorageMode::shared, "Lyrics subject");
    if (!subjectMask_) return;
    const std::uint8_t zero[2] = {0, 0};
    if (!subjectMask_->replaceRegion(gpu::Region::make2D(0, 0, w, h), 0, usable ? mask->bytes.data() : zero,
                                     std::size_t(w) * 2))
        subjectMask_.reset();
}

std::shared_ptr<gpu::Texture> LyricsRenderer::texture(const Pixels& pixels) const {
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.bytes.size() < std::size_t(pixels.width) * std::size_t(pixels.height) * 4)
        return nullptr;
    auto t = makeTexture(*device_, gpu::PixelFormat::rgba8Unorm, pixels.width, pixels.height,
                         gpu::TextureUsage::shaderRead, gpu::StorageMode::shared, "Lyrics picture");
    if (t && !t->replaceRegion(gpu::Region::make2D(0, 0, pixels.width, pixels.height), 0, pixels.bytes.data(),
                               std::size_t(pixels.width) * 4))
        return nullptr;
    return t;
}

std::optional<LyricsRenderer::Pixels> LyricsRenderer::pixels(const platform::Image& image, int maxSide) {
    const int iw = image.width(), ih = image.height();
    if (iw < 1 || ih < 1 || maxSide < 1) return std::nullopt;
    const double factor = std::min(double(maxSide) / double(std::max(iw, ih)), 1.0);
    Pixels out;
    out.width = std::max(int(double(iw) * factor), 1);
    out.height = std::max(int(double(ih) * factor), 1);
    out.bytes.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
    const std::uint8_t* src = image.pixels();
    for (int y = 0; y < out.height; ++y) {
        const int y0 = int(std::int64_t(y) * ih / out.height), y1 = std::max(int(std::int64_t(y + 1) * ih / out.height), y0 + 1);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = int(std::int64_t(x) * iw / out.width), x1 = std::max(int(std::int64_t(x + 1) * iw / out.width), x0 + 1);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += src[(std::size_t(sy) * std::size_t(iw) + std::size_t(sx)) * 4 + std::size_t(c)];
            const std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            for (int c = 0; c < 4; ++c)
                out.bytes[(std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 4 + std::size_t(c)] =
                    std::uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

GpuFloat4 LyricsRenderer::coverTransform(float width, float height) const {
    const float tw = coverSharp_ ? float(coverSharp_->width()) : 1, th = coverSharp_ ? float(coverSharp_->height()) : 1;
    const float s = std::max(width / tw, height / th);
    return {1 / (tw * s), 1 / (th * s), -0.5f * (width - tw * s) / (tw * s), -0.5f * (height - th * s) / (th * s)};
}

bool LyricsRenderer::usesBackdrop(const FrameLook& look, float outputWidth, float outputHeight) const {
    if (look.mode != 0 || !hasCover_ || !coverSharp_) return false;
    if (ComposeUniforms::flowing(look, hasCover_)) return true;
    // The cover drawn at twice its size or more: its soft picture at half size loses nothing.
    return float(coverSharp_->width()) * coverTransform(outputWidth, outputHeight).x <= 0.5f;
}

int LyricsRenderer::markFlowCells(const FlowLook& flow, const GpuFloat4& tone, int outputWidth, int outputHeight) {
    FlowCells& c = *flowCells_;
    const std::size_t n = flow.colours.size();
    const bool same = c.computed && n <= c.colours.size() && c.colourCount == n && c.width == outputWidth &&
                      c.height == outputHeight && c.frame == flow.frame &&
                      std::equal(flow.colours.begin(), flow.colours.end(), c.colours.begin()) &&
                      std::memcmp(&c.tone, &tone, sizeof tone) == 0;
    if (!same) {
        // The colours at the grid's corners as the backdrop's vertex stage computes them (in single
        // precision there), toned as its fragment stage tones them.
        const double aspect = double(outputWidth) / std::max(outputHeight, 1);
        const float a = std::clamp(tone.w, 0.0f, 1.0f);
        for (int r = 0; r <= flowRows; ++r) {
            for (int col = 0; col <= flowColumns; ++col) {
                const PaletteColor p = FlowGradient::colour({double(col) / flowColumns, double(r) / flowRows}, aspect,
                                                            flow.colours, flow.frame);
                c.corners[std::size_t(r * (flowColumns + 1) + col)] = {
                    float(p.r) + (tone.x - float(p.r)) * a, float(p.g) + (tone.y - float(p.g)) * a,
                    float(p.b) + (tone.z - float(p.b)) * a};
            }
        }
        c.computed = n <= c.colours.size();
        c.colourCount = n;
        if (c.computed) std::copy(flow.colours.begin(), flow.colours.end(), c.colours.begin());
        c.frame = flow.frame;
        c.tone = tone;
        c.width = outputWidth;
        c.height = outputHeight;
    }
    // A step of 8 bits, less a hair for the driver's single precision.
    constexpr float step = 1.0f / 255 - 1e-5f;
    int moved = 0;
    for (int i = 0; i < flowCellCount; ++i) {
        const int r = i / flowColumns, col = i % flowColumns;
        const std::size_t k = std::size_t(r * (flowColumns + 1) + col);
        const std::array<std::size_t, 4> at{k, k + 1, k + flowColumns + 1, k + flowColumns + 2};
        bool m = !c.valid;
        for (int j = 0; j < 4 && !m; ++j)
            for (int ch = 0; ch < 3 && !m; ++ch)
                m = !(std::fabs(c.corners[at[std::size_t(j)]][std::size_t(ch)] - c.drawn[std::size_t(i)][std::size_t(j)][std::size_t(ch)]) < step);
        c.changed[std::size_t(i)] = m;
        moved += m ? 1 : 0;
    }
    return moved;
}

bool LyricsRenderer::flowShowsAStep(const FrameLook& look, int outputWidth, int outputHeight) {
    ++flowLooks_;
    if (!flowCells || !look.flow || !ComposeUniforms::flowing(look, hasCover_) ||
        !usesBackdrop(look, float(outputWidth), float(outputHeight)))
        return true;
    if (!keptBackdrop_.valid || !flowCells_->valid || !keptOutput_.valid || keptOutput_.width != outputWidth ||
        keptOutput_.height != outputHeight || failed_->load())
        return true;
    return markFlowCells(*look.flow, look.tone, outputWidth, outputHeight) > 0;
}

std::vector<std::size_t> LyricsRenderer::ringLengths() const {
    std::vector<std::size_t> lengths;
    for (const auto& b : instanceBuffers_) lengths.push_back(b ? b->length() : 0);
    return lengths;
}

void LyricsRenderer::prepareTargets(const FrameLook& look, int outputWidth, int outputHeight) {
    const GpuFloat4 scene = look.sceneRect(float(outputWidth), float(outputHeight));
    // Sizes past what a texture may be are refused by the device (no target: not drawn).
    const auto side = [](float v) { return int(std::clamp(v, 1.0f, float(gpu::Device::maxTextureSide + 1))); };
    ensureTargets(side(scene.z), side(scene.w));
}

void LyricsRenderer::ensureTargets(int width, int height) {
    if (sceneTarget_ && sceneTarget_->width() == width && sceneTarget_->height() == height) return;
    kept_.valid = false;
    bloomStaleWhole_ = true;
    // The scene, the pools' quarter-size picture, four bloom levels down and three up: made and
    // cleared in one submission.
    std::vector<gpu::TextureDescriptor> wanted{targetDescriptor(width, height),
                                               targetDescriptor((width + 3) / 4, (height + 3) / 4)};
    for (int i = 1; i <= 4; ++i) wanted.push_back(targetDescriptor(width >> i, height >> i));
    for (int i = 1; i <= 3; ++i) wanted.push_back(targetDescriptor(width >> i, height >> i));
    // Each is written whole before it is read: the scene and the pools by a pass that clears as
    // it loads, every bloom level by a pass that clears what it does not shade (the first frame
    // on new targets draws the scene and the bloom whole); the pools are read only in a frame
    // that drew them. So none is cleared on its own first.
    for (auto& d : wanted) d.undefinedUntilDrawn = true;
    auto made = device_->makeTextures(wanted);
    const auto label = [](std::shared_ptr<gpu::Texture>& t, const char* text) {
        if (t) t->setLabel(text);
        return std::move(t);
    };
    sceneTarget_ = label(made[0], "Lyrics scene");
    poolTarget_ = label(made[1], "Lyrics pools");
    mips_.clear();
    ups_.clear();
    for (std::size_t i = 2; i < made.size(); ++i)
        if (made[i]) (i < 6 ? mips_ : ups_).push_back(label(made[i], i < 6 ? "Lyrics bloom down" : "Lyrics bloom up"));
    bloomRefresh_.invalidate();
}

std::shared_ptr<gpu::Buffer> LyricsRenderer::instanceBuffer(std::size_t count) {
    const std::size_t bytes = count * instanceStride;
    std::size_t position;
    if (instanceBuffers_.size() == 3 && instanceBuffers_[std::size_t(bufferIndex_)] &&
        instanceBuffers_[std::size_t(bufferIndex_)]->length() >= bytes) {
        position = std::size_t(bufferIndex_);
    } else {
        auto made = device_->makeBuffer(std::max(bytes, minimumRingBytes));
        if (!made) return nullptr;
        made->setLabel("Lyrics instances");
        if (instanceBuffers_.size() == 3) {
            position = std::size_t(bufferIndex_);
            instanceBuffers_[position] = std::move(made);
        } else {
            instanceBuffers_.push_back(std::move(made));
            position = instanceBuffers_.size() - 1;
        }
    }
    bufferIndex_ = int((position + 1) % 3);
    return instanceBuffers_[position];
}

namespace {

// A bloom step's pass: only the pixels of `box` are shaded; the rest of the level is cleared, which
// is what the step computes there (every read zero).
std::shared_ptr<gpu::RenderCommandEncoder> bloomPass(gpu::CommandBuffer& commands,
                                                    const std::shared_ptr<gpu::Texture>& level, const LevelBox& box,
                                                    const char* label) {
    const bool whole = box.covers(level->width(), level->height());
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment = {level, whole ? gpu::LoadAction::dontCare : gpu::LoadAction::clear,
                            gpu::StoreAction::store, {0, 0, 0, 0}};
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return nullptr;
    encoder->setLabel(label);
    if (!whole) encoder->setScissorRect({box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0});
    return encoder;
}

// A bloom step's pass over a level that keeps what it holds: only the pixels of `box` are shaded
// again.
std::shared_ptr<gpu::RenderCommandEncoder> bloomPassInPart(gpu::CommandBuffer& commands,
                                                          const std::shared_ptr<gpu::Texture>& level,
                                                          const LevelBox& box, const char* label) {
    const bool whole = box.covers(level->width(), level->height());
    gpu::RenderPassDescriptor pass;
    pass.colorAttachment = {level, whole ? gpu::LoadAction::dontCare : gpu::LoadAction::load, gpu::StoreAction::store,
                            {0, 0, 0, 0}};
    auto encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return nullptr;
    encoder->setLabel(label);
    if (!whole && !box.empty()) encoder->setScissorRect({box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0});
    return encoder;
}

}  // namespace

std::array<int, 4> LyricsRenderer::encodeBloom(gpu::CommandBuffer& commands, const Shared& set,
                                              std::span<const SceneInstance> instances,
                                              const std::array<int, 4>* changed) {
    std::shared_ptr<gpu::Texture> source = sceneTarget_;
    // What changed, carried through the steps as their reads reach; each level keeps the rest.
    LevelBox stale = changed ? LevelBox{(*changed)[0], (*changed)[1], (*changed)[2], (*changed)[3]}
                             : LevelBox{0, 0, sceneTarget_->width(), sceneTarget_->height()};
    std::array<LevelBox, 4> staleDown{};
    LevelBox read = stale;
    // The first step keeps only light above its threshold's lower edge (the shader's smoothstep
    // starts 0.15 below the threshold): quads that stay below it, and their blends, give nothing.
    const float dim = bloomDim();
    LevelBox lit = contentBox(instances, sceneTarget_->width(), sceneTarget_->height(), dim,
                              DustExtents(dustExtents_.data(), dustExtentCount_), dimAfter_);
    std::array<LevelBox, 4> downBoxes{};  // mips_ holds four levels at most
    for (std::size_t i = 0; i < mips_.size(); ++i) {
        lit = reach(lit, source->width(), source->height(), mips_[i]->width(), mips_[i]->height(), downRadius);
        downBoxes[i] = lit;
        if (changed)
            stale = reach(stale, source->width(), source->height(), mips_[i]->width(), mips_[i]->height(), downRadius);
        staleDown[i] = stale;
        auto encoder = changed ? bloomPassInPart(commands, mips_[i], stale, "Lyrics bloom down")
                               : bloomPass(commands, mips_[i], lit, "Lyrics bloom down");
        if (!encoder) bloomStaleWhole_ = true;  // the level holds what it held: made whole next time
        if (encoder) {
            encoder->setRenderPipelineState(set.down);
            const auto u = BloomUniforms::down(source->width(), source->height(), i == 0);
            encoder->setVertexBytes(&u, sizeof u, LyricsBindings::bloomUniformsVertex);
            encoder->setFragmentBytes(&u, sizeof u, LyricsBindings::bloomUniforms);
            encoder->setFragmentTexture(source, 0);
            if (!(changed ? stale : lit).empty()) encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            encoder->endEncoding();
        }
        source = mips_[i];
    }
    for (std::size_t i = ups_.size(); i-- > 0;) {
        if (i >= mips_.size()) continue;  // an up step runs only over its down level
        const auto& smaller = i + 1 < ups_.size() ? ups_[i + 1] : mips_.back();
        // The smaller picture spread out, and the matching level's own pixels.
        const LevelBox box =
            unite(reach(lit, smaller->width(), smaller->height(), ups_[i]->width(), ups_[i]->height(), upRadius),
                  downBoxes[i]);
        lit = box;
        if (changed)
            stale = unite(reach(stale, smaller->width(), smaller->height(), ups_[i]->width(), ups_[i]->height(), upRadius),
                          staleDown[i]);
        auto encoder = changed ? bloomPassInPart(commands, ups_[i], stale, "Lyrics bloom up")
                               : bloomPass(commands, ups_[i], box, "Lyrics bloom up");
        if (i == 0) {
            // The level the compose reads: where its light lies (anywhere, if it was not drawn).
            const LevelBox held = encoder ? box : LevelBox{0, 0, ups_[0]->width(), ups_[0]->height()};
            shownBloom_ = {held.x0, held.y0, held.x1, held.y1};
            read = encoder ? (changed ? stale : LevelBox{0, 0, ups_[0]->width(), ups_[0]->height()})
                           : LevelBox{0, 0, ups_[0]->width(), ups_[0]->height()};
        }
        if (!encoder) {
            bloomStaleWhole_ = true;
            continue;
        }
        encoder->setRenderPipelineState(set.up);
        const auto u = BloomUniforms::up(smaller->width(), smaller->height(), mips_[i]->width(), mips_[i]->height());
        encoder->setVertexBytes(&u, sizeof u, LyricsBindings::bloomUniformsVertex);
        encoder->setFragmentBytes(&u, sizeof u, LyricsBindings::bloomUniforms);
        encoder->setFragmentTexture(smaller, 0);
        encoder->setFragmentTexture(mips_[i], 1);
        if (!(changed ? stale : box).empty()) encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
    }
    return {read.x0, read.y0, read.x1, read.y1};
}

bool LyricsRenderer::learnDustExtents(std::span<const SceneInstance> instances) {
    bool all = true;
    for (const auto& line : instances) {
        if (line.basis.z != SceneKind::dust) continue;
        if (!std::isfinite(line.b.w) || std::fabs(line.b.w) > 16777216.0f) {
            all = false;
            continue;
        }
        const auto id = static_cast<std::int64_t>(line.b.w);
        const auto known = dustExtents_.begin() + std::ptrdiff_t(dustExtentCount_);
        if (std::find_if(dustExtents_.begin(), known, [id](const auto& d) { return d.id == id; }) != known) continue;
        const auto stored = DustBank::shared().line(id);
        if (!stored) {
            all = false;
            continue;
        }
        DustExtent e;
        e.id = id;
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const auto& p : stored->particles) {
            x0 = std::min(x0, p.target.x), x1 = std::max(x1, p.target.x);
            y0 = std::min(y0, p.target.y), y1 = std::max(y1, p.target.y);
            e.away = std::max(e.away, std::fabs(0.6f + 2.4f * p.seed.y));
            e.lift = std::max(e.lift, std::fabs(0.5f + p.seed.w));
            e.radius = std::max(e.radius, std::fabs(0.7f + 0.6f * p.seed.w));
            e.arrive = std::max(e.arrive, p.word.x - 0.05f * p.seed.z);
        }
        const bool finite = std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1) &&
                            std::isfinite(e.away) && std::isfinite(e.lift) && std::isfinite(e.radius) &&
                            std::isfinite(e.arrive);
        if (!stored->particles.empty() && !finite) {
            all = false;
            continue;
        }
        e.empty = stored->particles.empty();
        e.x0 = x0, e.y0 = y0, e.x1 = x1, e.y1 = y1;
        e.line = stored;
        // Each particle's way off its place, as its vertex stage turns its seed (made once a line).
        auto ways = std::make_shared<std::vector<GpuFloat2>>();
        ways->reserve(stored->particles.size());
        for (const auto& p : stored->particles) {
            const float angle = p.seed.x * 6.2831853f, far = 0.6f + 2.4f * p.seed.y;
            ways->push_back({std::cos(angle) * far, std::sin(angle) * far});
        }
        e.ways = std::move(ways);
        // The table holds the lines drawn lately; a new one takes the oldest place.
        if (dustExtentCount_ < dustExtents_.size()) {
            dustExtents_[dustExtentCount_++] = e;
        } else {
            dustExtents_[dustExtentNext_] = e;
            dustExtentNext_ = (dustExtentNext_ + 1) % dustExtents_.size();
        }
    }
    return all;
}

void LyricsRenderer::encodeDust(gpu::RenderCommandEncoder& encoder, const Shared& set,
                                std::span<const SceneInstance> instances, GpuFloat2 sceneSize, float time) {
    const auto find = [](DustBuffers& list, std::int64_t id) {
        return std::find_if(list.begin(), list.end(), [id](const auto& entry) { return entry.first == id; });
    };
    dustDrawn_.clear();
    for (const auto& line : instances) {
        if (line.basis.z != SceneKind::dust) continue;
        const float idLane = line.b.w;
        if (!std::isfinite(idLane) || std::fabs(idLane) > 16777216.0f) continue;
        const auto id = static_cast<std::int64_t>(idLane);
        std::shared_ptr<gpu::Buffer> buffer;
        if (auto again = find(dustDrawn_, id); again != dustDrawn_.end()) {
            buffer = again->second;
        } else if (auto kept = find(dustBuffers_, id); kept != dustBuffers_.end()) {
            buffer = kept->second;
            dustDrawn_.emplace_back(id, buffer);
        } else if (auto stored = DustBank::shared().line(id); stored && !stored->particles.empty()) {
            buffer = device_->makeBuffer(stored->particles.data(), stored->particles.size() * sizeof(DustParticle));
            if (buffer) buffer->setLabel("Dust particles");
            if (buffer) dustDrawn_.emplace_back(id, buffer);
        }
        if (!buffer) continue;
        const auto u = DustUniforms::make(line, sceneSize, time);
        encoder.setRenderPipelineState(set.dust);
        encoder.setVertexBuffer(buffer, 0, LyricsBindings::dustParticles);
        encoder.setVertexBytes(&u, sizeof u, LyricsBindings::dustUniforms);
        encoder.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4,
                               std::uint32_t(buffer->length() / sizeof(DustParticle)));
    }
    // Lines no longer drawn let their buffers go.
    dustBuffers_.swap(dustDrawn_);
    dustDrawn_.clear();
}

bool LyricsRenderer::render(std::span<const SceneInstance> instances, const FrameLook& look,
                            const std::shared_ptr<gpu::Texture>& into, const std::shared_ptr<gpu::Drawable>& present,
                            std::optional<double> presentAt, bool reserved, std::function<void()> completion,
                            const void* picture) {
    const std::shared_ptr<const Shared> set = shared();
    lastChanged_.reset();
    lastPartCount_ = 0;
    if (!reserved) inFlight_->acquire();
    if (!set || !into) {
        inFlight_->release();
        return false;
    }
    const float outputWidth = float(into->width()), outputHeight = float(into->height());
    const GpuFloat4 scene = look.sceneRect(outputWidth, outputHeight);
    prepareTargets(look, into->width(), into->height());
    if (!sceneTarget_) {
        inFlight_->release();
        return false;
    }

    const GpuFloat2 sceneSize{float(sceneTarget_->width()), float(sceneTarget_->height())};
    // Everything but the dust in order, the large pools moved last (as LightPools::split), written
    // straight into the ring: no list is made for a frame.
    std::size_t others = 0, pools = 0;
    bool inkShowsCover = false, dust = false, wordsAlone = true;
    for (const auto& q : instances) {
        if (q.basis.z == SceneKind::dust) {
            dust = true;
            continue;
        }
        const bool pool = LightPools::isPool(q, sceneSize);
        ++(pool ? pools : others);
        inkShowsCover = inkShowsCover || coverInInk(q);
        // Words of either kind are shaded alike.
        const long kind = std::lround(q.basis.z);
        wordsAlone = wordsAlone && (pool || kind == SceneKind::glyph || kind == SceneKind::glyphAlt);
    }
    const bool halfBackdrop = usesBackdrop(look, outputWidth, outputHeight);
    const bool depth = look.depth.x > 0.5f;
    // The frame waits only for the pipelines it draws with: the warm-up publishes them one by one.
    // (The full-size compose serves too when the backdrop's target cannot be had.)
    const bool halfReady = set->backdrop && (depth ? set->composeHalfDepth : set->composeHalf);
    if (halfBackdrop && !halfReady) startHeldBackdrop();
    if (!set->scene || !set->down || !set->up || !set->compose || (halfBackdrop && !halfReady) ||
        (pools > 0 && !set->pools) || (dust && !set->dust)) {
        inFlight_->release();
        return false;
    }
    auto commands = set->queue->makeCommandBuffer();
    if (!commands) {
        inFlight_->release();
        return false;
    }
    commands->setLabel("Lyrics frame");

    const bool fading = coverFade_.has_value();
    if (coverFade_ && !coverFade_->encode(*commands, clock_->mediaTime())) {
        coverSharp_ = coverFade_->target().sharp;
        coverSoft_ = coverFade_->target().soft;
        coverFade_.reset();
    }

    const GpuFloat4 k = coverTransform(outputWidth, outputHeight);
    const auto sceneUniforms = SceneUniforms::make(look, outputWidth, outputHeight, atlasSize_, atlasSpread_, k);
    // The scene reads the clock only through the dust.
    SceneUniforms keyed = sceneUniforms;
    if (!dust) keyed.time = 0;
    if (failed_->exchange(false)) {
        kept_.valid = keptBackdrop_.valid = keptOutput_.valid = false;
        bloomStaleWhole_ = true;
    }
    const bool keepScene = kept_.valid && !fading && kept_.target == sceneTarget_.get() &&
                           kept_.atlas == atlas_.get() && kept_.cover == coverSharp_.get() &&
                           kept_.emoji == emojiSheet_.get() &&
                           std::memcmp(&kept_.uniforms, &keyed, sizeof keyed) == 0 &&
                           std::equal(instances.begin(), instances.end(), kept_.instances.begin(),
                                      kept_.instances.end());
    if (keepScene) ++scenesKept_;
    // Over the same pictures and record, only where the quads changed is drawn again.
    const int sceneW = sceneTarget_->width(), sceneH = sceneTarget_->height();
    // Dust lines count where their particles can be, their moves carried in their own lanes (no
    // pass reads the record's clock).
    if (dust) learnDustExtents(instances);
    // Which words stay too dim to bloom, in this frame's quads and in the kept ones.
    markDimWords(instances, bloomDim(), dimBoxes_, dimAfter_);
    if (kept_.valid) {
        markDimWords(kept_.instances, bloomDim(), dimBoxes_, dimBefore_);
    } else {
        dimBefore_.clear();
    }
    SceneUniforms keptUntimed = kept_.uniforms, untimed = keyed;
    keptUntimed.time = untimed.time = 0;
    const bool sceneRedrawnInPart = !keepScene && kept_.valid && set->pools && !fading &&
                                    kept_.target == sceneTarget_.get() && kept_.atlas == atlas_.get() &&
                                    kept_.cover == coverSharp_.get() && kept_.emoji == emojiSheet_.get() &&
                                    std::memcmp(&keptUntimed, &untimed, sizeof untimed) == 0 && scene.z > 0 &&
                                    scene.w > 0;
    LevelBox sceneChanged = keepScene ? LevelBox{} : LevelBox{0, 0, sceneW, sceneH};
    // What of that can change the bloom.
    LevelBox bloomInputChanged = sceneChanged;
    // The same in boxes apart (one while dust is drawn: its lines are drawn once a pass).
    PartList sceneParts;
    // With a drifting dust line, where the scene target changed in it, in boxes apart.
    PartList shownParts;
    bool byParticles = false;
    if (sceneRedrawnInPart) {
        LevelBox lit{};
        PartList quadParts;
        // A drifting dust line's change is told particle by particle, for the output's parts.
        byParticles = dust && dustParticleParts && splitting();
        if (byParticles) {
            if (!dustCells_) dustCells_ = std::make_unique<DustCells>();  // once
            dustCells_->start(int(std::ceil(scene.z)), int(std::ceil(scene.w)));
        }
        const double tx = sceneW / double(scene.z), ty = sceneH / double(scene.w);
        // The first bloom step's reads span 4 texels and the sampler's rounding 2 more each way; a
        // dim pixel changes what it keeps only within that of a lit one (with the target's rounding).
        const double dimReach = 10 / std::min(tx, ty);
        const LevelBox quads =
            changedBox(kept_.instances, instances, int(std::ceil(scene.z)), int(std::ceil(scene.w)),
                       DustExtents(dustExtents_.data(), dustExtentCount_), bloomDim(), &lit, &quadParts,
                       dimBefore_, dimAfter_, byParticles ? dustCells_.get() : nullptr, dimReach);
        const auto toTarget = [&](const LevelBox& b) {
            return b.empty() ? LevelBox{}
                             : clampBox(b.x0 * tx - 1, b.y0 * ty - 1, b.x1 * tx + 1, b.y1 * ty + 1, sceneW, sceneH);
        };
        sceneChanged = toTarget(quads);
        bloomInputChanged = toTarget(lit);
        if (dust || !splitting()) {
            sceneParts.add(sceneChanged);
            // The scene pass redraws the whole box (the dust is drawn once a pass), but outside
            // these the scene target comes out as it was.
            if (byParticles)
                for (std::size_t i = 0; i < quadParts.count; ++i) shownParts.append(toTarget(quadParts.boxes[i]));
        } else {
            for (std::size_t i = 0; i < quadParts.count; ++i) sceneParts.add(toTarget(quadParts.boxes[i]));
        }
    }
    const bool scenePart = sceneRedrawnInPart && !sceneChanged.covers(sceneW, sceneH);
    lastScenePixels_ = 0;
    if (!keepScene && scenePart) {
        for (std::size_t i = 0; i < sceneParts.count; ++i) {
            const LevelBox& b = sceneParts.boxes[i];
            if (!b.empty()) lastScenePixels_ += double(b.x1 - b.x0) * double(b.y1 - b.y0);
        }
    } else if (!keepScene) {
        lastScenePixels_ = double(sceneW) * double(sceneH);
    }

    const auto buffer = keepScene || others + pools == 0 ? nullptr : instanceBuffer(others + pools);
    const SceneInstance* written = nullptr;
    if (buffer) {
        auto* base = static_cast<std::uint8_t*>(buffer->contents());
        std::size_t o = 0, p = others;
        for (const auto& q : instances) {
            if (q.basis.z == SceneKind::dust) continue;
            std::memcpy(base + (LightPools::isPool(q, sceneSize) ? p++ : o++) * instanceStride, &q, instanceStride);
        }
        written = reinterpret_cast<const SceneInstance*>(base);
    }
    const auto bindScene = [&](gpu::RenderCommandEncoder& e, std::size_t first) {
        e.setRenderPipelineState(set->scene);
        e.setVertexBuffer(buffer, first * instanceStride, LyricsBindings::instancesBuffer);
        e.setVertexBytes(&sceneUniforms, sizeof sceneUniforms, LyricsBindings::sceneUniformsVertex);
        e.setFragmentBytes(&sceneUniforms, sizeof sceneUniforms, LyricsBindings::sceneUniformsFragment);
        // Without an atlas the slot keeps the zero texture, sized (1, 1) in the record.
        if (atlas_) e.setFragmentTexture(atlas_, LyricsBindings::atlasTexture);
        e.setFragmentTexture(coverSharp_, LyricsBindings::sharpCoverTexture);
        e.setFragmentTexture(emojiSheet_, LyricsBindings::emojiTexture);
    };

    bool poolsDrawn = false;
    if (!keepScene && pools >= 1 && poolTarget_) {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment = {poolTarget_, gpu::LoadAction::clear, gpu::StoreAction::store, {0, 0, 0, 0}};
        if (auto e = commands->makeRenderCommandEncoder(pass)) {
            e->setLabel("Lyrics pool lights");
            if (buffer) {
                bindScene(*e, others);
                if (auto fixed = variant(poolVariant)) e->setRenderPipelineState(std::move(fixed));
                // The quarter-size target sees the scene through a quarter-size viewport.
                e->setViewport({0, 0, double(poolTarget_->width()), double(poolTarget_->height()), 0, 1});
                e->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, std::uint32_t(pools));
            }
            e->endEncoding();
            poolsDrawn = true;
        }
    }

    bool sceneDrawn = keepScene;
    if (!keepScene) {
        kept_.valid = false;
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment = {sceneTarget_, scenePart ? gpu::LoadAction::load : gpu::LoadAction::clear,
                                gpu::StoreAction::store, {0, 0, 0, 0}};
        if (auto e = commands->makeRenderCommandEncoder(pass)) {
            sceneDrawn = true;
            e->setLabel("Lyrics scene");
            const auto scissor = [&e](const LevelBox& b) { e->setScissorRect({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0}); };
            // Each part apart in turn (the parts do not meet), or the whole scene.
            const std::size_t partCount = scenePart ? sceneParts.count : 1;
            // With several parts each draws only the quads that reach into it, in their order: a
            // part round one twinkling star draws that star, not every quad of the scene.
            const bool cull = scenePart && partCount > 1 && written && others >= 1;
            if (cull) {
                const double tx = sceneW / double(scene.z), ty = sceneH / double(scene.w);
                quadReach_.resize(others);
                for (std::size_t i = 0; i < others; ++i) {
                    ReachBox one;
                    one.add(written[i]);
                    const LevelBox b = one.box(int(std::ceil(scene.z)), int(std::ceil(scene.w)));
                    const LevelBox t = b.empty() ? LevelBox{}
                                                 : clampBox(b.x0 * tx - 1, b.y0 * ty - 1, b.x1 * tx + 1,
                                                            b.y1 * ty + 1, sceneW, sceneH);
                    quadReach_[i] = {t.x0, t.y0, t.x1, t.y1};
                }
            }
            const auto meets = [this](std::size_t i, const LevelBox& part) {
                const auto& q = quadReach_[i];
                return q[2] > q[0] && q[3] > q[1] && q[0] < part.x1 && part.x0 < q[2] && q[1] < part.y1 &&
                       part.y0 < q[3];
            };
            const auto cutOf = [&](std::size_t part) {
                return scenePart ? sceneParts.boxes[part] : LevelBox{0, 0, sceneW, sceneH};
            };
            // The parts do not meet, so each step goes over all of them in turn: the pipelines and
            // what they read are bound once a step, not once a part.
            if (scenePart) {
                // What is drawn again is cleared first: the pools' copy of the empty texture writes zeros.
                auto clear = sceneClear ? variant(clearVariant) : nullptr;
                e->setRenderPipelineState(clear ? std::move(clear) : set->pools);
                e->setFragmentTexture(nullptr, 0);
                for (std::size_t part = 0; part < partCount; ++part) {
                    const LevelBox cut = cutOf(part);
                    if (cut.empty()) continue;
                    scissor(cut);
                    e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
                }
            }
            if (poolsDrawn && written) {
                std::span<const SceneInstance> poolSpan(written + others, pools);
                if (auto box = LightPools::bounds(poolSpan, sceneTarget_->width(), sceneTarget_->height())) {
                    e->setRenderPipelineState(set->pools);
                    e->setFragmentTexture(poolTarget_, 0);
                    for (std::size_t part = 0; part < partCount; ++part) {
                        const LevelBox cut = cutOf(part);
                        const LevelBox inside{std::max(cut.x0, int(box->x)), std::max(cut.y0, int(box->y)),
                                              std::min(cut.x1, int(box->x + box->width)),
                                              std::min(cut.y1, int(box->y + box->height))};
                        if (cut.empty() || inside.empty()) continue;
                        scissor(inside);
                        e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
                    }
                }
            }
            if (others >= 1 && buffer) {
                bool bound = false;
                // The form for quads of mixed kinds, and the forms fixed to one kind (none: not
                // built yet, or turned off), looked up once a pass.
                std::shared_ptr<gpu::RenderPipelineState> mixed, byKind[kindForms];
                const gpu::RenderPipelineState* current = nullptr;
                const auto use = [&](const std::shared_ptr<gpu::RenderPipelineState>& form) {
                    if (form.get() == current) return;
                    e->setRenderPipelineState(form);
                    current = form.get();
                };
                // Each run from the one binding, its first quad given as the first instance; within
                // it, each stretch of one kind long enough with the form fixed to that kind, in order.
                const auto drawQuads = [&](std::size_t first, std::size_t count) {
                    if (!bound) {
                        bindScene(*e, 0);
                        mixed = set->scene;
                        if (!inkShowsCover && wordsAlone && wordsShading) mixed = variant(wordsVariant);
                        if (!mixed && !inkShowsCover) mixed = variant(inkWithoutCoverVariant);
                        if (!mixed) mixed = set->scene;
                        if (kindShading && !wordsAlone) {
                            byKind[0] = variant(starsVariant);
                            byKind[1] = variant(linksVariant);
                            byKind[2] = variant(halosVariant);
                            if (!inkShowsCover) byKind[3] = variant(wordsVariant);
                            byKind[4] = variant(poolVariant);
                            byKind[5] = variant(boxesVariant);
                        }
                        current = set->scene.get();
                        use(mixed);
                        bound = true;
                    }
                    // Stretches with the same form join into one draw.
                    std::size_t from = first;
                    const std::size_t end = first + count;
                    const gpu::RenderPipelineState* pending = nullptr;
                    for (std::size_t i = first; i < end;) {
                        const int k = kindForm(written[i]);
                        std::size_t j = i + 1;
                        while (j < end && kindForm(written[j]) == k) ++j;
                        const auto& form = k >= 0 && byKind[k] ? byKind[k] : mixed;
                        if (pending && form.get() != pending) {
                            e->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, std::uint32_t(i - from),
                                              std::uint32_t(from));
                            from = i;
                        }
                        use(form);
                        pending = form.get();
                        i = j;
                    }
                    e->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4, std::uint32_t(end - from),
                                      std::uint32_t(from));
                };
                for (std::size_t part = 0; part < partCount; ++part) {
                    const LevelBox cut = cutOf(part);
                    if (cut.empty()) continue;
                    scissor(cut);  // the whole scene when not in parts: the pools' copy left its own
                    if (!cull) {
                        drawQuads(0, others);
                        continue;
                    }
                    // Runs of the quads that meet the part, each drawn in one call.
                    for (std::size_t i = 0; i < others;) {
                        if (!meets(i, cut)) {
                            ++i;
                            continue;
                        }
                        std::size_t j = i + 1;
                        while (j < others && meets(j, cut)) ++j;
                        drawQuads(i, j - i);
                        i = j;
                    }
                }
            }
            // The dust is drawn under the last part's scissor (one part while it is drawn), or the whole scene.
            scissor(cutOf(partCount > 0 ? partCount - 1 : 0));
            if (scenePart && partCount == 0) scissor(LevelBox{});  // nothing changed: no dust drawn over it
            e->setViewport({0, 0, double(sceneSize.x), double(sceneSize.y), 0, 1});
            encodeDust(*e, *set, instances, sceneSize, look.time);
            e->endEncoding();
            kept_.instances.assign(instances.begin(), instances.end());
            kept_.uniforms = keyed;
            kept_.target = sceneTarget_.get();
            kept_.atlas = atlas_.get();
            kept_.cover = coverSharp_.get();
            kept_.emoji = emojiSheet_.get();
            kept_.valid = true;
            kept_.bloomed = false;
            kept_.dust = dust;
            // Drawn whole over the same record, the scene comes out as it was outside its change: the
            // bloom's change is still what the quads' light changed (a moving light pool redraws
            // the whole scene, not the whole bloom).
            if (!sceneRedrawnInPart) {
                bloomStaleWhole_ = true;
            } else if (!bloomStaleWhole_ && !bloomInputChanged.empty()) {
                const LevelBox before{bloomStale_[0], bloomStale_[1], bloomStale_[2], bloomStale_[3]};
                const LevelBox both = unite(before, bloomInputChanged);
                bloomStale_ = {both.x0, both.y0, both.x1, both.y1};
            }
        } else {
            dustBuffers_.clear();
            bloomStaleWhole_ = true;
        }
    }

    bool recompute = true;
    if (keepScene && kept_.bloomed) {
        recompute = false;  // the bloom of this very scene is there
    } else if (!present || !presentAt) {
        bloomRefresh_.invalidate();
    } else if (bloomRefresh_.isDue(*presentAt)) {
        bloomRefresh_.refreshed(*presentAt);
    } else {
        recompute = false;
    }
    LevelBox bloomChanged{};
    if (recompute) {
        const std::array<int, 4> stale = bloomStale_;
        const bool whole = bloomStaleWhole_;
        bloomStale_ = {};
        bloomStaleWhole_ = false;
        const auto changed = encodeBloom(*commands, *set, instances, whole ? nullptr : &stale);
        bloomChanged = {changed[0], changed[1], changed[2], changed[3]};
        kept_.bloomed = kept_.valid;
    }
    const auto& bloom = ups_.empty() || mips_.empty() ? sceneTarget_ : ups_.front();

    const bool flowing = ComposeUniforms::flowing(look, hasCover_);
    auto compose = ComposeUniforms::make(look, outputWidth, outputHeight, k, hasCover_);
    // A scene whose target lies on the output's pixels one for one (it fills the output, or sits
    // inside it at a whole pixel, as a preview's does) is read pixel for pixel.
    compose.sceneFade.y = onePixelForOne(compose.scene, *sceneTarget_, *into) ? 1.0f : 0.0f;
    const FlowGradient::Uniforms rows =
        flowing ? FlowGradient::uniforms(look.flow->frame, look.flow->colours, outputWidth, outputHeight)
                : FlowGradient::off();

    std::shared_ptr<gpu::Texture> backdrop;
    bool backdropDrawn = false;
    // The backdrop drawn again only in the flowing colours' cells that moved, and where they show.
    bool backdropInCells = false;
    PartList backdropParts;
    if (halfBackdrop) {
        // The flowing colours change linearly across a grid's cells (32 by 20 over the output):
        // where a cell is 32 pixels or more to a side, a quarter of each side read back filtered
        // gives the same colours within a few steps of 8 bits.
        const bool wideCells = into->width() >= 32 * 32 && into->height() >= 20 * 32;
        const int d = flowing && quarterFlow && wideCells ? 4 : 2;
        const int bw = std::max((into->width() + d - 1) / d, 1), bh = std::max((into->height() + d - 1) / d, 1);
        if (!backdropTarget_ || backdropTarget_->width() != bw || backdropTarget_->height() != bh) {
            backdropTarget_ = target(*device_, bw, bh, "Lyrics backdrop");
            keptBackdrop_.valid = false;
        }
        // The record's lanes the pass reads, and the pictures.
        const std::array<float, 13> lanes{compose.outputSize.x, compose.outputSize.y, compose.flowSwitch.x,
                                          float(compose.mode), compose.cover.x, compose.cover.y, compose.cover.z,
                                          compose.cover.w, compose.tone.x, compose.tone.y, compose.tone.z,
                                          compose.tone.w, compose.glass.y};
        const bool sameRest = keptBackdrop_.valid && !fading && keptBackdrop_.lanes == lanes &&
                              keptBackdrop_.sharp == coverSharp_.get() &&
                              keptBackdrop_.soft == coverSoft_.get() && keptBackdrop_.mask == subjectMask_.get();
        const bool sameRows = keptBackdrop_.rows == rows;
        // Only the flowing colours moved: drawn again at their own rate, and then only in the cells
        // that moved by a step since they were last drawn (none: the backdrop is kept).
        bool keep = sameRest && (sameRows || (present && presentAt && !backdropRefresh_.isDue(*presentAt)));
        const bool byCells = !keep && sameRest && flowing && flowCells && flowCells_->valid && look.flow;
        int cellsMoved = 0;
        if (byCells) {
            cellsMoved = markFlowCells(*look.flow, look.tone, into->width(), into->height());
            if (cellsMoved == 0) {
                keep = true;
                if (present && presentAt) backdropRefresh_.refreshed(*presentAt);
            }
        }
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment = {backdropTarget_, byCells ? gpu::LoadAction::load : gpu::LoadAction::dontCare,
                                gpu::StoreAction::store, {}};
        auto e = !keep && backdropTarget_ ? commands->makeRenderCommandEncoder(pass) : nullptr;
        if (keep) {
            backdrop = backdropTarget_;
            ++backdropsKept_;
        } else if (e) {
            e->setLabel("Lyrics backdrop");
            auto fixed = variant(backdropVariant(compose));
            e->setRenderPipelineState(fixed ? std::move(fixed) : set->backdrop);
            e->setVertexBytes(&rows, sizeof rows, LyricsBindings::meshRows);
            e->setVertexBytes(&compose, sizeof compose, LyricsBindings::composeUniformsVertex);
            e->setFragmentBytes(&rows, sizeof rows, LyricsBindings::meshRows);
            e->setFragmentBytes(&compose, sizeof compose, LyricsBindings::composeUniforms);
            e->setFragmentTexture(coverSharp_, 2);
            e->setFragmentTexture(coverSoft_, 3);
            e->setFragmentTexture(subjectMask_, 4);
            FlowCells& fc = *flowCells_;
            const auto took = [&fc](int cell) {
                const int r = cell / flowColumns, col = cell % flowColumns;
                const std::size_t k = std::size_t(r * (flowColumns + 1) + col);
                fc.drawn[std::size_t(cell)] = {fc.corners[k], fc.corners[k + 1], fc.corners[k + flowColumns + 1],
                                               fc.corners[k + flowColumns + 2]};
            };
            if (byCells) {
                // Each row's runs of moved cells, a run's two triangles a cell one after another in
                // the grid's vertices; a gap of one cell is drawn with them (one call, not
                // two). Each cell drawn shows where the compose reads it: its box on the output,
                // grown by the filtered read of the backdrop's texels round it.
                const double cw = double(into->width()) / flowColumns, ch = double(into->height()) / flowRows;
                // A cell's texels reach up to half a texel past its edges, and the compose's filtered
                // read a texel further: d + 2 pixels round the cell cover both.
                const int grow = d + 2;
                for (int r = 0; r < flowRows; ++r) {
                    for (int col = 0; col < flowColumns;) {
                        if (!fc.changed[std::size_t(r * flowColumns + col)]) {
                            ++col;
                            continue;
                        }
                        int end = col + 1;
                        for (int next = end; next < flowColumns && next <= end + 1; ++next)
                            if (fc.changed[std::size_t(r * flowColumns + next)]) end = next + 1;
                        for (int cell = col; cell < end; ++cell) took(r * flowColumns + cell);
                        e->drawPrimitives(gpu::PrimitiveType::triangle, std::uint32_t((r * flowColumns + col) * 6),
                                          std::uint32_t((end - col) * 6));
                        flowCellsDrawn_ += end - col;
                        backdropParts.addBeside(clampBox(col * cw - grow, r * ch - grow, end * cw + grow, (r + 1) * ch + grow,
                                                   into->width(), into->height()));
                        col = end;
                    }
                }
            } else {
                e->drawPrimitives(gpu::PrimitiveType::triangle, 0, backdropVertices);
                // What the target now holds, cell by cell: the corners of this look.
                fc.valid = false;
                if (flowing && flowCells && look.flow) {
                    markFlowCells(*look.flow, look.tone, into->width(), into->height());
                    for (int cell = 0; cell < flowCellCount; ++cell) took(cell);
                    fc.valid = true;
                }
            }
            e->endEncoding();
            backdrop = backdropTarget_;
            backdropDrawn = true;
            backdropInCells = byCells;
            keptBackdrop_ = {lanes, rows, coverSharp_.get(), coverSoft_.get(), subjectMask_.get(), true};
            if (present && presentAt)
                backdropRefresh_.refreshed(*presentAt);
            else
                backdropRefresh_.invalidate();
        } else {
            keptBackdrop_.valid = false;
            flowCells_->valid = false;
        }
    }

    // The output pixels the frame's content can reach: its quads in the scene and the light of the
    // bloom being shown (the last one computed). Elsewhere both are zero, and the compose is split
    // so that those pixels read neither; a scene pass not encoded leaves its target unknown.
    const int outputW = into->width(), outputH = into->height();
    LevelBox reached{0, 0, outputW, outputH};
    if (sceneDrawn) {
        const LevelBox quads =
            contentBox(instances, int(std::ceil(scene.z)), int(std::ceil(scene.w)), -INFINITY,
                       DustExtents(dustExtents_.data(), dustExtentCount_));
        const double tx = sceneTarget_->width() / double(scene.z), ty = sceneTarget_->height() / double(scene.w);
        const LevelBox texels = quads.empty() ? LevelBox{}
                                              : clampBox(quads.x0 * tx, quads.y0 * ty, quads.x1 * tx, quads.y1 * ty,
                                                         sceneTarget_->width(), sceneTarget_->height());
        reached = shownIn(texels, sceneTarget_->width(), sceneTarget_->height(), scene, outputW, outputH);
        if (bloom != sceneTarget_) {
            const LevelBox light{shownBloom_[0], shownBloom_[1], shownBloom_[2], shownBloom_[3]};
            reached = unite(reached, shownIn(light, bloom->width(), bloom->height(), scene, outputW, outputH));
        }
    }

    // On the picture drawn last, with the same record and pictures, the output changes only where
    // the scene or the bloom did. The composes read neither the clock, the lens, the colours of the
    // words, the clock band nor the words' box; the flowing rows only reach them through the
    // backdrop's pass.
    ComposeUniforms composeKey = compose;
    composeKey.time = 0;
    composeKey.lens = composeKey.lensStrength = composeKey.accent = composeKey.secondary = composeKey.clockBand =
        composeKey.pointWordShade = composeKey.words = GpuFloat4{};
    const bool continues = picture && keptOutput_.valid && keptOutput_.picture == picture &&
                           keptOutput_.width == outputW && keptOutput_.height == outputH && !fading &&
                           !look.frameGlow && (!backdropDrawn || backdropInCells) &&
                           keptOutput_.backdrop == backdrop.get() &&
                           keptOutput_.sharp == coverSharp_.get() && keptOutput_.soft == coverSoft_.get() &&
                           keptOutput_.mask == subjectMask_.get() &&
                           std::memcmp(&keptOutput_.compose, &composeKey, sizeof composeKey) == 0 &&
                           (sceneDrawn || keepScene);
    LevelBox changed{0, 0, outputW, outputH};
    // The output parts that changed, apart: where each scene part shows, and the bloom's change.
    PartList outputParts;
    const bool fineParts = byParticles && shownParts.count > 0;
    if (continues && fineParts) {
        for (std::size_t i = 0; i < shownParts.count; ++i)
            outputParts.append(shownIn(shownParts.boxes[i], sceneW, sceneH, scene, outputW, outputH));
    } else if (continues) {
        for (std::size_t i = 0; i < sceneParts.count; ++i)
            outputParts.add(shownIn(sceneParts.boxes[i], sceneW, sceneH, scene, outputW, outputH));
    }
    if (continues) {
        if (!fineParts && sceneParts.count == 0 && !sceneChanged.empty())
            outputParts.add(shownIn(sceneChanged, sceneW, sceneH, scene, outputW, outputH));
        if (recompute && bloom != sceneTarget_ && !bloomChanged.empty()) {
            const LevelBox light = shownIn(bloomChanged, bloom->width(), bloom->height(), scene, outputW, outputH);
            // Beside the particles' parts it takes in those it holds, not all it comes near.
            if (fineParts)
                outputParts.addBeside(light);
            else
                outputParts.add(light);
        }
        for (std::size_t i = 0; i < backdropParts.count; ++i) outputParts.addBeside(backdropParts.boxes[i]);
        changed = outputParts.all();
    }
    // The flowing colours' cells, apart, whose box reaches across the output still leave what lies
    // between them alone.
    bool partOnly = continues && !changed.covers(outputW, outputH);
    if (continues && !partOnly && (backdropParts.count > 0 || fineParts) && outputParts.count > 1) {
        partOnly = true;
        for (std::size_t i = 0; i < outputParts.count; ++i) partOnly = partOnly && !outputParts.boxes[i].covers(outputW, outputH);
    }
    if (!partOnly) outputParts.count = 0;
    const auto cutTo = [](const LevelBox& b, const LevelBox& part) {
        const LevelBox c{std::max(b.x0, part.x0), std::max(b.y0, part.y0), std::min(b.x1, part.x1),
                         std::min(b.y1, part.y1)};
        return c.empty() ? LevelBox{} : c;
    };

    bool composed = false;
    {
        const bool split = (partOnly || !reached.covers(outputW, outputH)) && splitting();
        // Outside the content the other modes give their backdrop's one colour: cleared to it.
        const bool clearOutside = split && compose.mode != 0;
        auto outside = split && !clearOutside ? variant(composeOutsideVariant(compose, backdrop != nullptr, depth))
                                              : nullptr;
        gpu::RenderPassDescriptor pass;
        pass.colorAttachment = {into, clearOutside ? gpu::LoadAction::clear : gpu::LoadAction::dontCare,
                                gpu::StoreAction::store,
                                clearOutside ? emptyComposeColour(compose.mode) : gpu::ClearColor{}};
        if (auto e = commands->makeRenderCommandEncoder(pass)) {
            e->setLabel("Lyrics compose");
            auto fixed = variant(backdrop ? composeHalfVariant(compose, depth) : composeVariant(compose));
            e->setRenderPipelineState(fixed      ? std::move(fixed)
                                      : !backdrop ? set->compose
                                                  : (depth ? set->composeHalfDepth : set->composeHalf));
            e->setVertexBytes(&compose, sizeof compose, LyricsBindings::composeUniformsVertex);
            e->setFragmentBytes(&compose, sizeof compose, LyricsBindings::composeUniforms);
            e->setFragmentBytes(&rows, sizeof rows, LyricsBindings::meshRows);
            e->setFragmentTexture(sceneTarget_, 0);
            e->setFragmentTexture(bloom, 1);
            e->setFragmentTexture(coverSharp_, 2);
            e->setFragmentTexture(coverSoft_, 3);
            e->setFragmentTexture(subjectMask_, 4);
            e->setFragmentTexture(backdrop ? backdrop : coverSoft_, 5);
            const auto drawIn = [&](const LevelBox& whole) {
                const auto one = [&e](const LevelBox& b) {
                    if (b.empty()) return;
                    e->setScissorRect({b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
                    e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
                };
                if (!partOnly) return one(whole);
                for (std::size_t i = 0; i < outputParts.count; ++i) one(cutTo(whole, outputParts.boxes[i]));
            };
            if (partOnly && !clearOutside && !outside) {
                drawIn({0, 0, outputW, outputH});
            } else if (!clearOutside && !outside) {
                e->drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
            } else {
                drawIn(reached);
                if (outside) {
                    // The rest of the output: the bands above and below, then the sides between.
                    e->setRenderPipelineState(std::move(outside));
                    const LevelBox& r = reached;
                    if (r.empty()) {
                        drawIn({0, 0, outputW, outputH});
                    } else {
                        drawIn({0, 0, outputW, r.y0});
                        drawIn({0, r.y1, outputW, outputH});
                        drawIn({0, r.y0, r.x0, r.y1});
                        drawIn({r.x1, r.y0, outputW, r.y1});
                    }
                }
            }
            e->endEncoding();
            composed = true;
        }
    }

    // The glowing frame, over the finished picture in the same command buffer.
    if (composed && look.frameGlow) {
        if (!glow_) glow_ = GlowRenderer::shared();
        if (glow_) glow_->encodeFrame(*look.frameGlow, into, *commands);
    }

    if (composed) {
        keptOutput_ = {picture, outputW, outputH, composeKey, coverSharp_.get(), coverSoft_.get(),
                       subjectMask_.get(), backdrop.get(), picture != nullptr && !look.frameGlow};
        if (partOnly) {
            lastChanged_ = std::array<int, 4>{changed.x0, changed.y0, changed.x1 - changed.x0, changed.y1 - changed.y0};
            lastPartCount_ = outputParts.count;
            for (std::size_t i = 0; i < outputParts.count; ++i) {
                const LevelBox& b = outputParts.boxes[i];
                lastParts_[i] = {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
            }
            if (present) present->setChangedRects(std::span<const gpu::PixelRect>(lastParts_.data(), lastPartCount_));
        }
    } else {
        keptOutput_.valid = false;
    }

    // An output whose compose was not encoded holds nothing defined: it is never shown.
    if (present && composed) {
        if (presentAt)
            commands->present(present, *presentAt);
        else
            commands->present(present);
    }
    commands->addCompletedHandler(
        [slots = inFlight_, failed = failed_, completion = std::move(completion)](gpu::CommandBuffer& done) {
            if (done.status() == gpu::CommandBufferStatus::error) failed->store(true);
            slots->release();
            if (completion) completion();
        });
    commands->commit();
    return composed;
}

}  // namespace tolvin
