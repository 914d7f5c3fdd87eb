/*
 * Tells the view layer whether to reduce motion, using the desktop's setting through the portal
 * layer and the user's preference until a source answers. start() applies the preference, then
 * installs the owner hook and the follow. A portal owner triggers a read; a missing owner, a
 * failed read or a missing follow leads to fallBack(). Answers meet in desktopAnswered(), and
 * apply() passes on only changes of the combined decision.
 */
#include "app/Shell/ReduceMotionWatch.h"

#include "core/App/ProductIdentity.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"

namespace tolvin {

namespace {
constexpr const char* settingsNamespace = "org.gnome.desktop.interface";
constexpr const char* settingsKey = "enable-animations";

const platform::Logger& motionLog() {
    static const platform::Logger logger(ProductInfo::bundleID, "motion");
    return logger;
}
}  // namespace

std::shared_ptr<ReduceMotionWatch> ReduceMotionWatch::make(Environment environment) {
    return std::make_shared<ReduceMotionWatch>(Private{}, std::move(environment));
}

std::shared_ptr<ReduceMotionWatch> ReduceMotionWatch::make() { return make(Environment{}); }

ReduceMotionWatch::ReduceMotionWatch(Private, Environment environment) : env_(std::move(environment)) {
    // start() uses the defaults without a null check, so the gap is filled here.
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
    if (!env_.fallbackRead) env_.fallbackRead = [] { return platform::ui::readDesktopEnableAnimations(); };
}

ReduceMotionWatch::~ReduceMotionWatch() {
    // The follow's handler holds this object weakly; it ends before the portal's connection.
    changed_.reset();
    // The portal is shared and may have another holder; without this its hook would stay set after
    // this object is gone.
    if (portal_) portal_->onOwnerChange = nullptr;
    portal_.reset();
}

void ReduceMotionWatch::start() {
    std::weak_ptr<ReduceMotionWatch> weak = weak_from_this();
    // A preference that was never set counts as false, here and in the observer below.
    preference_ = env_.defaults->boolValue(preferenceKey).value_or(false);
    defaultsToken_ = env_.defaults->addObserver(platform::weakAction(weak, [](ReduceMotionWatch& self, const std::string& key) {
        if (key != preferenceKey) return;
        self.preference_ = self.env_.defaults->boolValue(preferenceKey).value_or(false);
        self.apply();
    }));
    // reduces_ begins as false, so a first decision of false would look like no change. Flipped,
    // it holds true, apply() finds false and reports it.
    reduces_ = !platform::ui::reduceMotionFrom(desktop_, preference_);  // so the first apply tells the layer
    apply();

    portal_ = platform::portal::DesktopPortal::make(env_.busAddress);
    // Set before the portal connects: its first owner answer asks (or falls back).
    portal_->onOwnerChange = platform::weakAction(weak, [](ReduceMotionWatch& self, const std::string& owner) {
        if (owner.empty()) self.fallBack();
        else self.askPortal();  // at start, and again when a portal comes (back)
    });
    changed_ = portal_->followSetting(settingsNamespace, settingsKey,
                                      platform::weakAction(weak, [](ReduceMotionWatch& self, const platform::portal::BusValue& value) {
                                          if (auto on = value.asBool()) self.desktopAnswered(*on);
                                      }));
    // The owner hook may ask for the fallback as well; fellBack_ makes the second request do
    // nothing.
    if (!changed_) fallBack();  // no session bus
}

void ReduceMotionWatch::askPortal() {
    portal_->readSetting(settingsNamespace, settingsKey, platform::weakAction(weak_from_this(), &ReduceMotionWatch::portalAnswered));
}

void ReduceMotionWatch::portalAnswered(platform::portal::PortalStatus status, const platform::portal::BusValue& value) {
    // A read that succeeds but holds no boolean is treated like a failed one.
    const auto on = status == platform::portal::PortalStatus::done ? value.asBool() : std::nullopt;
    if (!on) {
        motionLog().info("the settings portal has no enable-animations");
        fallBack();
        return;
    }
    desktopAnswered(*on);
}

void ReduceMotionWatch::fallBack() {
    // An answer already in desktop_ outranks the fallback, so losing the portal or a failed later
    // read does not replace it. fellBack_ is never cleared, which limits the reader to one run.
    if (fellBack_ || desktop_) return;
    fellBack_ = true;
    std::weak_ptr<ReduceMotionWatch> weak = weak_from_this();
    // The reader runs helper programs with time-outs: never on the main thread.
    platform::WorkerPool::shared().async([weak, read = env_.fallbackRead] {
        std::optional<bool> on = read ? read() : std::nullopt;
        platform::RunLoop::main().post(platform::weakAction(weak, [on](ReduceMotionWatch& self) {
            if (!on || self.desktop_) return;  // the portal answered meanwhile
            self.desktopAnswered(*on);
        }));
    });
}

void ReduceMotionWatch::desktopAnswered(bool enablesAnimations) {
    desktop_ = enablesAnimations;
    // The store hears each answer, even one that leaves reduces_ as it was.
    if (env_.lyricsLook) env_.lyricsLook->setDesktopReduceMotion(!enablesAnimations);
    apply();
}

void ReduceMotionWatch::apply() {
    const bool reduces = platform::ui::reduceMotionFrom(desktop_, preference_);
    if (reduces == reduces_) return;
    reduces_ = reduces;
    motionLog().info("reduce motion ", reduces ? "on" : "off", desktop_ ? " (the desktop's setting)" : " (our preference)");
    // reduces_ is already updated here, so reducesMotion() gives the new value inside onChange.
    platform::ui::setSystemReducesMotion(reduces);
    if (onChange) onChange();
}

}  // namespace tolvin
