// View-local state, lifetimes, implicit animation and the frames it asks for.

#include <gtest/gtest.h>

#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "support/Ink.h"

namespace state_test {

using namespace platform;
using namespace platform::ui;

namespace {

// A counter button that keeps its own count: nothing outside holds its state.
View Counter(const std::string& id) {
    return Component([id] {
        auto count = state<int>(0);
        return Button(Text(id + " " + std::to_string(count.get())), [count] { count.set(count.get() + 1); })
            .accessibilityIdentifier(id);
    });
}

// Counts the frames a host asks for and lets a test deliver them.
class CountingClock final : public FrameClock {
public:
    std::shared_ptr<void> requestFrames(std::function<void()> tick) override { return requestFrames(std::move(tick), 0); }
    std::shared_ptr<void> requestFrames(std::function<void()> tick, int maxFrameRate) override {
        ++requests;
        rate = maxFrameRate;
        auto token = std::make_shared<std::function<void()>>(std::move(tick));
        current = token;
        return token;
    }
    // One frame, if anyone still wants it.
    bool tick() {
        auto t = current.lock();
        if (!t) return false;
        (*t)();
        return true;
    }
    int requests = 0;
    int rate = 0;  // of the last request
    std::weak_ptr<std::function<void()>> current;
};

class StateTest : public ::testing::Test {
protected:
    VirtualTime time;
};

Point centre(ViewHost& h, const std::string& id) { return h.find(id)->frame.center(); }

}  // namespace

TEST_F(StateTest, AStatefulControlWorksWithNoCallerHeldState) {
    ViewHost host([] { return VStack(4, {Counter("a"), Counter("b")}); }, {200, 100});
    host.click(centre(host, "a"));
    host.click(centre(host, "a"));
    host.click(centre(host, "b"));
    EXPECT_EQ(host.find("a")->text, "a 2");
    EXPECT_EQ(host.find("b")->text, "b 1");  // each instance has its own slot
}

TEST_F(StateTest, StateSurvivesRebuildsAndGoesWithItsView) {
    bool shown = true;
    int other = 0;
    ViewHost host([&] {
        std::vector<View> rows{Text("other " + std::to_string(other))};
        if (shown) rows.push_back(Counter("c"));
        return VStack(rows);
    }, {200, 100});
    host.click(centre(host, "c"));
    ++other;
    host.setNeedsLayout();
    EXPECT_EQ(host.find("c")->text, "c 1");  // rebuilt, kept
    std::size_t slots = host.viewState().slots.size();
    EXPECT_GT(slots, 0u);

    shown = false;
    host.setNeedsLayout();
    host.layout();
    EXPECT_TRUE(host.viewState().slots.empty());
    shown = true;
    host.setNeedsLayout();
    EXPECT_EQ(host.find("c")->text, "c 0");  // a new view starts afresh
}

TEST_F(StateTest, WritesAfterTheHostIsGoneDoNothing) {
    std::function<void()> later;
    {
        ViewHost host([&] {
            return Component([&] {
                auto s = state<int>(0);
                later = [s] { s.set(5); };
                return Text(std::to_string(s.get()));
            });
        }, {50, 20});
        host.layout();
    }
    ASSERT_TRUE(later);
    later();  // no host to mark: must not crash
}

TEST_F(StateTest, AppearDisappearAndTasksFollowTheViewsLifetime) {
    std::vector<std::string> log;
    bool shown = true;
    std::string id = "song 1";
    std::vector<TaskHandle> started;
    ViewHost host([&] {
        View v = Text("x")
                     .onAppear([&] { log.push_back("appear"); })
                     .onDisappear([&] { log.push_back("disappear"); })
                     .task(id, [&] {
                         auto h = spawn([]() -> Task<> { co_await sleepFor(100); });
                         started.push_back(h);
                         return h;
                     });
        return shown ? v : View();
    }, {50, 20});
    host.layout();
    host.setNeedsLayout();
    host.layout();  // rebuilt: no second appear, no new task
    EXPECT_EQ(log, (std::vector<std::string>{"appear"}));
    ASSERT_EQ(started.size(), 1u);
    time.runPending();

    id = "song 2";
    host.setNeedsLayout();
    host.layout();
    ASSERT_EQ(started.size(), 2u);
    time.runPending();
    EXPECT_TRUE(started[0].isCancelled());
    EXPECT_FALSE(started[1].isCancelled());

    shown = false;
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "disappear"}));
    EXPECT_TRUE(started[1].isCancelled());
}

