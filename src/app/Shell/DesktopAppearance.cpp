/*
 * Keeps the view layer's color scheme in step with the desktop's. start() opens the portal and
 * sets up two routes, a read made when a portal owner appears and a follow of later changes; both
 * end in answered(), which drops repeats and passes on real changes. The handlers hold the object
 * weakly, so start() needs one already owned by a shared_ptr, as make() returns.
 */
#include "app/Shell/DesktopAppearance.h"

#include "platform/foundation/Logger.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/DesktopColorScheme.h"

namespace tolvin {

namespace {
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* appearanceKey = "color-scheme";

const platform::Logger& appearanceLog() {
    static const platform::Logger logger("appearance");
    return logger;
}
}  // namespace

std::shared_ptr<DesktopAppearance> DesktopAppearance::make(Environment environment) {
    return std::make_shared<DesktopAppearance>(Private{}, std::move(environment));
}

DesktopAppearance::DesktopAppearance(Private, Environment environment) : env_(std::move(environment)) {}

DesktopAppearance::~DesktopAppearance() {
    // The follow goes first, while its portal still exists. portal_ is shared and could outlive
    // this object, so its hook is cleared as well.
    changed_.reset();
    if (portal_) portal_->onOwnerChange = nullptr;
    portal_.reset();
}

platform::ui::ColorScheme DesktopAppearance::schemeFrom(const platform::portal::BusValue& value) {
    return value.asInteger() == 1 ? platform::ui::ColorScheme::dark : platform::ui::ColorScheme::light;
}

void DesktopAppearance::start() {
    std::weak_ptr<DesktopAppearance> weak = weak_from_this();
    portal_ = platform::portal::DesktopPortal::make(env_.busAddress);
    portal_->onOwnerChange = platform::weakAction(weak, [](DesktopAppearance& self, const std::string& owner) {
        if (owner.empty()) return;  // the last answer stands until a portal comes back
        self.portal_->readSetting(appearanceNamespace, appearanceKey,
                                  platform::weakAction(std::weak_ptr<DesktopAppearance>(self.weak_from_this()),
                                                       [](DesktopAppearance& me, platform::portal::PortalStatus status,
                                                          const platform::portal::BusValue& value) {
                                                           // A failed read leaves the current scheme alone
                                                           // instead of forcing light.
                                                           if (status != platform::portal::PortalStatus::done) return;
                                                           me.answered(schemeFrom(value));
                                                       }));
    });
    changed_ = portal_->followSetting(appearanceNamespace, appearanceKey,
                                      platform::weakAction(weak, [](DesktopAppearance& self, const platform::portal::BusValue& value) {
                                          self.answered(schemeFrom(value));
                                      }));
}

void DesktopAppearance::answered(platform::ui::ColorScheme scheme) {
    // Compared with the view layer's own value, so no copy is kept here: a second "dark" in a row
    // is neither logged nor set again.
    if (scheme == platform::ui::desktopColorScheme()) return;
    appearanceLog().info("the desktop prefers ", scheme == platform::ui::ColorScheme::dark ? "dark" : "light");
    platform::ui::setDesktopColorScheme(scheme);
}

}  // namespace tolvin
