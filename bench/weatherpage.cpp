// The large weather page at scale 2 (640 x 200 points): a whole rebuild, layout and drawing, as
// when the hourly clock or a new forecast changes what it shows; and a static page's frames.
#include <benchmark/benchmark.h>

#include "app/Features/DefaultsFlagStore.h"
#include "app/Weather/WeatherPage.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace bench_weatherpage {

namespace {

using namespace tolvin;

// Members are destroyed in reverse order, so the host goes before the service, features and clock
// its view uses. The host's closure holds this object's address, so a Page must stay where it was
// built.
struct Page {
    // 13:00 UTC is 14:00 in Oslo in December, one hour ahead.
    platform::VirtualTime vt{*platform::Date::fromISO8601("2026-12-14T13:00:00Z")};
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("weather.page.bench");
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults), [](const std::string&) { return true; });
    std::shared_ptr<WeatherService> service;
    std::unique_ptr<platform::ui::ViewHost> host;

    explicit Page(bool large) {
        WeatherService::Environment env;
        env.currentCalendar = [] { return platform::text::Calendar::make("nb_NO", "Europe/Oslo"); };
        env.unitSetting = [] { return std::optional<std::string>("celsius"); };
        env.localeID = "nb_NO";
        service = WeatherService::make(features, defaults, nullptr, env);
        const char* symbols[] = {"partlycloudy_day", "clearsky_day", "lightrain", "rain", "snow", "fog", "heavyrainandthunder"};
        std::vector<ForecastPoint> points;
        // Seven hourly points, one per symbol: the last, i = 6, falls at 19:00 UTC with 14, 2.4
        // and 8 as its numbers.
        for (int i = 0; i < 7; ++i)
            points.push_back({vt.date() + 3600.0 * i, 20.0 - i, std::string(symbols[i]), i * 0.4, 2.0 + i});
        service->setFollowsWeather(true);
        service->showDemo({"Oslo", points, false});
        // The closure reads `service` through `this` when it runs, so the service must be set
        // before this host renders.
        host = std::make_unique<platform::ui::ViewHost>(
            [this, large] { return WeatherPage(service, large, [] {}).padding(12).background(platform::Color::black()); },
            large ? platform::Size{640, 200} : platform::Size{460, 96}, 2);
        host->render();
    }
};

void largePageRebuild(benchmark::State& state) {
    Page page(true);
    // Made once, outside the timed loop, with the host's size and scale; each pass clears it
    // before drawing again.
    platform::Canvas canvas({640, 200}, 2);
    for (auto _ : state) {
        // Marks the layout stale; without it the next call could find nothing to rebuild, as the
        // static page below expects.
        page.host->setNeedsLayout();
        page.host->layout();
        canvas.clear();
        page.host->draw(canvas);
    }
}

// A page that does not move asks for no frames and rebuilds nothing while time passes.
void staticPageFrames(benchmark::State& state) {
    Page page(true);
    page.vt.advance(1);
    page.host->layout();
    std::uint64_t frames = 0, rebuilds = 0;
    // Read after the settling second and its layout, so work from start-up stays out of the
    // difference.
    const auto before = page.host->bodyRunCount();
    for (auto _ : state) {
        page.vt.advance(1.0 / 60);
        if (page.host->isRequestingFrames()) ++frames;
        page.host->layout();
    }
    rebuilds = page.host->bodyRunCount() - before;
    // Both counters are totals for the run, not averages per iteration.
    state.counters["framesAsked"] = double(frames);
    state.counters["rebuilds"] = double(rebuilds);
}

}  // namespace

BENCHMARK(largePageRebuild)->Unit(benchmark::kMillisecond);
// 600 steps of 1/60 s make 10 virtual seconds, from 13:00:01 to 13:00:11, so no hour turns during
// the run.
BENCHMARK(staticPageFrames)->Iterations(600);

}  // namespace bench_weatherpage
