#pragma once
// A drawable layer shown through a Vulkan swapchain on an X11 window (VK_KHR_xcb_surface), for a
// window that shows nothing but a GPU picture.
//
//   auto native = x11->nativeWindow(window->windowNumber());
//   std::string why;
//   auto chain = gpu::SwapchainLayer::make(layer, native.xcbConnection, native.window, &why);
//   if (!chain) ... the window's other way of showing the picture, `why` says what is missing ...
//
// Each drawable the layer shows (at its time, on the layer's clock, as before) is copied on the
// device into the next swapchain image and presented: no read-back. Drawables hold premultiplied
// colour; on a 32-bit ARGB window the surface offers premultiplied alpha and the window is
// transparent where the picture is, elsewhere alpha is ignored (opaque). The swapchain follows
// the window's size: it is made again when the window was resized or the driver calls it out of
// date, and the drawable is scaled to the window when the sizes differ (on the copy route a
// smaller BGRA drawable is scaled up by the X server, or on the host where it drew, only there).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gpu/Layer.h"

namespace platform::gpu {

class SwapchainLayer {
public:
    // Null, with the reason in `why`, when there is no device, the Vulkan instance has no xcb
    // surfaces, the device cannot present to the window, or the handles are bad.
    static std::shared_ptr<SwapchainLayer> make(std::shared_ptr<DrawableLayer> layer, void* xcbConnection,
                                                std::uint32_t window, std::string* why = nullptr);
    ~SwapchainLayer();
    SwapchainLayer(const SwapchainLayer&) = delete;
    SwapchainLayer& operator=(const SwapchainLayer&) = delete;

    const std::shared_ptr<DrawableLayer>& layer() const { return layer_; }
    // Whether the window shows the picture's alpha (premultiplied); false: opaque.
    bool premultipliedAlpha() const;
    // True where the frames are copied into the window by the layer rather than presented by the
    // driver's swapchain: a CPU driver on a 32-bit window of an X server without DRI3, whose
    // swapchain leaves such windows empty (Mesa 22). Same copies, same result.
    bool copiesIntoWindow() const;
    // On the copy route a smaller drawable is scaled up by the X server where it can (RENDER, a
    // bilinear filter: a desktop's server does it on its GPU), else on the host. False: always on
    // the host. Takes effect at the next frame.
    void setScalesOnServer(bool scales);
    // Whether the last frame shown was scaled up by the X server.
    bool lastFrameScaledByServer() const;
    // Whether the last frame scaled by the server was copied on the host on its way there; false
    // where the device copies it straight into the memory the server reads (MIT-SHM, and a device
    // that can use the process's own memory).
    bool lastFrameCopiedOnHost() const;
    // Swapchains made so far (one, plus one per resize or out-of-date).
    int swapchainsMade() const;
    // Size of the current swapchain's images; zeros before the first frame.
    std::pair<std::int32_t, std::int32_t> extent() const;
    // Pixels the last frame sent to the window: on the copy route only the rectangles that may have
    // changed (the drawable's drawn rectangles and the frame's before, see
    // `Drawable::setDrawnRects`; a smaller drawable's as the window pixels they reach) once the
    // window holds a frame of its size; else the whole frame.
    std::uint64_t lastFramePixelsSent() const;
    // Why the last frame did not reach the window; empty after one that did.
    std::string lastError() const;

    struct State;

private:
    SwapchainLayer() = default;
    std::shared_ptr<DrawableLayer> layer_;
    std::shared_ptr<State> state_;
};

}  // namespace platform::gpu
