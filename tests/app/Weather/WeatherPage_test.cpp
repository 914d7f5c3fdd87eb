// The weather page drawn small and large at scale 2, over a weather service whose state the test
// sets (demo mode for a forecast, the observable values for the notices), on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "app/Features/DefaultsFlagStore.h"
#include "app/Weather/WeatherPage.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/graphics/MulticolorSymbols.h"
#include "platform/graphics/Symbols.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace tolvin::weather_page_test {

using platform::Color;
using platform::Date;
using platform::ui::ViewHost;

// value() throws on a text that cannot be parsed, so a mistyped date stops the run instead of
// giving a wrong time.
Date utc(const char* iso) { return Date::fromISO8601(iso).value(); }

const std::string kOut = std::string(VANTOR_BINARY_DIR) + "/weather";
// 14:00 in Oslo.
const Date kNow = utc("2026-12-14T13:00:00Z");

// Hours count from kNow, which is 14:00 in Oslo: point(0) is the current hour and point(1) is the
// column labelled 15.
ForecastPoint point(int hour, double temperature, const char* symbol, std::optional<double> rain,
                    std::optional<double> wind) {
    return {kNow + 3600.0 * hour, temperature, std::string(symbol), rain, wind};
}

// The parameter picks the form, true for the large one. Each TEST_P below runs once for each, and
// the expectations branch on large where the forms differ.
class WeatherPageTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kOut);
        // Set before the host is built, since the size and the page's builder both depend on it.
        large = GetParam();
        WeatherService::Environment env;
        env.currentCalendar = [] { return platform::text::Calendar::make("nb_NO", "Europe/Oslo"); };
        env.unitSetting = [] { return std::optional<std::string>("celsius"); };
        env.localeID = "nb_NO";
        // With a null client there is nothing to fetch with; the forecasts and notices come from
        // what the tests put in.
        service = WeatherService::make(features, defaults, nullptr, env);
        size = large ? platform::Size{640, 200} : platform::Size{460, 96};
        host = std::make_unique<ViewHost>(
            [this] {
                // The black background is part of the measuring: inkOf() takes the brightest pixel
                // for the text, which holds only when nothing behind it is brighter.
                return WeatherPage(service, large, [this] { ++settingsOpened; })
                    .padding(12)
                    .foregroundColor(Color::white())
                    .background(Color::black());
            },
            size, 2);
    }
    void demo(std::vector<ForecastPoint> points, bool failing = false, std::string place = "Oslo") {
        // The state is set first; then the loop turns for the full 0.05 s, as its condition is
        // never true, and last the virtual clock runs what has fallen due.
        service->showDemo({std::move(place), std::move(points), failing});
        // The unit is read on the worker pool.
        platform::RunLoop::main().runUntil([&] { return false; }, 0.05);
        vt.runPending();
    }
    // Lays out before drawing, so a find() after save() sees the current state. The suffix keeps
    // the two forms from overwriting each other's picture.
    void save(const std::string& name) {
        host->layout();
        EXPECT_TRUE(host->writePNG(kOut + "/" + name + (large ? "-large.png" : "-small.png")));
    }
    // An absent element gives an empty text. The notice rows with "" rely on this, but an empty
    // result does not prove that the element is there.
    std::string text(const std::string& id) { return host->find(id).value_or(platform::ui::ElementInfo{}).text; }
    std::vector<std::string> texts(const std::string& id) {
        std::vector<std::string> out;
        for (const auto& e : host->elements())
            if (e.identifier == id) out.push_back(e.text);
        return out;
    }
    // The brightest colour drawn inside an element: the ink of its text. One rendering, read at
    // device pixels.
    Color inkOf(const std::string& id) {
        const auto e = host->find(id);
        EXPECT_TRUE(e) << id;
        return e ? brightestIn(e->frame) : Color{0, 0, 0, 0};
    }
    // Without a condition this returns the pixel with the highest channel sum. With one it returns
    // the first pixel that meets it, row by row, but falls back to the brightest if none does, so
    // the caller has to check the colour again.
    Color brightestIn(platform::Rect r, const std::function<bool(Color)>& wanted = {}) {
        const auto image = host->render();
        Color best{0, 0, 0, 0};
        // Below the lowest possible sum, so that even a black pixel (0) replaces the transparent
        // start value.
        double score = -1;
        if (!image) return best;
        // Frames are in points and pixels are counted at the host's scale of 2: a frame from y 10
        // to 20 covers rows 20 to 39. A change of scale in SetUp has to be made here too.
        for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); ++y)
            for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); ++x) {
                const Color c = image->pixel(x, y);
                if (wanted && wanted(c)) return c;
                const double s = c.r + c.g + c.b;
                if (s > score) {
                    score = s;
                    best = c;
                }
            }
        return best;
    }
    std::vector<std::string> hourLabels() {
        std::vector<std::string> out;
        for (const auto& e : host->elements())
            if (e.identifier == "weather.hour") out.push_back(e.label);
        return out;
    }

    // Declared first, so the clock is already at kNow when the service is made and outlives it and
    // the host.
    platform::VirtualTime vt{kNow};
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("weather.page.test");
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults), [](const std::string&) { return true; });
    std::shared_ptr<WeatherService> service;
    // Declared after the service, so it is destroyed first, while the service its builder uses
    // still exists.
    std::unique_ptr<ViewHost> host;
    platform::Size size;
    bool large = false;
    int settingsOpened = 0;
};

