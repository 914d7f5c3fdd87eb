/*
 * Keeps one light or dark value for the process and copies it into the root environment of the
 * hosts that follow it. A change goes through one handler list, to which plain observers and
 * following hosts both belong.
 */
#include "platform/ui/DesktopColorScheme.h"

#include "platform/runtime/HandlerList.h"
#include "platform/ui/ViewHost.h"

namespace platform::ui {

namespace {
ColorScheme current = ColorScheme::light;

HandlerList& schemeHandlers() {
    static HandlerList handlers;
    return handlers;
}

void apply(ViewHost& host) {
    if (host.environment().colorScheme == current) return;
    Environment e = host.environment();
    e.colorScheme = current;
    host.setEnvironment(std::move(e));
}
}  // namespace

ColorScheme desktopColorScheme() { return current; }

void setDesktopColorScheme(ColorScheme scheme) {
    if (scheme == current) return;
    // Stored before the handlers fire, because apply reads the value from here.
    current = scheme;
    schemeHandlers().fire();
}

ObserverToken observeDesktopColorScheme(std::function<void()> handler) { return schemeHandlers().add(std::move(handler)); }

ObserverToken followDesktopColorScheme(const std::shared_ptr<ViewHost>& host) {
    if (!host) return {};
    apply(*host);
    // The handler holds the host weakly, so following does not keep it alive.
    return observeDesktopColorScheme([weak = std::weak_ptr<ViewHost>(host)] {
        if (auto h = weak.lock()) apply(*h);
    });
}

}  // namespace platform::ui
