/*
 * Watches screen brightness, Do Not Disturb and the battery, and hands changes to callbacks.
 * Brightness is sampled by a repeating timer, and power readings pass through a detector that
 * decides what counts as an event. Do Not Disturb merges two sources, the lines printed by a child
 * process and the notification server's answer, into one state. The child is relaunched with
 * growing delays when it ends, unless the desktop turns out to lack the setting. Timers and
 * subscriptions hold their watcher weakly, so an owner must keep it alive.
 */
#include "app/System/SystemWatchers.h"

#include <cerrno>
#include <cmath>

#include "platform/foundation/Logger.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace {

platform::Logger& log() {
    static platform::Logger logger("system-watchers");
    return logger;
}

}  // namespace

// MARK: brightness

std::shared_ptr<BrightnessMonitor> BrightnessMonitor::make(std::shared_ptr<platform::Backlight> backlight) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::shared_ptr<BrightnessMonitor>(new BrightnessMonitor(std::move(backlight)));
}

// Since stop() checks for the main thread, the last reference has to be released there.
BrightnessMonitor::~BrightnessMonitor() { stop(); }

void BrightnessMonitor::start() {
    VANTOR_CHECK_MAIN_THREAD();
    // The timer doubles as the running flag. Without a backlight none is created, which is why
    // sample() can use backlight_ unchecked.
    if (timer_ || !backlight_) return;
    // A fresh start's first reading is a silent baseline.
    const auto level = backlight_->level();
    last_ = level ? std::optional<float>(static_cast<float>(*level)) : std::nullopt;
    std::weak_ptr<BrightnessMonitor> weak = weak_from_this();
    timer_ = platform::RunLoop::main().addTimer(interval, true, platform::weakAction(weak, &BrightnessMonitor::sample),
                                                platform::TimerOptions{.tolerance = tolerance});
}

void BrightnessMonitor::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void BrightnessMonitor::sample() {
    const auto level = backlight_->level();
    // A failed reading keeps last_, so the next good one is compared with the level before the
    // gap.
    if (!level) return;
    const float value = static_cast<float>(*level);
    // Reached when start() got no level: the first good sample becomes the silent baseline
    // instead.
    if (!last_) {
        last_ = value;
        return;
    }
    const float previous = *last_;
    // Moves on with each good reading, so the threshold applies to the step between two samples,
    // not to the total drift.
    last_ = value;
    if (std::fabs(previous - value) > threshold && onChange) onChange(static_cast<double>(value));
}

// MARK: focus

std::shared_ptr<FocusWatcher> FocusWatcher::make(Options options) {
    VANTOR_CHECK_MAIN_THREAD();
    auto watcher = std::shared_ptr<FocusWatcher>(new FocusWatcher(std::move(options)));
    return watcher;
}

FocusWatcher::~FocusWatcher() {
    running_ = false;
    restartTask_.cancel();
    if (process_ && process_->isRunning()) process_->terminate();
}

bool FocusWatcher::isAvailable() const {
    VANTOR_CHECK_MAIN_THREAD();
    // Either source is enough. The server counts as soon as it has given an answer, even if that
    // answer is false.
    return (!toolMissing_ && !settingMissing_) || (options_.inhibition && options_.inhibition->inhibited().has_value());
}

bool FocusWatcher::settingIsMissing(const platform::Process::Termination& t) {
    // Status 1 alone could be another failure, so the message must match as well.
    if (!t.exited || t.status != 1) return false;
    const std::string_view text(reinterpret_cast<const char*>(t.standardError.data()), t.standardError.size());
    for (std::string_view words : {"No such schema", "No schemas installed", "No such key"})
        if (text.find(words) != std::string_view::npos) return true;
    return false;
}

void FocusWatcher::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (running_) return;
    running_ = true;
    settingMissing_ = false;  // a new start looks again: the settings may have been installed since
    if (options_.inhibition) {
        std::weak_ptr<FocusWatcher> weak = weak_from_this();
        inhibitionToken_ = options_.inhibition->observe(platform::weakAction(weak, [](FocusWatcher& self) {
            self.inhibited_ = self.options_.inhibition->inhibited();
            self.update(false);
        }));
        inhibited_ = options_.inhibition->inhibited();
        // On a first start this stores the state without an event, as isOn_ is still empty.
        update(false);
    }
    launch();
}

// The last known state is kept, so a later start() compares with it and reports a difference.
void FocusWatcher::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    running_ = false;
    restartTask_.cancel();
    inhibitionToken_.cancel();
    if (process_) {
        // Emptying process_ before terminating makes the exit callback see a different child and
        // return, so no relaunch is scheduled.
        auto p = std::move(process_);
        if (p->isRunning()) p->terminate();
    }
}

