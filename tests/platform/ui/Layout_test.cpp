// Layout: proposals down, sizes up; stacks, spacers, frames, padding, layers, text frames.

#include <gtest/gtest.h>

#include "platform/graphics/Text.h"
#include "platform/ui/ViewHost.h"

namespace layout_test {

using namespace platform;
using namespace platform::ui;
namespace ui = platform::ui;

namespace {

View box(double w, double h, const std::string& id) {
    return ColorView(Color::red()).frame(w, h).accessibilityIdentifier(id);
}

Rect frameOf(ViewHost& host, const std::string& id) {
    auto e = host.find(id);
    EXPECT_TRUE(e.has_value()) << id;
    return e ? e->frame : Rect{};
}

}  // namespace

TEST(Layout, HStackPlacesChildrenWithSpacingAndCentresTheRow) {
    ViewHost host(HStack(10, {box(20, 10, "a"), box(30, 40, "b")}), {200, 100});
    // Row is 60 x 40, centred in the host.
    EXPECT_EQ(frameOf(host, "a"), Rect(70, 45, 20, 10));
    EXPECT_EQ(frameOf(host, "b"), Rect(100, 30, 30, 40));
}

TEST(Layout, StackCrossAlignment) {
    struct Case {
        VerticalAlignment align;
        double expectedY;
    } cases[] = {{VerticalAlignment::top, 0}, {VerticalAlignment::center, 15}, {VerticalAlignment::bottom, 30}};
    for (auto c : cases) {
        ViewHost host(HStack(c.align, 0, {box(10, 10, "small"), box(10, 40, "tall")}).frame(20, 40, Alignment::topLeading()),
                      {20, 40});
        EXPECT_EQ(frameOf(host, "small").minY(), c.expectedY);
    }
    ViewHost v(VStack(HorizontalAlignment::trailing, 0, {box(10, 10, "s"), box(50, 10, "w")}), {50, 20});
    EXPECT_EQ(frameOf(v, "s").minX(), 40);
}

TEST(Layout, SpacerPushesChildrenApartAndKeepsItsMinimum) {
    ViewHost host(HStack(0, {box(20, 10, "l"), Spacer(), box(20, 10, "r")}), {300, 10});
    EXPECT_EQ(frameOf(host, "l").minX(), 0);
    EXPECT_EQ(frameOf(host, "r").maxX(), 300);
    // Too narrow: the spacer keeps its minimum length, the fixed boxes overflow evenly.
    ViewHost tight(HStack(0, {box(20, 10, "l"), Spacer(30), box(20, 10, "r")}), {50, 10});
    EXPECT_EQ(frameOf(tight, "r").minX() - frameOf(tight, "l").maxX(), 30);
    // A spacer adds nothing across the axis.
    ViewHost col(HStack(0, {box(20, 10, "x"), Spacer()}), {100, 100});
    EXPECT_EQ(frameOf(col, "x").height(), 10);
}

TEST(Layout, StackOffersSpaceToTheLeastFlexibleChildFirst) {
    // A fixed 50-point box and two flexible fills share 250 points: 50 + 100 + 100.
    auto fill = [](const std::string& id) { return ColorView(Color::blue()).accessibilityIdentifier(id); };
    ViewHost host(HStack(0, {fill("f1"), box(50, 10, "fixed"), fill("f2")}), {250, 10});
    EXPECT_EQ(frameOf(host, "fixed").width(), 50);
    EXPECT_EQ(frameOf(host, "f1").width(), 100);
    EXPECT_EQ(frameOf(host, "f2").width(), 100);
    // A fill capped at 30 leaves the rest to the other fill.
    ViewHost capped(HStack(0, {fill("a").frame(Frame{.maxWidth = 30}), fill("b")}), {200, 10});
    EXPECT_EQ(frameOf(capped, "a").width(), 30);
    EXPECT_EQ(frameOf(capped, "b").width(), 170);
}

// A column whose children bend: each has a minimum, an ideal and a maximum height.
View bend(double lo, double ideal, double hi, const std::string& id) {
    return ColorView(Color::red()).frame(Frame{.minHeight = lo, .idealHeight = ideal, .maxHeight = hi}).accessibilityIdentifier(id);
}

TEST(Layout, StackPlacesChildrenAtTheLengthsItMeasured) {
    // A short child, a nested column with a long part, and another short child. The nested
    // column is the least flexible but the longest: with room for everyone's ideal it keeps its
    // own, and squeezed to the minimums every child fits inside the column.
    auto page = [] {
        return VStack(0, {bend(10, 20, 20, "a"),
                          VStack(0, {bend(0, 5, 5, "x"), bend(100, 130, 130, "y")}).accessibilityIdentifier("nested"),
                          bend(0, 40, 40, "c")})
            .accessibilityIdentifier("column")
            .frame(Frame{.maxHeight = kInfinity, .alignment = Alignment::top()});
    };
    struct Case {
        double height;
        double a, x, y, c;
    } cases[] = {{200, 20, 5, 130, 40},  // room to spare: every ideal
                 {110, 10, 0, 100, 0}};  // the minimums add up to the column
    for (auto k : cases) {
        SCOPED_TRACE(k.height);
        ViewHost host(page(), {100, k.height});
        EXPECT_EQ(frameOf(host, "a").height(), k.a);
        EXPECT_EQ(frameOf(host, "x").height(), k.x);
        EXPECT_EQ(frameOf(host, "y").height(), k.y);
        EXPECT_EQ(frameOf(host, "c").height(), k.c);
        // Nothing runs past its stack or into the next child.
        EXPECT_EQ(frameOf(host, "y").maxY(), frameOf(host, "nested").maxY());
        EXPECT_EQ(frameOf(host, "nested").maxY(), frameOf(host, "c").minY());
        EXPECT_LE(frameOf(host, "c").maxY(), k.height);
    }
    // Measured in a scroll view at its children's ideal heights, a column is placed at them, even
    // where a child that can grow would take more of the same length when offered it first.
    ViewHost scrolled(ScrollView(VStack(0, {bend(0, 10, 40, "grow"), bend(0, 50, 50, "fixed")}).accessibilityIdentifier("list")),
                      {100, 300});
    EXPECT_EQ(frameOf(scrolled, "list").height(), 60);
    EXPECT_EQ(frameOf(scrolled, "grow").height(), 10);
    EXPECT_EQ(frameOf(scrolled, "fixed").height(), 50);
}

TEST(Layout, LayoutPriorityServesTheHigherPriorityChildFirst) {
    auto fill = [](const std::string& id) { return ColorView(Color::blue()).accessibilityIdentifier(id); };
    // The priority child takes all but the others' minimum sizes.
    ViewHost host(HStack(0, {fill("low"), fill("high").layoutPriority(1), box(20, 10, "fixed")}), {200, 10});
    EXPECT_EQ(frameOf(host, "high").width(), 180);
    EXPECT_EQ(frameOf(host, "low").width(), 0);
    // A priority text keeps its full width while the other is truncated.
    std::string longText = "A rather long title that will not fit";
    ViewHost texts(HStack(0, {Text(longText).lineLimit(1).accessibilityIdentifier("t1"),
                              Text("Keep me whole").lineLimit(1).layoutPriority(1).accessibilityIdentifier("t2")}),
                   {160, 30});
    auto whole = texts.sizeThatFits(ProposedSize::unspecified());
    (void)whole;
    Size natural = Text("Keep me whole").node()->sizeThatFits(ProposedSize::unspecified(), [&]() -> LayoutContext {
        static LayoutPass pass;
        static ViewState st;
        static TextLayoutCache tc;
        pass.state = &st;
        pass.text = &tc;
        return LayoutContext(pass, std::make_shared<Environment>());
    }());
    EXPECT_NEAR(frameOf(texts, "t2").width(), natural.width, 0.05);
    EXPECT_LT(frameOf(texts, "t1").width(), 160 - natural.width + 0.05);
}

TEST(Layout, FixedAndFlexibleFrames) {
    struct Case {
        const char* name;
        Frame frame;
        Size proposal;
        Size expected;
    } cases[] = {
        {"fixed", Frame{.width = 40, .height = 20}, {200, 200}, {40, 20}},
        {"max infinity takes the offer", Frame{.maxWidth = kInfinity}, {200, 200}, {200, 10}},
        {"min raises a small child", Frame{.minWidth = 60}, {200, 200}, {60, 10}},
        {"min below offer keeps child", Frame{.minWidth = 5}, {200, 200}, {10, 10}},
        {"max caps the offer", Frame{.maxWidth = 120, .maxHeight = kInfinity}, {200, 200}, {120, 200}},
        {"min above a small offer wins", Frame{.minWidth = 80}, {50, 50}, {80, 10}},
    };
    for (const auto& c : cases) {
        View v = ColorView(Color::red()).frame(10, 10).frame(c.frame).accessibilityIdentifier("f");
        ViewHost host(v, c.proposal);
        EXPECT_EQ(frameOf(host, "f").size, c.expected) << c.name;
    }
    // Ideal sizes answer an unspecified proposal (what fixedSize asks for).
    ViewHost ideal(ColorView(Color::red()).frame(Frame{.idealWidth = 70, .maxWidth = kInfinity}).fixedSize().accessibilityIdentifier("i"),
                   {300, 300});
    EXPECT_EQ(frameOf(ideal, "i").width(), 70);
}

TEST(Layout, FrameAlignsItsChild) {
    ViewHost host(box(10, 10, "c").frame(Frame{.width = 100, .height = 50, .alignment = Alignment::bottomTrailing()}),
                  {100, 50});
    EXPECT_EQ(frameOf(host, "c"), Rect(90, 40, 10, 10));
}

TEST(Layout, PaddingGrowsAndNegativePaddingShrinks) {
    ViewHost host(box(20, 20, "c").padding(Padding{.horizontal = 12, .top = 4}).accessibilityIdentifier("p"), {100, 100});
    EXPECT_EQ(frameOf(host, "p").size, Size(44, 24));
    EXPECT_EQ(frameOf(host, "c").minX() - frameOf(host, "p").minX(), 12);
    ViewHost neg(box(20, 20, "c").padding(-5).accessibilityIdentifier("p"), {100, 100});
    EXPECT_EQ(frameOf(neg, "p").size, Size(10, 10));
    EXPECT_EQ(frameOf(neg, "c").size, Size(20, 20));  // the child keeps its size and overhangs
}

TEST(Layout, BackgroundAndOverlayTakeTheContentSize) {
    View v = box(40, 20, "content")
                 .background(ColorView(Color::blue()).accessibilityIdentifier("bg"))
                 .overlay(box(6, 6, "badge"), Alignment::topTrailing());
    ViewHost host(v, {100, 100});
    EXPECT_EQ(frameOf(host, "bg"), frameOf(host, "content"));
    EXPECT_EQ(frameOf(host, "badge").maxX(), frameOf(host, "content").maxX());
    EXPECT_EQ(frameOf(host, "badge").minY(), frameOf(host, "content").minY());
}

TEST(Layout, ZStackTakesTheLargestChildAndAligns) {
    ViewHost host(ZStack({box(50, 30, "big"), box(10, 10, "small")}, Alignment::bottomLeading()).accessibilityIdentifier("z"),
                  {100, 100});
    EXPECT_EQ(frameOf(host, "z").size, Size(50, 30));
    EXPECT_EQ(frameOf(host, "small").minX(), frameOf(host, "big").minX());
    EXPECT_EQ(frameOf(host, "small").maxY(), frameOf(host, "big").maxY());
}

TEST(Layout, GroupsSpliceAndEmptyViewsVanishFromStacks) {
    std::vector<int> items = {1, 2, 3};
    View v = HStack(5, {View(), ForEach(items, [](int i) { return box(10, 10, "i" + std::to_string(i)); }), View()})
                 .accessibilityIdentifier("row");
    ViewHost host(v, {200, 50});
    EXPECT_EQ(frameOf(host, "row").width(), 40);  // three boxes, two gaps
    EXPECT_EQ(frameOf(host, "i2").minX() - frameOf(host, "i1").maxX(), 5);
}

TEST(Layout, GeometryReaderSeesTheOfferedSize) {
    Size seen;
    View v = GeometryReader([&](const GeometryProxy& g) {
                 seen = g.size;
                 return box(g.size.width / 2, 10, "half");
             }).frame(120, 60);
    ViewHost host(v, {300, 300});
    host.layout();
    EXPECT_EQ(seen, Size(120, 60));
    EXPECT_EQ(frameOf(host, "half").width(), 60);
    EXPECT_EQ(frameOf(host, "half").minX(), 90);  // top-leading inside the reader
}

TEST(Layout, AspectRatioFitsAndFills) {
    auto img = platform::Image::filled(40, 20, Color::red());
    ViewHost fit(ui::Image(img).resizable().scaledToFit().accessibilityIdentifier("i").frame(100, 100), {100, 100});
    EXPECT_EQ(frameOf(fit, "i").size, Size(100, 50));
    ViewHost fill(ui::Image(img).resizable().scaledToFill().accessibilityIdentifier("i").frame(100, 100), {100, 100});
    EXPECT_EQ(frameOf(fill, "i").size, Size(200, 100));
    ViewHost natural(ui::Image(img).accessibilityIdentifier("i"), {100, 100});
    EXPECT_EQ(frameOf(natural, "i").size, Size(40, 20));
}

TEST(Layout, TextWrapsToTheOfferedWidthAndHonoursLineLimit) {
    std::string words = "one two three four five six seven eight nine ten eleven twelve";
    ViewHost one(Text(words).lineLimit(1).accessibilityIdentifier("t").frame(Frame{.width = 120}), {400, 400});
    ViewHost many(Text(words).accessibilityIdentifier("t").frame(Frame{.width = 120}), {400, 400});
    ViewHost two(Text(words).lineLimit(2).accessibilityIdentifier("t").frame(Frame{.width = 120}), {400, 400});
    Rect r1 = frameOf(one, "t"), rn = frameOf(many, "t"), r2 = frameOf(two, "t");
    EXPECT_LE(r1.width(), 120);
    EXPECT_LE(rn.width(), 120);
    EXPECT_GT(rn.height(), 2.5 * r1.height());
    EXPECT_NEAR(r2.height(), 2 * r1.height(), 2);
    // A bigger font gives a taller line.
    ViewHost big(Text("Hi").font(Font::system(30)).accessibilityIdentifier("t"), {400, 400});
    EXPECT_GT(frameOf(big, "t").height(), 30);
    EXPECT_EQ(one.find("t")->text, words);
}

TEST(Layout, ScrollViewContentIsUnboundedAlongItsAxis) {
    std::vector<int> rows(20);
    View list = VStack(0, {ForEach(rows, [](int) { return ColorView(Color::red()).frame(Frame{.height = 30}); })})
                    .accessibilityIdentifier("content");
    ViewHost host(ScrollView(list).frame(100, 90).accessibilityIdentifier("sv"), {100, 90});
    EXPECT_EQ(frameOf(host, "content").size, Size(100, 600));
    EXPECT_EQ(frameOf(host, "sv").size, Size(100, 90));
}

TEST(Layout, BadNumbersNeverPoisonLayout) {
    double nan = std::nan("");
    View v = HStack(nan, {box(10, 10, "a").frame(Frame{.width = nan, .minWidth = -5}).padding(nan).offset(nan, kInfinity),
                          Spacer(nan)})
                 .opacity(nan)
                 .scaleEffect(nan);
    ViewHost host(v, {100, 20});
    Rect r = frameOf(host, "a");
    EXPECT_TRUE(std::isfinite(r.minX()) && std::isfinite(r.width()));
    EXPECT_EQ(r.size, Size(10, 10));
    host.render();
    // A host with no area, or an absurd one, renders nothing rather than failing.
    EXPECT_EQ(ViewHost(View(), {0, 0}).render(), nullptr);
    EXPECT_EQ(ViewHost(View(), {1e9, 1e9}).render(), nullptr);
    ViewHost bad(ColorView(Color::red()).accessibilityIdentifier("c"), {nan, 10});
    EXPECT_EQ(bad.render(), nullptr);
    EXPECT_EQ(bad.find("c")->frame, Rect(0, 0, 0, 10));
}

TEST(Layout, CallersWriteOptionsByName) {
    // The calling convention later views use: named padding, frame and accessibility fields.
    View header = HStack(8, {Text("Title").font(Font::system(13, FontWeight::semibold)).lineLimit(1), Spacer()})
                      .padding({.horizontal = 12})
                      .frame({.height = 28})
                      .accessibility({.identifier = "header"});
    ViewHost host(header, {300, 100});
    EXPECT_EQ(frameOf(host, "header").size, Size(300, 28));
    EXPECT_EQ(host.findText("Title")->frame.minX(), 12);
}

TEST(Layout, FirstTextBaselineAlignmentLinesUpTextOfDifferentSizes) {
    Font big = Font::system(22, FontWeight::bold), small = Font::system(11);
    View row = HStack(VerticalAlignment::firstTextBaseline, 8, {
        Text("Title").font(big).accessibilityIdentifier("big"),
        Text("info").font(small).padding(Padding{.top = 3}).accessibilityIdentifier("small"),
        box(10, 10, "box"),
    });
    ViewHost host(row.accessibilityIdentifier("row"), {300, 100});
    TextOptions ob, os;
    ob.font = big;
    os.font = small;
    double bb = TextLayout("Title", ob).metrics().firstBaseline, bs = TextLayout("info", os).metrics().firstBaseline;
    Rect rb = frameOf(host, "big"), rs = frameOf(host, "small"), rx = frameOf(host, "box");
    // Padding moves the small text's frame, not its text: baselines meet.
    EXPECT_NEAR(rb.minY() + bb, rs.minY() + 3 + bs, 0.05);
    // A view without text sits on the baseline with its bottom edge.
    EXPECT_NEAR(rx.maxY(), rb.minY() + bb, 0.05);
    // The row is as tall as the reach above and below the shared baseline.
    EXPECT_NEAR(frameOf(host, "row").height(), rb.height(), 0.05);
}

TEST(Layout, SingleLineTextShrinksBeforeItTruncates) {
    std::string title = "An Extremely Long Track Title From A Deluxe Edition";
    auto frameFor = [&](View v) {
        ViewHost host(v.accessibilityIdentifier("t").frame(Frame{.width = 150}), {400, 100});
        return frameOf(host, "t");
    };
    Rect plain = frameFor(Text(title).lineLimit(1));
    Rect shrunk = frameFor(Text(title).lineLimit(1).minimumScaleFactor(0.5));
    Rect middle = frameFor(Text(title).lineLimit(1).truncation(TruncationMode::middle));
    EXPECT_LE(plain.width(), 150);
    EXPECT_LE(shrunk.width(), 150);
    EXPECT_LE(middle.width(), 150);
    EXPECT_LT(shrunk.height(), plain.height());  // drawn in a smaller font
    EXPECT_EQ(middle.height(), plain.height());
}

}  // namespace layout_test

