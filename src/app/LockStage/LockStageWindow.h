#pragma once
// The lock stage's window for one screen and the builder that fills it. Main thread.
//
// The window is a borderless, non-activating panel over the whole screen at the screen-saver
// level (on X11 an override-redirect window the server raises again whenever another program
// restacks). It never becomes key or main, so the keyboard stays with the desktop, yet its
// content takes clicks (the card, the cover, the back area). Under a compositor it is ARGB and
// clear where nothing is drawn; without one the full backdrop keeps it whole.
//
//   auto stage = makeLockStageWindow(server, server.screens()[i], model);
//   stage->window().orderFront();        // the builder leaves it hidden
//   ...
//   stage->window().orderOut();
//   stage->clearContent();
//   stage->close();
#include <cstdint>
#include <memory>
#include <vector>

#include "app/LockStage/LockStageModel.h"
#include "core/Lock/LockLayout.h"
#include "platform/windows/Screen.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace platform::ui {
class ViewHost;
}

namespace tolvin {

class LockStageHost;

class LockStageWindow {
public:
    static constexpr int level = platform::WindowLevel::screenSaver;
    // stationary | ignoresCycle | fullScreenAuxiliary; a preview also joins all workspaces.
    static constexpr std::uint32_t lockBehaviour = 336;
    static constexpr std::uint32_t previewBehaviour = 337;

    // A hidden window over `frame` (global points) on `server`, configured as above. Null when
    // the server makes no window.
    static std::shared_ptr<LockStageWindow> make(platform::WindowServer& server, const platform::Rect& frame,
                                                 bool preview);
    ~LockStageWindow();
    LockStageWindow(const LockStageWindow&) = delete;
    LockStageWindow& operator=(const LockStageWindow&) = delete;

    platform::Window& window() const { return *window_; }
    const std::shared_ptr<platform::Window>& windowPointer() const { return window_; }
    bool canBecomeKey() const { return false; }
    bool canBecomeMain() const { return false; }

    // The host becomes the window's content (drawn and given the window's input).
    void setContent(std::shared_ptr<LockStageHost> host);
    const std::shared_ptr<LockStageHost>& content() const { return host_; }
    // Empties the window: the host and its views let go of the model and the lyrics scene.
    void clearContent();
    // Orders out and closes the window; clears the content first. Safe to call twice.
    void close();

private:
    LockStageWindow() = default;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<LockStageHost> host_;
};

// The content of one stage window: a view host whose root is the stage's view for one screen,
// sized to the screen, at the screen's backing scale. Made only by the builder.
class LockStageHost {
public:
    ~LockStageHost();
    LockStageHost(const LockStageHost&) = delete;
    LockStageHost& operator=(const LockStageHost&) = delete;

    const LockLayout& layout() const { return layout_; }
    const std::shared_ptr<LockStageModel>& model() const { return model_; }
    const std::shared_ptr<platform::ui::ViewHost>& viewHost() const { return viewHost_; }

private:
    friend class LockStageWindow;
    friend std::shared_ptr<LockStageWindow> makeLockStageWindow(platform::WindowServer&, const platform::Screen&,
                                                                std::shared_ptr<LockStageModel>);
    LockStageHost(std::shared_ptr<LockStageModel> model, LockLayout layout, double scale,
                  std::weak_ptr<platform::Window> window);
    void dismantle();

    std::shared_ptr<LockStageModel> model_;
    LockLayout layout_;
    std::shared_ptr<platform::ui::ViewHost> viewHost_;
};

namespace LockStageBuild {
// The least top inset: below it the desktop's own top bar would cut into the stage.
inline constexpr double minimumTopInset = 24;
// Primary when `screen` is the first of `screens` (the menu-bar screen), else secondary.
LockLayout::Role role(const platform::Screen& screen, const std::vector<platform::Screen>& screens);
// The larger of the screen's safe-area top and 24 points, so a (virtual) notch counts.
double topInset(const platform::Screen& screen);
// The layout for the screen with the card style read now.
LockLayout layout(const platform::Screen& screen, const std::vector<platform::Screen>& screens,
                  const LockSettings& settings);
}  // namespace LockStageBuild

// Builds, for one screen of `server`, the stage window with its host and view over `model` (the
// model's isPreview picks the preview's window behaviour). The window is not shown.
std::shared_ptr<LockStageWindow> makeLockStageWindow(platform::WindowServer& server, const platform::Screen& screen,
                                                     std::shared_ptr<LockStageModel> model);

}  // namespace tolvin
