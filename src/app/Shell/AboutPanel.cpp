/*
 * Shows a small About window with the product's name and version, and keeps it for reuse. While
 * that window is visible, another request only brings it forward; once it has been closed, a new
 * one is built and placed on the main screen. The version line comes from the property list the
 * caller passes.
 */
#include "app/Shell/AboutPanel.h"

#include "core/App/ProductIdentity.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

// A version of 1.4 with build 52 reads "Version 1.4 (52)". A missing version becomes 0, and a
// missing or empty build drops the brackets.
std::string AboutPanel::versionText(const platform::PlistDictionary& info) {
    const auto shortVersion = platform::plistString(info, "CFBundleShortVersionString").value_or("0");
    const auto build = platform::plistString(info, "CFBundleVersion");
    std::string text = "Version " + shortVersion;
    if (build && !build->empty()) text += " (" + *build + ")";
    return text;
}

void AboutPanel::show(const platform::PlistDictionary& info, std::shared_ptr<platform::WindowServer> server) {
    if (!server) server = platform::WindowServer::sharedPointer();
    server->activate();
    if (window_ && window_->isVisible()) {
        window_->makeKeyAndOrderFront();
        return;
    }
    namespace ui = platform::ui;
    platform::Rect frame{0, 0, width, height};
    if (auto screen = server->mainScreen()) {
        // Centres the window in the visible area, then adds a sixth of that area's height to y:
        // 150 for a height of 900. Without a screen the origin stays at 0, 0.
        const auto& v = screen->visibleFrame;
        frame.origin.x = v.origin.x + (v.size.width - width) / 2;
        frame.origin.y = v.origin.y + (v.size.height - height) / 2 + v.size.height / 6;
    }
    window_ = server->makeWindow(frame, {platform::StyleMask::titled | platform::StyleMask::closable, false,
                                         "About " + ProductInfo::name});
    auto content = ui::VStack(6, {
                                     ui::Symbol("rectangle.topthird.inset.filled", 40),
                                     ui::Text(ProductInfo::name).font(platform::Font::system(15, platform::FontWeight::bold)),
                                     ui::Text(versionText(info)).font(platform::Font::system(11)),
                                 })
                       .foregroundColor(platform::Color::white(0.9))
                       .frame(width, height)
                       .background(platform::Color::white(0.16));
    // It takes the keyboard as it appears; Escape closes it, and the keyboard goes back.
    std::weak_ptr<platform::Window> weakWindow = window_;
    // The closure becomes part of the window's own content, so a shared pointer here could keep
    // the window alive through itself.
    content = content.onExitCommand([weakWindow] {
        if (auto w = weakWindow.lock()) w->close();
    });
    window_->setContentHost(std::make_shared<ui::ViewHost>(content, platform::Size{width, height}));
    window_->makeKeyAndOrderFront();
}

}  // namespace tolvin
