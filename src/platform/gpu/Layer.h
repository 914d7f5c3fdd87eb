#pragma once
// A drawable layer: the surface a renderer draws into for the screen.
//
//   auto layer = std::make_shared<gpu::DrawableLayer>(device);
//   layer->setDrawableSize(1280, 800);
//   layer->setPresentationHandler([](const gpu::PresentedFrame& f) { ... copy f.pixels ... });
//   if (auto drawable = layer->nextDrawable()) {          // may wait; may be none
//       ... render into drawable->texture() ...
//       drawable->addPresentedHandler([](gpu::Drawable& d) { d.presentedTime(); });
//       commandBuffer->present(drawable, atTime);
//   }
//
// The layer owns up to `maximumDrawableCount` (2 or 3) drawables. `nextDrawable` hands out a free
// one, waiting while all are out; after `nextDrawableTimeout` seconds it gives none (without the
// time-out it waits until one comes back). A drawable comes back when it has been shown, or when
// its last holder drops it unshown. Showing happens in present order on the layer's own thread:
// not before the requested time on the layer's clock, then the presentation handler (the window
// layer's hook) gets the pixels, then the drawable's presented handlers run with the time.
// A drawable whose command buffer failed is not shown: its presented handlers run with time 0.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/runtime/Clock.h"

namespace platform {
class SerialQueue;
}

namespace platform::gpu {

class DrawableLayer;
struct DrawableBlocks;
struct DrawableRecycler;

// A rectangle of a drawable in pixels, from its top-left corner.
struct PixelRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PresentedFrame {
    const std::uint8_t* pixels = nullptr;  // valid during the call only
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t bytesPerRow = 0;
    PixelFormat pixelFormat = PixelFormat::bgra8Unorm;
    std::uint64_t drawableID = 0;
    double presentedTime = 0;
    // The part of the frame `pixels` holds (rows `bytesPerRow` apart); the whole frame unless the
    // drawable said what changed (`Drawable::setChangedRect`), and then outside it the frame is the
    // one shown before it. Empty: nothing changed, and `pixels` is null.
    PixelRect region;
    bool partial = false;
    // Another part of the same frame follows this one (`Drawable::setChangedRects`): the frame is
    // complete with its last part.
    bool moreParts = false;
};

class Drawable : public std::enable_shared_from_this<Drawable> {
public:
    ~Drawable();
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    std::uint64_t drawableID() const { return id_; }
    // Media time at which it was shown; 0 before, and for a drawable that was never shown.
    double presentedTime() const;
    // Runs on the layer's thread once the drawable is shown (or given up unshown).
    void addPresentedHandler(std::function<void(Drawable&)> handler);
    // Shows it now, or not before `atTime`, whatever command buffers are still drawing into it:
    // a drawable that a command buffer draws is presented through that buffer
    // (`CommandBuffer::present`), which shows it once the work is done.
    void present();
    void present(double atTime);
    // Gives it back unshown (a frame that was not drawn): its presented handlers run with time 0.
    void giveBack();
    // Where this frame holds pixels: outside these rectangles it is clear (transparent black). A
    // target that keeps the window's last frame (the X11 copy) then sends only these and those of
    // the frame shown before it. Unset, the whole frame counts.
    void setDrawnRects(const std::vector<PixelRect>& rects);
    std::optional<std::vector<PixelRect>> drawnRects() const;
    // Where this frame may differ from the frame shown before it on the same layer (empty: nowhere).
    // A presentation handler is then given those pixels alone. Unset, the whole frame is given.
    void setChangedRect(std::optional<PixelRect> rect);
    std::optional<PixelRect> changedRect() const;
    // The same in several rectangles apart (their bounding box is `changedRect`): a presentation
    // handler is given each of them in turn, and outside them the frame holds nothing defined.
    void setChangedRects(std::span<const PixelRect> rects);

private:
    friend class DrawableLayer;
    friend class CommandBuffer;
    friend struct DrawableRecycler;
    Drawable() = default;
    // Ready to be handed out again: what a frame set is cleared, the room it took is kept.
    void reset();
    // Shows it (`show` has set what to do): on the layer's thread, or on a queue's thread for a
    // layer that allows it (`queued` false).
    void runShow(bool queued);
    std::weak_ptr<DrawableLayer> layer_;
    std::shared_ptr<Texture> texture_;
    std::uint64_t id_ = 0;
    std::size_t slot_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::function<void(Drawable&)>> handlers_;
    std::vector<std::function<void(Drawable&)>> running_;  // handlers being run, their room kept
    double presentedTime_ = 0;
    bool released_ = false;
    bool presentRequested_ = false;
    bool hasDrawn_ = false;
    std::vector<PixelRect> drawn_;
    std::optional<PixelRect> changed_;
    std::vector<PixelRect> changedParts_;  // more than one, or none; its room kept
    // While a show is queued: the drawable and its layer held, when and whether it is shown.
    std::shared_ptr<Drawable> showing_;
    std::shared_ptr<DrawableLayer> showingLayer_;
    std::optional<double> showAt_;
    bool showVisible_ = false;
};

class DrawableLayer : public std::enable_shared_from_this<DrawableLayer> {
public:
    // `clock` times presentations (media time); the current clock when null.
    explicit DrawableLayer(std::shared_ptr<Device> device, std::shared_ptr<Clock> clock = nullptr);
    ~DrawableLayer();