TEST_F(StateTest, AnimatedValuesAskForFramesUntilTheySettle) {
    auto clock = std::make_shared<CountingClock>();
    double shown = -1;
    ViewHost host([&] {
        return Component([&] {
            auto on = state<bool>(false);
            shown = animated(on.get() ? 1.0 : 0.0, Animation::easeInOut(0.3));
            return ColorView(Color(1, 0, 0)).opacity(0.2 + 0.8 * shown).onTapGesture(on.toggler());
        });
    }, {40, 40});
    host.setFrameClock(clock);
    host.layout();
    EXPECT_FALSE(host.isRequestingFrames());
    host.click({20, 20});
    host.layout();
    EXPECT_TRUE(host.isRequestingFrames());
    EXPECT_EQ(clock->requests, 1);
    std::vector<double> seen;
    for (int i = 0; i < 30 && clock->tick(); ++i) {
        time.advance(1.0 / 60);
        host.layout();
        seen.push_back(shown);
    }
    ASSERT_GE(seen.size(), 10u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen[5], 0.0);
    EXPECT_LT(seen[5], 1.0);
    EXPECT_EQ(shown, 1.0);
    EXPECT_FALSE(host.isRequestingFrames());  // settled: the clock was let go
    EXPECT_EQ(clock->requests, 1);
}

TEST_F(StateTest, ReduceMotionTurnsASpringIntoAShortEaseOutAndStopsRepeats) {
    struct Case {
        bool reduce;
        Animation animation;
        bool movingAfterQuarterSecond;
    };
    const Case cases[] = {
        {false, Animation::spring(0.55, 0.825), true},
        {true, Animation::spring(0.55, 0.825), false},  // 0.2 s ease-out
        {false, Animation::easeInOut(0.5).repeatForever(), true},
        {true, Animation::easeInOut(0.5).repeatForever(), false},  // stands still
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reduce << " " << int(c.animation.kind));
        double target = 0, shown = -1;
        ViewHost host([&] {
            shown = animated(target, c.animation);
            return ColorView(Color(0, 0, 1)).opacity(shown);
        }, {10, 10});
        Environment env;
        env.reduceMotion = c.reduce;
        host.setEnvironment(env);
        host.setFrameClock(std::make_shared<CountingClock>());
        host.layout();
        target = 1;
        host.setNeedsLayout();
        host.layout();
        if (c.reduce && c.animation.isRepeating()) {
            EXPECT_EQ(shown, 1.0);
        }
        time.advance(0.1);
        host.setNeedsLayout();
        host.layout();
        if (c.reduce && !c.animation.isRepeating()) {
            EXPECT_GT(shown, 0.5);  // an ease-out is past half way early
            EXPECT_LT(shown, 1.0);
        }
        time.advance(0.15);
        host.setNeedsLayout();
        host.layout();
        EXPECT_EQ(host.isRequestingFrames(), c.movingAfterQuarterSecond);
    }
}

TEST_F(StateTest, TransactionsAnimateImplicitValuesOnlyForTheirOwnChange) {
    auto clock = std::make_shared<CountingClock>();
    State<double>* target = nullptr;
    std::optional<State<double>> keep;
    double shown = -1;
    ViewHost host([&] {
        auto t = state<double>(0);
        keep = t;
        shown = animated(t.get());
        return Text("v");
    }, {10, 10});
    host.setFrameClock(clock);
    host.layout();
    (void)target;
    keep->set(10);  // no transaction: jumps
    host.layout();
    EXPECT_EQ(shown, 10);
    withAnimation(Animation::linear(1), [&] { keep->set(20); });
    host.layout();
    time.advance(0.5);
    host.setNeedsLayout();
    host.layout();
    EXPECT_NEAR(shown, 15, 0.1);
    EXPECT_TRUE(host.isRequestingFrames());
}

// A model's observable written inside withAnimation animates what its readers show, in the
// host's body and in a component's alike; written outside, it jumps.
TEST_F(StateTest, ObservableWrittenInATransactionAnimatesItsReaders) {
    for (bool inComponent : {false, true}) {
        SCOPED_TRACE(inComponent);
        platform::Observable<double> model(0);
        double shown = -1;
        auto read = [&] {
            shown = animated(model.get());
            return Text("v");
        };
        ViewHost host([&] { return inComponent ? Component(read) : read(); }, {10, 10});
        host.setFrameClock(std::make_shared<CountingClock>());
        host.layout();
        model.set(10);
        host.layout();
        EXPECT_EQ(shown, 10);
        withAnimation(Animation::linear(1), [&] { model.set(20); });
        host.layout();
        time.advance(0.5);
        host.setNeedsLayout();
        host.layout();
        EXPECT_NEAR(shown, 15, 0.1);
        // The transaction ends with the build it caused.
        time.advance(1);
        host.setNeedsLayout();
        host.layout();
        model.set(30);
        host.layout();
        EXPECT_EQ(shown, 30);
    }
}

