#pragma once
// The About panel: the application's symbol, name and version, centred on the main screen. One
// at a time: asking again brings the open one forward.
#include <memory>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace platform {
class Window;
class WindowServer;
}  // namespace platform

namespace tolvin {

class AboutPanel {
public:
    static constexpr double width = 280;
    static constexpr double height = 170;

    // "Version 1.0.0 (1.0.0)" from the bundle's info; "Version 0" without one.
    static std::string versionText(const platform::PlistDictionary& info);

    // Shows the panel (activating the application) on `server`, the shared one when null.
    void show(const platform::PlistDictionary& info, std::shared_ptr<platform::WindowServer> server = nullptr);
    const std::shared_ptr<platform::Window>& window() const { return window_; }

private:
    std::shared_ptr<platform::Window> window_;
};

}  // namespace tolvin