TEST_P(WeatherPageTest, ForecastBlockAndHourStrip) {
    demo({point(0, 21.4, "partlycloudy_day", 0.2, 3.3), point(1, 20.6, "clearsky_day", 0.0, 4.1),
          point(2, 19.5, "lightrain", 0.04, std::nullopt), point(3, 18.0, "rain", 1.5, 6.0),
          point(4, -0.4, "snow", std::nullopt, 2.0)});
    save("forecast");
    EXPECT_EQ(text("weather.temperature"), "21°");
    EXPECT_EQ(text("weather.place"), "Oslo");
    EXPECT_EQ(text("weather.condition"), "Partly cloudy");
    ASSERT_TRUE(host->find("weather.strip"));
    const auto hours = host->elements();
    int columns = 0;
    for (const auto& e : hours) columns += e.identifier == "weather.hour";
    // Five points give four columns: the current hour fills the block and is not repeated in the
    // strip.
    EXPECT_EQ(columns, 4);
    EXPECT_TRUE(host->findText("15"));  // nb_NO writes hours as 15, 16, ...
    EXPECT_TRUE(host->findText("0°"));   // -0.4 rounds to 0 without a sign
    // Each column reads as one element: hour, condition, temperature, and in the large form the
    // precipitation and the wind (a blank wind says nothing).
    if (large) {
        EXPECT_EQ(hourLabels(), (std::vector<std::string>{"15, Clear, 21°, dry, 4 m/s", "16, Light rain, 20°, 0.0 mm",
                                                          "17, Rain, 18°, 1.5 mm, 6 m/s", "18, Snow, 0°, dry, 2 m/s"}));
    } else {
        EXPECT_EQ(hourLabels(), (std::vector<std::string>{"15, Clear, 21°", "16, Light rain, 20°", "17, Rain, 18°",
                                                          "18, Snow, 0°"}));
    }
    EXPECT_FALSE(host->find("weather.failure"));
    EXPECT_TRUE(host->findText("Forecast by MET Norway"));
    // The symbols are drawn in their own colours: the clear hour's sun is yellow.
    std::optional<platform::Rect> clear;
    for (const auto& e : host->elements())
        if (e.identifier == "weather.hour" && e.label.find("Clear") != std::string::npos) clear = e.frame;
    ASSERT_TRUE(clear);
    // The condition is needed because the white text in the same column has a higher channel sum
    // than the yellow. White fails it on blue.
    const Color sun = brightestIn(*clear, [](Color c) { return c.r > 0.9 && c.g > 0.7 && c.b < 0.3; });
    EXPECT_TRUE(sun.r > 0.9 && sun.g > 0.7 && sun.b < 0.3);
}

TEST_P(WeatherPageTest, TheFailureLineStandsOverACachedForecast) {
    // Failing does not hide the points: the line and the 5° must both be on the page.
    demo({point(0, 5, "cloudy", 0.0, 3.0), point(1, 5, "cloudy", 0.0, 3.0)}, /*failing*/ true);
    save("failing-cached");
    EXPECT_EQ(text("weather.failure"), "The forecast could not be loaded. Vantor will try again shortly.");
    EXPECT_EQ(text("weather.temperature"), "5°");
    const Color ink = inkOf("weather.failure");
    EXPECT_GT(ink.r, 0.8);
    EXPECT_LT(ink.b, 0.3);  // orange
}

