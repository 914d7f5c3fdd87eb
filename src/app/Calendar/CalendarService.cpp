/*
 * Turns the calendar permission, an asynchronous fetch and two change notices into observable
 * state for the views. Once access is granted, begin subscribes to store and day changes and calls
 * reload. That asks the store for the current day, and land converts the answer, publishes it and
 * arms a one-shot tick, which moves the clock and arms its successor. stop ends the subscriptions,
 * timer and store, and raises the generation so that late answers are ignored. Callbacks hold the
 * service weakly, so it must be owned by a shared_ptr.
 */
#include "app/Calendar/CalendarService.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/Calendar/CalendarColor.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/TestEvents.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UUID.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/text/Unicode.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

using platform::Date;
using platform::calendar::AuthorizationStatus;

namespace {

const platform::Logger& serviceLog() {
    static const platform::Logger logger("calendar", "service");
    return logger;
}

// A status outside the two named cases counts as denied, including the restricted value
// readPermission uses when the backend has no status function. requestAccess then returns without
// asking.
CalendarService::Access mapped(AuthorizationStatus status) {
    switch (status) {
    case AuthorizationStatus::fullAccess: return CalendarService::Access::granted;
    case AuthorizationStatus::notDetermined: return CalendarService::Access::notAsked;
    default: return CalendarService::Access::denied;
    }
}

}  // namespace

std::optional<std::string> calendarColorHex(const std::optional<std::string>& colorText) {
    if (!colorText) return std::nullopt;
    auto rgb = CalendarColor::parse(*colorText);
    return rgb ? CalendarColor::hex(*rgb) : std::nullopt;
}

std::shared_ptr<CalendarService> CalendarService::make(std::shared_ptr<FeatureRegistry> features,
                                                       std::shared_ptr<platform::UserDefaults> defaults,
                                                       Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    // The constructor is private, so std::make_shared could not reach it. The shared_ptr must
    // exist before start or reload, because their callbacks use weak_from_this.
    return std::shared_ptr<CalendarService>(
        new CalendarService(std::move(features), std::move(defaults), std::move(environment)));
}

std::shared_ptr<CalendarService> CalendarService::make(std::shared_ptr<FeatureRegistry> features,
                                                       std::shared_ptr<platform::UserDefaults> defaults) {
    VANTOR_CHECK_MAIN_THREAD();
    return make(std::move(features), std::move(defaults), Environment{});
}

// Members are initialised in declaration order, and environment_ is declared before calendar_.
// Reversing the two would call currentCalendar before it exists.
CalendarService::CalendarService(std::shared_ptr<FeatureRegistry> features,
                                 std::shared_ptr<platform::UserDefaults> defaults, Environment environment)
    : features_(std::move(features)),
      defaults_(std::move(defaults)),
      environment_(std::move(environment)),
      calendar_(environment_.currentCalendar()) {
    // Gives today() a day to work with before the first fetch has landed.
    clock.set(now());
    const auto stored = defaults_->stringArray(hiddenCalendarsKey);
    hidden_.set(stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{});
    isEnabled.set(features_->isEnabled(FeatureCatalog::calendar));
}

CalendarService::~CalendarService() {
    if (tick_) tick_->invalidate();
}

Date CalendarService::now() const { return platform::RunLoop::main().clock()->now(); }

void CalendarService::setHiddenCalendars(std::set<std::string> ids) {
    VANTOR_CHECK_MAIN_THREAD();
    // std::set iterates in plain byte order, which is the stored order.
    defaults_->set(hiddenCalendarsKey, platform::PlistValue::strings(std::vector<std::string>(ids.begin(), ids.end())));
    // Moved only after the save above has copied the ids. Observers told of the change therefore
    // find the new set already in the defaults.
    hidden_.set(std::move(ids));
}

std::vector<CalendarEntry> CalendarService::today() const {
    VANTOR_CHECK_MAIN_THREAD();
    // Reckoned from the observable clock and not the present moment, so the list matches the
    // minutes drawn beside it.
    return DayAgenda::today(entries.get(), clock.get(), calendar_, hidden_.get());
}

bool CalendarService::hasCountdown() const {
    VANTOR_CHECK_MAIN_THREAD();
    const Date now = clock.get();
    const auto& hidden = hidden_.get();
    for (const auto& e : entries.get()) {
        // The window is open at zero and closed at its end: with 600 s, an event 600 s away
        // counts, while one 601 s away or starting exactly at the clock does not.
        const double lead = e.start - now;
        if (!e.isAllDay && lead > 0 && lead <= DayAgenda::countdownWindow && !hidden.count(e.calendarID)) return true;
    }
    return false;
}

