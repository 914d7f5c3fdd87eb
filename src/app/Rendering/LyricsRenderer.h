#pragma once
// The GPU renderer of one lyrics picture: a frame's quads and look in, the finished picture in a
// drawable (or any BGRA texture) out.
//
//   auto renderer = LyricsRenderer::make();        // none without a device or shader library
//   renderer->setAtlas(atlasTexture, 10);
//   renderer->setCover(sharp, soft, /*fade*/ true);
//   if (renderer->inFlight().try_acquire())
//       renderer->render(instances, look, drawable->texture(), drawable, presentAt, /*reserved*/ true);
//
// The nine pipelines are shared by every renderer of the process and built off the main thread
// (`prewarm`), each ready as it lands; until those a frame draws with are there `render` reports
// it not drawn, so no frame waits on a compile; variants made for what a frame holds constant
// follow them and serve once built. Up to
// three frames are on the GPU at once (the `inFlight` slots), which keeps the
// three-buffer instance ring and the reused targets safe. Main thread only, except the slots.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <span>
#include <vector>

#include "app/Rendering/CoverCrossfade.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lyrics/DepthMask.h"
#include "core/Lyrics/SceneRecords.h"
#include "core/Rendering/LayerRefresh.h"
#include "platform/gpu/Commands.h"
#include "platform/gpu/Layer.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Clock.h"

namespace tolvin {

class DustLine;
class GlowRenderer;

class LyricsRenderer {
public:
    using Slots = std::counting_semaphore<3>;

    static constexpr std::size_t instanceStride = sizeof(SceneInstance);
    static constexpr std::size_t minimumRingBytes = 98304;  // 1024 instances
    static constexpr double bloomRate = 30;
    // The flowing colours drift slowly and softly: frames a tenth of a second apart differ by a few
    // steps of 8 bits where they differ most.
    static constexpr double backdropRate = 10;
    // The backdrop grid's triangles (32 x 20 cells, two each): the CPU driver runs the vertex stage
    // on one thread for every vertex drawn, so none is drawn past the grid.
    static constexpr std::uint32_t backdropVertices = 32 * 20 * 6;

    struct Pixels {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bytes;  // RGBA premultiplied, rows from the top
    };

    // The shared pipelines and their queue.
    struct Shared;

    // What bounds where a dust line's particles can be, by line id: their resting places relative
    // to the line's centre, and the largest factors of their scatter, lift and size. Kept for the
    // lines drawn lately (a fixed table: nothing is allocated for a frame).
    struct DustExtent {
        std::int64_t id = 0;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        float away = 0, lift = 0, radius = 0, arrive = 0;
        bool empty = true;
        std::shared_ptr<const DustLine> line;  // where its words' particles move, word by word
        std::shared_ptr<const std::vector<GpuFloat2>> ways;  // each particle's way off its place, in ems
    };

    // A renderer over the system device and shader library, or none when the device, the
    // library or one of its functions is missing. `clock` gives the media time of cover fades.
    static std::unique_ptr<LyricsRenderer> make(std::shared_ptr<platform::Clock> clock = nullptr);
    ~LyricsRenderer();

