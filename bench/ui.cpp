// View layer: layout + render of a 40-element tree at 800x400 points (an island-sized sheet
// of rows with text, symbols, shapes, backgrounds, a clip and a shadow).

#include <benchmark/benchmark.h>

#include "platform/ui/ViewHost.h"

using namespace platform;
using namespace platform::ui;

namespace {

View row(int i) {
    return HStack(10, {
        RoundedRectangle(6).fill(Color::hsb(i / 8.0, 0.6, 0.9)).frame(36, 36),
        VStack(HorizontalAlignment::leading, 2, {
            Text("Track title number " + std::to_string(i)).font(Font::system(13, FontWeight::semibold)).lineLimit(1),
            Text("Artist name · Album name").font(Font::system(11)).foregroundColor(Color::white(0.6)).lineLimit(1),
        }),
        Spacer(),
        Symbol("heart.fill").foregroundColor(Color::pink()),
        Capsule().fill(Color::white(0.2)).frame(60, 6),
    })
        .padding(Padding{.horizontal = 12, .vertical = 6});
}

// 5 rows x 7 views + header, card, clip and shadow: 40 views.
View tree(bool shadow = true) {
    std::vector<View> rows;
    for (int i = 0; i < 5; ++i) rows.push_back(row(i));
    return VStack(0, {
        HStack(8, {Symbol("gearshape"), Spacer(), Text("Now Playing").font(Font::system(15, FontWeight::bold))}).padding(12),
        VStack(0, std::move(rows)),
    })
        .foregroundColor(Color::white())
        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()})
        .background(Color(0.08, 0.08, 0.1), RoundedRectangle(24))
        .clipShape(RoundedRectangle(24))
        .shadow(shadow ? Color(0, 0, 0, 0.4) : Color::clear(), shadow ? 12 : 0, 0, 8)
        .padding(20);
}

void BM_LayoutAndRender(benchmark::State& state) {
    ViewHost host([] { return tree(); }, {800, 400}, double(state.range(0)));
    host.render();  // warm fonts and the text cache, as on every frame after the first
    for (auto _ : state) {
        host.setNeedsLayout();
        auto img = host.render();
        benchmark::DoNotOptimize(img);
    }
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_LayoutAndRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same tree without the card's shadow: what the rest of the frame costs.
void BM_LayoutAndRenderNoShadow(benchmark::State& state) {
    ViewHost host([] { return tree(false); }, {800, 400});
    host.render();
    for (auto _ : state) {
        host.setNeedsLayout();
        auto img = host.render();
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_LayoutAndRenderNoShadow)->Unit(benchmark::kMillisecond);

// A closed-island-sized shadowed capsule in the same 800x400 window: effects only pay for
// the area they reach.
void BM_SmallShadowedCard(benchmark::State& state) {
    ViewHost host(Capsule().fill(Color::black()).frame(220, 36).shadow(Color(0, 0, 0, 0.4), 20, 0, 10)
                      .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()}),
                  {800, 400});
    host.render();
    for (auto _ : state) {
        host.setNeedsLayout();
        auto img = host.render();
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_SmallShadowedCard)->Unit(benchmark::kMillisecond);

void BM_LayoutOnly(benchmark::State& state) {
    ViewHost host([] { return tree(); }, {800, 400});
    host.layout();
    for (auto _ : state) {
        host.setNeedsLayout();
        benchmark::DoNotOptimize(&host.layout());
    }
}
BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMillisecond);

void BM_LayoutColdText(benchmark::State& state) {
    ViewHost host([] { return tree(); }, {800, 400});
    for (auto _ : state) {
        host.textCache().clear();
        host.setNeedsLayout();
        benchmark::DoNotOptimize(&host.layout());
    }
}
BENCHMARK(BM_LayoutColdText)->Unit(benchmark::kMillisecond);

}  // namespace