namespace layout_test {

using namespace platform;
using namespace platform::ui;

namespace {

// A leaf that counts how often it is measured; `inputs` stands for what decides its size.
class CountingLeaf final : public ViewNode {
public:
    CountingLeaf(int* count, std::uint64_t inputs, Size size) : count_(count), size_(size) {
        layoutHash_ = LayoutHasher(0x7e57).add(inputs).done();
    }
    Size sizeThatFits(const ProposedSize&, const LayoutContext&) const override {
        ++*count_;
        return size_;
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        Element e;
        e.kind = "Leaf";
        e.frame = r;
        e.key = ctx.path();
        return e;
    }

private:
    int* count_;
    Size size_;
};

View countingLeaf(int* count, std::uint64_t inputs, Size size = {40, 10}) {
    return View(std::make_shared<CountingLeaf>(count, inputs, size)).accessibilityIdentifier("leaf");
}

// Every identified element's frame, in tree order.
std::vector<std::pair<std::string, Rect>> identifiedFrames(ViewHost& host) {
    std::vector<std::pair<std::string, Rect>> out;
    for (const auto& e : host.elements())
        if (!e.identifier.empty()) out.emplace_back(e.identifier, e.frame);
    return out;
}

}  // namespace

TEST(KeptMeasurements, OnlyChangedSubtreesAndEnvironmentsMeasureAgain) {
    int measured = 0;
    std::string outside = "Count 1", inside = "Label";
    std::uint64_t leafInputs = 1;
    bool showRow = true;
    ViewHost host(
        [&] {
            // Fixed frames: what changes around the row does not change what it is offered.
            View row = HStack(6, {countingLeaf(&measured, leafInputs),
                                  Text(inside).accessibilityIdentifier("inside").frame(Frame{.maxWidth = kInfinity})})
                           .padding(4)
                           .frame(Frame{.width = 280});
            return VStack(0, {Text(outside).font(Font::system(15)).accessibilityIdentifier("outside").frame(Frame{.width = 200}),
                              showRow ? row : View()});
        },
        {300, 200});
    host.layout();
    const int first = measured;
    ASSERT_GT(first, 0);

    // A new tree whose row is the same: the row keeps its sizes.
    outside = "Count 22222";
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(measured, first);
    EXPECT_GT(host.find("outside")->frame.width(), 0);

    // A change inside the row measures the row again (the unchanged leaf answers from its own
    // kept sizes); a change to the leaf's inputs measures the leaf.
    Rect before = host.find("inside")->frame;
    inside = "A longer label";
    host.setNeedsLayout();
    host.layout();
    EXPECT_GT(host.find("inside")->frame.width(), before.width());
    EXPECT_EQ(measured, first);
    leafInputs = 2;
    host.setNeedsLayout();
    host.layout();
    EXPECT_GT(measured, first);

    // The environment's scale and colour scheme are part of what a size is kept under.
    int now = measured;
    host.setScale(3);
    host.layout();
    EXPECT_GT(measured, now);
    now = measured;
    Environment dark;
    dark.colorScheme = ColorScheme::dark;
    host.setEnvironment(dark);
    host.layout();
    EXPECT_GT(measured, now);

    // A subtree away for a while comes back to its kept sizes.
    now = measured;
    showRow = false;
    host.setNeedsLayout();
    host.layout();
    showRow = true;
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(measured, now);
}

// The table's own rules: every kept size answers until the table holds more than its capacity;
// then a pass's end drops those not asked for since it last filled, and only those.
TEST(KeptMeasurements, AFullTableDropsWhatWentUnasked) {
    MeasureCache cache;
    auto key = [](std::uint64_t i) { return MeasureCache::Key{i * 7919, 3, int(i % 3), double(i % 5), i % 2 ? -1e300 : 0.5}; };
    const std::uint64_t n = MeasureCache::kCapacity;
    for (std::uint64_t i = 0; i < n; ++i) cache.store(key(i), Size(double(i), 1));
    cache.endPass();  // not over capacity: all stay
    EXPECT_EQ(cache.size(), n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const Size* s = cache.find(key(i));
        ASSERT_TRUE(s) << i;
        EXPECT_EQ(s->width, double(i));
    }
    EXPECT_FALSE(cache.find(key(n)));
    EXPECT_FALSE(cache.find(MeasureCache::Key{7919, 3, 1, 1, -0.5}));

    // Over capacity: everything was asked since the start, so everything stays once...
    cache.store(key(n), Size(1, 1));
    cache.endPass();
    EXPECT_EQ(cache.size(), n + 1);
    // ...and what goes unasked until the next overflow is dropped then.
    for (std::uint64_t i = 0; i < 100; ++i) ASSERT_TRUE(cache.find(key(i)));
    cache.store(key(n + 1), Size(2, 2));
    cache.endPass();
    EXPECT_EQ(cache.size(), 101u);
    for (std::uint64_t i = 0; i < 100; ++i) EXPECT_TRUE(cache.find(key(i))) << i;
    EXPECT_TRUE(cache.find(key(n + 1)));
    EXPECT_FALSE(cache.find(key(100)));
    EXPECT_FALSE(cache.find(key(n)));
    EXPECT_EQ(cache.misses(), n + 2);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.find(key(1)));
}