    // Starts building the shared pipelines off the main thread, and the cover blend with the
    // variants once a frame was drawn; cheap when they exist or are being built.
    static void prewarm();
    // Builds the shared pipelines and their frame variants now, on this thread (benchmarks and
    // tests); false when the shared ones cannot be had.
    static bool prepareNow();
    // Frames draw with the pipelines made for what is the same all frame (mode, cover reads,
    // flowing colours) once those are built; off, always with the general ones (same picture).
    static void useFrameVariants(bool use);
    // With the variants, the compose shades the pixels the frame's quads and bloom cannot reach
    // with a form that reads neither (or, in modes 1 to 4, clears them to the backdrop's colour);
    // off, it shades every pixel alike (same picture).
    static void useComposeSplit(bool use);
    // The warm-up's chains build on threads of their own, beside the worker pool; off, on the pool,
    // behind whatever it holds (the song's words of the same opening).
    static void useOwnBuildThreads(bool use);
    // A scene inside the output at a whole pixel, its target the scene's own size, is read pixel for
    // pixel by the compose, as one that fills the output; off, it is read filtered (same picture).
    static void useInsideSceneFetch(bool use);
    // The flowing colours (a grid of colours carried linearly to the pixels between) are drawn at a
    // quarter of each side, the cover's backdrop at half; off, the flowing colours at half too.
    static void useQuarterFlowingBackdrop(bool use);
    // A dust line whose clock alone moved changes the picture only round the words whose particles
    // moved or changed their light; off, round all of its particles (same picture).
    static void useDustWordParts(bool use);
    // A drifting dust line changes the output only round each particle's old and new place (and
    // the bloom, while it stays dim, only where it meets brighter light); off, round all the places
    // its particles can be (same picture).
    static void useDustParticleParts(bool use);
    // The flowing colours are drawn again cell by cell of their grid, only where a cell's corners
    // moved by a step of 8 bits since it was last drawn (the compose, read-back and window copy
    // following those cells); off, the whole backdrop at each of its refreshes.
    static void useFlowCells(bool use);
    // Words whose light stays below the bloom's threshold (and that meet no other light but their
    // own row's words) change the bloom only where they meet brighter light, as dim stars do; off,
    // every word counts as light wherever it lies (same picture).
    static void useDimWords(bool use);
    // A scene pass whose quads are all words without the cover in their ink is shaded with a form
    // made for words alone; off, with the one that weighs every kind at each pixel (same picture).
    static void useWordsShading(bool use);
    // Runs of quads of one kind among others (the constellation's stars, lines, halo, labels, the
    // kinetic look's bars and phrase) are shaded with a form fixed to their kind, in the same order; off, all with the form for mixed
    // kinds (same picture).
    static void useKindShading(bool use);
    // The scene's parts drawn again are cleared with a form that writes zeros without a read; off,
    // with the pools' copy of an empty texture (same picture).
    static void useSceneClear(bool use);
    // A word whose reveal edge alone moved (the sung part of a phrase growing) changes the scene
    // only between its old and new edge; off, over its whole quad (same picture).
    static void useRevealBands(bool use);
    // Lets the shared pipelines (and so the device under them) go when no renderer lives and no
    // warm-up is under way; the next renderer or warm-up builds them again. True when it did.
    // Asked while a renderer lives (a closed picture's last frames still on the device), they go
    // with the last renderer, unless a new renderer or warm-up asked for them meanwhile.
    static bool releaseSharedWhenUnused();
    // Whether all nine shared pipelines are ready (a frame may be drawn before, with its own).
    static bool ready();
    // Calls `done` (on a worker thread, or at once) when the pipelines are ready or failed.
    static void whenReady(std::function<void(bool)> done);
    // A frame was shown (any thread; cheap once called): the frame variants, which wait for the
    // process's first frame, start building.
    static void frameDrawn();

    void setAtlas(std::shared_ptr<platform::gpu::Texture> atlas, float spread);
    const std::shared_ptr<platform::gpu::Texture>& atlas() const { return atlas_; }
    void setEmojiSheet(std::shared_ptr<platform::gpu::Texture> sheet);
    void setCover(std::shared_ptr<platform::gpu::Texture> sharp, std::shared_ptr<platform::gpu::Texture> soft,
                  bool fade);
    void setSubject(const DepthMask::Image* mask);
    std::shared_ptr<platform::gpu::Texture> texture(const Pixels& pixels) const;
    // The image at most `maxSide` pixels on its longer side (never enlarged), each pixel the mean
    // of the ones it covers; none for an empty image or a side below 1.
    static std::optional<Pixels> pixels(const platform::Image& image, int maxSide);
    static std::shared_ptr<platform::gpu::Texture> grey(platform::gpu::Device& device);

    // One frame. Unless `reserved`, waits for an in-flight slot. True when the frame was encoded
    // and committed with its compose (and `present` will be shown); false when it was not, the
    // slot given back and `present` left unpresented (no scene target, no command buffer, no
    // compose, pipelines not ready). Without a device nothing is drawn and the frame counts.
    //
    // `picture` names the picture the output goes on (a surface that keeps what it was shown): a
    // frame on the picture this renderer drew last, of the same size, look and pictures, is drawn
    // only where it can differ from that frame, and `present` says where
    // (`Drawable::setChangedRect`); outside it `into` holds nothing defined. None: the whole frame.
    bool render(std::span<const SceneInstance> instances, const FrameLook& look,
                const std::shared_ptr<platform::gpu::Texture>& into,
                const std::shared_ptr<platform::gpu::Drawable>& present = nullptr,
                std::optional<double> presentAt = std::nullopt, bool reserved = false,
                std::function<void()> completion = nullptr, const void* picture = nullptr);
    // The output pixels the last frame drew, x, y, width, height (none: all of them).
    std::optional<std::array<int, 4>> lastChanged() const { return lastChanged_; }
    // The same in parts apart, their bounding box `lastChanged` (outside them, inside that box, the
    // output holds nothing defined); empty when the frame was drawn whole.
    static constexpr std::size_t maxParts = 128;
    std::span<const platform::gpu::PixelRect> lastChangedParts() const {
        return {lastParts_.data(), lastPartCount_};
    }

    Slots& inFlight() { return *inFlight_; }

    // Makes (and clears) the targets a frame of `look` on an output of that size draws into, unless
    // they are there: a frame that follows finds them made. Usable before the pipelines are ready.
    void prepareTargets(const FrameLook& look, int outputWidth, int outputHeight);

