/*
 * Drives frame callbacks from one display link per display, dropped once no subscription there is
 * active. A poke marks a subscription active; reevaluate then makes, retunes or drops links to
 * match, and a tick delivers to the subscriptions whose caps allow a frame. Changes of power,
 * screens, occlusion and coverage come back through reevaluate, which also refreshes the saving
 * flag and starts or stops the coverage timer. Views get a clock that folds many hosts into one
 * subscription. The state has no lock and belongs to the main thread, and the scheduler must be
 * owned by a shared_ptr because its callbacks hold weak references to it.
 */
#include "app/Rendering/FrameScheduler.h"

#include <unistd.h>

#include <algorithm>

#include "core/Rendering/EnergyPolicy.h"
#include "core/Rendering/FramePolicy.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace {
std::shared_ptr<FrameScheduler>& sharedSlot() {
    static std::shared_ptr<FrameScheduler> slot;
    return slot;
}
}  // namespace

// --- Subscription ---------------------------------------------------------------------------

FrameScheduler::Subscription::Subscription(std::string name_, std::uint32_t displayID_,
                                           std::weak_ptr<platform::Window> window_, bool tracksWindow_, FrameRole role_,
                                           std::optional<int> maxFPS, std::function<void(const FrameTick&)> onFrame,
                                           std::weak_ptr<FrameScheduler> scheduler)
    : name(std::move(name_)), displayID(displayID_), window(std::move(window_)), tracksWindow(tracksWindow_), role(role_),
      onFrame_(std::move(onFrame)), scheduler_(std::move(scheduler)), maxFPS_(maxFPS) {}

void FrameScheduler::Subscription::setMaxFPS(std::optional<int> fps) {
    if (fps == maxFPS_) return;
    maxFPS_ = fps;
    // A subscription's cap has no part in the link's policy cap, so the links are retuned rather
    // than rebuilt.
    if (auto s = scheduler_.lock()) s->reevaluate(false);
}

void FrameScheduler::Subscription::poke() {
    auto s = scheduler_.lock();
    double t = s ? s->now() : platform::currentClock()->continuous();
    // Worked out before the two fields below are overwritten; afterwards the subscription would
    // look active every time.
    bool wasActive = lastActivity_ && (unanswered_ || t - *lastActivity_ < FramePolicy::silenceTimeout);
    lastActivity_ = t;
    unanswered_ = true;
    if (!s) return;
    // The common case of a poke on each frame: the link is already running and its next tick picks
    // this up, so the full pass over the screens is skipped. After a silence, or with no link on
    // the display, reevaluate has to start one.
    if (wasActive && s->links_.count(displayID)) return;
    s->reevaluate(false);
}

// --- Scheduler ------------------------------------------------------------------------------

std::shared_ptr<FrameScheduler> FrameScheduler::make(Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    std::shared_ptr<FrameScheduler> s(new FrameScheduler(std::move(environment)));
    // Kept out of the constructor because weak_from_this yields an empty pointer until a
    // shared_ptr owns the object.
    s->start();
    return s;
}

FrameScheduler& FrameScheduler::shared() {
    VANTOR_CHECK_MAIN_THREAD();
    auto& slot = sharedSlot();
    if (!slot) slot = make({});
    return *slot;
}

std::shared_ptr<FrameScheduler> FrameScheduler::sharedPointer() {
    VANTOR_CHECK_MAIN_THREAD();
    shared();
    return sharedSlot();
}

bool FrameScheduler::sharedSaving() {
    VANTOR_CHECK_MAIN_THREAD();
    auto& slot = sharedSlot();
    // Reads the slot directly instead of calling shared, so that a mere question does not create
    // the scheduler with its observers.
    return slot ? slot->saving() : false;
}

void FrameScheduler::setSharedSaveBattery(SaveBattery choice) { shared().setSaveBattery(choice); }