TEST_F(StateTest, BindingsReadAndWriteTheOwnersValue) {
    // A switch that owns nothing: it shows and flips what it is bound to.
    auto Switch = [](Binding<bool> on) {
        return Button(Text(on.get() ? "on" : "off"), [on] { on.set(!on.get()); }).accessibilityIdentifier("switch");
    };
    ViewHost host([&] {
        return Component([&] {
            auto on = state<bool>(false);
            return VStack({Switch(on.binding()), Text(on.get() ? "owner on" : "owner off")});
        });
    }, {100, 60});
    host.click(centre(host, "switch"));
    EXPECT_TRUE(host.findText("owner on"));
    EXPECT_EQ(host.find("switch")->text, "on");
    auto fixed = Binding<int>::constant(3);
    fixed.set(4);
    EXPECT_EQ(fixed.get(), 3);
}

namespace {
View HoverRow(int i, int* runs) {
    return Component([i, runs] {
        ++runs[i];
        auto hovered = state<bool>(false);
        return Text("row " + std::to_string(i))
            .frame(Frame{.height = 20, .maxWidth = kInfinity})
            .background(hovered.get() ? Color::gray() : Color::clear())
            .contentShape(Rectangle())
            .onHover(hovered.setter());
    });
}
}  // namespace

TEST_F(StateTest, AHoverInOneRowRerunsOnlyThatRow) {
    int runs[20] = {};
    int bodies = 0;
    ViewHost host([&] {
        ++bodies;
        std::vector<View> rows;
        for (int i = 0; i < 20; ++i) rows.push_back(HoverRow(i, runs));
        return VStack(0, rows);
    }, {200, 400});
    host.layout();
    host.pointerMoved({50, 3 * 20 + 10});
    host.layout();
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(runs[3], 2);
    for (int i = 0; i < 20; ++i)
        if (i != 3) {
            EXPECT_EQ(runs[i], 1) << i;
        }
    EXPECT_TRUE(host.colorAt({150, 70}).isClose(Color::gray()));

    host.pointerMoved({50, 5 * 20 + 10});  // leaves 3, enters 5
    host.layout();
    EXPECT_EQ(runs[3], 3);
    EXPECT_EQ(runs[5], 2);
    EXPECT_EQ(runs[4], 1);
    EXPECT_EQ(bodies, 1);

    // A change the body itself reads builds everything again.
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(bodies, 2);
    EXPECT_EQ(runs[4], 2);
}

TEST_F(StateTest, AnObservableReadInsideAComponentRerunsThatComponent) {
    platform::Observable<std::string> title{"one"};
    int outer = 0, inner = 0;
    ViewHost host([&] {
        ++outer;
        return VStack({Text("fixed"), Component([&] {
                           ++inner;
                           return Text(title.get()).accessibilityIdentifier("title");
                       })});
    }, {200, 100});
    host.layout();
    title.set("two");
    EXPECT_EQ(host.find("title")->text, "two");
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 2);
    title.set("three");  // the component's observation was re-armed
    EXPECT_EQ(host.find("title")->text, "three");
}

// A tap that changes an observable marks its readers: they are built again, the host's body is
// not. One that changes only what the body captured still builds everything.
TEST_F(StateTest, ATapChangingAnObservableRebuildsItsReadersAlone) {
    platform::Observable<int> picked{0};
    int plain = 0, outer = 0, inner = 0;
    ViewHost host([&] {
        ++outer;
        return VStack({Button(Text("pick"), [&] { picked.set(picked.peek() + 1); }).accessibilityIdentifier("pick"),
                       Button(Text("plain " + std::to_string(plain)), [&] { ++plain; }).accessibilityIdentifier("plain"),
                       Component([&] {
                           ++inner;
                           return Text("picked " + std::to_string(picked.get())).accessibilityIdentifier("picked");
                       })});
    }, {200, 120});
    host.layout();
    host.click(centre(host, "pick"));
    EXPECT_EQ(host.find("picked")->text, "picked 1");
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 2);
    host.click(centre(host, "plain"));
    EXPECT_EQ(host.find("plain")->text, "plain 1");
    EXPECT_EQ(outer, 2);
}