TEST(KeptMeasurements, BuildersAreKeptByWhatTheyBuild) {
    static const EnvironmentKey<int> inputs{1};
    int readerMeasured = 0, componentMeasured = 0;
    int rootInputs = 1;
    std::optional<State<int>> kept;
    ViewHost host(
        [&] {
            View reader = EnvironmentReader([&](const Environment& e) {
                return HStack(4, {countingLeaf(&readerMeasured, std::uint64_t(e.get(inputs))), Text("Reader")});
            });
            View component = Component([&] {
                auto s = state(1);
                kept = s;
                return VStack(2, {countingLeaf(&componentMeasured, std::uint64_t(s.get())), Text("Component")});
            });
            return VStack(8, {reader, component}).frame(Frame{.width = 200}).environment(inputs, rootInputs);
        },
        {240, 200});
    host.layout();
    const int reader0 = readerMeasured, component0 = componentMeasured;
    ASSERT_GT(reader0, 0);
    ASSERT_GT(component0, 0);

    // The body runs again and the builders build the same: nothing is measured.
    host.setNeedsLayout();
    host.layout();
    EXPECT_EQ(readerMeasured, reader0);
    EXPECT_EQ(componentMeasured, component0);

    // What the reader reads changes what it builds: measured again, the component not.
    rootInputs = 2;
    host.setNeedsLayout();
    host.layout();
    EXPECT_GT(readerMeasured, reader0);
    EXPECT_EQ(componentMeasured, component0);

    // The component's state changes what its body builds.
    kept->set(5);
    host.layout();
    EXPECT_GT(componentMeasured, component0);
}