FrameScheduler::FrameScheduler(Environment environment) : env_(std::move(environment)) {
    if (!env_.server) env_.server = platform::WindowServer::sharedPointer();
    if (!env_.power) env_.power = platform::PowerSources::system();
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
    if (!env_.clock) env_.clock = platform::currentClock();
    if (!env_.ourPID) env_.ourPID = static_cast<std::int32_t>(::getpid());
    saveBattery_ = SaveBatteryInfo::stored(env_.defaults->string(std::string(SaveBatteryInfo::key)));
}

FrameScheduler::~FrameScheduler() {
    for (auto& [id, link] : links_)
        if (link.displayLink) link.displayLink->invalidate();
    if (coverageTimer_) coverageTimer_->invalidate();
}

void FrameScheduler::start() {
    std::weak_ptr<FrameScheduler> weak = weak_from_this();
    platform::Executor main = [](std::function<void()> fn) { platform::RunLoop::main().post(std::move(fn)); };
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(
        platform::screenParametersDidChangeNotification, main,
        platform::weakAction(weak, [](FrameScheduler& s, const platform::Notification&) { s.reevaluate(true); })));
    observers_.push_back(center.addObserver(
        platform::windowDidChangeOcclusionStateNotification, main,
        platform::weakAction(weak, [](FrameScheduler& s, const platform::Notification&) { s.reevaluate(false); })));
    observers_.push_back(env_.power->observe(platform::weakAction(weak, &FrameScheduler::powerChanged)));
}

double FrameScheduler::now() const { return env_.clock->continuous(); }

void FrameScheduler::readPower() {
    platform::PowerSnapshot p = env_.power->read();
    cachedOnBattery_ = p.onBattery();
    lowPower_ = p.lowPowerMode;
}

void FrameScheduler::powerChanged() {
    platform::PowerSnapshot p = env_.power->read();
    // With no reading cached yet, the first one counts as a change.
    bool changed = !cachedOnBattery_ || *cachedOnBattery_ != p.onBattery() || lowPower_ != p.lowPowerMode;
    cachedOnBattery_ = p.onBattery();
    lowPower_ = p.lowPowerMode;
    // A link's policy cap is computed from the power state when the link is made and is not
    // updated later, so the links have to be made anew.
    if (changed) reevaluate(true);
}

void FrameScheduler::setSaveBattery(SaveBattery choice) {
    VANTOR_CHECK_MAIN_THREAD();
    // Stored even when the choice equals the current one, so the defaults hold an explicit value
    // from then on.
    env_.defaults->set(std::string(SaveBatteryInfo::key), std::string(SaveBatteryInfo::rawValue(choice)));
    if (choice == saveBattery_) return;
    saveBattery_ = choice;
    reevaluate(false);
}

std::shared_ptr<FrameScheduler::Subscription> FrameScheduler::subscribe(std::string name, std::optional<platform::Screen> screen,
                                                                         const std::shared_ptr<platform::Window>& window,
                                                                         std::optional<int> maxFPS, FrameRole role,
                                                                         std::function<void(const FrameTick&)> onFrame) {
    VANTOR_CHECK_MAIN_THREAD();
    std::optional<platform::Screen> chosen = screen;
    if (!chosen && window) chosen = window->screen();
    if (!chosen) chosen = env_.server->mainScreen();
    // The given screen wins, then the window's, then the main one. With no screen, or one without
    // a number, the id is 0, which is also what reevaluate uses for a screen without a number.
    std::uint32_t display = chosen ? chosen->displayNumber.value_or(0) : 0;
    auto sub = std::make_shared<Subscription>(std::move(name), display, window, window != nullptr, role, maxFPS,
                                              std::move(onFrame), weak_from_this());
    subscriptions_.push_back(sub);
    reevaluate(false);
    return sub;
}

void FrameScheduler::remove(const std::shared_ptr<Subscription>& subscription) {
    VANTOR_CHECK_MAIN_THREAD();
    std::erase(subscriptions_, subscription);
    reevaluate(false);
}

