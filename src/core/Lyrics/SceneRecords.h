#pragma once
// What one lyrics frame is made of: the drawn quads (`SceneInstance`) and the look of the whole
// picture (`FrameLook`), the packed records the renderer hands each GPU pass, and the helpers
// that sort instances into passes and measure motion between two looks. The GPU records have
// the same layout here and in the shaders; the static_asserts below hold that layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Lock/FlowGradient.h"
#include "core/Rendering/FrameMotion.h"
#include "core/Rendering/GlowUniforms.h"

namespace tolvin {

struct alignas(8) GpuFloat2 {
    float x = 0, y = 0;
    friend bool operator==(const GpuFloat2&, const GpuFloat2&) = default;
};
struct alignas(16) GpuFloat4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const GpuFloat4&, const GpuFloat4&) = default;
};

// Kind codes in basis.z.
namespace SceneKind {
inline constexpr float star = 0, link = 1, halo = 2, glyph = 3, glyphAlt = 4, pool = 5, box = 6, picture = 7,
                       smear = 8, dust = 9;
}

// One quad. frame: centre and half size in scene pixels; basis: turn (cos, sin), kind, opacity;
// color; a, b, c: per-kind lanes, c.w the clip (100000 or more: none).
struct SceneInstance {
    GpuFloat4 frame{};
    GpuFloat4 basis{1, 0, 0, 1};
    GpuFloat4 color{};
    GpuFloat4 a{};
    GpuFloat4 b{};
    GpuFloat4 c{0, 0, 0, 1000000};

    static constexpr GpuFloat4 plain{0, 0, 0, 1000000};

    ElementPose pose() const;
    friend bool operator==(const SceneInstance&, const SceneInstance&) = default;
};

struct FlowLook {
    FlowGradient::Frame frame{};
    std::vector<FlowGradient::Lab> colours;
    friend bool operator==(const FlowLook& x, const FlowLook& y);
};

struct FrameLook {
    std::int32_t mode = 0;  // 0 cover, 2 black, 3 white, 4 none
    GpuFloat4 tone{};
    GpuFloat4 accent{};
    GpuFloat4 secondary{};
    GpuFloat4 lens{};
    float lensStrength = 0;
    GpuFloat4 clockBand{};
    float coverGain = 0;
    float time = 0;
    GpuFloat4 scene{};  // x, y origin and z, w size in output pixels; z or w below 1: the whole output
    float sceneFade = 0;
    GpuFloat4 words{};
    float wordShade = 0;
    float pointScale = 0;
    std::optional<GlowUniforms> frameGlow;
    std::optional<FlowLook> flow;
    GpuFloat4 glass{};
    GpuFloat4 depth{};

    friend bool operator==(const FrameLook&, const FrameLook&) = default;

    // Equal once the clock and the flowing mesh's animated geometry are set aside.
    bool sameExceptMotion(const FrameLook& other) const;
    // How far the picture moved since `previous` (scale: backing scale; height: view points).
    FrameMotion motion(const FrameLook& previous, float scale, float height) const;
    // The scene rectangle, or the whole output when it is smaller than a pixel either way.
    GpuFloat4 sceneRect(float outputWidth, float outputHeight) const;
};

// ---- GPU records ---------------------------------------------------------------------------

struct SceneUniforms {
    GpuFloat2 sceneSize{};
    GpuFloat2 atlasSize{1, 1};
    float atlasSpread = 10;
    float time = 0;
    float coverGain = 0;
    float zero = 0;
    GpuFloat4 cover{};  // texture coordinate = pixel * xy + zw, shifted to the scene origin

    // `coverTransform`: the renderer's cover mapping for the whole output.
    static SceneUniforms make(const FrameLook& look, float outputWidth, float outputHeight, GpuFloat2 atlasSize,
                              float atlasSpread, GpuFloat4 coverTransform);
};

struct BloomUniforms {
    GpuFloat2 texel{};
    float threshold = 0;
    float one = 1;
    GpuFloat2 matching{};

    static BloomUniforms down(int sourceWidth, int sourceHeight, bool first);
    static BloomUniforms up(int smallWidth, int smallHeight, int matchingWidth, int matchingHeight);
};

struct ComposeUniforms {
    GpuFloat2 outputSize{};
    float time = 0;
    std::int32_t mode = 0;
    GpuFloat4 cover{};
    GpuFloat4 tone{};
    GpuFloat4 accent{};
    GpuFloat4 secondary{};
    GpuFloat4 lens{};
    GpuFloat4 lensStrength{};
    GpuFloat4 clockBand{};
    GpuFloat4 scene{};
    GpuFloat4 sceneFade{};
    GpuFloat4 pointWordShade{};
    GpuFloat4 words{};
    GpuFloat4 flowSwitch{};
    GpuFloat4 glass{};
    GpuFloat4 depth{};

    static ComposeUniforms make(const FrameLook& look, float outputWidth, float outputHeight, GpuFloat4 coverTransform,
                                bool hasCover);
    // Whether the flowing colours are on: a real cover, a flow, and the glass switch off.
    static bool flowing(const FrameLook& look, bool hasCover);
};

struct DustUniforms {
    GpuFloat2 sceneSize{};
    GpuFloat2 centre{};
    GpuFloat4 extent{};
    float time = 0;
    float opacity = 0;
    float clip = 0;
    float zero = 0;
    GpuFloat4 colour{};
    GpuFloat4 a{};
    GpuFloat4 b{};
    GpuFloat4 c{};

