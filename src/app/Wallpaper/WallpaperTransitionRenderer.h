#pragma once
// The GPU side of an animated change of desktop picture: the old and new pictures decoded into
// premultiplied BGRA with the new one's ink origin (WallpaperTransitionPicture), uploaded as
// textures (WallpaperTransitionUploader), and one frame between them drawn into a drawable with
// one full-screen triangle ("wt_vertex", "wt_fragment"; WallpaperTransitionRenderer).
//
//   auto renderer = WallpaperTransitionRenderer::make();      // shared; none without GPU or shaders
//   auto picture = WallpaperTransitionPicture::decode(path);  // any thread
//   auto texture = WallpaperTransitionUploader{renderer->device(), renderer->queue()}.texture(*picture, false);
//   renderer->draw(frame, from, to, layer->nextDrawable(), [](bool onGlass) { ... });  // main thread
//
// Nothing here throws or logs: a failure gives none or draws nothing.
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Wallpaper/WallpaperTransition.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Layer.h"
#include "platform/graphics/Image.h"
#include "shaders/Wallpaper.h"

namespace tolvin {

using WallpaperInkPoint = std::array<float, 2>;  // x, y in unit coordinates, y from the top

struct WallpaperTransitionFrame {
    WallpaperTransitionEffect effect = WallpaperTransitionEffect::crossfade;
    float progress = 0;  // 0: the old picture, 1: the new one (eased)
    float alpha = 0;     // 1: covers the desktop, 0: invisible
    bool simple = false;
    WallpaperInkPoint inkOrigin{0.5f, 0.5f};
    float seed = 0;  // 0 <= seed < 64
    bool operator==(const WallpaperTransitionFrame&) const = default;
};

struct WallpaperTransitionPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // rows top first, B G R A premultiplied, sRGB
    WallpaperInkPoint inkOrigin{0.5f, 0.5f};

    // PNG, JPEG or HEIC; none for anything the image layer cannot decode (SVG, XML slideshows)
    // and for an empty picture. Any thread.
    static std::optional<WallpaperTransitionPicture> decode(const std::filesystem::path& file);
    static std::optional<WallpaperTransitionPicture> decode(const platform::Image& image);
    // The ink origin of a picture: its 32 x 20 luma grid (stretched) through WallpaperTransitionInk.
    static WallpaperInkPoint inkOriginOf(const platform::Image& image);
};

struct WallpaperTransitionUploader {
    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::CommandQueue> queue;

    // A shared BGRA texture of the picture, with its mipmaps generated on the queue (not waited
    // for: later work on the queue runs after it) when asked; none when it cannot be made.
    std::shared_ptr<platform::gpu::Texture> texture(const WallpaperTransitionPicture& picture, bool mipmapped) const;
};

// How a frame reads its pictures (WallpaperTransitionRenderer::pipeline).
enum class WallpaperTransitionReads { filtered, texels, levels };

struct WallpaperTransitionTextures {
    std::shared_ptr<platform::gpu::Texture> from;  // none: not asked for, or not decodable
    std::shared_ptr<platform::gpu::Texture> to;
    WallpaperInkPoint ink{0.5f, 0.5f};
};

class WallpaperTransitionRenderer {
public:
    // The application's shared renderer, made on the first success (a failure keeps nothing, so
    // the next call tries again). Main thread.
    static std::shared_ptr<WallpaperTransitionRenderer> make();
    // A renderer of its own on this device and library (tests and benchmarks).
    static std::shared_ptr<WallpaperTransitionRenderer> make(std::shared_ptr<platform::gpu::Device> device,
                                                             std::shared_ptr<platform::gpu::Library> library);

    const std::shared_ptr<platform::gpu::Device>& device() const { return device_; }
    const std::shared_ptr<platform::gpu::CommandQueue>& queue() const { return queue_; }
    // The pipeline that draws every effect from the record.
    const std::shared_ptr<platform::gpu::RenderPipelineState>& pipeline() const { return pipeline_; }
    // The pipeline a frame of this effect and form is drawn with: its own once built, else the
    // general one. The first frame of an effect and form starts building its own off the main
    // thread (after the screens' decoding, never ahead of it). Both draw the same pixels; the own
    // one skips the other effects' work, which lavapipe does for every pixel.
    // `reads`: `texels` reads each picture's texels as they are, for pictures of the target's size
    // with one level (`Params::fetchesTexels`); `levels` reads copies of the frame's two blur levels
    // at the target's size (the full dissolve mid-way). Until built, the filtering one.
    std::shared_ptr<platform::gpu::RenderPipelineState> pipeline(WallpaperTransitionEffect effect, bool simple,
                                                                 WallpaperTransitionReads reads = {}) const;
    // Starts building that own pipeline if needed (with `levels`, also the one that makes the
    // copies) and waits up to `seconds` for it (tests and benchmarks); false when it is not there.
    // `setUsesOwnPipelines(false)` draws every frame with the general one (tests).
    bool waitForOwnPipeline(WallpaperTransitionEffect effect, bool simple, double seconds,
                            WallpaperTransitionReads reads = {}) const;
    void setUsesOwnPipelines(bool uses) { usesOwn_ = uses; }
    // false: the full dissolve filters its pictures in every frame, never from level copies (tests).
    void setUsesLevelCopies(bool uses) { usesLevelCopies_ = uses; }
    WallpaperTransitionUploader uploader() const { return {device_, queue_}; }