bool FrameScheduler::isActive(const Subscription& s, double t) const {
    // A subscription made for a window goes inactive when that window is closed, hidden or fully
    // occluded, whatever its pokes say. One made without a window skips this test.
    if (s.tracksWindow) {
        auto w = s.window.lock();
        if (!w || !w->isVisible() || !w->occlusionVisible()) return false;
    }
    // An unanswered poke keeps the subscription active past the silence time-out, until a frame is
    // delivered. After that the time since the last poke decides.
    return s.lastActivity_ && (s.unanswered_ || t - *s.lastActivity_ < FramePolicy::silenceTimeout);
}

std::vector<std::shared_ptr<FrameScheduler::Subscription>> FrameScheduler::active(std::uint32_t displayID, double t) const {
    std::vector<std::shared_ptr<Subscription>> out;
    activeInto(displayID, t, out);
    return out;
}

// Fills the caller's vector instead of returning a new one, so tick can reuse the same storage
// from frame to frame.
void FrameScheduler::activeInto(std::uint32_t displayID, double t, std::vector<std::shared_ptr<Subscription>>& out) const {
    out.clear();
    for (const auto& s : subscriptions_)
        if (s->displayID == displayID && isActive(*s, t)) out.push_back(s);
}

// Brings the links in line with the active subscriptions. For each screen there are three cases: a
// link nobody needs is invalidated and erased, a needed link gets a new rate if that changed, and
// a missing one is made. With rebuild, all links go first, so the policy caps are computed afresh
// from the current screens and power state.
void FrameScheduler::reevaluate(bool rebuild) {
    ++reevaluations_;
    double t = now();
    if (!cachedOnBattery_) readPower();
    bool onBattery = *cachedOnBattery_;
    saving_ = EnergyPolicy::isSaving(saveBattery_, onBattery, lowPower_);
    if (rebuild) {
        for (auto& [id, link] : links_)
            if (link.displayLink) link.displayLink->invalidate();
        links_.clear();
    }
    const auto& screens = env_.server->screens();
    for (const auto& screen : screens) {
        std::uint32_t id = screen.displayNumber.value_or(0);
        auto act = active(id, t);
        auto found = links_.find(id);
        std::vector<std::optional<int>> caps;
        for (const auto& s : act) caps.push_back(EnergyPolicy::cap(s->maxFPS_, s->role, saving_, s->covered_));
        if (found != links_.end() && act.empty()) {
            if (found->second.displayLink) found->second.displayLink->invalidate();
            links_.erase(found);
        } else if (found != links_.end()) {
            int rate = FramePolicy::linkFPS(found->second.policyCap, caps);
            if (rate != found->second.maxFPS) {
                found->second.maxFPS = rate;
                float r = float(std::max(rate, 1));
                found->second.displayLink->setPreferredFrameRateRange({r, r, r});
            }
        } else if (!act.empty()) {
            Link link;
            link.policyCap = FramePolicy::maxFPS(screen.maximumFramesPerSecond, onBattery, lowPower_);
            link.maxFPS = FramePolicy::linkFPS(link.policyCap, caps);
            // Delivery times from an earlier link are forgotten, so the pacing test does not
            // measure the new link's timestamps against them.
            for (auto& s : act) s->lastDelivered_.reset();
            std::weak_ptr<FrameScheduler> weak = weak_from_this();
            link.displayLink = platform::DisplayLink::make(
                screen, platform::weakAction(weak, [id](FrameScheduler& s, platform::DisplayLink& l) { s.tick(id, l); }));
            float r = float(std::max(link.maxFPS, 1));
            link.displayLink->setPreferredFrameRateRange({r, r, r});
            links_[id] = std::move(link);
        }
    }
    // The loop above visits present screens alone, so links of displays that have been unplugged
    // are found and dropped here.
    for (auto it = links_.begin(); it != links_.end();) {
        bool present = std::any_of(screens.begin(), screens.end(),
                                   [&](const platform::Screen& s) { return s.displayNumber.value_or(0) == it->first; });
        if (present) {
            ++it;
        } else {
            if (it->second.displayLink) it->second.displayLink->invalidate();
            it = links_.erase(it);
        }
    }
    watchCoverage(t);
}