    // The renderer that draws `FrameLook::frameGlow` over the picture; the process's glow renderer
    // (once it is ready) unless one is given here.
    void setGlowRenderer(std::shared_ptr<GlowRenderer> glow) { glow_ = std::move(glow); }

    bool hasCover() const { return hasCover_; }
    const CoverCrossfade* coverFade() const { return coverFade_ ? &*coverFade_ : nullptr; }
    const std::shared_ptr<platform::gpu::Texture>& coverSharp() const { return coverSharp_; }
    const std::shared_ptr<platform::gpu::Texture>& coverSoft() const { return coverSoft_; }
    const std::shared_ptr<platform::gpu::Texture>& sceneTarget() const { return sceneTarget_; }
    // The instance ring's buffer lengths and next position.
    std::vector<std::size_t> ringLengths() const;
    int ringPosition() const { return bufferIndex_; }
    std::size_t dustBufferCount() const { return dustBuffers_.size(); }
    // The cover's mapping for an output: texture coordinate = pixel * xy + zw.
    GpuFloat4 coverTransform(float width, float height) const;
    // Whether a frame of this look on an output of that size draws the half-size backdrop.
    bool usesBackdrop(const FrameLook& look, float outputWidth, float outputHeight) const;
    // Whether a frame of this look whose flowing colours alone moved would change the picture on an
    // output of that size: false only when the backdrop kept for it holds every cell of the
    // flowing colours within a step of 8 bits of this look's.
    bool flowShowsAStep(const FrameLook& look, int outputWidth, int outputHeight);

