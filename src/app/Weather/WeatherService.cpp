/*
 * Keeps one place's forecast current and derives from it what the interface shows. A chosen place
 * is rounded, stored and passed on to scheduleFetch, which runs fetch when it is due; a fetch that
 * succeeds or fails schedules the next one, so the cycle feeds itself until stop. Generation
 * counters let a late answer see that newer work has replaced it. The palette and the wing
 * temperature are not stored but worked out on each call from points and clock. start loads the
 * cache before it schedules, because the schedule depends on the cached freshness.
 */
#include "app/Weather/WeatherService.h"

#include <cmath>
#include <map>

#include "app/Weather/TemperatureUnitSetting.h"
#include "core/App/ProductIdentity.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/text/Measurement.h"

namespace tolvin {

using platform::Date;

namespace {

const platform::Logger& serviceLog() {
    static const platform::Logger logger("weather", "service");
    return logger;
}

// Halves away from zero, as the forecast address rounds.
double hundredths(double degrees) { return std::round(degrees * 100) / 100; }

// Validity is checked first, so the byte loop can rely on well-formed sequences. U+0085 is the
// bytes c2 85 and is refused, while U+00A9 is c2 a9 and passes. Line breaks fall below 0x20, so an
// accepted text stays within one header line. An empty text passes; the caller tests for that
// itself.
bool isPrintable(std::string_view text) {
    if (!platform::isValidUTF8(text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        // U+0080 to U+009F, the second set of controls.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
    }
    return true;
}

}  // namespace

// Private can only be named inside the class, so this is the way in from outside although the
// constructor is public for make_shared. Shared ownership is required: the callbacks here are
// built on weak_from_this.
std::shared_ptr<WeatherService> WeatherService::make(std::shared_ptr<FeatureRegistry> features,
                                                     std::shared_ptr<platform::UserDefaults> defaults,
                                                     std::shared_ptr<HTTPClient> client, Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::make_shared<WeatherService>(Private{}, std::move(features), std::move(defaults), std::move(client),
                                            std::move(environment));
}

// Restores the stored choices but starts no timer, lookup or request, since weak_from_this yields
// nothing until make_shared has finished; start does that work. calendar_ is made from the member
// environment_, not the moved-from parameter, so environment_ must stay declared before calendar_.
WeatherService::WeatherService(Private, std::shared_ptr<FeatureRegistry> features,
                               std::shared_ptr<platform::UserDefaults> defaults, std::shared_ptr<HTTPClient> client,
                               Environment environment)
    : features_(std::move(features)),
      defaults_(std::move(defaults)),
      client_(std::move(client)),
      environment_(std::move(environment)),
      calendar_(environment_.currentCalendar()) {
    clock.set(now());
    follows_.set(defaults_->boolValue(Keys::followTheme).value_or(false));
    if (const auto stored = defaults_->data(Keys::place)) {
        try {
            place.set(WeatherPlace::fromJSON(nlohmann::ordered_json::parse(stored->begin(), stored->end())));
        } catch (const std::exception&) {
            // An unreadable place is no place.
        }
    }
    isEnabled.set(features_->isEnabled(FeatureCatalog::weather));
}

WeatherService::~WeatherService() {
    fetchTask_.cancel();
    if (clockTimer_) clockTimer_->invalidate();
}

Date WeatherService::now() const { return platform::RunLoop::main().clock()->now(); }

// Creates the lookup on first use. stop tests environment_.locator directly instead of calling
// this, so that stopping does not create a lookup only to cancel it.
LocationLookup& WeatherService::locator() {
    if (!environment_.locator) environment_.locator = LocationLookup::make();
    return *environment_.locator;
}

bool WeatherService::active() const { return isEnabled.get() && features_->isActive(FeatureCatalog::weather); }

bool WeatherService::showsPage() const { return active() || isFake.get(); }

void WeatherService::setFollowsWeather(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::followTheme, platform::PlistValue(on));
    follows_.set(on);
}

// --- Switch and lifecycle ---------------------------------------------------------------------

void WeatherService::start() {
    VANTOR_CHECK_MAIN_THREAD();
    // Demo mode keeps its fixed forecast, so neither the cache nor a fetch may replace it.
    if (!active() || isFake.get()) return;
    readUnitSetting();
    // Must come before scheduleFetch: with freshness_ restored, the first fetch waits until the
    // cached forecast is due, and without it the fetch would go out at once.
    loadCache();
    lookUpZone();
    startClock();
    scheduleFetch(std::nullopt);
}

void WeatherService::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    fetchTask_.cancel();
    fetchTask_ = {};
    fetchDate_.reset();
    // Cancelling may come too late for a fetch whose reply is already in. The raised generation
    // makes it return before it touches points or schedules again.
    ++fetchGeneration_;
    if (clockTimer_) clockTimer_->invalidate();
    clockTimer_.reset();
    tickDate_.reset();
    // Dropped so that the next startClock sets up a new notice; it keeps one that is still there.
    timeChanges_.reset();
    if (environment_.locator) environment_.locator->cancel();
    isLoading.set(false);
    isLocating.set(false);
}

