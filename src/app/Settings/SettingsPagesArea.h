#pragma once
// The right-hand part of the settings window: one page at a time. Pages are built the first
// time they show, or one by one in the background while the window is visible; a built page is
// kept (hidden at opacity 0, taking no input and unseen by assistive tools), so switching back
// costs nothing. A switch fades the new page in over 0.18 s (not under reduce motion). Live
// previews on the pages register for visibility and pause while their page is hidden.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/App/SettingsPageVisibility.h"
#include "app/Settings/SettingsView.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/ui/Animation.h"

namespace tolvin {

class SettingsPagesController : public std::enable_shared_from_this<SettingsPagesController> {
public:
    struct Environment {
        // Whether the window is on screen; the prebuild runs only then.
        std::function<bool()> windowVisible;
        // Whether a mouse button is down (a drag or a resize): the prebuild waits.
        std::function<bool()> mouseButtonDown;
        // Whether the area is hidden (setup): the prebuild stops.
        std::function<bool()> areaHidden;
    };
    static std::shared_ptr<SettingsPagesController> make(SettingsView content, std::shared_ptr<SettingsNavigator> navigator,
                                                         Environment environment);

    // The window's content loaded this area: the navigator's page shows at the next commit and
    // the prebuild starts 0.4 s later.
    void load();
    bool isLoaded() const { return loaded_; }
    void show(SettingsPage page, bool animated);
    void resumePrebuild();
    bool isPrebuilding() const { return prebuildRunning_; }

    std::optional<SettingsPage> current() const { return current_; }
    bool isBuilt(SettingsPage page) const;
    // In the order they were built.
    const std::vector<SettingsPage>& built() const { return built_; }
    // The opacity the shown page is drawn at (moves during the fade).
    double fade() const { return fade_.value(); }

    View view();

    struct Private {};
    SettingsPagesController(Private, SettingsView content, std::shared_ptr<SettingsNavigator> navigator, Environment environment);

private:
    void make(SettingsPage page, bool below);
    void prebuildNext(double after);
    void prebuildStep();

    SettingsView content_;
    std::shared_ptr<SettingsNavigator> navigator_;
    Environment environment_;
    std::vector<SettingsPage> built_;
    std::map<SettingsPage, View> pageViews_;
    std::optional<SettingsPage> current_;
    platform::TaskHandle prebuild_;
    bool prebuildRunning_ = false;
    bool loaded_ = false;
    platform::Observable<long> revision_{0};
    platform::ui::Animated<double> fade_{1.0};
};

}  // namespace tolvin