    // Draws the frame into the drawable and presents it. `presented` runs later on the main loop
    // with whether the frame reached the screen; never when no command buffer could be made.
    void draw(const WallpaperTransitionFrame& frame, const std::shared_ptr<platform::gpu::Texture>& from,
              const std::shared_ptr<platform::gpu::Texture>& to, const std::shared_ptr<platform::gpu::Drawable>& drawable,
              std::function<void(bool)> presented = {});
    // Encodes the frame's one triangle into a pass on `target` (the overlay's still of the frame
    // shown); false when no encoder could be made.
    bool encode(platform::gpu::CommandBuffer& commands, const WallpaperTransitionFrame& frame,
                const std::shared_ptr<platform::gpu::Texture>& from, const std::shared_ptr<platform::gpu::Texture>& to,
                const std::shared_ptr<platform::gpu::Texture>& target) const;

    // Lets go of the level copies whose pictures are gone (the overlay calls it when it closes; a
    // frame does it too). A frame without blur lets go of its own pictures' copies.
    void releaseLevels() const;
    // How many level copies are kept (tests).
    std::size_t keptLevels() const;

    struct Params {
        // The part of a texture that shows when it fills the view keeping its proportions, centred.
        static std::array<float, 2> fillScale(int textureWidth, int textureHeight, int viewWidth, int viewHeight);
        static std::array<float, 2> fillScale(const platform::gpu::Texture* texture, int viewWidth, int viewHeight);
        // Whether a frame's pictures can be read texel for texel: both there, each of one level and
        // of the target's size (its fill scale 1 by 1), so each pixel's centre is a texel's.
        static bool fetchesTexels(const platform::gpu::Texture* from, const platform::gpu::Texture* to, int width,
                                  int height);
        // The mip level both pictures are read at: 2.5 sin(pi p) in the full dissolve, which blurs
        // them a little mid-way, else 0. One level for the whole frame.
        static float level(const WallpaperTransitionFrame& frame);
        // The two levels a frame's blur lies between (lower, upper) and the upper one's weight: the
        // level's whole part and the next, each at most the picture's last level.
        struct Levels {
            int lower = 0, upper = 0;
            float weight = 0;
        };
        static Levels levels(float level, int levelCount);
        // The fragment record of a frame drawn at this target size.
        static shaders::WallpaperTransitionUniforms record(const WallpaperTransitionFrame& frame,
                                                           const platform::gpu::Texture* from,
                                                           const platform::gpu::Texture* to, int width, int height);
    };

    static constexpr const char* queueLabel = "Vantor wallpaper transition";

private:
    WallpaperTransitionRenderer() = default;
    // Four effects, full and simple, filtered, texels or levels; the last one makes level copies.
    static constexpr std::size_t ownCount = 25;
    static constexpr std::size_t copierIndex = ownCount - 1;
    static std::size_t ownIndex(WallpaperTransitionEffect effect, bool simple, WallpaperTransitionReads reads) {
        return std::size_t(rawValue(effect)) * 2 + (simple ? 1 : 0) + 8 * std::size_t(reads);
    }
    struct Own {
        std::mutex lock;
        std::condition_variable done;
        std::array<std::shared_ptr<platform::gpu::RenderPipelineState>, ownCount> pipelines;
        std::array<bool, ownCount> asked{};
    };
    std::shared_ptr<Own> own_ = std::make_shared<Own>();
    bool usesOwn_ = true;
    bool usesLevelCopies_ = true;
    platform::gpu::RenderPipelineDescriptor general_;
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    std::shared_ptr<platform::gpu::RenderPipelineState> pipeline_;
    std::shared_ptr<platform::gpu::Function> levelFunction_;
    std::shared_ptr<platform::gpu::RenderPipelineState> ownAt(std::size_t index) const;
    // The sampler of the last frame's level (trilinear, clamped, its level range pinned there).
    std::shared_ptr<platform::gpu::SamplerState> samplerAt(float level) const;
    // The sampler pinned to a whole level, for the copies (one per level, kept).
    std::shared_ptr<platform::gpu::SamplerState> wholeLevelSampler(int level) const;
    // The pipeline that makes level copies ("wt_level"), none until built.
    std::shared_ptr<platform::gpu::RenderPipelineState> copier() const;
    void askFor(std::size_t index, platform::gpu::RenderPipelineDescriptor d) const;
    // The copy of `picture` at `level` over a target of this size, made in `commands` before the
    // frame's pass when not kept yet; the picture itself where it is that copy (level 0 at the
    // target's size). None when it cannot be made.
    // `made` counts the copies made.
    std::shared_ptr<platform::gpu::Texture> levelCopy(platform::gpu::CommandBuffer& commands,
                                                      const std::shared_ptr<platform::gpu::Texture>& picture, int level,
                                                      int width, int height, int& made) const;
    // Encodes the frame from its pictures' level copies; false (nothing encoded) when it cannot.
    bool encodeFromLevels(platform::gpu::CommandBuffer& commands, const WallpaperTransitionFrame& frame,
                          const std::shared_ptr<platform::gpu::Texture>& from,
                          const std::shared_ptr<platform::gpu::Texture>& to,
                          const std::shared_ptr<platform::gpu::Texture>& target) const;
    struct LevelCopy {
        std::weak_ptr<platform::gpu::Texture> picture;
        const platform::gpu::Texture* key = nullptr;
        int level = 0, width = 0, height = 0;
        std::shared_ptr<platform::gpu::Texture> copy;
        // Set when the work that draws the copy ends in an error: it is made again.
        std::shared_ptr<std::atomic<bool>> failed;
    };
    mutable std::mutex levelsLock_;
    mutable std::vector<LevelCopy> levels_;
    mutable std::array<std::shared_ptr<platform::gpu::SamplerState>, 8> wholeLevelSamplers_;
    mutable std::mutex samplerLock_;
    mutable float samplerLevel_ = -1;
    mutable std::shared_ptr<platform::gpu::SamplerState> sampler_;
};

}  // namespace tolvin
