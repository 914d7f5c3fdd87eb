#pragma once
// One screen's glow panel: a borderless, non-activating, override-redirect window over the whole
// screen that takes no clicks (they reach what lies below), never becomes key or main, and shows
// only its glow view's frames, through a swapchain on the window itself.
//
//   std::string why;
//   auto glow = GlowWindow::make(screen, GlowWindow::Space::desktop, device, server, &why);
//   if (!glow) ... `why` says what is missing ...
//   glow->window().orderFront();
#include <memory>
#include <string>

#include "app/Glow/GlowView.h"
#include "platform/gpu/Swapchain.h"
#include "platform/windows/Screen.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class GlowWindow {
public:
    enum class Space { desktop, lockScreen };
    static constexpr int desktopLevel = 25;
    static constexpr int lockScreenLevel = 1001;

    // None, with the reason, when the window server has no window for GPU frames or the device
    // cannot present to it.
    static std::unique_ptr<GlowWindow> make(const platform::Screen& screen, Space space,
                                            std::shared_ptr<platform::gpu::Device> device,
                                            platform::WindowServer& server, std::string* why = nullptr,
                                            std::shared_ptr<platform::Clock> clock = nullptr);
    ~GlowWindow();
    GlowWindow(const GlowWindow&) = delete;
    GlowWindow& operator=(const GlowWindow&) = delete;

    platform::Window& window() const { return *window_; }
    GlowView& view() const { return *view_; }
    const platform::gpu::SwapchainLayer& swapchain() const { return *swapchain_; }
    bool canBecomeKey() const { return false; }
    bool canBecomeMain() const { return false; }

    // Whether a glow window of this process is visible on that screen (main thread).
    static bool showsOn(const platform::Screen& screen);

private:
    GlowWindow() = default;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<GlowView> view_;
    std::shared_ptr<platform::gpu::SwapchainLayer> swapchain_;
};

}  // namespace tolvin