bool CalendarService::showsPage() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (isFake.get()) return true;
    return isEnabled.get() && features_->isActive(FeatureCatalog::calendar);
}

// Demo mode fails this test although it passes showsPage: the page shows, but start, requestAccess
// and reload leave the real calendars alone.
bool CalendarService::guardPasses() const {
    return isEnabled.get() && features_->isActive(FeatureCatalog::calendar) && !isFake.get();
}

void CalendarService::readPermission() {
    const auto status = environment_.backend.authorizationStatus ? environment_.backend.authorizationStatus()
                                                                 : AuthorizationStatus::restricted;
    access.set(mapped(status));
}

// Never prompts. While the permission is notAsked, it only publishes that state, and the question
// waits for requestAccess.
void CalendarService::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!guardPasses()) return;
    readPermission();
    if (access.get() == Access::granted) begin();
}

void CalendarService::requestAccess() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!guardPasses()) return;
    // Read afresh, since the permission can change outside the application after the last look.
    readPermission();
    switch (access.get()) {
    case Access::granted: begin(); return;
    case Access::denied: return;
    case Access::notAsked: break;
    }
    // The store is needed to ask the question and is kept, so begin subscribes to the same one.
    if (!store_ && environment_.backend.makeStore) store_ = environment_.backend.makeStore();
    if (!store_) {
        access.set(Access::denied);
        return;
    }
    store_->requestFullAccess(platform::weakAction(weak_from_this(), [](CalendarService& self, bool granted) {
        self.access.set(granted ? Access::granted : Access::denied);
        if (granted) self.begin();
    }));
}

void CalendarService::begin() {
    // A held subscription means begin has already run. A repeated call then only refreshes the
    // data and does not subscribe twice.
    if (observerCount() > 0) {
        reload();
        return;
    }
    if (!store_ && environment_.backend.makeStore) store_ = environment_.backend.makeStore();
    if (store_) storeChanges_ = store_->observeChanges(platform::weakAction(weak_from_this(), &CalendarService::reload));
    // The service owns the notice and the notice owns these functions, so a shared pointer in them
    // would keep both alive for good.
    std::weak_ptr<CalendarService> weak = weak_from_this();
    dayChanges_ = platform::TimeChangeNotice::start(
        [weak](Date at) -> std::optional<Date> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            // The next midnight comes from calendar arithmetic, because a day with a clock change
            // can last 23 or 25 hours.
            return self->calendar_.dateByAdding(platform::text::CalendarUnit::day, 1, self->calendar_.startOfDay(at));
        },
        [weak](platform::TimeChangeNotice::Reason) {
            auto self = weak.lock();
            if (!self) return;
            // The zone may have moved with the day: days are reckoned in the calendar as it is now.
            self->calendar_ = self->environment_.currentCalendar();
            self->reload();
        },
        {.zoneFile = environment_.zoneFile});
    reload();
}

void CalendarService::reload() {
    VANTOR_CHECK_MAIN_THREAD();
    // Checked here as well as in begin, because store and day notices call reload directly and the
    // feature may have gone inactive since.
    if (!guardPasses() || access.get() != Access::granted) return;
    if (!store_ && environment_.backend.makeStore) store_ = environment_.backend.makeStore();
    if (!store_) return;
    const Date present = now();
    const Date dayStart = calendar_.startOfDay(present);
    const Date dayEnd = calendar_.dateByAdding(platform::text::CalendarUnit::day, 1, dayStart).value_or(dayStart + 86400);
    // Raised before the fetch, which carries its own number. If reloads 1 and 2 overlap, the
    // answer to 1 finds generation_ at 2 and is dropped, whichever arrives first.
    const std::uint64_t generation = ++generation_;
    store_->fetch(dayStart, dayEnd,
                  platform::weakAction(weak_from_this(), [generation](CalendarService& self,
                                                                     platform::calendar::CalendarSnapshot snapshot) {
                      self.land(generation, std::move(snapshot));
                  }));
}

