// The card model on the virtual clock: where a card starts, the hints and their 2.4 s, the
// stored look, the clock texts, colours that follow the cover, and the layout cache.
#include <gtest/gtest.h>

#include "app/Extras/LyricCardModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/VirtualTime.h"

namespace lyriccardmodel_test {

using namespace tolvin;
using platform::ImageRef;

// Lines 0...n-1 starting 10 s apart, each lasting 8 s.
Lyrics lyricsOf(int n, LyricsKind kind = LyricsKind::synced) {
    Lyrics l;
    l.kind = kind;
    for (int i = 0; i < n; ++i) {
        LyricLine line;
        line.text = "line " + std::to_string(i);
        line.start = 10.0 * (i + 1);
        line.end = line.start + 8;
        l.lines.push_back(line);
    }
    return l;
}

Track song() {
    Track t;
    t.id = "song-1";
    t.title = "Tiny Dancer";
    t.artist = "The Night Owls";
    t.album = "Madman";
    return t;
}

// A cover whose preparation takes `delay` seconds of virtual time; its samples are all `colour`.
struct SlowCovers {
    double delay = 1;
    int started = 0;
    LyricCardModel::Environment environment(std::shared_ptr<platform::UserDefaults> defaults) {
        LyricCardModel::Environment e;
        e.defaults = std::move(defaults);
        e.processCover = [this](ImageRef image) -> platform::Task<LockArt> {
            ++started;
            const double wait = delay;
            co_await platform::sleepFor(wait);
            LockArt art;
            art.sharp = image;
            art.blurred = image;
            const auto c = image->pixel(0, 0);
            art.samples.assign(576, PaletteColor(c.r, c.g, c.b));
            co_return art;
        };
        return e;
    }
};

ImageRef flat(platform::Color colour) {
    platform::Canvas c(8, 8, 1);
    c.fillRect({0, 0, 8, 8}, colour);
    return c.makeImage();
}

struct LyricCardModelTest : ::testing::Test {
    platform::VirtualTime time;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral();
    SlowCovers covers;
    std::shared_ptr<LyricCardModel> make(const Lyrics& lyrics, std::optional<double> at, ImageRef cover = nullptr) {
        return LyricCardModel::make(song(), lyrics, at, std::move(cover), covers.environment(defaults));
    }
};

TEST_F(LyricCardModelTest, StartsAtThePlayingLineOrTheFirstPickable) {
    struct Case {
        const char* name;
        LyricsKind kind;
        std::optional<double> time;
        std::vector<int> picked;
        std::optional<int> current;
        std::optional<std::string> timestamp;
    };
    const Case cases[] = {
        {"line 12 plays", LyricsKind::synced, 131.0, {12}, 12, "2:10"},
        {"before the first line", LyricsKind::synced, 3.0, {0}, 0, "0:10"},
        {"plain lyrics", LyricsKind::plain, 131.0, {0}, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = make(lyricsOf(20, c.kind), c.time);
        EXPECT_EQ(m->selection.peek().lines, c.picked);
        EXPECT_EQ(m->currentLine, c.current);
        const auto content = m->content();
        EXPECT_EQ(content.timestamp, c.timestamp);
        EXPECT_EQ(content.lines, (std::vector<std::string>{"line " + std::to_string(c.picked.front())}));
        EXPECT_EQ(content.title, "Tiny Dancer");
        EXPECT_EQ(content.album, "Madman");
        EXPECT_EQ(m->times.size(), 20u);
        EXPECT_EQ(m->times[3].has_value(), c.kind == LyricsKind::synced);
    }
}

TEST_F(LyricCardModelTest, HintsLastTwoPointFourSecondsRestartAndGoOnAPick) {
    auto m = make(lyricsOf(10), 11.0);  // line 0 picked
    for (int line : {1, 2, 3}) m->toggle(line);
    ASSERT_EQ(m->selection.peek().count(), 4);
    int selectionNotices = 0;
    auto watch = m->selection.subscribe([&] { ++selectionNotices; });

    m->toggle(7);
    EXPECT_EQ(m->hint.peek(), std::optional<std::string>("A card holds up to four lines"));
    EXPECT_EQ(m->selection.peek().count(), 4);
    EXPECT_GE(selectionNotices, 1);  // a refused click is heard too
    time.advance(2.0);
    m->toggle(7);  // again within 2.4 s: the full 2.4 s start over
    time.advance(2.0);
    EXPECT_TRUE(m->hint.peek());
    time.advance(0.5);
    EXPECT_FALSE(m->hint.peek());

    m->toggle(8);
    EXPECT_TRUE(m->hint.peek());
    m->toggle(3);  // a pick that removes a line hides it at once
    EXPECT_FALSE(m->hint.peek());
    EXPECT_EQ(m->selection.peek().lines, (std::vector<int>{0, 1, 2}));

    for (int line : {1, 2}) m->toggle(line);
    m->toggle(0);
    EXPECT_EQ(m->hint.peek(), std::optional<std::string>("A card needs at least one line"));
    EXPECT_EQ(m->selection.peek().lines, (std::vector<int>{0}));
    time.advance(2.39);
    EXPECT_TRUE(m->hint.peek());
    time.advance(0.02);
    EXPECT_FALSE(m->hint.peek());

    // A model let go with a hint pending: the task ends without effect.
    m->toggle(0);
    m.reset();
    time.advance(3);
}

TEST_F(LyricCardModelTest, TheSameStyleWritesNothing) {
    int writes = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::UserDefaults::didChangeNotification, nullptr, [&](const platform::Notification&) { ++writes; }, defaults.get());
    auto m = make(lyricsOf(4), 11.0);
    EXPECT_EQ(m->style.peek(), LyricCardStyle::aura);
    m->setStyle(LyricCardStyle::aura);
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(defaults->string(LyricCardModel::styleKey));
    m->setStyle(LyricCardStyle::paper);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(defaults->string(LyricCardModel::styleKey), std::optional<std::string>("paper"));
    m->setStyle(LyricCardStyle::paper);
    EXPECT_EQ(writes, 1);
    // The next card starts in the stored look; a stored word that is no look gives aura.
    EXPECT_EQ(make(lyricsOf(4), 11.0)->style.peek(), LyricCardStyle::paper);
    defaults->set(LyricCardModel::styleKey, platform::PlistValue(std::string("Paper")));
    EXPECT_EQ(make(lyricsOf(4), 11.0)->style.peek(), LyricCardStyle::aura);
}

TEST(LyricCardModel, ClockTexts) {
    const std::pair<double, const char*> cases[] = {
        {83.9, "1:23"}, {5, "0:05"}, {0, "0:00"}, {-4, "0:00"}, {3725, "62:05"}, {std::nan(""), "0:00"}, {59.999, "0:59"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(LyricCardModel::clock(seconds), text);
    }
}

TEST_F(LyricCardModelTest, ColoursFollowEachNewCoverOnceItIsPrepared) {
    auto m = make(lyricsOf(4), 11.0, flat(platform::Color(0.9, 0.2, 0.2)));
    const auto none = LyricCardColors(LyricCardStyle::aura, {});
    EXPECT_EQ(m->colors(LyricCardStyle::aura), none);  // still preparing: the no-cover colours
    EXPECT_TRUE(m->isPreparingArt());
    int artNotices = 0;
    auto watch = m->art.subscribe([&] { ++artNotices; });
    time.advance(1.0);
    ASSERT_TRUE(m->art.peek());
    EXPECT_EQ(artNotices, 1);
    const auto red = m->colors(LyricCardStyle::aura);
    EXPECT_NE(red, none);
    const auto firstID = m->art.peek()->id;

    m->setCover(flat(platform::Color(0.1, 0.3, 0.9)));
    time.advance(0.5);
    EXPECT_EQ(m->colors(LyricCardStyle::aura), red);  // the old cover's until the new one is ready
    time.advance(0.5);
    ASSERT_TRUE(m->art.peek());
    EXPECT_NE(m->art.peek()->id, firstID);
    EXPECT_NE(m->colors(LyricCardStyle::aura), red);

    // The same picture prepared again is a new cover all the same.
    const auto secondID = m->art.peek()->id;
    m->setCover(m->art.peek()->sharp);
    time.advance(1.0);
    EXPECT_NE(m->art.peek()->id, secondID);

    // A cover replaced before it is ready never lands; dropping the cover cancels its work.
    m->setCover(flat(platform::Color(0.2, 0.9, 0.2)));
    time.advance(0.5);
    m->setCover(nullptr);
    EXPECT_FALSE(m->art.peek());
    EXPECT_EQ(m->colorCacheSize(), 0u);
    time.advance(2.0);
    EXPECT_FALSE(m->art.peek());
    EXPECT_EQ(m->colors(LyricCardStyle::aura), none);
}

TEST_F(LyricCardModelTest, LayoutCacheKeysByValueAndEmptiesPastSixtyFour) {
    // One line holding a unit separator, and the two lines it would join into.
    Lyrics l = lyricsOf(70, LyricsKind::plain);
    l.lines[0].text = "a\x1F" "b";
    l.lines[1].text = "a";
    l.lines[2].text = "b";
    auto m = make(l, std::nullopt);
    ASSERT_EQ(m->selection.peek().lines, (std::vector<int>{0}));
    EXPECT_EQ(m->layout().rows.size(), 1u);
    m->selection.set(LyricCardSelection(std::vector<int>{1, 2}));
    ASSERT_TRUE(m->selection.peek().runStarts().empty());
    const auto two = m->layout();
    ASSERT_EQ(two.rows.size(), 2u);
    EXPECT_EQ(two.rows[0], (std::vector<std::string>{"a"}));
    EXPECT_EQ(two.rows[1], (std::vector<std::string>{"b"}));
    EXPECT_EQ(m->layoutCacheSize(), 2u);

    // The same picks in the same look hit the cache.
    m->selection.set(LyricCardSelection(std::vector<int>{0}));
    m->layout();
    EXPECT_EQ(m->layoutCacheSize(), 2u);

    // 65 distinct layouts fill it; the 66th empties it first.
    for (int line = 3; m->layoutCacheSize() < 65; ++line) {
        m->selection.set(LyricCardSelection(std::vector<int>{line}));
        m->layout();
    }
    m->selection.set(LyricCardSelection(std::vector<int>{69}));
    m->layout();
    EXPECT_EQ(m->layoutCacheSize(), 1u);
}

TEST_F(LyricCardModelTest, PickedLinesOutsideTheSongAreEmpty) {
    auto m = make(lyricsOf(3), 11.0);
    m->selection.set(LyricCardSelection(std::vector<int>{1, 7}));
    EXPECT_EQ(m->pickedLines(), (std::vector<std::string>{"line 1", ""}));
    m->selection.set(LyricCardSelection(std::vector<int>{7}));
    EXPECT_FALSE(m->content().timestamp);
}

}  // namespace lyriccardmodel_test