    // Null for a layer made before its device was at hand, until `setDevice` gives it one.
    std::shared_ptr<Device> device() const;
    // The device of a layer made without one (a later call changes nothing); until then it hands
    // out no drawable.
    void setDevice(std::shared_ptr<Device> device);
    // bgra8Unorm (default), rgba8Unorm or rgba16Float; other formats are ignored.
    void setPixelFormat(PixelFormat format);
    PixelFormat pixelFormat() const;
    void setDrawableSize(std::int32_t width, std::int32_t height);
    std::pair<std::int32_t, std::int32_t> drawableSize() const;
    // 2 or 3 (values outside are clamped).
    void setMaximumDrawableCount(int count);
    int maximumDrawableCount() const;
    void setAllowsNextDrawableTimeout(bool allows);
    void setNextDrawableTimeout(double seconds);

    // A free drawable of the current size and format, or none: size zero, no memory (or the
    // texture fault injected), or the time-out ran out with every drawable still out.
    std::shared_ptr<Drawable> nextDrawable();
    // Drawables handed out and not yet back.
    int drawablesInUse() const;

    // The window layer's hook: called on the layer's thread with each shown frame.
    void setPresentationHandler(std::function<void(const PresentedFrame&)> handler);
    // A target that shows frames itself (a window's swapchain): called on the layer's thread with
    // each shown drawable's texture, in place of the read-back for the handler above. It returns
    // whether the frame reached the screen; a frame that did not counts as not shown (time 0).
    // `drawn`: the drawable's drawn rectangles, when it said.
    using PresentationTarget = std::function<bool(const Texture&, const std::optional<std::vector<PixelRect>>& drawn)>;
    void setPresentationTarget(PresentationTarget target);
    // Runs on the layer's thread after each drawable's own presented handlers: one handler for
    // every frame, so a frame need not add its own.
    void setDrawablePresentedHandler(std::function<void(Drawable&)> handler);
    // Waits until every requested presentation has been shown or given up (tests).
    void waitForPresentations();
    // A drawable that a command buffer presents is shown on the queue's thread as the buffer
    // finishes, when no show is queued before it and it has no later time to wait for: the hop to
    // the layer's thread is a wake-up a frame. The queue then runs the show (the target, the
    // handlers) before its next buffer, so only for a layer whose shows are short and whose
    // handlers never wait on the queue (the glow's). Off by default.
    void setShowsOnQueueThread(bool shows);

private:
    friend class Drawable;
    friend class CommandBuffer;
    friend struct DrawableRecycler;
    void notePending();
    void release(Drawable& drawable);
    void show(const std::shared_ptr<Drawable>& drawable, std::optional<double> atTime, bool visible,
              bool onQueueThread = false);
    void presentNow(Drawable& drawable, std::optional<double> atTime, bool visible);
    void shown(bool queued);
    // Its last holder let go: its slot keeps it for the next frame.
    void recycle(Drawable* drawable);

    std::shared_ptr<Device> device_;
    std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    PixelFormat format_ = PixelFormat::bgra8Unorm;
    std::int32_t width_ = 0, height_ = 0;
    int maxCount_ = 3;
    bool allowsTimeout_ = true;
    double timeout_ = 1.0;
    struct Slot {
        std::shared_ptr<Texture> texture;
        bool inUse = false;
    };
    std::vector<Slot> slots_;
    // Drawables back from earlier frames, handed out again with the room their handlers and
    // rectangles took. A slot is freed by its frame's presentation before the drawable itself comes
    // back, so a few more than the slots are kept: a warm stream allocates none however the
    // threads interleave. Room for all of them is taken up front.
    static constexpr std::size_t spareCount = 8;
    std::vector<std::unique_ptr<Drawable>> spares_;
    std::uint64_t nextID_ = 1;
    int pending_ = 0;
    std::shared_ptr<std::function<void(const PresentedFrame&)>> handler_;
    std::shared_ptr<PresentationTarget> target_;
    std::shared_ptr<std::function<void(Drawable&)>> presentedHandler_;
    // The shared pointers' control blocks, recycled (they outlive the layer while drawables do).
    std::shared_ptr<DrawableBlocks> blocks_;
    std::optional<std::vector<PixelRect>> shownRects_;  // the layer's thread's, its room kept
    std::vector<PixelRect> partsRead_;                   // the layer's thread's, its room kept
    std::vector<Region> regionsRead_;                    // the same parts cut to the frame, not empty
    std::unique_ptr<SerialQueue> presenter_;
    // Held while a drawable is shown, so one shown on a queue's thread and those queued on the
    // layer's thread after it keep their order.
    std::mutex showTurn_;
    int queuedShows_ = 0;  // under mutex_: on the layer's thread and not yet shown
    bool showsOnQueueThread_ = false;
};

}  // namespace platform::gpu