void CalendarService::land(std::uint64_t generation, platform::calendar::CalendarSnapshot snapshot) {
    // A newer reload is under way, or the service stopped meanwhile.
    if (generation != generation_ || !store_) return;
    std::vector<CalendarInfo> infos;
    std::map<std::string, const CalendarInfo*> byID;
    infos.reserve(snapshot.calendars.size());
    for (auto& source : snapshot.calendars)
        infos.push_back({std::move(source.id), std::move(source.title), calendarColorHex(source.colorText)});
    std::stable_sort(infos.begin(), infos.end(), [](const CalendarInfo& a, const CalendarInfo& b) {
        return platform::unicode::localizedStandardCompare(a.title, b.title) < 0;
    });
    // The map points into infos, so it is filled after the sort, and infos must not grow or move
    // while it is in use. With a duplicate id, emplace keeps the first calendar in title order.
    for (const auto& info : infos) byID.emplace(info.id, &info);
    std::vector<CalendarEntry> loaded;
    loaded.reserve(snapshot.events.size());
    for (auto& event : snapshot.events) {
        // A NaN or infinite time cannot be ordered or counted down to, so the event is left out.
        if (!std::isfinite(event.start.secondsSince1970) || !std::isfinite(event.end.secondsSince1970)) continue;
        const auto it = byID.find(event.calendarID);
        // An event whose calendar is not in the snapshot is kept, with an empty calendar title and
        // no colour.
        const CalendarInfo* info = it == byID.end() ? nullptr : it->second;
        // An event without an id gets a random one, which differs after the next reload.
        std::string id = event.id.empty() ? platform::UUID::random().uuidString() : std::move(event.id);
        loaded.emplace_back(std::move(id), std::move(event.title), event.start, event.end, event.isAllDay,
                            std::move(event.calendarID), info ? info->title : std::string(),
                            info ? info->colorHex : std::nullopt, std::move(event.location), std::move(event.notes),
                            std::move(event.url));
    }
    // Counted before the vectors are moved into the observables below.
    serviceLog().debug("loaded ", infos.size(), " calendars, ", loaded.size(), " events");
    platform::testEvents::emit("calendar.loaded", {{"calendars", infos.size()}, {"events", loaded.size()}});
    entries.set(std::move(loaded));
    calendars.set(std::move(infos));
    // Comes last because the tick is worked out from the entries just published.
    scheduleTick();
}

void CalendarService::scheduleTick() {
    // The old timer goes first, so at most one is pending whether the call comes from a landing,
    // the demo or the timer itself.
    if (tick_) tick_->invalidate();
    tick_.reset();
    tickDate_.reset();
    // The clock moves even if no timer follows, and must do so before today() and nextChange read
    // it.
    clock.set(now());
    if (!showsPage()) return;
    const auto change = DayAgenda::nextChange(today(), clock.get());
    // With no further change the chain of ticks ends. The next landing, such as the one after the
    // day changes, starts it again.
    if (!change) return;
    tickDate_ = change;
    tick_ = platform::RunLoop::main().addTimer(std::max(0.0, *change - clock.get()), false,
                                               platform::weakAction(weak_from_this(), &CalendarService::scheduleTick),
                                               {.tolerance = 1});
}

void CalendarService::setEnabled(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    try {
        features_->setEnabled(FeatureCatalog::calendar, on);
    } catch (const FeatureRegistryError&) {
        // A catalogue without the row: the switch shows what the registry holds.
    }
    // Read back from the registry and not copied from the argument, since the call above may have
    // failed.
    isEnabled.set(features_->isEnabled(FeatureCatalog::calendar));
    if (on)
        requestAccess();
    else
        stop();
}

void CalendarService::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    // Ending both subscriptions brings observerCount to zero, which lets a later begin subscribe
    // anew.
    storeChanges_.cancel();
    dayChanges_.reset();
    if (tick_) tick_->invalidate();
    tick_.reset();
    tickDate_.reset();
    // The store and its thread go; a fetch still under way lands nowhere.
    store_.reset();
    // A new store may exist by the time an old fetch answers, so the missing store alone would not
    // stop it. The changed number does.
    ++generation_;
    // Demo entries outlive a stop, as no fetch would bring them back.
    if (!isFake.get()) {
        entries.set({});
        calendars.set({});
    }
}

void CalendarService::openPrivacySettings() {
    VANTOR_CHECK_MAIN_THREAD();
    const auto url = platform::URL::parse(privacySettingsAddress);
    if (!url) return;
    const auto result = platform::Workspace::shared()->open(*url);
    // A failed opening is only logged, and the caller is not told.
    if (result != platform::OpenResult::opened) serviceLog().info("the calendar privacy settings did not open");
}

void CalendarService::showDemo(std::vector<CalendarEntry> demoEntries) {
    VANTOR_CHECK_MAIN_THREAD();
    // Set before scheduleTick, which arms nothing unless showsPage is true. Demo countdowns thus
    // run with the switch off.
    isFake.set(true);
    entries.set(std::move(demoEntries));
    scheduleTick();
}

// Gives 0 to 2. begin relies on it to tell whether the service is already subscribed.
std::size_t CalendarService::observerCount() const {
    VANTOR_CHECK_MAIN_THREAD();
    return (storeChanges_.isActive() ? 1u : 0u) + (dayChanges_ ? 1u : 0u);
}

}  // namespace tolvin