void FrameScheduler::tick(std::uint32_t displayID, platform::DisplayLink& dl) {
    auto found = links_.find(displayID);
    // After a rebuild the map may hold another link under the same id; a late tick from the old
    // one is ignored.
    if (found == links_.end() || found->second.displayLink.get() != &dl) return;
    double t = now();
    std::vector<std::shared_ptr<Subscription>> ownActive;
    std::vector<std::optional<int>> ownCaps;
    // A callback may run the run loop and bring in another tick while the outer one is still
    // walking tickActive_. The nested tick then works on its own vectors, so the outer list is not
    // cleared under its loop.
    auto& act = ticking_ ? ownActive : tickActive_;
    auto& caps = ticking_ ? ownCaps : tickCaps_;
    struct Ticking {
        bool& flag;
        // Restoring the former value rather than false keeps the flag set for the outer tick when
        // a nested one ends.
        bool was;
        std::vector<std::shared_ptr<Subscription>>& held;
        ~Ticking() {
            held.clear();  // the subscriptions go, the room stays
            flag = was;
        }
    } ticking{ticking_, ticking_, act};
    ticking_ = true;
    activeInto(displayID, t, act);
    if (act.empty()) {
        // This is how a link stops after a silence: no timer watches for it, the link's own tick
        // finds nobody active. The pass may erase the entry that found points to, hence the return
        // straight after it.
        reevaluate(false);
        return;
    }
    Link& link = found->second;
    double timestamp = dl.timestamp();
    link.meter.tick(timestamp);
    caps.clear();
    // Repeated on each tick because a subscription can fall silent without a call to reevaluate;
    // once a fast one does, the link slows to what the others need.
    for (const auto& s : act) caps.push_back(EnergyPolicy::cap(s->maxFPS_, s->role, saving_, s->covered_));
    int rate = FramePolicy::linkFPS(link.policyCap, caps);
    if (rate != link.maxFPS) {
        link.maxFPS = rate;
        float r = float(std::max(rate, 1));
        dl.setPreferredFrameRateRange({r, r, r});
    }
    // From here on the loop uses this copy, linkRate and target, not link, whose map entry a
    // callback may erase.
    std::shared_ptr<platform::DisplayLink> keep = link.displayLink;  // callbacks may drop the link
    int linkRate = rate;
    double target = dl.targetTimestamp();
    for (std::size_t i = 0; i < act.size(); ++i) {
        auto& s = act[i];
        // An earlier callback of this tick may have removed it.
        if (i > 0 && std::find(subscriptions_.begin(), subscriptions_.end(), s) == subscriptions_.end()) continue;
        // Computed again here, since an earlier callback of this tick may have changed the saving
        // flag, the coverage or this subscription's own cap.
        std::optional<int> cap = EnergyPolicy::cap(s->maxFPS_, s->role, saving_, s->covered_);
        if (!FramePolicy::shouldDeliver(timestamp, s->lastDelivered_, cap)) continue;
        s->lastDelivered_ = timestamp;
        // Cleared before the callback, so a poke made inside it counts as a fresh request and is
        // not wiped out.
        s->unanswered_ = false;
        // The rate reported is the lower of cap and link: a cap of 30 on a link at 60 gives 30, a
        // cap of 120 gives 60, and no cap gives 60.
        FrameTick frame{timestamp, target, std::min(cap.value_or(linkRate), linkRate)};
        if (s->onFrame_) s->onFrame_(frame);
    }
}

bool FrameScheduler::hasCoverageTimer() const { return coverageTimer_ && coverageTimer_->isValid(); }

// Coverage is polled only while an active desktop subscription has a visible window, so the timer
// does not run for the other roles.
void FrameScheduler::watchCoverage(double t) {
    bool wanted = std::any_of(subscriptions_.begin(), subscriptions_.end(), [&](const auto& s) {
        if (s->role != FrameRole::desktop || !s->tracksWindow) return false;
        auto w = s->window.lock();
        return w && w->isVisible() && w->occlusionVisible() && isActive(*s, t);
    });
    if (wanted) {
        if (hasCoverageTimer()) return;
        std::weak_ptr<FrameScheduler> weak = weak_from_this();
        coverageTimer_ = platform::RunLoop::main().addTimer(
            coverageInterval, true, platform::weakAction(weak, &FrameScheduler::checkCoverage),
            platform::TimerOptions{0.5, platform::RunLoopMode::common});
        // The first check does not wait for the timer. It may call reevaluate and so arrive here
        // again, but the timer is already stored by then, and the early return above ends the
        // recursion.
        checkCoverage();
    } else if (coverageTimer_) {
        coverageTimer_->invalidate();
        coverageTimer_.reset();
        // Without the timer nothing would refresh these flags, and a window shown again later
        // would start out with a stale answer.
        for (auto& s : subscriptions_) s->covered_ = false;
    }
}