void WeatherService::setEnabled(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    try {
        features_->setEnabled(FeatureCatalog::weather, on);
    } catch (const FeatureRegistryError&) {
        // A catalogue without the row: the switch shows what the registry holds.
    }
    // Reads the registry back instead of trusting `on`. If switching on was refused, active() is
    // false and start returns at its guard.
    isEnabled.set(features_->isEnabled(FeatureCatalog::weather));
    if (on)
        start();
    else
        stop();
}

// stop comes first so that no running fetch or timer can overwrite the demo. The coordinates 0, 0
// are placeholders: lookUpZone and scheduleFetch both turn back while isFake is set. The clock is
// set once by hand because no tick runs.
void WeatherService::showDemo(const FakeWeather::Result& demo) {
    VANTOR_CHECK_MAIN_THREAD();
    stop();
    isFake.set(true);
    readUnitSetting();
    place.set(WeatherPlace{demo.place, 0, 0, WeatherPlace::Source::city});
    points.set(demo.points);
    failing.set(demo.failing);
    clock.set(now());
}

// --- The place --------------------------------------------------------------------------------

void WeatherService::setCity(const std::string& text) {
    VANTOR_CHECK_MAIN_THREAD();
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    // Blank input changes nothing, not even an earlier problem message. Past this point a last
    // character is certain to exist, so `last` needs no check.
    if (first == std::string::npos) return;
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    if (!active()) return;
    placeProblem.set(std::nullopt);
    isLocating.set(true);
    // For "  Oslo " first is 2 and last is 5, so 5 - 2 + 1 = 4 characters are looked up.
    locator().geocode(text.substr(first, last - first + 1),
                      platform::weakAction(weak_from_this(), &WeatherService::answer));
}

void WeatherService::useMyLocation() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!active()) return;
    placeProblem.set(std::nullopt);
    isLocating.set(true);
    locator().locate(platform::weakAction(weak_from_this(), &WeatherService::answer));
}

// Both kinds of lookup end here. A problem only sets the message; the previous place and its
// forecast stay in use.
void WeatherService::answer(PlaceResult result) {
    isLocating.set(false);
    if (auto* problem = std::get_if<PlaceProblem>(&result)) {
        placeProblem.set(problem->message);
        return;
    }
    use(std::get<WeatherPlace>(std::move(result)));
}

// Rounding comes before comparing and storing, so lookups that differ only beyond the second
// decimal share one forecast: 59.9139 becomes 5991.39, then 5991, then 59.91. A new address
// discards points, freshness, failures and cache; the same address keeps them, so changing just
// the name causes no gap in the display.
void WeatherService::use(WeatherPlace chosen) {
    chosen.latitude = hundredths(chosen.latitude);
    chosen.longitude = hundredths(chosen.longitude);
    const auto& previous = place.get();
    // Must be worked out before place.set below, since `previous` refers to the value held in
    // place.
    const bool sameAddress = previous && previous->sameForecast(chosen);
    try {
        defaults_->set(Keys::place, platform::PlistValue(platform::dataFromString(chosen.json().dump())));
    } catch (const std::exception&) {
        // dump throws on a name that is not valid UTF-8. Removing the key keeps the former place
        // from returning at the next launch.
        defaults_->removeObject(Keys::place);
    }
    place.set(std::move(chosen));
    if (!sameAddress) {
        points.set({});
        freshness_.reset();
        failures_ = 0;
        failing.set(false);
        defaults_->removeObject(Keys::cache);
    }
    lookUpZone();
    // With freshness_ kept this waits for the normal due time; after a reset it fetches
    // immediately.
    scheduleFetch(std::nullopt);
}

