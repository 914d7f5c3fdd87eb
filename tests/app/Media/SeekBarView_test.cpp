/*
 * Drives a seek bar inside a view host and checks its labels, accessibility values, pointer
 * handling and layout. build() stores a snapshot and a look in the fixture, the host's content
 * closure reads them back, and seeks made through pointer or accessibility calls land in `sent`.
 * Snapshots are captured at second 1000 and the view is given that same instant, so song positions
 * stay put while the virtual clock is advanced by hand to run the easing. The last test calls the
 * step and tick functions directly, with no view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Media/SeekBarView.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"

namespace seekbarview_test {

namespace ui = platform::ui;
using tolvin::PlaybackSnapshot;
using tolvin::SeekBarLook;

namespace {

// A duration of 0 stands for a track without a known length, which puts the bar in its live form.
PlaybackSnapshot paused(double duration, double position) {
    PlaybackSnapshot s;
    s.state = tolvin::PlaybackState::paused;
    tolvin::Track t;
    t.id = "t";
    t.title = "Song";
    t.duration = duration;
    s.track = t;
    s.position = position;
    s.capturedAt = platform::Date{1000};
    return s;
}

class SeekBarViewTest : public ::testing::Test {
protected:
    // Can be called again within a test. That replaces the host but keeps `sent`, so counts run on
    // across builds.
    void build(std::optional<PlaybackSnapshot> s, SeekBarLook l = SeekBarLook::island(platform::Color::white())) {
        // Both members are set before the host is made, since its closure reads them instead of
        // holding copies.
        snapshot = std::move(s);
        look = l;
        host = std::make_unique<ui::ViewHost>(
            [this] {
                return tolvin::SeekBarView(snapshot, look, [this](double p) { sent.push_back(p); }, platform::Date{1000})
                    .background(platform::Color::black());
            },
            platform::Size{300, 40}, 1);
    }
    // The groove is the top band of the bar (hit height 12).
    platform::Point groovePoint(double fraction) {
        auto bar = host->find("seekbar");
        EXPECT_TRUE(bar);
        // A fraction above 1 gives a point past the bar's right end, which the drag test uses to
        // release beyond it.
        return {bar->frame.minX() + fraction * bar->frame.size.width, bar->frame.minY() + look.hitHeight / 2};
    }
    // Gives a marker instead of reading an empty result, so a failed lookup shows up as
    // "<missing>" in the test's message.
    std::string text(const char* expected) {
        auto e = host->findText(expected);
        return e ? e->text : std::string("<missing>");
    }

    // Declared before the host, so it is built first and destroyed last; the bar's easing moves
    // only as this clock is advanced.
    platform::VirtualTime time;
    std::optional<PlaybackSnapshot> snapshot;
    SeekBarLook look;
    std::unique_ptr<ui::ViewHost> host;
    std::vector<double> sent;
};

}  // namespace

TEST_F(SeekBarViewTest, LabelsAndAccessibility) {
    build(paused(200, 65.4));
    // The elapsed label drops the fraction of 65.4, and the two labels add up to the full length:
    // 1:05 + 2:15 = 3:20.
    EXPECT_EQ(text("1:05"), "1:05");
    EXPECT_EQ(text("-2:15"), "-2:15");
    auto bar = host->find("seekbar");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->label, "Playback position");
    EXPECT_EQ(bar->value, "1:05 of 3:20");
    // A tool reads the number in whole seconds of the track, not the spoken text's 0.
    EXPECT_EQ(bar->currentValue, 65.0);
    EXPECT_EQ(bar->minValue, 0.0);
    EXPECT_EQ(bar->maxValue, 200.0);
    EXPECT_TRUE(ui::hasTrait(bar->traits, ui::AccessibilityTrait::adjustable));
    // A tool steps it ten seconds from where the song is, and reads that step.
    EXPECT_EQ(bar->step, 10.0);
    EXPECT_TRUE(host->performAccessibilityAction("seekbar", ui::AccessibilityAction::increment));
    EXPECT_TRUE(host->performAccessibilityAction("seekbar", ui::AccessibilityAction::decrement));
    ASSERT_EQ(sent.size(), 2u);
    // Steps start from the exact position, not the reported whole second: 65.4 + 10 and 65.4 - 10.
    // The second is not 65.4 again, because the callback only records and leaves the snapshot as
    // it was.
    EXPECT_NEAR(sent[0], 75.4, 1e-9);
    EXPECT_NEAR(sent[1], 55.4, 1e-9);

    build(paused(0, 75));
    EXPECT_EQ(text("Live"), "Live");
    EXPECT_EQ(host->find("seekbar")->value, "1:15, live");
    EXPECT_FALSE(ui::hasTrait(host->find("seekbar")->traits, ui::AccessibilityTrait::adjustable));
    // Nothing to step without a length.
    EXPECT_FALSE(host->find("seekbar")->step);
    EXPECT_FALSE(host->performAccessibilityAction("seekbar", ui::AccessibilityAction::increment));
    EXPECT_EQ(sent.size(), 2u);

    // With no snapshot the bar is still there, but its value is empty and it is not taken for a
    // live stream.
    build(std::nullopt);
    EXPECT_EQ(host->find("seekbar")->value, "");
    EXPECT_FALSE(host->findText("Live"));
}

TEST_F(SeekBarViewTest, ClickSendsOnceOnRelease) {
    build(paused(200, 10));
    auto p = groovePoint(0.25);
    host->pointerMoved(p);
    host->pointerDown(p);
    EXPECT_TRUE(sent.empty());
    host->pointerUp(p);
    ASSERT_EQ(sent.size(), 1u);
    // A quarter of 200 seconds. The bar is at most 300 points wide, so a point is worth at least
    // 0.67 seconds and the tolerance stays below one point.
    EXPECT_NEAR(sent[0], 50, 0.5);
    EXPECT_EQ(text("0:10"), "0:10");  // the drag is over: the labels show the song's position again
}

TEST_F(SeekBarViewTest, DragPreviewsAndClampsAtTheEnd) {
    build(paused(200, 10));
    auto from = groovePoint(0.1), mid = groovePoint(0.5);
    host->pointerMoved(from);
    host->pointerDown(from);
    host->pointerMoved(mid);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(text("1:40"), "1:40");  // the labels follow the dragged point
    time.advance(0.2);                // the bar's own frames ease it to active
    EXPECT_TRUE(host->find("seekbar.knob"));
    // The picture is taken while the button is still held, so it shows the active bar; no
    // expectation reads it.
    std::filesystem::create_directories(std::string(VANTOR_BINARY_DIR) + "/coverart");
    host->writePNG(std::string(VANTOR_BINARY_DIR) + "/coverart/seekbar-drag.png");
    auto beyond = groovePoint(1.3);
    host->pointerMoved(beyond);
    host->pointerUp(beyond);
    ASSERT_EQ(sent.size(), 1u);
    // 1.3 of the length would be 260 seconds. The seek is held to one second before the end, 200 -
    // 1.
    EXPECT_EQ(sent[0], 199);
}

TEST_F(SeekBarViewTest, NoSeekingWithoutALength) {
    build(paused(0, 10));
    host->click(groovePoint(0.5));
    EXPECT_TRUE(sent.empty());
    // Longer than the 0.2 seconds after which the other tests find the knob, so its absence is not
    // just a matter of timing.
    time.advance(0.5);
    host->setNeedsLayout();
    EXPECT_FALSE(host->find("seekbar.knob"));  // never active
}

TEST_F(SeekBarViewTest, HoverThickensTheBarAndEndsWhenThePointerLeaves) {
    build(paused(200, 10));
    host->pointerMoved(groovePoint(0.5));
    host->layout();  // the next frame starts the easing
    time.advance(0.2);
    EXPECT_TRUE(host->find("seekbar.knob"));
    host->pointerExited();
    host->layout();
    time.advance(0.2);
    EXPECT_FALSE(host->find("seekbar.knob"));
    // Once the bar has eased back it must stop asking for frames, or an idle bar would keep the
    // host drawing.
    EXPECT_FALSE(host->isRequestingFrames());
}

TEST_F(SeekBarViewTest, GlassCardLookPutsLabelsBeside) {
    build(paused(200, 0), SeekBarLook::glassCard(1, platform::Color::white(), platform::Color::white()));
    auto elapsed = host->findText("0:00"), remaining = host->findText("-3:20");
    ASSERT_TRUE(elapsed && remaining);
    EXPECT_NEAR(elapsed->frame.midY(), remaining->frame.midY(), 1);
    // The host is 300 points wide, so the labels must sit within the outer 40 points on either
    // side, on one line.
    EXPECT_LT(elapsed->frame.maxX(), 40);
    EXPECT_GT(remaining->frame.minX(), 260);
}

TEST(SeekBarAdjust, StepsAndTicks) {
    std::vector<double> sent;
    auto onSeek = [&](double p) { sent.push_back(p); };
    // 195 + 10 is held to 199 and 5 - 10 to 0. The call with no length sends nothing, which leaves
    // two entries.
    auto s = paused(200, 195);
    tolvin::seekAdjust(tolvin::SeekBar(s), s, onSeek, true, platform::Date{1000});
    s.position = 5;
    tolvin::seekAdjust(tolvin::SeekBar(s), s, onSeek, false, platform::Date{1000});
    tolvin::seekAdjust(tolvin::SeekBar(paused(0, 5)), paused(0, 5), onSeek, true, platform::Date{1000});
    EXPECT_EQ(sent, (std::vector<double>{199, 0}));

    auto playing = paused(200, 12.3);
    EXPECT_FALSE(tolvin::nextSeekBarTick(playing, platform::Date{1000}));  // paused: no ticks
    playing.state = tolvin::PlaybackState::playing;
    auto next = tolvin::nextSeekBarTick(playing, platform::Date{1000});
    ASSERT_TRUE(next);
    // The tick is due when the song reaches its next whole second: 13.0 - 12.3 = 0.7 seconds after
    // 1000.
    EXPECT_NEAR(next->secondsSince1970, 1000.7, 1e-9);  // song time 13.0
}

}  // namespace seekbarview_test