TEST(KeptMeasurements, ATreeChangedUnderKeptSizesLaysOutLikeAFreshOne) {
    static const EnvironmentKey<bool> wordy{false};
    auto reader = [] {
        return EnvironmentReader([](const Environment& e) { return Text(e.get(wordy) ? "Many more words here" : "Few").accessibilityIdentifier("r"); });
    };
    auto label = [](const std::string& t) { return Text(t).accessibilityIdentifier("t"); };
    auto fill = [] { return ColorView(Color::blue()).accessibilityIdentifier("f"); };
    struct Case {
        const char* name;
        std::function<View()> before, after;
    } cases[] = {
        {"font", [&] { return HStack(0, {label("Title").font(Font::system(13)), fill()}); },
         [&] { return HStack(0, {label("Title").font(Font::system(22)), fill()}); }},
        {"line limit", [&] { return label("A title long enough to wrap over lines").frame(Frame{.width = 80}); },
         [&] { return label("A title long enough to wrap over lines").lineLimit(1).frame(Frame{.width = 80}); }},
        {"tracking", [&] { return HStack(0, {label("Spaced"), fill()}); },
         [&] { return HStack(0, {label("Spaced").tracking(3), fill()}); }},
        {"frame", [&] { return HStack(0, {fill().frame(Frame{.width = 30}), label("x")}); },
         [&] { return HStack(0, {fill().frame(Frame{.width = 60}), label("x")}); }},
        {"padding", [&] { return VStack(0, {label("Pad").padding(2), fill()}); },
         [&] { return VStack(0, {label("Pad").padding(9), fill()}); }},
        {"spacer axis", [&] { return HStack(0, {label("a"), Spacer().accessibilityIdentifier("s")}); },
         [&] { return VStack(0, {label("a"), Spacer().accessibilityIdentifier("s")}); }},
        {"priority", [&] { return HStack(0, {fill(), label("Keep me").lineLimit(1)}).frame(Frame{.width = 40}); },
         [&] { return HStack(0, {fill(), label("Keep me").lineLimit(1).layoutPriority(1)}).frame(Frame{.width = 40}); }},
        {"custom key read by a builder", [&] { return HStack(0, {reader(), fill()}).environment(wordy, false); },
         [&] { return HStack(0, {reader(), fill()}).environment(wordy, true); }},
        {"disabled", [&] { return HStack(0, {label("On"), fill()}); },
         [&] { return HStack(0, {label("On"), fill()}).disabled(true); }},
    };
    for (const auto& c : cases) {
        bool second = false;
        ViewHost kept([&] { return second ? c.after() : c.before(); }, {200, 120});
        kept.layout();
        second = true;
        kept.setNeedsLayout();
        ViewHost fresh(c.after(), {200, 120});
        EXPECT_EQ(identifiedFrames(kept), identifiedFrames(fresh)) << c.name;
        ViewHost old(c.before(), {200, 120});
        if (std::string(c.name) != "disabled") {
            EXPECT_NE(identifiedFrames(old), identifiedFrames(fresh)) << c.name;
        }
    }
}

}  // namespace layout_test
