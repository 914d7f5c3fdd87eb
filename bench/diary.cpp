// The listening log's costs: the whole file is rewritten after every play and read at every
// start; the week recap and the day log are rebuilt whenever the log window draws; each new
// cover is squared, encoded and sampled for its colour. A big log here is 100,000 plays, about
// ten years of a heavy listener.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/Diary/DiaryCoverStore.h"
#include "app/Diary/DiaryLogPage.h"
#include "app/Diary/DiarySelection.h"
#include "app/Diary/DiaryService.h"
#include "app/Diary/DiaryWindowController.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/Window.h"
#include "app/Diary/RecapCardView.h"
#include "core/Diary/DiaryLogModel.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ViewHost.h"
#include "core/Diary/DiaryCovers.h"
#include "core/Diary/DiaryDayLog.h"
#include "core/Diary/DiaryStore.h"
#include "core/Diary/WeekRecap.h"
#include "platform/graphics/Canvas.h"
#include "support/TempDir.h"
#include "DamageFrames.h"

namespace bench_diary {

namespace {

using platform::Date;
using tolvin::CoverColour;
using tolvin::DiaryPlay;
using tolvin::DiaryStore;

const Date newest{1781092800};  // 2026-06-10T12:00:00Z

const platform::text::Calendar& oslo() {
    static const auto cal = platform::text::Calendar::make("nb_NO", "Europe/Oslo");
    return cal;
}

// 100,000 plays over ten years, 600 songs of 60 albums, the last week as busy as any.
const DiaryStore& bigStore() {
    static const DiaryStore store = [] {
        std::vector<DiaryPlay> plays;
        plays.reserve(100000);
        const double step = 10 * 365.0 * 86400 / 100000;
        for (int i = 0; i < 100000; ++i) {
            const int song = (i * 7919) % 600;
            plays.emplace_back(platform::UUID::random(), "spotify:track:" + std::to_string(song),
                               "A song title number " + std::to_string(song), "Artist " + std::to_string(song % 45),
                               "Album " + std::to_string(song / 10), 150 + song % 120,
                               newest - (100000 - i) * step, CoverColour((song % 10) / 10.0, 0.4, 0.6));
        }
        std::vector<tolvin::LikedSong> liked;
        for (int i = 0; i < 300; ++i)
            liked.push_back({"spotify:track:" + std::to_string(i * 2), "Liked", "Artist", "Album", CoverColour(),
                             newest - i * 86400.0});
        return DiaryStore(std::move(plays), std::move(liked));
    }();
    return store;
}

void BM_Encode100kPlays(benchmark::State& state) {
    const auto& store = bigStore();
    for (auto _ : state) benchmark::DoNotOptimize(store.encoded());
    state.counters["MB"] = double(store.encoded().size()) / 1e6;
}
BENCHMARK(BM_Encode100kPlays)->Unit(benchmark::kMillisecond);

void BM_Decode100kPlays(benchmark::State& state) {
    const auto bytes = bigStore().encoded();
    for (auto _ : state) benchmark::DoNotOptimize(DiaryStore::decode(bytes));
}
BENCHMARK(BM_Decode100kPlays)->Unit(benchmark::kMillisecond);

// What one draw of the log window computes for the selected week and day.
void BM_WeekRecapAndDayLog100k(benchmark::State& state) {
    const auto& store = bigStore();
    const tolvin::DayKey today(newest, oslo());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvin::WeekRecap(store, newest, newest, oslo()));
        benchmark::DoNotOptimize(tolvin::DiaryDayLog(store, today, oslo()));
    }
}
BENCHMARK(BM_WeekRecapAndDayLog100k)->Unit(benchmark::kMicrosecond);

std::vector<std::uint8_t> sample() {
    std::vector<std::uint8_t> px(40 * 40 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(i * 7), px[i + 1] = std::uint8_t(i * 13), px[i + 2] = std::uint8_t(i * 3), px[i + 3] = 255;
    }
    return px;
}

// Noise: every pixel another hue, the worst case for the branches.
void BM_PaletteOf40x40Noise(benchmark::State& state) {
    const auto px = sample();
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::DiaryPalette::colour(px));
}
BENCHMARK(BM_PaletteOf40x40Noise)->Unit(benchmark::kMicrosecond);

// A cover-like sample: a dark field with a warm gradient and a pale band, as a thumbnail gives.
void BM_PaletteOf40x40Cover(benchmark::State& state) {
    platform::Canvas canvas(40, 40, 1);
    canvas.fillRect(platform::Rect{0, 0, 40, 40}, platform::Color(0.08, 0.07, 0.1));
    for (int i = 0; i < 20; ++i)
        canvas.fillRect(platform::Rect{double(i), 10, 1, 20}, platform::Color(0.9, 0.3 + i * 0.02, 0.1));
    canvas.fillRect(platform::Rect{24, 0, 8, 40}, platform::Color(0.85, 0.82, 0.75));
    const auto image = canvas.makeImage();
    const std::vector<std::uint8_t> px(image->bytes().begin(), image->bytes().end());
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::DiaryPalette::colour(px));
}
BENCHMARK(BM_PaletteOf40x40Cover)->Unit(benchmark::kMicrosecond);

