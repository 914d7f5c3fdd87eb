/*
 * Turns the look of a frame and its quads into the plain records the shaders read, and measures
 * how much changed between two looks. The `make` functions copy lanes from a `FrameLook` or a dust
 * instance and adjust the few that depend on the output size, the cover or the pass. Scene and
 * compose records both take their rectangle from `sceneRect`, so the two passes agree on where the
 * scene lies. The split helpers take the instance list by value and regroup it by kind, keeping
 * the order inside each group. `bounds` then reduces a run of pools to a pixel box.
 */
#include "core/Lyrics/SceneRecords.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// Largest lane difference; a NaN lane counts as no difference (fmax drops it).
float maxAbs(const GpuFloat4& p, const GpuFloat4& q) {
    return std::fmax(std::fmax(std::fabs(p.x - q.x), std::fabs(p.y - q.y)),
                     std::fmax(std::fabs(p.z - q.z), std::fabs(p.w - q.w)));
}

}  // namespace

ElementPose SceneInstance::pose() const {
    ElementPose p;
    p.centre = {frame.x, frame.y};
    p.half = {frame.z, frame.w};
    p.turn = {basis.x, basis.y};
    p.kind = basis.z;
    p.opacity = basis.w;
    p.colour = {color.x, color.y, color.z, color.w};
    p.clip = c.w;
    return p;
}

bool operator==(const FlowLook& x, const FlowLook& y) {
    // The sizes must match before the loop, which indexes both lists with one counter.
    if (!(x.frame == y.frame) || x.colours.size() != y.colours.size()) return false;
    for (std::size_t i = 0; i < x.colours.size(); ++i) {
        const auto &p = x.colours[i], &q = y.colours[i];
        if (p.L != q.L || p.a != q.a || p.b != q.b) return false;
    }
    return true;
}

bool FrameLook::sameExceptMotion(const FrameLook& other) const {
    FrameLook copy = *this;
    copy.time = other.time;
    // The frame is levelled only when both looks have a flow. A flow that appears or disappears,
    // or one whose colours change, still makes the looks differ.
    if (copy.flow && other.flow) copy.flow->frame = other.flow->frame;
    return copy == other;
}

FrameMotion FrameLook::motion(const FrameLook& previous, float scale, float height) const {
    // Every field measured below is first levelled with `previous`. If the copies still differ,
    // something changed that has no distance, such as the mode or the lens, and the result is the
    // flag alone with zero amounts.
    FrameLook copy = *this;
    copy.tone = previous.tone;
    copy.accent = previous.accent;
    copy.secondary = previous.secondary;
    copy.scene = previous.scene;
    copy.words = previous.words;
    copy.glass = previous.glass;
    copy.depth = previous.depth;
    copy.wordShade = previous.wordShade;
    if (!copy.sameExceptMotion(previous)) return {0, 0, true};

    const float k = std::max(scale, 1.0f);
    const float depthMove = std::fmax(std::fabs(depth.y - previous.depth.y), std::fabs(depth.z - previous.depth.z));
    // Scene lanes are in output pixels, so they are divided by the scale, while depth y and z are
    // fractions multiplied by the height. At scale 2 and height 800, a 6 pixel shift gives 3 and a
    // depth change of 0.005 gives 4, so the result is 4.
    float points = std::fmax(maxAbs(scene, previous.scene) / k, height * depthMove);
    // If every lane was NaN the maximum is NaN too; fmax with 0 turns that into no movement.
    points = std::fmax(points, 0.0f);
    float fade = maxAbs(tone, previous.tone);
    // Words lanes are divided by 90 points to compare with the 0 to 1 style changes beside them:
    // at scale 2, a change of 45 pixels counts as 0.25.
    for (float v : {maxAbs(accent, previous.accent), maxAbs(secondary, previous.secondary), maxAbs(glass, previous.glass),
                    std::fabs(wordShade - previous.wordShade), std::fabs(depth.x - previous.depth.x),
                    std::fabs(depth.w - previous.depth.w), maxAbs(words, previous.words) / (90.0f * k)})
        fade = std::fmax(fade, v);
    return {points, fade, false};
}

