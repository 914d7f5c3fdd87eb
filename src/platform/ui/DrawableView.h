#pragma once
// GPU pictures among views: a DrawableSurface takes the frames a gpu::DrawableLayer presents,
// and DrawableView shows the latest one inside a window, composited with the views around it.
//
//   auto layer = std::make_shared<gpu::DrawableLayer>(device);
//   auto surface = ui::DrawableSurface::attach(layer);
//   surface->setOnFrame([window] { window->setNeedsDisplay(); });   // on the layer's thread
//   View v = ZStack({ui::DrawableView(surface).allowsHitTesting(false), controls});
//
// The view sets the layer's drawable size to its own size in pixels (points x backing scale)
// when that size changes, so the renderer follows the window's scale; an owner that sizes the
// drawable itself turns that off with `setSizesLayer(false)`. Frames must be BGRA
// premultiplied (the layer's default format): they are kept as they come, one copy, in the
// layout Cairo draws directly. A frame of another format is not shown. A frame that gives only
// what changed (`PresentedFrame::partial`) is copied into the kept one there.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gpu/Layer.h"
#include "platform/ui/View.h"

struct _cairo_surface;
struct _cairo_pattern;

namespace platform::ui {

// A frame's pixels, kept from frame to frame. A large one lies in memory the kernel is asked to
// back with huge pages: a surface's first frame then faults its room in a few large pages
// instead of thousands of small ones (a 2560 x 1600 frame is 16 MB), with nothing written first.
class FramePixels {
public:
    FramePixels() = default;
    ~FramePixels();
    FramePixels(const FramePixels&) = delete;
    FramePixels& operator=(const FramePixels&) = delete;
    // Room for `bytes`; what it held is not kept when it has to grow.
    void resize(std::size_t bytes);
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void free();
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
    void* mapping_ = nullptr;  // the mapping that holds data_, for a large one
    std::size_t mappingLength_ = 0;
};

class DrawableSurface : public std::enable_shared_from_this<DrawableSurface> {
public:
    // Takes over the layer's presentation handler.
    static std::shared_ptr<DrawableSurface> attach(std::shared_ptr<gpu::DrawableLayer> layer);

    // Runs on the layer's thread after each new frame.
    void setOnFrame(std::function<void()> callback);
    // Frames received so far.
    std::uint64_t frameCount() const;
    // What the frames received since the last call changed, in frame pixels: `whole` after a whole
    // frame, else the box of the parts they gave (empty: nothing changed), and the same as a few
    // rectangles apart (`parts`, joined where they meet or where there are more than room).
    struct Change {
        static constexpr std::size_t maxParts = 128;
        bool whole = false;
        gpu::PixelRect rect{};
        std::array<gpu::PixelRect, maxParts> parts{};
        std::size_t partCount = 0;
        void add(const gpu::PixelRect& r);
    };
    Change takeChange();
    // The size of the kept frame in pixels (0 x 0 before the first).
    std::pair<std::int32_t, std::int32_t> frameSize() const;
    // The part of the canvas (its points, as a window's host has them) where the view last drew
    // these pixels of the frame, with the filter's reach around them; none before it drew.
    std::optional<Rect> shownRect(const gpu::PixelRect& pixels) const;
    // The size the view last drew at, in pixels; 0 x 0 before.
    std::pair<std::int32_t, std::int32_t> pixelSize() const;
    // Whether drawing the view sets the layer's drawable size (the default). Off for an owner that
    // sizes the drawable itself, such as a picture drawn smaller than its view.
    void setSizesLayer(bool sizes);
    const std::shared_ptr<gpu::DrawableLayer>& layer() const { return layer_; }

    // Draws the latest frame over `rect` (the view's drawing).
    void draw(platform::Canvas& canvas, Size size);

    ~DrawableSurface();

private:
    DrawableSurface() = default;
    void receive(const gpu::PresentedFrame& frame);

    std::shared_ptr<gpu::DrawableLayer> layer_;
    mutable std::mutex mutex_;
    FramePixels pixels_;  // reused from frame to frame
    std::int32_t width_ = 0, height_ = 0;
    std::uint64_t frames_ = 0;
    Change change_;
    // How the last drawing placed the frame: canvas points = m * (frame pixel * k) + origin.
    struct Placement {
        double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
        double kx = 1, ky = 1;
        std::int32_t width = 0, height = 0;
    };
    std::optional<Placement> placement_;
    std::int32_t pixelWidth_ = 0, pixelHeight_ = 0;
    bool sizesLayer_ = true;
    std::function<void()> onFrame_;
    // The kept frame as Cairo's source, made again only when its memory or size changes: a frame
    // drawn in many parts draws it once a part.
    _cairo_surface* image_ = nullptr;
    _cairo_pattern* source_ = nullptr;
    const std::uint8_t* imageData_ = nullptr;
    std::int32_t imageWidth_ = 0, imageHeight_ = 0;
};

// The surface's latest frame scaled to the view's frame. Hit-testing as any view: add
// `.allowsHitTesting(false)` for a picture that clicks go through.
View DrawableView(std::shared_ptr<DrawableSurface> surface);

}  // namespace platform::ui