    // The flowing colours' grid: 32 x 20 cells, their colours carried linearly from the corners.
    static constexpr int flowColumns = 32, flowRows = 20;
    static constexpr int flowCellCount = flowColumns * flowRows;

private:
    LyricsRenderer(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<platform::Clock> clock);
    std::shared_ptr<const Shared> shared() const;
    void ensureTargets(int width, int height);
    // The ring's next buffer, at least `count` instances long.
    std::shared_ptr<platform::gpu::Buffer> instanceBuffer(std::size_t count);
    // The bloom chain, each step shading only where the frame's quads can have left light.
    // `changed` (scene pixels x0, y0, x1, y1), when given, is all that changed in the scene since the
    // levels were last made: only what it reaches is shaded again. The part of the level the compose
    // reads that may have changed comes back.
    std::array<int, 4> encodeBloom(platform::gpu::CommandBuffer& commands, const Shared& set,
                                   std::span<const SceneInstance> instances, const std::array<int, 4>* changed);
    // Draws the kind-9 instances of the list.
    void encodeDust(platform::gpu::RenderCommandEncoder& encoder, const Shared& set,
                    std::span<const SceneInstance> instances, GpuFloat2 sceneSize, float time);

    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::Clock> clock_;
    std::shared_ptr<GlowRenderer> glow_;
    // Particle buffers of the dust lines drawn last frame, by line id; `dustDrawn_` is the
    // next frame's list, kept for its capacity.
    using DustBuffers = std::vector<std::pair<std::int64_t, std::shared_ptr<platform::gpu::Buffer>>>;
    DustBuffers dustBuffers_, dustDrawn_;
    std::array<DustExtent, 8> dustExtents_{};
    std::size_t dustExtentCount_ = 0, dustExtentNext_ = 0;
    // Looks up (once per line) the extents of the dust lines of `instances`; false when one of them
    // cannot be bounded, and then their frames are drawn whole.
    bool learnDustExtents(std::span<const SceneInstance> instances);
    // Where a frame's drifting particles changed, cell by cell (made once).
    struct DustCells;
    std::unique_ptr<DustCells> dustCells_;
    std::shared_ptr<platform::gpu::Texture> atlas_;
    float atlasSpread_ = 10;
    std::shared_ptr<platform::gpu::Texture> emojiSheet_;
    std::shared_ptr<platform::gpu::Texture> coverSharp_, coverSoft_;
    std::shared_ptr<platform::gpu::Texture> subjectMask_;
    bool hasCover_ = false;
    GpuFloat2 atlasSize_{1, 1};
    std::shared_ptr<platform::gpu::Texture> sceneTarget_, poolTarget_, backdropTarget_;
    std::vector<std::shared_ptr<platform::gpu::Texture>> mips_, ups_;
    LayerRefresh bloomRefresh_{bloomRate};
    // Where the bloom the compose reads holds light: pixels [x0, x1) x [y0, y1) of its level.
    std::array<int, 4> shownBloom_{};
    std::vector<std::shared_ptr<platform::gpu::Buffer>> instanceBuffers_;
    int bufferIndex_ = 0;
    std::shared_ptr<Slots> inFlight_ = std::make_shared<Slots>(3);
    std::optional<CoverCrossfade> coverFade_;
    // What the scene target holds: the quads and record last drawn into it, so that a frame of the
    // same ones keeps it, and the bloom made from it, instead of drawing them again. Forgotten when
    // a frame does not complete (`failed_`, set on the queue's thread).
    struct KeptScene {
        std::vector<SceneInstance> instances;  // keeps its room from frame to frame
        SceneUniforms uniforms;
        const void* target = nullptr;
        const void* atlas = nullptr;
        const void* cover = nullptr;
        const void* emoji = nullptr;
        bool valid = false;
        bool bloomed = false;  // the bloom levels were made from it
        bool dust = false;
    };
    KeptScene kept_;
    // Scene pixels (x0, y0, x1, y1) drawn anew since the bloom levels were last made; all of them
    // while `bloomStaleWhole_`.
    std::array<int, 4> bloomStale_{};
    bool bloomStaleWhole_ = true;
    // The frame last composed for a picture, so that the next one on it draws only what differs.
    struct KeptOutput {
        const void* picture = nullptr;
        int width = 0, height = 0;
        ComposeUniforms compose{};  // what no compose reads set aside
        const void* sharp = nullptr;
        const void* soft = nullptr;
        const void* mask = nullptr;
        const void* backdrop = nullptr;
        bool valid = false;
    };
    KeptOutput keptOutput_;
    std::optional<std::array<int, 4>> lastChanged_;
    std::array<platform::gpu::PixelRect, maxParts> lastParts_{};
    // Each drawn quad's reach in the scene target (x0, y0, x1, y1), for the parts it meets; keeps its room.
    std::vector<std::array<int, 4>> quadReach_;
    // The words of this frame's quads and of the kept ones that stay too dim to bloom, 1 a quad;
    // with the scratch that marks them. Each keeps its room.
    std::vector<std::uint8_t> dimAfter_, dimBefore_;
    std::vector<std::array<double, 4>> dimBoxes_;
    std::size_t lastPartCount_ = 0;
    // What the half-size backdrop holds: the record's lanes, mesh rows and pictures it was drawn
    // from. While only the rows move (the flowing colours) it is drawn again at `backdropRate`.
    struct KeptBackdrop {
        std::array<float, 13> lanes{};
        FlowGradient::Uniforms rows{};
        const void* sharp = nullptr;
        const void* soft = nullptr;
        const void* mask = nullptr;
        bool valid = false;
    };
    KeptBackdrop keptBackdrop_;
    // The flowing colours as the kept backdrop holds them, cell by cell (each cell's four corners,
    // toned, as last drawn), and this look's corners; made once.
    struct FlowCells {
        using Corner = std::array<float, 3>;
        std::array<std::array<Corner, 4>, flowCellCount> drawn{};
        std::array<Corner, (flowColumns + 1) * (flowRows + 1)> corners{};
        std::array<bool, flowCellCount> changed{};
        bool valid = false;  // `drawn` is what the backdrop target holds
        // What `corners` were computed from.
        FlowGradient::Frame frame{};
        std::array<FlowGradient::Lab, FlowGradient::controlCount> colours{};
        std::size_t colourCount = 0;
        GpuFloat4 tone{};
        int width = 0, height = 0;
        bool computed = false;
    };
    std::unique_ptr<FlowCells> flowCells_ = std::make_unique<FlowCells>();
    // Computes this look's corners (unless they are those computed last) and marks the cells that
    // moved by a step since drawn; the count of those.
    int markFlowCells(const FlowLook& flow, const GpuFloat4& tone, int outputWidth, int outputHeight);
    int flowCellsDrawn_ = 0;
    int flowLooks_ = 0;
    LayerRefresh backdropRefresh_{backdropRate};
    int backdropsKept_ = 0;
    std::shared_ptr<std::atomic<bool>> failed_ = std::make_shared<std::atomic<bool>>(false);
    int scenesKept_ = 0;
    double lastScenePixels_ = 0;

public:
    // Frames that kept the scene and bloom of the frame before (same quads, same record).
    int scenesKept() const { return scenesKept_; }
    // Scene target pixels the last frame's scene pass drew again (0: the scene was kept).
    double lastScenePixels() const { return lastScenePixels_; }
    // Frames that showed the half-size backdrop of an earlier frame.
    int backdropsKept() const { return backdropsKept_; }
    // Cells of the flowing colours drawn again alone (not with the whole backdrop).
    int flowCellsDrawn() const { return flowCellsDrawn_; }
    // Times a caller asked whether the flowing colours moved by a step (`flowShowsAStep`).
    int flowLooks() const { return flowLooks_; }
};

}  // namespace tolvin
