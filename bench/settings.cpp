// One settings search over the whole standard catalogue, as the search field runs it on every
// keystroke: a short prefix, a two-word query, a typo, and a word only help texts hold. And a
// kit page of 40 rows (switch rows, sliders, segmented rows, link rows) laid out and drawn at
// scale 2, as a settings page is on every change.
#include <benchmark/benchmark.h>

#include "app/SettingsKit/SettingsKit.h"
#include "core/Settings/SettingsSearch.h"
#include "platform/ui/ViewHost.h"

namespace bench_settings {

using namespace tolvin;

namespace {

void searchQuery(benchmark::State& state, const char* query) {
    const auto& index = SettingsSearchIndex::standard();  // built (and folded) once, outside the loop
    for (auto _ : state) benchmark::DoNotOptimize(index.search(query, 12));
}

}  // namespace

BENCHMARK_CAPTURE(searchQuery, prefix, "eq")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, twoWords, "Lock screen")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, typo, "tempreature")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, helpOnly, "norway")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchQuery, accented, "Équaliseur de son")->Unit(benchmark::kMicrosecond);

namespace {

platform::ui::View kitPage(bool& on, double& level, int& choice) {
    using namespace platform::ui;
    Binding<bool> onB([&] { return on; }, [&](bool v) { on = v; });
    Binding<double> levelB([&] { return level; }, [&](double v) { level = v; });
    Binding<int> choiceB([&] { return choice; }, [&](int v) { choice = v; });
    OptionList<int> options{{0, "Off"}, {1, "Soft"}, {2, "Bright"}};
    std::vector<View> sections;
    for (int s = 0; s < 4; ++s) {
        std::vector<View> rows;
        for (int r = 0; r < 10; ++r) {
            std::string title = "Row " + std::to_string(s * 10 + r);
            switch (r % 4) {
                case 0: rows.push_back(settingsRow(tolvin::Toggle(title, onB), "sparkles", "A subtitle under the title")); break;
                case 1: rows.push_back(SettingsRow(title, std::nullopt, "slider.horizontal.3", SettingsSlider(title, levelB, 0, 1).frame(Frame{.width = 150}))); break;
                case 2: rows.push_back(SettingsSegmented(title, std::nullopt, options, choiceB)); break;
                default: rows.push_back(SettingsLinkRow(title, std::nullopt, "chevron.right", "On", [] {})); break;
            }
        }
        sections.push_back(SettingsSection("Section " + std::to_string(s), "A footnote.", std::move(rows)));
    }
    return SettingsPageScroll("General", std::move(sections));
}

// Arg 0: a settings window's page (560 x 720, all 40 rows laid out, the visible ones drawn);
// arg 1: a host as tall as the whole page, so every row is drawn too.
void kitPageLayoutAndDraw(benchmark::State& state) {
    using namespace platform::ui;
    bool on = true;
    double level = 0.4;
    int choice = 1;
    platform::Size size = state.range(0) ? platform::Size{560, 2400} : platform::Size{560, 720};
    ViewHost host([&] { return kitPage(on, level, choice); }, size, 2);
    host.render();  // fonts and the text cache warm, as after the first frame
    for (auto _ : state) {
        host.setNeedsLayout();
        benchmark::DoNotOptimize(host.render());
    }
}

}  // namespace

BENCHMARK(kitPageLayoutAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace bench_settings