GpuFloat4 FrameLook::sceneRect(float outputWidth, float outputHeight) const {
    // NaN passes both `< 1` tests, so the finite checks are what catch it.
    if (scene.z < 1 || scene.w < 1 || !std::isfinite(scene.z) || !std::isfinite(scene.w))
        return {0, 0, outputWidth, outputHeight};
    return scene;
}

SceneUniforms SceneUniforms::make(const FrameLook& look, float outputWidth, float outputHeight, GpuFloat2 atlasSize,
                                  float atlasSpread, GpuFloat4 k) {
    const GpuFloat4 scene = look.sceneRect(outputWidth, outputHeight);
    SceneUniforms u;
    u.sceneSize = {scene.z, scene.w};
    u.atlasSize = atlasSize;
    u.atlasSpread = atlasSpread;
    u.time = look.time;
    u.coverGain = look.coverGain;
    // Scene pixels start at the scene's corner, so that corner's share of the mapping moves into
    // the offset. With k.x = 0.001, k.z = 0.1 and scene.x = 200 the offset becomes 0.3, the
    // coordinate of output pixel 200.
    u.cover = {k.x, k.y, k.z + scene.x * k.x, k.w + scene.y * k.y};
    return u;
}

BloomUniforms BloomUniforms::down(int sourceWidth, int sourceHeight, bool first) {
    BloomUniforms u;
    u.texel = {1.0f / float(std::max(sourceWidth, 1)), 1.0f / float(std::max(sourceHeight, 1))};
    // Only the first reduction applies the cut; later ones work on its result and must not cut
    // again.
    u.threshold = first ? 0.9f : 0.0f;
    return u;
}

BloomUniforms BloomUniforms::up(int smallWidth, int smallHeight, int matchingWidth, int matchingHeight) {
    BloomUniforms u;
    u.texel = {1.0f / float(std::max(smallWidth, 1)), 1.0f / float(std::max(smallHeight, 1))};
    u.matching = {1.0f / float(std::max(matchingWidth, 1)), 1.0f / float(std::max(matchingHeight, 1))};
    return u;
}

bool ComposeUniforms::flowing(const FrameLook& look, bool hasCover) {
    // Written as a negated comparison so that a NaN glass switch counts as off.
    return hasCover && look.flow.has_value() && !(look.glass.x > 0.5f);
}

ComposeUniforms ComposeUniforms::make(const FrameLook& look, float outputWidth, float outputHeight, GpuFloat4 k,
                                      bool hasCover) {
    ComposeUniforms u;
    u.outputSize = {outputWidth, outputHeight};
    u.time = look.time;
    u.mode = look.mode;
    u.cover = k;
    u.tone = look.tone;
    u.accent = look.accent;
    u.secondary = look.secondary;
    // Must follow the copy above: the w lane of the look's colour is replaced by the cover flag.
    u.secondary.w = hasCover ? 1.0f : 0.0f;
    u.lens = look.lens;
    u.lensStrength = {look.lensStrength, 0, 0, 0};
    u.clockBand = look.clockBand;
    u.scene = look.sceneRect(outputWidth, outputHeight);
    u.sceneFade = {look.sceneFade, 0, 0, 0};
    u.pointWordShade = {look.pointScale, 0, 0, look.wordShade};
    u.words = look.words;
    u.flowSwitch = flowing(look, hasCover) ? GpuFloat4{1.0f, 0.45f, 0, 0} : GpuFloat4{};
    u.glass = look.glass;
    // Without a cover the first three depth lanes are cleared, but w still applies.
    u.depth = hasCover ? look.depth : GpuFloat4{0, 0, 0, look.depth.w};
    return u;
}