// Day and night are those of the place: its zone comes from the cities list, found on the
// worker pool once per forecast address. Until then (or without a list) the user's calendar.
void WeatherService::lookUpZone() {
    const auto& current = place.get();
    if (!current || isFake.get()) {
        zoneFor_.clear();
        zoneCalendar_.set(std::nullopt);
        return;
    }
    const std::string address = current->forecastURL();
    // The address is remembered when the search starts, not when it succeeds, so a search that
    // finds no zone is not repeated until the address changes.
    if (address == zoneFor_) return;
    zoneFor_ = address;
    // Cleared before the answer arrives, so the previous place's zone is never applied to the new
    // one.
    zoneCalendar_.set(std::nullopt);
    const std::uint64_t generation = ++zoneGeneration_;
    locator().zone(current->latitude, current->longitude,
                   platform::weakAction(weak_from_this(), [generation](WeatherService& self, std::optional<std::string> zone) {
                       // An answer to an earlier search carries a lower generation and is dropped,
                       // whatever order the answers come in.
                       if (generation != self.zoneGeneration_ || !zone) return;
                       if (!platform::text::Calendar::knowsTimeZone(*zone)) return;
                       self.zoneCalendar_.set(self.calendar_.withTimeZone(*zone));
                   }));
}

platform::text::Calendar WeatherService::placeCalendar() const {
    VANTOR_CHECK_MAIN_THREAD();
    const auto& zone = zoneCalendar_.get();
    return zone ? *zone : calendar_;
}

// --- Fetching ---------------------------------------------------------------------------------

std::string WeatherService::forecastUserAgent() const {
    VANTOR_CHECK_MAIN_THREAD();
    const std::string version = environment_.version.empty() ? HTTPClient::bundleVersion() : environment_.version;
    std::string contact = ProductInfo::supportEmail;
    // The limit counts bytes, not characters: a letter such as "é" takes two of the 128. A stored
    // contact that fails a test is passed over, not deleted.
    if (const auto stored = defaults_->string(Keys::contact);
        stored && !stored->empty() && stored->size() <= maxContactBytes && isPrintable(*stored))
        contact = *stored;
    return HostPolicy::userAgent(version) + " (" + contact + ")";
}

// Replaces whatever was planned, so at most one fetch is pending. The old task is cancelled and
// the generation raised before the guard, which means a call that may not fetch still clears the
// plan. An explicit moment wins over the freshness, and with neither the fetch is due now.
void WeatherService::scheduleFetch(std::optional<Date> moment) {
    fetchTask_.cancel();
    fetchTask_ = {};
    fetchDate_.reset();
    const std::uint64_t generation = ++fetchGeneration_;
    if (!active() || isFake.get() || !place.get()) return;
    const Date present = now();
    const Date target = moment ? *moment : freshness_ ? ForecastSchedule::nextFetch(*freshness_) : present;
    fetchDate_ = target;
    const double delay = target - present;
    std::weak_ptr<WeatherService> weak = weak_from_this();
    fetchTask_ = platform::spawn(weak, [weak, delay, generation]() -> platform::Task<void> {
        // A due time already past gives a negative delay, such as -300 for five minutes ago, and
        // skips the sleep.
        if (delay > 0) co_await platform::sleepFor(delay);
        auto self = platform::lockOrEnd(weak);
        if (generation != self->fetchGeneration_) co_return;
        auto work = self->fetch();
        // Lets go of the strong reference before waiting, so a slow request does not keep the
        // service alive.
        self.reset();
        co_await std::move(work);
    });
}

