#pragma once
// The island's window: a borderless, non-activating panel of fixed size at the top centre of its
// screen, above the menu bar on every workspace, transparent, and click-through except where the
// controller lets the pointer in. It takes the keyboard only while the note field asks for it, or
// while the island was opened by keys.
// Passive islands use the same panel one level lower.
#include <memory>

#include "platform/ui/ViewHost.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class IslandPanel {
public:
    // Three above the main menu.
    static constexpr int islandLevel = platform::WindowLevel::mainMenu + 3;
    static constexpr int passiveLevel = platform::WindowLevel::mainMenu + 2;

    // A panel with this frame (global points), ignoring the mouse, not yet shown.
    static std::shared_ptr<IslandPanel> make(platform::WindowServer& server, const platform::Rect& contentRect);
    IslandPanel(const IslandPanel&) = delete;
    IslandPanel& operator=(const IslandPanel&) = delete;

    const std::shared_ptr<platform::Window>& window() const { return window_; }

    // Written by the note field's keyboard probe; the panel may become key only while it is set.
    bool acceptsKeyboard() const { return acceptsKeyboard_; }
    void setAcceptsKeyboard(bool accepts);
    // Set while the island was opened by keys: the panel becomes key now and may stay key until
    // it is cleared, when the keyboard goes back where it was.
    bool holdsKeyboard() const { return holdsKeyboard_; }
    void setHoldsKeyboard(bool holds);
    bool canBecomeKey() const { return acceptsKeyboard_ || holdsKeyboard_; }

    // Click-through outside the island. Written to the window only when it changes, so idle
    // pointer movement costs the window server nothing.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return window_->ignoresMouseEvents(); }
    // How many times the click-through flag was really written (for tests and diagnostics).
    int mouseSettingWrites() const { return mouseWrites_; }

    // The content: a view host that acts on the first click.
    void setContentHost(std::shared_ptr<platform::ui::ViewHost> host);

    struct Private {};
    IslandPanel(Private, std::shared_ptr<platform::Window> window);

private:
    std::shared_ptr<platform::Window> window_;
    bool acceptsKeyboard_ = false;
    bool holdsKeyboard_ = false;
    int mouseWrites_ = 0;
};

}  // namespace tolvin
