// View layer: layout + render of a 40-element tree at 800x400 points (an island-sized sheet
// of rows with text, symbols, shapes, backgrounds, a clip and a shadow).

#include <benchmark/benchmark.h>
#include "DamageFrames.h"

#include <fstream>
#include <unistd.h>

#include "platform/ui/State.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"

namespace bench_ui {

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

// --- Frames as a window draws them: components, damage and a kept canvas ----------------

class NoFrames final : public FrameClock {
public:
    std::shared_ptr<void> requestFrames(std::function<void()>) override { return std::make_shared<int>(0); }
};

// One frame the way Window::displayIfNeeded draws it: only the damage, into a kept canvas.
void drawFrame(ViewHost& host, platform::Canvas& canvas) { bench::drawDamage(host, canvas); }

ImageRef coverImage() {
    platform::Canvas c(Size{300, 300}, 1);
    c.fillRect({0, 0, 300, 300}, Color(0.8, 0.3, 0.2));
    c.fill(Path::ellipse({60, 60, 180, 180}), Color(0.1, 0.1, 0.3));
    return c.makeImage();
}

// An open island: header, cover, titles, a seek bar, controls, a shadowed card (about 40
// views), and one spring-driven level meter that keeps moving.
View islandTree(const ImageRef& cover, platform::Observable<double>* target) {
    auto meter = Component([target] {
        // The bench gives a new target every half second, reached with a spring: always moving.
        double level = animated(target->get(), Animation::spring(0.4, 0.7));
        return HStack(2, {Capsule().fill(Color::white()).frame(3, 4 + 12 * level),
                          Capsule().fill(Color::white()).frame(3, 4 + 12 * (1 - level)),
                          Capsule().fill(Color::white()).frame(3, 4 + 8 * level)})
            .frame(20, 18);
    });
    auto control = [](const char* name) { return Symbol(name, 20).foregroundColor(Color::white()).frame(36, 36); };
    return VStack(10, {
        HStack(8, {Symbol("gearshape", 13), Spacer(), Text("Now Playing").font(Font::system(12, FontWeight::semibold)), meter}),
        HStack(12, {
            ui::Image(cover, {.resizable = true}).frame(72, 72).cornerRadius(12).shadow(Color(0, 0, 0, 0.4), 8, 0, 4),
            VStack(HorizontalAlignment::leading, 4, {
                Text("A Remarkably Long Song Title").font(Font::system(15, FontWeight::bold)).lineLimit(1),
                Text("The Band").font(Font::system(13)).foregroundColor(Color::white(0.7)).lineLimit(1),
                Text("The Album (Deluxe)").font(Font::system(11)).foregroundColor(Color::white(0.5)).lineLimit(1),
            }),
            Spacer(),
        }),
        HStack(6, {Text("1:02").font(Font::system(10)), ZStack({Capsule().fill(Color::white(0.16)).frame(Frame{.height = 4}),
                                                               Capsule().fill(Color::white()).frame(Frame{.width = 120, .height = 4})},
                                                              Alignment::leading()),
                   Text("-2:31").font(Font::system(10))}),
        HStack(18, {Spacer(), control("backward.fill"), control("pause.fill"), control("forward.fill"), Spacer()}),
    })
        .foregroundColor(Color::white())
        .padding(18)
        // The shadow belongs to the card's shape, so a change inside repaints only itself.
        .background(View(RoundedRectangle(28)).foregroundColor(Color(0.05, 0.05, 0.06)).shadow(Color(0, 0, 0, 0.5), 14, 0, 6))
        .padding(24);
}

void BM_IslandFrameWithSpring(benchmark::State& state) {
    double clock = 0;
    platform::Observable<double> target{0.2};
    auto cover = coverImage();
    ViewHost host([&] { return islandTree(cover, &target); }, {520, 260}, double(state.range(0)));
    host.setTimeSource([&] { return clock; });
    host.setFrameClock(std::make_shared<NoFrames>());
    platform::Canvas canvas(host.size(), host.scale());
    drawFrame(host, canvas);
    int frame = 0;
    for (auto _ : state) {
        clock += 1.0 / 60;
        if (++frame % 30 == 0) target.set(target.get() == 1.0 ? 0.2 : 1.0);
        // The frame clock's tick: the spring's component is marked, nothing else.
        host.advanceFrame();
        drawFrame(host, canvas);
        if (frame > 30 && !host.isRequestingFrames()) state.SkipWithError("the spring stopped");
    }
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(BM_IslandFrameWithSpring)->Arg(2)->Unit(benchmark::kMillisecond);

// Resident memory over 10,000 such frames: what the first thousand settle to, then growth.
void BM_IslandMemoryOver10000Frames(benchmark::State& state) {
    auto rssKiB = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024;
    };
    for (auto _ : state) {
        double clock = 0;
        platform::Observable<double> target{0.2};
        auto cover = coverImage();
        ViewHost host([&] { return islandTree(cover, &target); }, {520, 260}, 2);
        host.setTimeSource([&] { return clock; });
        host.setFrameClock(std::make_shared<NoFrames>());
        platform::Canvas canvas(host.size(), host.scale());
        double after1000 = 0;
        for (int i = 0; i < 10000; ++i) {
            clock += 1.0 / 60;
            if (i % 30 == 0) target.set(target.get() == 1.0 ? 0.2 : 1.0);
            host.advanceFrame();
            drawFrame(host, canvas);
            if (i == 999) after1000 = rssKiB();
        }
        state.counters["rss_kib_after_1000"] = after1000;
        state.counters["rss_growth_kib_1000_to_10000"] = rssKiB() - after1000;
        state.counters["state_slots"] = double(host.viewState().slots.size());
    }
}
BENCHMARK(BM_IslandMemoryOver10000Frames)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 200-row list: the pointer moves from one row to the next; the two rows re-run, are laid
// out and repainted.
void BM_HoverIn200RowList(benchmark::State& state) {
    ViewHost host([] {
        std::vector<View> rows;
        for (int i = 0; i < 200; ++i)
            rows.push_back(Component([i] {
                auto hovered = ui::state<bool>(false);
                return HStack(8, {Symbol("music.note", 12), Text("Song number " + std::to_string(i)).lineLimit(1), Spacer(),
                                  Text("3:2" + std::to_string(i % 10)).font(Font::system(11))})
                    .padding(Padding{.horizontal = 10})
                    .frame(Frame{.height = 22})
                    .background(hovered.get() ? Color::white(0.85) : Color::clear())
                    .contentShape(Rectangle())
                    .onHover(hovered.setter());
            }));
        return VStack(0, rows).frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::top()});
    }, {360, 4400}, 1);
    platform::Canvas canvas(host.size(), host.scale());
    drawFrame(host, canvas);
    int row = 0;
    auto runs = host.bodyRunCount();
    for (auto _ : state) {
        row = (row + 1) % 200;
        host.pointerMoved({100, row * 22.0 + 11});
        drawFrame(host, canvas);
    }
    state.counters["bodies_per_move"] = double(host.bodyRunCount() - runs) / double(state.iterations());
}
BENCHMARK(BM_HoverIn200RowList)->Unit(benchmark::kMicrosecond);

// A keystroke in a text field holding 32,768 characters (the most a field takes unless told
// otherwise): the character typed at the end and taken away again, each laid out and drawn as
// a window would. Arg: the characters already in the field.
void BM_KeystrokeInALongTextField(benchmark::State& state) {
    std::string text;
    for (int i = 0; text.size() < std::size_t(state.range(0)); ++i) text += "word" + std::to_string(i % 1000) + " ";
    text.resize(std::size_t(state.range(0)) - 1);
    ViewHost host([&] {
        return TextField(text, [&](const std::string& t) { text = t; }, {.identifier = "field"}).padding(10);
    }, {320, 44}, 2);
    platform::Canvas canvas(host.size(), host.scale());
    host.focus("field");
    host.keyDown({KeyCode::end, 0, {}});
    drawFrame(host, canvas);
    bool typed = false;
    for (auto _ : state) {
        if (typed) host.keyDown({KeyCode::deleteKey, 0, {}});
        else host.keyDown({0xffff, 0, "x"});
        typed = !typed;
        drawFrame(host, canvas);
    }
    state.counters["longest_laid_out_bytes"] = double(host.textCache().longestText());
}
BENCHMARK(BM_KeystrokeInALongTextField)->Arg(32768)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace bench_ui