TEST_F(StateTest, ADirtyComponentInsideACleanOneIsStillRebuilt) {
    std::optional<State<int>> inner;
    ViewHost host([&] {
        return VStack({Counter("sibling"), Component([&] {
                           return HStack({Text("outer"), Component([&] {
                                              auto n = state<int>(0);
                                              inner = n;
                                              return Text("inner " + std::to_string(n.get())).accessibilityIdentifier("inner");
                                          })});
                       })});
    }, {200, 100});
    host.layout();
    host.click(centre(host, "sibling"));  // a pass where the outer component is clean
    host.layout();
    inner->set(7);
    EXPECT_EQ(host.find("inner")->text, "inner 7");
    EXPECT_EQ(host.find("sibling")->text, "sibling 1");
}

std::pair<int, int> darkAndLightInk(ViewHost& host, const Rect& r) { return testsupport::darkAndLightInk(host, r, 0.15, 0.85); }

TEST_F(StateTest, AKeptComponentRedrawsWhenAnAncestorChangesTheColourScheme) {
    // As a window keeps its panes: the inner component is made once, and the component around
    // it reads the look and sets the scheme. A change of scheme alone must reach its text.
    platform::Observable<ColorScheme> scheme{ColorScheme::dark};
    int inner = 0;
    const View kept = Component([&] {
        ++inner;
        return Text("MMMM")
            .font(Font::system(40, FontWeight::heavy))
            .foregroundStyle(ShapeStyle::scheme(Color::black(), Color::white()))
            .accessibilityIdentifier("ink");
    });
    ViewHost host(Component([&] { return kept.padding(10).background(Color(0.5, 0.5, 0.5)).colorScheme(scheme.get()); }),
                  {200, 80});
    const Rect frame = host.find("ink")->frame;
    auto [dark0, light0] = darkAndLightInk(host, frame);
    EXPECT_GT(light0, 50);
    EXPECT_EQ(dark0, 0);

    scheme.set(ColorScheme::light);
    auto [dark1, light1] = darkAndLightInk(host, frame);
    EXPECT_GT(dark1, 50) << "the text kept the dark scheme's ink";
    EXPECT_EQ(light1, 0);
    EXPECT_EQ(inner, 2);

    // Nothing else changed: the kept component is not built again.
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(inner, 2);
}