// Compares each desktop window with the windows that can hide it and records the result in
// covered_, which feeds into the subscription's cap. The links are reevaluated once at the end,
// and just when a flag has flipped.
void FrameScheduler::checkCoverage() {
    std::vector<std::shared_ptr<Subscription>> candidates;
    for (const auto& s : subscriptions_)
        if (s->role == FrameRole::desktop && !s->window.expired()) candidates.push_back(s);
    // Leaves before the window list is requested when there is nothing to compare it with.
    if (candidates.empty()) return;
    std::vector<CoverageRect> occluders;
    std::vector<WindowListEntry> list;
    if (env_.windowList) {
        list = env_.windowList();
    } else {
        for (const auto& w : env_.server->onScreenWindowList())
            list.push_back({CoverageRect{w.bounds.minX(), w.bounds.minY(), w.bounds.width(), w.bounds.height()}, w.layer,
                            w.alpha, w.ownerPID});
    }
    for (const auto& e : list) {
        // An entry missing its layer or alpha is no occluder.
        if (!e.layer || !e.alpha || !e.bounds) continue;
        if (EnergyPolicy::hides(*e.layer, *e.alpha, e.ownerPID, env_.ourPID)) occluders.push_back(*e.bounds);
    }
    const auto& screens = env_.server->screens();
    double top = screens.empty() ? 0 : screens.front().frame.maxY();
    bool changed = false;
    for (auto& s : candidates) {
        auto w = s->window.lock();
        if (!w) continue;
        auto screen = w->screen();
        if (!screen) continue;
        // Parts of the window outside the screen's visible frame are left out, so they need not be
        // hidden for it to count as covered.
        platform::Rect area = w->frame().intersection(screen->visibleFrame);
        // Screen frames have y going up, the window list has y going down from the top of the
        // first screen. With top at 1080, an area from y 100 to 700 becomes y 380 with a height of
        // 600.
        CoverageRect flipped{area.minX(), top - area.maxY(), area.width(), area.height()};
        bool covered = EnergyPolicy::isCovered(flipped, occluders, coverageColumns, coverageRows);
        if (covered != s->covered_) {
            s->covered_ = covered;
            changed = true;
        }
    }
    if (changed) reevaluate(false);
}

std::optional<int> FrameScheduler::linkRate(std::uint32_t displayID) const {
    VANTOR_CHECK_MAIN_THREAD();
    auto it = links_.find(displayID);
    // No link is reported as no value, not as a rate of 0: nothing on that display is being
    // driven.
    if (it == links_.end()) return std::nullopt;
    return it->second.maxFPS;
}

std::optional<int> FrameScheduler::linkPolicyCap(std::uint32_t displayID) const {
    VANTOR_CHECK_MAIN_THREAD();
    auto it = links_.find(displayID);
    if (it == links_.end()) return std::nullopt;
    return it->second.policyCap;
}

// --- The view layer's clock -----------------------------------------------------------------