DustUniforms DustUniforms::make(const SceneInstance& line, GpuFloat2 sceneSize, float time) {
    DustUniforms u;
    u.sceneSize = sceneSize;
    u.centre = {line.frame.x, line.frame.y};
    // The fourth lanes of `color` and `a` travel here, which is why the colour and `a` records
    // below can hold a constant 1 in w.
    u.extent = {line.frame.z, line.frame.w, line.color.w, line.a.w};
    u.time = time;
    u.opacity = line.basis.w;
    u.clip = line.c.w;
    u.colour = {line.color.x, line.color.y, line.color.z, 1};
    u.a = {line.a.x, line.a.y, line.a.z, 1};
    u.b = {line.b.x, line.b.y, line.b.z, 1};
    u.c = {line.c.x, line.c.y, line.c.z, 1};
    return u;
}

namespace LightPools {

bool isPool(const SceneInstance& i, GpuFloat2 scene) {
    // The frame holds half sizes, so in a 1920 by 1080 scene the limit of 135 means a quad at
    // least 270 pixels across its shorter side.
    return i.basis.z == SceneKind::pool && std::min(i.frame.z, i.frame.w) >= std::min(scene.x, scene.y) * 0.125f;
}

Split split(std::vector<SceneInstance> instances, GpuFloat2 scene) {
    auto isPool = [&](const SceneInstance& i) { return LightPools::isPool(i, scene); };
    Split out;
    // With no pools the list is moved through whole, without copying instances, and `pools` stays
    // 0.
    if (std::none_of(instances.begin(), instances.end(), isPool)) {
        out.ordered = std::move(instances);
        return out;
    }
    out.ordered.reserve(instances.size());
    std::vector<SceneInstance> pools;
    for (auto& i : instances) (isPool(i) ? pools : out.ordered).push_back(i);
    out.pools = int(pools.size());
    // Appending keeps the pools as one run at the end, so the last `pools` entries are exactly
    // them.
    out.ordered.insert(out.ordered.end(), pools.begin(), pools.end());
    return out;
}

std::optional<PixelBox> bounds(std::span<const SceneInstance> pools, int width, int height) {
    // Inverted infinities let the first pool set every side. An empty span leaves them infinite
    // and the finite check below returns no box.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& p : pools) {
        x0 = std::fmin(x0, double(p.frame.x) - p.frame.z);
        y0 = std::fmin(y0, double(p.frame.y) - p.frame.w);
        x1 = std::fmax(x1, double(p.frame.x) + p.frame.z);
        y1 = std::fmax(y1, double(p.frame.y) + p.frame.w);
        // fmin/fmax skip NaN; a NaN lane makes the whole box unknown.
        if (std::isnan(p.frame.x) || std::isnan(p.frame.y) || std::isnan(p.frame.z) || std::isnan(p.frame.w))
            return std::nullopt;
    }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
    const double w = std::max(width, 0), h = std::max(height, 0);
    const double left = std::clamp(std::floor(x0), 0.0, w);
    const double top = std::clamp(std::floor(y0), 0.0, h);
    // Clamping from `left` keeps right at or beyond it, so a pool wholly off the target gives zero
    // width and no box. Sides round outwards: -3.5 to 10.2 in a width of 100 becomes 0 to 11.
    const double right = std::clamp(std::ceil(x1), left, w);
    const double bottom = std::clamp(std::ceil(y1), top, h);
    if (!(right - left > 0 && bottom - top > 0)) return std::nullopt;
    return PixelBox{std::uint32_t(left), std::uint32_t(top), std::uint32_t(right - left), std::uint32_t(bottom - top)};
}

}  // namespace LightPools

namespace DustDraws {

Split split(std::vector<SceneInstance> instances) {
    Split out;
    auto isDust = [](const SceneInstance& i) { return i.basis.z == SceneKind::dust; };
    if (std::none_of(instances.begin(), instances.end(), isDust)) {
        out.rest = std::move(instances);
        return out;
    }
    for (auto& i : instances) (isDust(i) ? out.dust : out.rest).push_back(i);
    return out;
}

}  // namespace DustDraws

}  // namespace tolvin
