#pragma once
// The settings window: made on the first present and kept until the application quits. It holds
// the backdrop, the sidebar, the pages area and the chrome in one managed, undecorated window
// (taskbar entry, Alt-Tab and focus from the window manager). The frame is kept in the user
// defaults in the "x y w h screen-x screen-y screen-w screen-h" form. The application is regular
// while the window shows and an accessory again once it closes.
//
// Linux has no menu bar outside the window, so the window's commands are its key equivalents:
// Ctrl+W and Escape close it, Ctrl+F puts the focus into the search field, Ctrl+M iconifies it.
#include <functional>
#include <memory>
#include <optional>

#include "app/SettingsKit/SettingsChrome.h"
#include "app/Settings/SettingsPagesArea.h"
#include "app/Settings/SettingsView.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace platform {
class UserDefaults;
class Window;
class WindowServer;
}  // namespace platform
namespace platform::ui {
class ViewHost;
}

namespace tolvin {

class SettingsLookStore;
class SettingsNavigator;
class TourState;
class SettingsSearchIndex;

class SettingsWindowController : public std::enable_shared_from_this<SettingsWindowController> {
public:
    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;      // the standard defaults when null
        std::shared_ptr<platform::WindowServer> windowServer;  // the shared server when null
        SettingsLookStore* lookStore = nullptr;                // the shared store when null
        // What a double click on the chrome does; the desktop's setting when empty.
        std::function<TitlebarDoubleClick()> doubleClickAction;
        // What the search finds; the standard index when null.
        std::shared_ptr<const SettingsSearchIndex> searchIndex;
        TourState* tour = nullptr;  // the shared tour when null
    };

    static std::shared_ptr<SettingsWindowController> make(std::function<SettingsView()> makeView, Environment environment);
    static std::shared_ptr<SettingsWindowController> make(std::function<SettingsView()> makeView) { return make(std::move(makeView), Environment{}); }

    const std::shared_ptr<SettingsNavigator>& navigator() const { return navigator_; }
    // Made on the first present, then kept.
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::shared_ptr<platform::ui::ViewHost>& host() const { return host_; }
    const std::shared_ptr<SettingsPagesController>& pages() const { return pages_; }
    const std::shared_ptr<SettingsWindowChrome>& chrome() const { return chrome_; }

    // Shows the window; with `activate` the application comes forward and the window becomes key.
    void present(bool activate);
    void showFromMenu() { present(true); }
    // Closes (hides) the window, keeping it and its built pages.
    void close();
    // The focus into the search field (not during setup).
    void focusSearch();
    // Ends first-run setup: the Now Playing page opens, or the window closes.
    void finishSetup(bool openSettings);
    // The first-run greeting from the notch (or, with no screen, the setup in this window).
    void showWelcome();
    // The setup pane while in setup mode (built on entry, dropped on leaving).
    bool hasSetupPane() const { return setupPane_ && setupPane_->pane.has_value(); }

    // Set once the application has been made regular for this window (stays for the run).
    static bool appIconApplied();

    static constexpr const char* frameKey = "NSWindow Frame TolvinSettings3";
    static constexpr const char* olderFrameKey = "NSWindow Frame TolvinSettings2";
    static constexpr const char* setupTitle = "Set Up Vantor";
    static constexpr double titleDelay = 0.15;

    // The frame for the window: the saved one when enough of it is on a screen, else the first
    // frame on the screen under the pointer (980 x 700 at most, centred).
    Rect frameRestoring(std::optional<Rect> saved) const;
    // The saved-frame text of a frame on a screen.
    static std::string frameDescriptor(const Rect& frame, const Rect& screen);

    struct Private {};
    SettingsWindowController(Private, std::function<SettingsView()> makeView, Environment environment);
    ~SettingsWindowController();

private:
    void makeWindow();
    void place();
    void saveFrame();
    void scheduleTitle();
    void setSetupMode(bool on);
    void occlusionChanged();
    TourState& tour() const;
    platform::ui::View rootView();

    std::function<SettingsView()> makeView_;
    Environment environment_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<SettingsNavigator> navigator_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::ui::ViewHost> host_;
    std::shared_ptr<SettingsPagesController> pages_;
    std::shared_ptr<SettingsWindowChrome> chrome_;
    std::optional<SettingsView> content_;
    platform::TaskHandle titleTask_;
    std::shared_ptr<std::optional<std::string>> desktopDoubleClick_;
    platform::ObserverToken keyMonitor_;
    struct SetupPane {
        platform::Observable<long> version{0};
        std::optional<platform::ui::View> pane;
    };
    std::shared_ptr<SetupPane> setupPane_ = std::make_shared<SetupPane>();
};

}  // namespace tolvin