    // From one dust line's instance (kind 9).
    static DustUniforms make(const SceneInstance& line, GpuFloat2 sceneSize, float time);
};

struct DustParticle {
    GpuFloat2 target{};
    GpuFloat2 word{};
    GpuFloat4 seed{};
    friend bool operator==(const DustParticle&, const DustParticle&) = default;
};

// Binding indices of the lyrics passes (buffers and textures), shared with the shaders.
namespace LyricsBindings {
inline constexpr int instancesBuffer = 0, sceneUniformsVertex = 1, sceneUniformsFragment = 0;
inline constexpr int atlasTexture = 0, sharpCoverTexture = 1, emojiTexture = 2;
inline constexpr int bloomUniforms = 0, bloomUniformsVertex = 1;
inline constexpr int dustParticles = 0, dustUniforms = 1;
inline constexpr int composeUniforms = 0, meshRows = 1, composeUniformsVertex = 0;
}  // namespace LyricsBindings

// ---- instance helpers ----------------------------------------------------------------------

// A scissor box in target pixels.
struct PixelBox {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

namespace LightPools {
struct Split {
    std::vector<SceneInstance> ordered;  // everything else first, the pools last
    int pools = 0;
};
// Large kind-5 instances (an eighth of the shorter scene side or more) are pools.
bool isPool(const SceneInstance& instance, GpuFloat2 scene);
Split split(std::vector<SceneInstance> instances, GpuFloat2 scene);
std::optional<PixelBox> bounds(std::span<const SceneInstance> pools, int width, int height);
}  // namespace LightPools

namespace DustDraws {
struct Split {
    std::vector<SceneInstance> rest;
    std::vector<SceneInstance> dust;
};
Split split(std::vector<SceneInstance> instances);
}  // namespace DustDraws

// ---- layouts fixed with the shaders --------------------------------------------------------

static_assert(sizeof(GpuFloat2) == 8 && alignof(GpuFloat2) == 8);
static_assert(sizeof(GpuFloat4) == 16 && alignof(GpuFloat4) == 16);

static_assert(sizeof(SceneInstance) == 96 && alignof(SceneInstance) == 16);
static_assert(offsetof(SceneInstance, frame) == 0 && offsetof(SceneInstance, basis) == 16 &&
              offsetof(SceneInstance, color) == 32 && offsetof(SceneInstance, a) == 48 &&
              offsetof(SceneInstance, b) == 64 && offsetof(SceneInstance, c) == 80);

static_assert(sizeof(SceneUniforms) == 48 && alignof(SceneUniforms) == 16);
static_assert(offsetof(SceneUniforms, sceneSize) == 0 && offsetof(SceneUniforms, atlasSize) == 8 &&
              offsetof(SceneUniforms, atlasSpread) == 16 && offsetof(SceneUniforms, time) == 20 &&
              offsetof(SceneUniforms, coverGain) == 24 && offsetof(SceneUniforms, zero) == 28 &&
              offsetof(SceneUniforms, cover) == 32);

static_assert(sizeof(BloomUniforms) == 24 && alignof(BloomUniforms) == 8);
static_assert(offsetof(BloomUniforms, texel) == 0 && offsetof(BloomUniforms, threshold) == 8 &&
              offsetof(BloomUniforms, one) == 12 && offsetof(BloomUniforms, matching) == 16);

static_assert(sizeof(ComposeUniforms) == 240 && alignof(ComposeUniforms) == 16);
static_assert(offsetof(ComposeUniforms, outputSize) == 0 && offsetof(ComposeUniforms, time) == 8 &&
              offsetof(ComposeUniforms, mode) == 12 && offsetof(ComposeUniforms, cover) == 16 &&
              offsetof(ComposeUniforms, tone) == 32 && offsetof(ComposeUniforms, accent) == 48 &&
              offsetof(ComposeUniforms, secondary) == 64 && offsetof(ComposeUniforms, lens) == 80 &&
              offsetof(ComposeUniforms, lensStrength) == 96 && offsetof(ComposeUniforms, clockBand) == 112 &&
              offsetof(ComposeUniforms, scene) == 128 && offsetof(ComposeUniforms, sceneFade) == 144 &&
              offsetof(ComposeUniforms, pointWordShade) == 160 && offsetof(ComposeUniforms, words) == 176 &&
              offsetof(ComposeUniforms, flowSwitch) == 192 && offsetof(ComposeUniforms, glass) == 208 &&
              offsetof(ComposeUniforms, depth) == 224);

static_assert(sizeof(DustUniforms) == 112 && alignof(DustUniforms) == 16);
static_assert(offsetof(DustUniforms, sceneSize) == 0 && offsetof(DustUniforms, centre) == 8 &&
              offsetof(DustUniforms, extent) == 16 && offsetof(DustUniforms, time) == 32 &&
              offsetof(DustUniforms, opacity) == 36 && offsetof(DustUniforms, clip) == 40 &&
              offsetof(DustUniforms, zero) == 44 && offsetof(DustUniforms, colour) == 48 &&
              offsetof(DustUniforms, a) == 64 && offsetof(DustUniforms, b) == 80 && offsetof(DustUniforms, c) == 96);

static_assert(sizeof(DustParticle) == 32 && alignof(DustParticle) == 16);
static_assert(offsetof(DustParticle, target) == 0 && offsetof(DustParticle, word) == 8 &&
              offsetof(DustParticle, seed) == 16);

}  // namespace tolvin
