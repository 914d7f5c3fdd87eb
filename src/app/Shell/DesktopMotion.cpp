/*
 * Decides whether the view layer reduces motion, from the desktop's enable-animations setting or,
 * until a source answers, from the user's preference. start() applies the preference first, then
 * opens the bus, follows the change signal and watches the portal's owner: an owner leads to
 * askPortal(), none to fallBack(). Every desktop answer passes through desktopAnswered() into
 * apply(), which tells the view layer and onChange. An empty desktop_ means that no source has
 * answered yet.
 */
#include "app/Shell/DesktopMotion.h"

#include "core/App/ProductIdentity.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"

namespace tolvin {

namespace {
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* settingsNamespace = "org.gnome.desktop.interface";
constexpr const char* settingsKey = "enable-animations";

const platform::Logger& motionLog() {
    static const platform::Logger logger(ProductInfo::bundleID, "motion");
    return logger;
}
}  // namespace

// Unwraps nested variants until it meets a boolean: for a boolean inside two variants, two passes
// enter containers and the third reads the value. Eight passes bound the work on a deeply nested
// message. The containers are not left again, so a caller must read whatever else it needs first.
std::optional<bool> readVariantBool(sd_bus_message* m) {
    for (int depth = 0; depth < 8; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        // Zero means the end of the message or container and a negative result an error; both
        // count as no value.
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return std::nullopt;
        if (type == SD_BUS_TYPE_BOOLEAN) {
            // sd-bus stores a boolean through an int pointer, so a C++ bool would be too small
            // here.
            int value = 0;
            if (sd_bus_message_read_basic(m, SD_BUS_TYPE_BOOLEAN, &value) < 0) return std::nullopt;
            return value != 0;
        }
        if (type != SD_BUS_TYPE_VARIANT || sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0)
            return std::nullopt;
    }
    return std::nullopt;
}

std::shared_ptr<DesktopMotion> DesktopMotion::make(Environment environment) {
    return std::make_shared<DesktopMotion>(Private{}, std::move(environment));
}

std::shared_ptr<DesktopMotion> DesktopMotion::make() { return make(Environment{}); }

DesktopMotion::DesktopMotion(Private, Environment environment) : env_(std::move(environment)) {
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
    if (!env_.fallbackRead) env_.fallbackRead = [] { return platform::ui::readDesktopEnableAnimations(); };
}

DesktopMotion::~DesktopMotion() {
    // The slots' handlers hold this object weakly; dropping them here ends every callback.
    changed_.reset();
    read_.reset();
    portal_.reset();
}

void DesktopMotion::start() {
    std::weak_ptr<DesktopMotion> weak = weak_from_this();
    preference_ = env_.defaults->boolValue(preferenceKey).value_or(false);
    defaultsToken_ = env_.defaults->addObserver(platform::weakAction(weak, [](DesktopMotion& self, const std::string& key) {
        if (key != preferenceKey) return;
        self.preference_ = self.env_.defaults->boolValue(preferenceKey).value_or(false);
        self.apply();
    }));
    // With the opposite stored, apply() sees a change whichever way the decision falls.
    reduces_ = !platform::ui::reduceMotionFrom(desktop_, preference_);  // so the first apply tells the layer
    apply();

    bus_ = platform::dbus::BusConnection::open(platform::dbus::BusConnection::Kind::session, env_.busAddress);
    // Without a bus there is nothing to follow, so the fallback reader is asked once and the
    // preference stays in force unless it answers.
    if (!bus_) {
        fallBack();
        return;
    }
    // arg0 and arg1 match the signal's first two strings, so changes of other settings are
    // filtered out by the rule.
    const std::string rule = std::string("type='signal',interface='") + settingsInterface +
                             "',member='SettingChanged',path='" + portalPath + "',arg0='" + settingsNamespace +
                             "',arg1='" + settingsKey + "'";
    // Asked for before the owner watch can start the first read, so that a change between the two
    // is not missed. portal_ is still null at this point, hence the check in the handler.
    changed_ = bus_->match(rule, platform::weakAction(weak, [](DesktopMotion& self, sd_bus_message* m) {
        // Only the portal itself speaks for the desktop.
        if (!self.portal_ || !self.portal_->isFromOwner(m)) return;
        const char *ns = nullptr, *key = nullptr;
        // The namespace and key come before the value; reading them moves the message on to the
        // variant that readVariantBool() expects.
        if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return;
        if (auto on = readVariantBool(m)) self.desktopAnswered(*on);
    }));
    portal_ = std::make_unique<platform::dbus::ServiceOwner>(bus_, portalName, platform::weakAction(weak, [](DesktopMotion& self, const std::string& owner) {
        if (owner.empty()) self.fallBack();
        else self.askPortal();  // at start, and again when a portal comes (back)
    }));
    bus_->pump();
}

void DesktopMotion::askPortal() {
    std::weak_ptr<DesktopMotion> weak = weak_from_this();
    // Storing the new slot drops that of an earlier call, so after a quick portal restart only the
    // latest reply counts.
    read_ = bus_->call(
        portalName, portalPath, settingsInterface, "Read",
        [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", settingsNamespace, settingsKey); },
        platform::weakAction(weak, &DesktopMotion::portalAnswered),
        2);
    if (!read_) fallBack();
}

void DesktopMotion::portalAnswered(sd_bus_message* reply) {
    std::optional<bool> on;
    // A null name matches any error. An error reply and one without a boolean both leave the value
    // absent and take the same way out.
    if (!sd_bus_message_is_method_error(reply, nullptr)) on = readVariantBool(reply);
    if (!on) {
        motionLog().info("the settings portal has no enable-animations");
        fallBack();
        return;
    }
    desktopAnswered(*on);
}

void DesktopMotion::fallBack() {
    // Runs the reader at most once per object, and not at all once the desktop has answered. When
    // a portal goes away later, its last answer therefore stands.
    if (fellBack_ || desktop_) return;
    fellBack_ = true;
    std::weak_ptr<DesktopMotion> weak = weak_from_this();
    // The reader runs helper programs with time-outs: never on the main thread.
    platform::WorkerPool::shared().async([weak, read = env_.fallbackRead] {
        std::optional<bool> on = read ? read() : std::nullopt;
        platform::RunLoop::main().post(platform::weakAction(weak, [on](DesktopMotion& self) {
            if (!on || self.desktop_) return;  // the portal answered meanwhile
            self.desktopAnswered(*on);
        }));
    });
}

void DesktopMotion::desktopAnswered(bool enablesAnimations) {
    desktop_ = enablesAnimations;
    // The setting says "animations on" and the store wants "reduce", so false becomes true. It is
    // told before apply(), which may return early when the overall decision has not changed.
    if (env_.lyricsLook) env_.lyricsLook->setDesktopReduceMotion(!enablesAnimations);
    apply();
}

void DesktopMotion::apply() {
    const bool reduces = platform::ui::reduceMotionFrom(desktop_, preference_);
    if (reduces == reduces_) return;
    // Stored before the calls below, so an onChange handler that asks this object finds the new
    // decision.
    reduces_ = reduces;
    motionLog().info("reduce motion ", reduces ? "on" : "off", desktop_ ? " (the desktop's setting)" : " (our preference)");
    platform::ui::setSystemReducesMotion(reduces);
    if (onChange) onChange();
}

}  // namespace tolvin