TEST_P(WeatherPageTest, NoticesWhenThereIsNothingToShow) {
    // Starts from a place without points. The rows then overwrite the service's values one by one,
    // so each row sets all three and inherits nothing from the row before.
    demo({});
    struct Row {
        const char* name;
        std::optional<std::string> place;
        bool loading, failing;
        const char* notice;  // empty: none
        bool spinner;
    };
    // An empty name is worded "this place" instead of leaving a gap. A failure without points
    // shows the failure line alone, with no notice below it. The no-place row has to stay last,
    // because the button check after the loop reads the page it leaves behind.
    const Row rows[] = {
        {"loading", "Oslo", true, false, "", true},
        {"no-forecast", "Oslo", false, false, "No forecast yet for Oslo.", false},
        {"nameless", "", false, false, "No forecast yet for this place.", false},
        {"failed-empty", "Oslo", false, true, "", false},
        {"no-place", std::nullopt, false, false, "Choose a city or allow your location in Settings.", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service->place.set(row.place ? std::optional(WeatherPlace{*row.place, 59.91, 10.75, WeatherPlace::Source::city})
                                     : std::nullopt);
        service->isLoading.set(row.loading);
        service->failing.set(row.failing);
        save(row.name);
        EXPECT_EQ(text("weather.notice.text"), row.notice);
        EXPECT_EQ(host->find("progress.spinner").has_value(), row.spinner);
        EXPECT_EQ(host->find("weather.failure").has_value(), row.failing);
        EXPECT_FALSE(host->find("weather.forecast"));
        EXPECT_TRUE(host->findText("Forecast by MET Norway"));
    }
    // Only the no-place notice offers the way to the settings.
    const auto button = host->find("weather.notice.button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text, "Open Settings");
    // The click is given in points, like the frame, not in device pixels. It has to reach the
    // closure passed in SetUp, which counts the openings.
    host->click({button->frame.midX(), button->frame.midY()});
    EXPECT_EQ(settingsOpened, 1);
}

// Both edges of the current hour: a single point three hours old counts as no forecast, while a
// single point at kNow is enough for the block, though nothing is left for the strip.
TEST_P(WeatherPageTest, PointsTooOldShowNoCurrentHour) {
    // Older than the staleness limit: as if there were no points.
    demo({{kNow - 3 * 3600.0, 10, std::string("cloudy"), std::nullopt, std::nullopt}});
    host->layout();
    EXPECT_FALSE(host->find("weather.forecast"));
    EXPECT_EQ(text("weather.notice.text"), "No forecast yet for Oslo.");
    // A current hour with no later ones: the block with an empty strip.
    demo({point(0, 10, "cloudy", std::nullopt, std::nullopt)});
    host->layout();
    EXPECT_TRUE(host->find("weather.forecast"));
    EXPECT_FALSE(host->find("weather.hour"));
}

TEST_P(WeatherPageTest, TheConditionLineTakesThePalettesAccentAndFades) {
    demo({point(0, 12, "rain", 2.0, 5.0), point(1, 12, "rain", 2.0, 5.0)});
    host->layout();
    // Not following the weather: white at 55 %.
    const Color quiet = inkOf("weather.condition");
    // Equal red and blue mean grey, without a tint. Over the black background, white at 55 % comes
    // out as about 0.55 in each channel.
    EXPECT_NEAR(quiet.r, quiet.b, 0.05);
    EXPECT_NEAR(quiet.r, 0.55, 0.08);
    // The resting state, checked first so that the frames requested below can be put down to the
    // change of colour.
    EXPECT_FALSE(host->isRequestingFrames());

    service->setFollowsWeather(true);
    const auto palette = service->palette();
    ASSERT_TRUE(palette);
    host->layout();
    EXPECT_TRUE(host->isRequestingFrames());
    vt.advance(0.4);
    host->advanceFrame();
    host->layout();
    EXPECT_TRUE(host->isRequestingFrames());
    // 0.4 + 0.45 = 0.85 s. The fade must still run at the first mark and be over by the second, so
    // a new duration has to stay between them or these steps must move. One more frame and layout
    // are allowed before the requests have to stop.
    vt.advance(0.45);
    host->advanceFrame();
    host->layout();
    host->advanceFrame();
    host->layout();
    EXPECT_FALSE(host->isRequestingFrames());
    save("palette");
    // The brightest pixel is one the letters cover fully, so it shows the accent itself and not an
    // edge blended with black.
    const Color accent = inkOf("weather.condition");
    EXPECT_NEAR(accent.r, palette->accent.red, 0.06);
    EXPECT_NEAR(accent.g, palette->accent.green, 0.06);
    EXPECT_NEAR(accent.b, palette->accent.blue, 0.06);
    // Static: no frames, no rebuilds.
    const auto runs = host->bodyRunCount();
    vt.advance(5);
    host->layout();
    EXPECT_FALSE(host->isRequestingFrames());
    // The count was taken before the five seconds passed, so a page that rebuilds merely because
    // time goes by is caught here.
    EXPECT_EQ(host->bodyRunCount(), runs);
}

// Bool() yields false and true, and the names replace the bare indexes in the test list.
INSTANTIATE_TEST_SUITE_P(SmallAndLarge, WeatherPageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "large" : "small"; });

TEST(WeatherPageTexts, WindInTheLocalesUnit) {
    struct Row {
        const char* locale;
        std::optional<double> speed;
        const char* text;
    };
    // The speed is in m/s: 3.3 × 3.6 = 11.88 gives 12 km/h, and 3.3 × 2.237 = 7.4 gives 7 mph. A
    // missing speed and NaN both give a single space, not an empty text and not a number.
    const Row rows[] = {
        {"nb_NO", 3.3, "3 m/s"}, {"en_US", 3.3, "7 mph"}, {"de_DE.UTF-8", 3.3, "12 km/h"},
        {"nb_NO", std::nullopt, " "}, {"nb_NO", std::numeric_limits<double>::quiet_NaN(), " "},
        {"en_GB", 10, "36 km/h"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        ForecastPoint p{kNow, 0, std::nullopt, std::nullopt, row.speed};
        EXPECT_EQ(hourStripWind(p, row.locale), row.text);
    }
}

TEST(WeatherPageTexts, HoursAsTheLocaleWritesThem) {
    EXPECT_EQ(hourStripHour(kNow, platform::text::Calendar::make("nb_NO", "Europe/Oslo")), "14");
    // The same instant and zone as above; only the locale differs. The gap before PM is a narrow
    // no-break space (U+202F), so an ordinary space would not match.
    EXPECT_EQ(hourStripHour(kNow, platform::text::Calendar::make("en_US", "Europe/Oslo")), "2\u202FPM");
}

TEST(WeatherSymbols, EveryWeatherNameHasAColouredForm) {
    const char* names[] = {"sun.max.fill",        "moon.fill",          "moon.stars.fill",      "cloud.fill",
                           "cloud.sun.fill",      "cloud.moon.fill",    "cloud.rain.fill",      "cloud.drizzle.fill",
                           "cloud.heavyrain.fill", "cloud.sun.rain.fill", "cloud.moon.rain.fill", "cloud.snow.fill",
                           "cloud.sleet.fill",    "cloud.bolt.rain.fill", "cloud.fog.fill"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(platform::hasMulticolorSymbol(name));
        EXPECT_TRUE(platform::hasSymbol(name));  // the tinted form stays
    }
    // The counter-example: without it, a function that returned true for every name would pass the
    // loop.
    EXPECT_FALSE(platform::hasMulticolorSymbol("play.fill"));
    EXPECT_TRUE(platform::hasSymbol("mappin"));
    EXPECT_TRUE(platform::hasSymbol("location"));
    // Rain: a white cloud over blue drops.
    platform::Canvas canvas({40, 40}, 1);
    ASSERT_TRUE(platform::drawMulticolorSymbol(canvas, "cloud.rain.fill", {0, 0, 40, 40}));
    auto image = canvas.makeImage();
    ASSERT_TRUE(image);
    // At scale 1 on a 40-point canvas, points and pixels coincide. The two spots were picked to
    // fall inside the cloud and inside a drop, so a redrawn symbol may need new ones.
    const Color cloud = image->pixel(20, 12), drop = image->pixel(12, 32);
    // 2.7 of at most 3 is nearly white. For the drop, blue must exceed red by 0.3, which neither
    // white, grey nor an empty pixel can do.
    EXPECT_GT(cloud.r + cloud.g + cloud.b, 2.7);
    EXPECT_GT(drop.b, drop.r + 0.3);
}

}  // namespace tolvin::weather_page_test