namespace {

// Serves any number of view hosts through one scheduler subscription, made at the first request
// and removed when the last token goes. The subscription has no window or screen of its own, so it
// follows the main screen of the moment it was made and is not paused by occlusion. The scheduler
// is held weakly, so a clock does not keep it alive.
class SchedulerFrameClock final : public platform::ui::FrameClock,
                                  public std::enable_shared_from_this<SchedulerFrameClock> {
public:
    explicit SchedulerFrameClock(std::weak_ptr<FrameScheduler> scheduler) : scheduler_(std::move(scheduler)) {}
    ~SchedulerFrameClock() override { stop(); }

    std::shared_ptr<void> requestFrames(std::function<void()> tick) override { return requestFrames(std::move(tick), 0); }
    std::shared_ptr<void> requestFrames(std::function<void()> tick, int maxFrameRate) override {
        // Ids count up and are not reused, so a token can erase no entry but its own.
        const std::uint64_t id = next_++;
        // Stored before cap is called below, so the new host's rate is already counted. A negative
        // rate becomes 0, which means no cap.
        ticks_[id] = Ticks{std::move(tick), std::max(0, maxFrameRate)};
        if (!subscription_)
            if (auto s = scheduler_.lock()) {
                std::weak_ptr<SchedulerFrameClock> weak = weak_from_this();
                subscription_ = s->subscribe("views", std::nullopt, nullptr, cap(), FrameRole::interactive,
                                             platform::weakAction(weak, [](SchedulerFrameClock& c, const FrameTick&) { c.deliver(); }));
            }
        if (subscription_) {
            subscription_->setMaxFPS(cap());
            subscription_->poke();
        }
        // The host's request lasts as long as this token. Its link to the clock is weak, so a
        // token that outlives the clock does nothing when it goes.
        struct Token {
            std::weak_ptr<SchedulerFrameClock> clock;
            std::uint64_t id = 0;
            ~Token() {
                if (auto c = clock.lock()) c->drop(id);
            }
        };
        auto token = std::make_shared<Token>();
        token->clock = weak_from_this();
        token->id = id;
        return token;
    }

private:
    struct Ticks {
        std::function<void()> tick;
        int maxFrameRate = 0;
    };
    // The subscription runs as fast as the most demanding host asks (any without a cap: no cap).
    std::optional<int> cap() const {
        // Hosts asking for 30 and 60 give 60; if one of them asks for 0, there is no cap at all.
        int rate = 0;
        for (const auto& [id, t] : ticks_) {
            if (t.maxFrameRate <= 0) return std::nullopt;
            rate = std::max(rate, t.maxFrameRate);
        }
        return rate > 0 ? std::optional<int>(rate) : std::nullopt;
    }
    void deliver() {
        // Asked for until the last host lets go: keep the subscription from going quiet.
        if (subscription_) subscription_->poke();
        // A tick may drop its own token or ask again: the hosts asking now, by id.
        std::vector<std::uint64_t> due;
        due.swap(due_);  // its room kept from frame to frame
        due.clear();
        for (const auto& [id, t] : ticks_) due.push_back(id);
        // Works from a copy of the ids because a tick may change the map. Hosts dropped by an
        // earlier tick are skipped, and those added during the loop wait for the next frame.
        for (std::uint64_t id : due) {
            auto it = ticks_.find(id);
            if (it == ticks_.end() || !it->second.tick) continue;
            auto tick = it->second.tick;  // the map may change under the call
            tick();
        }
        due_.swap(due);
    }
    void drop(std::uint64_t id) {
        ticks_.erase(id);
        if (ticks_.empty()) stop();
        else if (subscription_) subscription_->setMaxFPS(cap());
    }
    void stop() {
        if (!subscription_) return;
        // The scheduler may already be gone, in which case releasing the subscription is all that
        // is left to do.
        if (auto s = scheduler_.lock()) s->remove(subscription_);
        subscription_.reset();
    }

    std::weak_ptr<FrameScheduler> scheduler_;
    std::shared_ptr<FrameScheduler::Subscription> subscription_;
    std::map<std::uint64_t, Ticks> ticks_;
    std::vector<std::uint64_t> due_;
    std::uint64_t next_ = 1;
};

}  // namespace

std::shared_ptr<platform::ui::FrameClock> FrameScheduler::frameClock() {
    VANTOR_CHECK_MAIN_THREAD();
    // Each call makes a separate clock with its own subscription, so hosts share a rate only when
    // they share the clock.
    return std::make_shared<SchedulerFrameClock>(weak_from_this());
}

}  // namespace tolvin