platform::Task<void> WeatherService::fetch() {
    if (!active() || isFake.get() || !place.get()) co_return;
    // Copied, because place can change while the request is out; the copy is compared with the
    // current place afterwards.
    const WeatherPlace requested = *place.get();
    const std::uint64_t generation = fetchGeneration_;
    std::weak_ptr<WeatherService> weak = weak_from_this();
    isLoading.set(true);
    // A conditional request is made only when there are points to keep. A 304 has no body, so with
    // no points it would leave nothing to show.
    auto headers = ForecastSchedule::requestHeaders(points.get().empty() ? std::nullopt : freshness_);
    headers["User-Agent"] = forecastUserAgent();
    const auto url = platform::URL::parse(requested.forecastURL());
    std::shared_ptr<HTTPClient> client = client_;

    std::optional<HTTPClient::Response> reply;
    std::optional<int> status;
    bool failedNow = false;
    try {
        // Thrown inside the try so that a bad address takes the same retry path as a failed
        // request.
        if (!url) throw WeatherReadError("the forecast address does not parse");
        auto request = client->response(*url, DownloadKind::json, std::move(headers));
        reply = co_await std::move(request);
    } catch (const platform::CancellationError&) {
        // Cancellation is not a failure: it must not raise the failure count or plan a retry.
        throw;
    } catch (const HTTPClientError& e) {
        failedNow = true;
        if (e.kind() == HTTPClientError::Kind::status) status = e.code();
    } catch (const std::exception& e) {
        failedNow = true;
        serviceLog().info(std::string("the forecast request failed: ") + e.what());
    }
    auto self = platform::lockOrEnd(weak);
    // A newer schedule or a stop took over while the request was out.
    if (generation != self->fetchGeneration_) co_return;
    if (failedNow) {
        self->failed(status);
        co_return;
    }
    const auto& current = self->place.get();
    if (!current || !(*current == requested)) co_return;

    ForecastSchedule::Headers fields;
    for (const auto& [name, value] : reply->response.headers)
        if (platform::isValidUTF8(name) && platform::isValidUTF8(value)) fields.emplace(name, value);
    auto fresh = ForecastSchedule::freshness(fields, self->now());
    if (reply->response.statusCode == 304) {
        // A 304 may omit Last-Modified. Carrying the old value over keeps the next request
        // conditional, and it has to happen before freshness_ is replaced below.
        if (!fresh.lastModified && self->freshness_) fresh.lastModified = self->freshness_->lastModified;
    } else {
        try {
            self->points.set(MetNoDecoder::decode(reply->data).points);
        } catch (const std::exception&) {
            // An unreadable body counts as a failure without a status. freshness_ is still the old
            // one here, so it goes on matching the points that remain.
            self->failed(std::nullopt);
            co_return;
        }
    }
    // Set before saveCache and scheduleFetch, which both read it: one stores it with the points,
    // the other takes the next due time from it.
    self->freshness_ = std::move(fresh);
    self->failures_ = 0;
    self->failing.set(false);
    self->saveCache();
    self->isLoading.set(false);
    self->clock.set(self->now());
    self->scheduleFetch(std::nullopt);
}

// Old points stay visible while `failing` is set. The count is raised first, so the first failure
// asks for retry number 1, and the explicit moment overrides the old freshness.
void WeatherService::failed(std::optional<int> status) {
    isLoading.set(false);
    ++failures_;
    failing.set(true);
    scheduleFetch(ForecastSchedule::retry(failures_, status, now()));
}