void BM_SaveCover1024(benchmark::State& state) {
    platform::Canvas canvas(1024, 1024, 1);
    for (int i = 0; i < 16; ++i)
        canvas.fillRect(platform::Rect{i * 64.0, 0, 64, 1024}, platform::Color(i / 16.0, 0.3, 1 - i / 16.0));
    const auto cover = canvas.makeImage();
    testsupport::TempDir dir;
    const tolvin::DiaryCoverStore store(dir / "Covers");
    for (auto _ : state) benchmark::DoNotOptimize(store.save(*cover, "0123456789abcdef"));
}
BENCHMARK(BM_SaveCover1024)->Unit(benchmark::kMillisecond);

// A click on a day chip, as the log's window draws it: the page's model computed afresh from the
// whole log, the parts of the page it changed laid out again, and the damage drawn into the kept
// canvas at scale 2 (the window's content, 720 x 900 points). `repainted`: the share of the page
// drawn again.
void BM_DayPickToDrawnPage100k(benchmark::State& state) {
    auto selection = std::make_shared<tolvin::DiarySelection>(oslo(), newest);
    selection->show(tolvin::DayKey(2026, 6, 9));
    auto source = std::make_shared<tolvin::DiaryLogSource>(
        [selection] { return tolvin::DiaryLogModel::make(bigStore(), selection->day.get(), newest, oslo()); });
    platform::ui::ViewHost host([source] { return tolvin::DiaryLogPage(source, {}); }, {720, 900}, 2);
    platform::Canvas canvas(host.size(), host.scale());
    host.draw(canvas);
    (void)host.takeDamageRects();
    int i = 0;
    double area = 0;
    for (auto _ : state) {
        selection->show(tolvin::DayKey(2026, 6, 8 + (i++ % 3)));
        area += bench::drawDamageRects(host, canvas);
    }
    state.counters["repainted"] = area / (double(state.iterations()) * 720 * 900);
}
BENCHMARK(BM_DayPickToDrawnPage100k)->Unit(benchmark::kMillisecond);

// The same picks with the whole page laid out and drawn again each time (a window that was
// covered, a screenshot).
void BM_DayPickToWholePage100k(benchmark::State& state) {
    const auto& store = bigStore();
    tolvin::DayKey day(2026, 6, 9);
    auto model = std::make_shared<tolvin::DiaryLogModel>(tolvin::DiaryLogModel::make(store, day, newest, oslo()));
    platform::ui::ViewHost host([model] { return tolvin::DiaryLogPage(*model, {}); }, {720, 900}, 2);
    host.render();
    int i = 0;
    for (auto _ : state) {
        day = tolvin::DayKey(2026, 6, 8 + (i++ % 3));
        *model = tolvin::DiaryLogModel::make(store, day, newest, oslo());
        host.setNeedsLayout();
        benchmark::DoNotOptimize(host.render());
    }
}
BENCHMARK(BM_DayPickToWholePage100k)->Unit(benchmark::kMillisecond);

// The model alone, of the same picks.
void BM_DayPickModel100k(benchmark::State& state) {
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tolvin::DiaryLogModel::make(bigStore(), tolvin::DayKey(2026, 6, 8 + (i++ % 3)), newest, oslo()));
}
BENCHMARK(BM_DayPickModel100k)->Unit(benchmark::kMillisecond);

// The recap card of the last week drawn and encoded as PNG at scale 2, as the export does.
void BM_RecapCardPNG100k(benchmark::State& state) {
    const tolvin::WeekRecap recap(bigStore(), newest, newest, oslo());
    for (auto _ : state) {
        platform::ui::ViewHost host(tolvin::RecapCardView(recap, oslo()), {400, 560}, 2);
        benchmark::DoNotOptimize(platform::encodePNG(*host.render()));
    }
}
BENCHMARK(BM_RecapCardPNG100k)->Unit(benchmark::kMillisecond);

// The hot key to the first drawn window: the window made, its page computed from the whole log
// and drawn at scale 2, headless, with the log of 100,000 plays loaded.
void BM_HotKeyToFirstDrawnWindow100k(benchmark::State& state) {
    testsupport::TempXDG xdg;
    auto server = std::make_shared<platform::HeadlessWindowServer>();
    server->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1440, 900}, 1));
    platform::WindowServer::install(server);
    auto service = tolvin::DiaryService::make(nullptr, {nullptr, oslo()});
    bigStore().save(service->storeURL());
    service->reload();
    for (auto _ : state) {
        auto selection = std::make_shared<tolvin::DiarySelection>(oslo(), newest);
        auto window = tolvin::DiaryWindowController::make(service, selection, server);
        window->toggle();
        benchmark::DoNotOptimize(server->captureWindow(*window->window()));
        state.PauseTiming();
        window->window()->close();
        window.reset();
        state.ResumeTiming();
    }
    platform::WindowServer::install(nullptr);
}
BENCHMARK(BM_HotKeyToFirstDrawnWindow100k)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_diary
