#pragma once
// The forecast for one place: which place, when to ask MET Norway for it, the conditional request,
// the copy kept in the defaults, and an hourly clock that moves "now" for everything that shows the
// weather. From that it derives the page's presence, the temperature wing and the weather palette.
// Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Network/HTTPClient.h"
#include "app/Weather/LocationLookup.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Weather/Forecast.h"
#include "core/Weather/ForecastSchedule.h"
#include "core/Weather/WeatherSymbol.h"
#include "core/Weather/WeatherTheme.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TimeChange.h"
#include "platform/text/Calendar.h"
#include "core/Weather/TemperatureSource.h"

namespace tolvin {

class WeatherService : public TemperatureSource, public std::enable_shared_from_this<WeatherService> {
    struct Private {};

public:
    struct Keys {
        static constexpr const char* place = "weather.place";
        static constexpr const char* cache = "weather.cache";
        static constexpr const char* followTheme = "weather.followTheme";
        // Who to reach about our traffic, sent to the forecast service in the User-Agent.
        static constexpr const char* contact = "weather.contact";
    };
    static constexpr std::size_t maxContactBytes = 128;

    struct Environment {
        // Made on first need (LocationLookup::make()) when absent.
        std::shared_ptr<LocationLookup> locator;
        // The user's current calendar: the hourly tick's and, until the place's zone is known,
        // day and night's. Asked again when the clock or the zone is set.
        std::function<platform::text::Calendar()> currentCalendar = [] { return platform::text::Calendar::current(); };
        // The desktop's temperature unit setting ("celsius", "fahrenheit" or none); read once on
        // the worker pool at start. Absent: GNOME's weather setting through gsettings.
        std::function<std::optional<std::string>()> unitSetting;
        // The locale whose measurement system decides the unit otherwise; empty: the process's.
        std::string localeID;
        // The product version in the User-Agent; empty: the main bundle's.
        std::string version;
        std::filesystem::path zoneFile = "/etc/localtime";
    };

    static std::shared_ptr<WeatherService> make(std::shared_ptr<FeatureRegistry> features,
                                                std::shared_ptr<platform::UserDefaults> defaults,
                                                std::shared_ptr<HTTPClient> client, Environment environment);
    static std::shared_ptr<WeatherService> make(std::shared_ptr<FeatureRegistry> features,
                                                std::shared_ptr<platform::UserDefaults> defaults,
                                                std::shared_ptr<HTTPClient> client) {
        return make(std::move(features), std::move(defaults), std::move(client), Environment{});
    }
    WeatherService(Private, std::shared_ptr<FeatureRegistry> features, std::shared_ptr<platform::UserDefaults> defaults,
                   std::shared_ptr<HTTPClient> client, Environment environment);
    ~WeatherService() override;

    platform::Observable<std::optional<WeatherPlace>> place;
    platform::Observable<std::vector<ForecastPoint>> points;
    platform::Observable<bool> failing{false};
    platform::Observable<bool> isLoading{false};
    platform::Observable<std::optional<std::string>> placeProblem;
    platform::Observable<bool> isLocating{false};
    platform::Observable<platform::Date> clock;
    platform::Observable<bool> isFake{false};
    platform::Observable<bool> isEnabled{false};

    bool followsWeather() const { return follows_.get(); }
    // Stores the choice under "weather.followTheme" on every write.
    void setFollowsWeather(bool on);

    void start();
    void stop();
    void setEnabled(bool on);
    void setCity(const std::string& text);
    void useMyLocation();

    bool showsPage() const;
    std::optional<WeatherPalette> palette() const;
    std::optional<WingTemperature> wingTemperature() const override;
    TemperatureUnit unit() const;
    // The locale of measurements (the unit, the wind) and the user's calendar (the strip's hours).
    std::string localeID() const;
    const platform::text::Calendar& userCalendar() const { return calendar_; }

    // Demo mode: shows this forecast whatever the switch; nothing is fetched or stored.
    void showDemo(const FakeWeather::Result& demo);

    // "Vantor/<version> (<contact>)": the contact from "weather.contact" when it is a short,
    // printable text, else the support address.
    std::string forecastUserAgent() const;

    // For tests: when the next fetch and the next clock tick are due, and the calendar day and
    // night are read in.
    std::optional<platform::Date> fetchDate() const { return fetchDate_; }
    std::optional<platform::Date> tickDate() const { return tickDate_; }
    platform::text::Calendar placeCalendar() const;

private:
    bool active() const;
    platform::Date now() const;
    LocationLookup& locator();
    void answer(PlaceResult result);
    void use(WeatherPlace chosen);
    void scheduleFetch(std::optional<platform::Date> moment);
    platform::Task<void> fetch();
    void failed(std::optional<int> status);
    void loadCache();
    void saveCache();
    void startClock();
    void armTick();
    void lookUpZone();
    void readUnitSetting();

    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<HTTPClient> client_;
    Environment environment_;
    platform::text::Calendar calendar_;
    platform::Observable<bool> follows_{false};
    // The place's own calendar once its zone is known, for the forecast URL it was found for.
    platform::Observable<std::optional<platform::text::Calendar>> zoneCalendar_;
    std::string zoneFor_;
    std::uint64_t zoneGeneration_ = 0;
    platform::Observable<std::optional<std::string>> unitSetting_;
    std::optional<ForecastFreshness> freshness_;
    int failures_ = 0;
    platform::TaskHandle fetchTask_;
    std::optional<platform::Date> fetchDate_;
    std::uint64_t fetchGeneration_ = 0;
    std::shared_ptr<platform::Timer> clockTimer_;
    std::optional<platform::Date> tickDate_;
    std::shared_ptr<platform::TimeChangeNotice> timeChanges_;
};

}  // namespace tolvin