void WeatherService::loadCache() {
    const auto stored = defaults_->data(Keys::cache);
    const auto& current = place.get();
    if (!stored || !current) return;
    const auto cache = ForecastCache::fromData(std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
    // A cache for another forecast address is ignored, so a place never shows another's weather.
    if (!cache || !cache->place.sameForecast(*current)) return;
    points.set(cache->points);
    freshness_ = cache->freshness;
}

void WeatherService::saveCache() {
    const auto& current = place.get();
    if (!current || !freshness_) return;
    try {
        defaults_->set(Keys::cache, platform::PlistValue(platform::dataFromString(ForecastCache{*current, points.get(), *freshness_}.data())));
    } catch (const std::exception&) {
        // An older cache is removed when the new one cannot be written, so a later start does not
        // load outdated points.
        defaults_->removeObject(Keys::cache);
    }
}

// --- The hourly clock ---------------------------------------------------------------------------

void WeatherService::startClock() {
    if (clockTimer_) clockTimer_->invalidate();
    clockTimer_.reset();
    clock.set(now());
    // The change callback below calls startClock itself, so an existing notice is kept, not
    // replaced from inside its own callback.
    if (!timeChanges_) {
        std::weak_ptr<WeatherService> weak = weak_from_this();
        timeChanges_ = platform::TimeChangeNotice::start(
            [weak](Date at) -> std::optional<Date> {
                auto self = weak.lock();
                if (!self) return std::nullopt;
                // The next midnight: any time on 3 March gives the start of 4 March. Adding a
                // calendar day, not 86400 seconds, stays right on days of 23 or 25 hours.
                return self->calendar_.dateByAdding(platform::text::CalendarUnit::day, 1, self->calendar_.startOfDay(at));
            },
            [weak](platform::TimeChangeNotice::Reason) {
                auto self = weak.lock();
                if (!self || !self->clockTimer_) return;
                // The zone or the wall clock moved: the next full hour is reckoned again.
                self->calendar_ = self->environment_.currentCalendar();
                self->startClock();
            },
            {.zoneFile = environment_.zoneFile});
    }
    armTick();
}

// Arms a single shot, and each tick arms the next, so every wait is reckoned afresh from the
// calendar. At 14:20:00 the next tick is 15:00:05, just past the full hour; if the calendar finds
// no such time, it is an hour ahead.
void WeatherService::armTick() {
    const Date present = clock.get();
    const Date next = calendar_.nextDate(present, {.minute = 0, .second = 5}).value_or(present + 3600);
    tickDate_ = next;
    clockTimer_ = platform::RunLoop::main().addTimer(std::max(0.0, next - now()), false,
                                                     platform::weakAction(weak_from_this(), [](WeatherService& self) {
                                                         self.clock.set(self.now());
                                                         self.armTick();
                                                     }),
                                                     {.tolerance = 30});
}

// --- Derived values -----------------------------------------------------------------------------

void WeatherService::readUnitSetting() {
    std::weak_ptr<WeatherService> weak = weak_from_this();
    auto read = environment_.unitSetting;
    // The reader is copied into the job, so the worker never touches the service; the result
    // returns to the main queue before unitSetting_ is set. Until then unit() resolves without a
    // setting.
    platform::WorkerPool::shared().async([weak, read] {
        auto setting = read ? read() : TemperatureUnitSetting::read();
        platform::mainQueue().async([weak, setting] {
            if (auto self = weak.lock()) self->unitSetting_.set(setting);
        });
    });
}

std::string WeatherService::localeID() const {
    VANTOR_CHECK_MAIN_THREAD();
    return environment_.localeID.empty() ? platform::unicode::measurementLocaleName() : environment_.localeID;
}

TemperatureUnit WeatherService::unit() const { return TemperatureUnits::resolve(unitSetting_.get(), localeID()); }

std::optional<WingTemperature> WeatherService::wingTemperature() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (!showsPage()) return std::nullopt;
    // palette makes the same pick from the same points and clock, so temperature and colours
    // describe the same moment. Keep the arguments of both calls alike.
    const auto now = SixHourPick::pick(points.get(), clock.get(), 6);
    if (!now) return std::nullopt;
    return WingTemperature{TemperatureUnits::format(unit(), now->current.temperature),
                           WeatherSymbol(now->current.symbol).sfSymbol};
}

std::optional<WeatherPalette> WeatherService::palette() const {
    VANTOR_CHECK_MAIN_THREAD();
    if (!followsWeather() || !showsPage()) return std::nullopt;
    const auto now = SixHourPick::pick(points.get(), clock.get(), 6);
    if (!now) return std::nullopt;
    return WeatherTheme::palette(*now, placeCalendar());
}

}  // namespace tolvin
