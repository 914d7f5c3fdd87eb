// The lazy grid: a scroll frame of a four-column grid of 10,000 image tiles at scale 2 (the wheel
// moves the grid, the host lays out and the window's kept canvas is repainted where it changed),
// and resident memory while the grid scrolls from one end to the other.

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>

#include "BriefTime.h"
#include "platform/ui/LazyGrid.h"
#include "platform/ui/ViewHost.h"

namespace bench_grid {

using namespace platform;
using namespace platform::ui;
namespace ui = platform::ui;

namespace {

constexpr std::size_t kTiles = 10000;
constexpr Size kWindow{480, 600};
constexpr double kScale = 2;

// Thumbnails at the pixels a tile shows at scale 2 (106 x 66 points), a few shared by all tiles as
// a gallery's cache of pictures would be.
std::vector<ImageRef> thumbnails() {
    std::vector<ImageRef> out;
    for (int i = 0; i < 16; ++i) {
        platform::Canvas c(Size{106, 66}, kScale);
        c.fillRect({0, 0, 106, 66}, Color::hsb(i / 16.0, 0.5, 0.8));
        c.fill(Path::ellipse({20 + i * 3.0, 8, 50, 50}), Color::hsb(i / 16.0 + 0.5, 0.6, 0.4));
        out.push_back(c.makeImage());
    }
    return out;
}

View tile(std::size_t i, const std::vector<ImageRef>& pictures) {
    return VStack(HorizontalAlignment::leading, 4, {
        ui::Image(pictures[i % pictures.size()], {.resizable = true}).frame(Frame{.height = 66}).clipShape(RoundedRectangle(6)),
        Text("Painting " + std::to_string(i)).font(Font::system(11)).lineLimit(1),
    });
}

View gallery(const std::vector<ImageRef>& pictures) {
    return ScrollView(LazyVGrid(std::vector<GridItem>(4, GridItem::flexible(10, kInfinity, 10)), kTiles,
                                [](std::size_t i) { return std::to_string(i); },
                                [&pictures](std::size_t i) { return tile(i, pictures); }, {.spacing = 12})
                          .padding(13))
        .background(Color::white(0.96));
}

// One frame the way a window draws it: only the damage, into a kept canvas.
void drawFrame(ViewHost& host, platform::Canvas& canvas) {
    for (const Rect& damage : host.takeDamageRects()) {
        canvas.save();
        canvas.clipToRect(damage.integral(host.scale()));
        canvas.clear();
        canvas.restore();
        host.draw(canvas, damage);
    }
}

double rssKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024;
}

// A wheel step of `step` points a frame, turning back at either end.
struct Scroller {
    double step, direction = 1;
    void frame(ViewHost& host) {
        const double before = host.viewState().scrollOffset.empty() ? 0 : host.viewState().scrollOffset.begin()->second.y;
        host.scrollWheel({kWindow.width / 2, kWindow.height / 2}, 0, step * direction);
        const double after = host.viewState().scrollOffset.empty() ? 0 : host.viewState().scrollOffset.begin()->second.y;
        if (after == before) direction = -direction;
    }
};

void BM_GridScrollFrame(benchmark::State& state) {
    auto pictures = thumbnails();
    std::size_t built = 0;
    ViewHost host([&] {
        return ScrollView(LazyVGrid(std::vector<GridItem>(4, GridItem::flexible(10, kInfinity, 10)), kTiles,
                                    [](std::size_t i) { return std::to_string(i); },
                                    [&](std::size_t i) {
                                        ++built;
                                        return tile(i, pictures);
                                    },
                                    {.spacing = 12})
                              .padding(13))
            .background(Color::white(0.96));
    }, kWindow, kScale);
    platform::Canvas canvas(host.size(), host.scale());
    drawFrame(host, canvas);
    const std::size_t first = built;
    Scroller scroller{double(state.range(0))};
    for (auto _ : state) {
        scroller.frame(host);
        drawFrame(host, canvas);
    }
    state.counters["tiles_in_view"] = double(first);
    state.counters["tiles_built_per_frame"] = double(built - first) / double(state.iterations());
    state.SetLabel("scale 2, " + std::to_string(state.range(0)) + " points a frame");
}
BENCHMARK(BM_GridScrollFrame)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);

// Resident memory while the grid scrolls 6,000 frames of 40 points, from the top to the far end
// (about 240,000 points): what the first thousand frames settle to, then growth over the rest, and
// over the last 1,500 frames alone. The host's caches of sizes and text lines (capped) fill over
// the first 4,500 or so; from there it stays flat (also on the way back up).
void BM_GridMemoryWhileScrolling(benchmark::State& state) {
    for (auto _ : state) {
        auto pictures = thumbnails();
        ViewHost host([&] { return gallery(pictures); }, kWindow, kScale);
        platform::Canvas canvas(host.size(), host.scale());
        drawFrame(host, canvas);
        Scroller scroller{40};
        // A brief run scrolls a hundredth of the way, the checkpoints where they fall in it.
        const int frames = benchsupport::rounds(6000, 60);
        double after1000 = 0, after4500 = 0;
        for (int i = 0; i < frames; ++i) {
            scroller.frame(host);
            drawFrame(host, canvas);
            if (i == frames / 6 - 1) after1000 = rssKiB();
            if (i == frames * 3 / 4 - 1) after4500 = rssKiB();
        }
        state.counters["rss_kib_after_1000"] = after1000;
        state.counters["rss_growth_kib_1000_to_6000"] = rssKiB() - after1000;
        state.counters["rss_growth_kib_4500_to_6000"] = rssKiB() - after4500;
        state.counters["scrolled_points"] = host.viewState().scrollOffset.empty() ? 0 : host.viewState().scrollOffset.begin()->second.y;
        state.counters["text_layouts_kept"] = double(host.textCache().size());
        state.counters["sizes_kept"] = double(host.measureCache().size());
        state.counters["elements_in_view"] = double(host.elements().size());
    }
}
BENCHMARK(BM_GridMemoryWhileScrolling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_grid