// A component made inside an environment reader is the same component from one layout to the
// next: it keeps its state and is not built again for a sibling's change, nor for a change of
// what the reader did not read (or of a value set again equal); what it read builds it again.
TEST_F(StateTest, AReaderKeepsWhatItBuiltUntilWhatItReadChanges) {
    static const EnvironmentKey<int> kInset{0};
    static const EnvironmentKey<int> kUnread{0};
    platform::Observable<int> sibling{0}, inset{4}, unread{0};
    platform::Observable<ColorScheme> scheme{ColorScheme::light};
    platform::Observable<std::string> tag{"a"};
    int reads = 0, bodies = 0;
    // Made once, as a window keeps its panes: the reader's node lasts while its environment changes.
    const View kept = EnvironmentReader([&](const Environment& e) {
        ++reads;
        const std::string prefix = tag.get() + " " + std::to_string(e.get(kInset));
        return Component([&bodies, prefix] {
            ++bodies;
            auto count = state<int>(0);
            return Button(Text(prefix + " " + std::to_string(count.get())), [count] { count.set(count.get() + 1); })
                .accessibilityIdentifier("counter");
        });
    });
    ViewHost host(Component([&] {
                      return VStack({Component([&] { return Text(std::to_string(sibling.get())).accessibilityIdentifier("sibling"); }),
                                     kept.environment(kInset, inset.get()).environment(kUnread, unread.get()).colorScheme(scheme.get())});
                  }),
                  {200, 100});
    host.click(centre(host, "counter"));
    ASSERT_EQ(host.find("counter")->text, "a 4 1");
    const struct {
        const char* change;
        std::function<void()> apply;
        bool builtAgain;
        const char* shows;
    } rows[] = {
        {"a sibling", [&] { sibling.set(1); }, false, "a 4 1"},
        {"a value it did not read, its own set again equal", [&] { unread.set(1); }, false, "a 4 1"},
        {"the value it read", [&] { inset.set(9); }, true, "a 9 1"},
        {"the colour scheme", [&] { scheme.set(ColorScheme::dark); }, true, "a 9 1"},
        {"an observable it read", [&] { tag.set("b"); }, true, "b 9 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        const int readsBefore = reads, bodiesBefore = bodies;
        row.apply();
        ASSERT_TRUE(host.find("counter"));
        EXPECT_EQ(host.find("counter")->text, row.shows);  // the count is kept either way
        EXPECT_EQ(reads - readsBefore, row.builtAgain ? 1 : 0);
        EXPECT_EQ(bodies - bodiesBefore, row.builtAgain ? 1 : 0);
    }
}

// A button placed again (its component is laid out for a neighbour's change) keeps the label it
// made and the components in it; a value its label read changing makes it again.
TEST_F(StateTest, AButtonLaidOutAgainKeepsItsLabel) {
    platform::Observable<int> neighbour{0};
    platform::Observable<std::string> title{"one"};
    int labels = 0, bodies = 0;
    ViewHost host(Component([&] {
                      return VStack({Button([&](bool) {
                                         ++labels;
                                         const std::string t = title.get();
                                         return Component([&bodies, t] {
                                             ++bodies;
                                             return Text(t).accessibilityIdentifier("label");
                                         });
                                     },
                                            [] {}),
                                     Component([&] { return Text(std::to_string(neighbour.get())).accessibilityIdentifier("n"); })});
                  }),
                  {200, 100});
    host.layout();
    const int labelsBefore = labels, bodiesBefore = bodies;
    neighbour.set(1);
    EXPECT_EQ(host.find("n")->text, "1");
    EXPECT_EQ(labels, labelsBefore);
    EXPECT_EQ(bodies, bodiesBefore);
    title.set("two");
    EXPECT_EQ(host.find("label")->text, "two");
    EXPECT_EQ(labels, labelsBefore + 1);
}

TEST(ReduceMotionSetting, DesktopRepliesAndTheFallback) {
    struct Case {
        const char* output;
        std::optional<bool> value;
    };
    const Case cases[] = {
        {"(<<true>>,)\n", true}, {"(<<false>>,)", false}, {"(<false>,)", false}, {"true\n", true},
        {"false", false},        {"", std::nullopt},      {"'yes'", std::nullopt}, {"(<<uint32 1>>,)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseEnableAnimations(c.output), c.value) << c.output;
    EXPECT_TRUE(reduceMotionFrom(false, false));   // animations off on the desktop
    EXPECT_FALSE(reduceMotionFrom(true, true));    // the desktop wins over the preference
    EXPECT_TRUE(reduceMotionFrom(std::nullopt, true));

    setSystemReducesMotion(true);
    ViewHost host(Text("x"), {10, 10});
    EXPECT_TRUE(host.environment().reduceMotion);
    setSystemReducesMotion(false);
}

// A slow endless motion asks for fewer frames; anything else moving in the host asks for all of
// them for as long as it moves, and the slow rate comes back after.
TEST_F(StateTest, AHostAsksForFramesAtTheRateItsMotionsNeed) {
    auto clock = std::make_shared<CountingClock>();
    bool spring = false;
    ViewHost host(
        [&] {
            return HStack({Component([] {
                               auto on = state<bool>(false);
                               const double s = animated(on.get() ? 1.0 : 0.4,
                                                         Animation::easeInOut(0.4).repeatForever(true).frameRate(30));
                               return ColorView(Color::white()).frame(10, 10).scaleEffect(1, s).onAppear([on] { on.set(true); });
                           }),
                           Component([&] {
                               const double x = animated(spring ? 40.0 : 0.0, Animation::spring(0.3, 1));
                               return ColorView(Color::white()).frame(10, 10).offset(x, 0);
                           })});
        },
        {100, 20});
    host.setFrameClock(clock);
    host.layout();
    host.layout();  // the appear action started the bounce
    ASSERT_TRUE(host.isRequestingFrames());
    EXPECT_EQ(host.requestedFrameRate(), 30);
    EXPECT_EQ(clock->rate, 30);
    spring = true;
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(host.requestedFrameRate(), 0);  // the spring needs every frame
    EXPECT_EQ(clock->rate, 0);
    for (int i = 0; i < 120; ++i) {
        time.advance(1.0 / 60);
        clock->tick();
        host.layout();
    }
    EXPECT_EQ(host.requestedFrameRate(), 30);  // the spring has settled; the bounce goes on
    EXPECT_EQ(clock->rate, 30);
    const int requests = clock->requests;
    for (int i = 0; i < 10; ++i) {
        time.advance(1.0 / 30);
        clock->tick();
        host.layout();
    }
    EXPECT_EQ(clock->requests, requests);  // a steady rate is asked for once
}

}  // namespace state_test