void FocusWatcher::launch() {
    platform::Process::Options o{.executable = options_.executable, .arguments = options_.arguments};
    o.endsWithParent = true;  // a monitor means nothing without us, also after a crash
    o.standardOutput = platform::Process::Stdio::pipe;
    // Read only to tell a missing setting from other ends; gsettings says little.
    o.standardError = platform::Process::Stdio::pipe;
    o.captureLimit = 4096;
    o.environment = options_.environment;
    // settingIsMissing() looks for English words, so the messages must not be translated. This has
    // to follow the assignment above, which replaces the whole environment.
    o.environment["LC_ALL"] = "C";
    ++launches_;
    try {
        process_ = platform::Process::launch(std::move(o));
    } catch (const platform::ProcessError& e) {
        // Marks the monitor as unavailable, yet processEnded() still schedules another try, so a
        // tool installed later is picked up and the flag cleared.
        if (e.errorNumber == ENOENT || e.errorNumber == EACCES) toolMissing_ = true;
        log().info("the Do Not Disturb monitor could not start: ", e.what());
        process_.reset();
        processEnded();
        return;
    }
    toolMissing_ = false;
    std::weak_ptr<FocusWatcher> weak = weak_from_this();
    // Both callbacks compare this with process_, so late output or the exit of a replaced child
    // cannot affect its successor.
    auto child = process_;
    process_->onStandardOutput(platform::weakAction(weak, [child](FocusWatcher& self, const platform::Data& bytes) {
        if (self.process_ == child) self.consume(bytes);
    }));
    process_->onExit([weak, child](const platform::Process::Termination& termination) {
        auto self = weak.lock();
        if (!self || self->process_ != child) return;
        if (self->running_ && settingIsMissing(termination)) {
            // Not a crash to wait out: this desktop lacks the setting, so only the server counts.
            self->settingMissing_ = true;
            self->process_.reset();
            log().info("this desktop has no notification banner setting; Do Not Disturb follows the "
                       "notification server alone");
            // Skipping processEnded() means no relaunch; the monitor is tried again only by a
            // start() after a stop().
            return;
        }
        self->processEnded();
    });
}

void FocusWatcher::consume(const platform::Data& bytes) {
    bool delivered = false;
    buffer_.consume(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), [&](const std::string& line) {
        // Tests whether the line was understood, not its value: a line that says off also counts
        // as delivered.
        if (auto on = doNotDisturbFromMonitorLine(line)) {
            delivered = true;
            banners_ = on;
            update(true);
        }
    });
    // Only an understood line resets the delay. A child that starts and dies without one keeps
    // backing off.
    if (delivered) restartDelay_ = firstRestartDelay;
}

void FocusWatcher::processEnded() {
    process_.reset();
    if (!running_) return;
    const double delay = restartDelay_;
    // Successive failures wait d, 2d, 4d and so on, up to maxRestartDelay.
    restartDelay_ = std::min(2 * delay, maxRestartDelay);
    restartTask_ = platform::after(weak_from_this(), delay, [](FocusWatcher& self) {
        if (self.running_ && !self.process_) self.launch();
    });
}

void FocusWatcher::update(bool fromMonitor) {
    if (!banners_ && !inhibited_) return;
    // Either source turns it on, and an unknown one counts as off. With banners_ true, a change of
    // inhibited_ leaves the result on and sends no event.
    const bool on = banners_.value_or(false) || inhibited_.value_or(false);
    const auto was = isOn_;
    // Stored before the returns, so a silent first answer still becomes the state that later
    // changes are compared with.
    isOn_ = on;
    if (was == on) return;
    // The monitor prints only changes; the server's first answer is the state we start from.
    if (!was && !fromMonitor) return;
    if (onEvent) onEvent(on ? FocusEvent::on(FocusMode{FocusMode::defaultIdentifier}) : FocusEvent::off());
}

// MARK: power

std::shared_ptr<PowerWatcher> PowerWatcher::make(std::shared_ptr<platform::BatteryMonitor> battery) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::shared_ptr<PowerWatcher>(new PowerWatcher(std::move(battery)));
}

// Recasts the battery status as the keyed description PowerReading parses. The maximum is fixed at
// 100, so 72 percent becomes 72 of 100.
PowerDescription PowerWatcher::description(const platform::BatteryStatus& s) {
    return PowerDescription{
        {"Type", std::string("InternalBattery")},
        {"Current Capacity", s.percentage},
        {"Max Capacity", 100.0},
        {"Is Present", s.isPresent},
        {"Is Charging", s.isCharging},
        {"Power Source State", std::string(s.onExternalPower ? "AC Power" : "Battery Power")},
    };
}

std::optional<PowerReading> PowerWatcher::current() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (!battery_) return std::nullopt;
    const auto status = battery_->current();
    if (!status) return std::nullopt;
    return PowerReading::fromDescription(description(*status));
}

void PowerWatcher::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (source_.isActive() || !battery_) return;
    std::weak_ptr<PowerWatcher> weak = weak_from_this();
    source_ = battery_->observe(platform::weakAction(weak, &PowerWatcher::read));
    // Feeds the detector the present state at once, without waiting for the battery to change.
    read();
}

void PowerWatcher::stop() { source_.cancel(); }

void PowerWatcher::read() {
    const auto reading = current();
    // A missing battery or status never reaches the detector, whose state stays as it was.
    if (!reading) return;
    // The detector is fed even with no callback set, so its state keeps up with the battery.
    if (auto event = detector_.feed(*reading); event && onEvent) onEvent(*event);
}

}  // namespace tolvin
