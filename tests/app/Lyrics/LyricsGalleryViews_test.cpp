/*
 * Checks the stills and tiles of the lyrics gallery in a view host, by the pixels, labels and
 * clicks it gives back. Stills are painted on a serial queue by a painter that blocks until the
 * test releases its backdrop, so a view can be looked at before, during and after one painting. A
 * fake gate plays the page that holds a still and can keep painting from starting. Views and
 * waiting tasks move on while the main run loop is turned, so a step is usually a change, a turn
 * and then a check.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "app/Lyrics/LyricsGalleryViews.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Shape.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace lyricsgalleryviews_test {

using namespace tolvin;
using platform::Color;
using platform::ImageRef;
using platform::Point;
using platform::Size;
namespace ui = platform::ui;
using Kind = LyricsStillCache::Kind;

namespace {

// A cache whose painter gives one flat colour per backdrop, and only once released.
struct SlowCache {
    // Declared before the cache, like the lock and the gates, because the cache is given a pointer
    // to this queue and its painter uses the rest. Members are destroyed in reverse order, so the
    // cache goes first.
    platform::SerialQueue queue{"test.lyricstiles"};
    std::mutex m;
    std::map<LyricsBackdrop, std::shared_future<void>> gates;
    std::map<LyricsBackdrop, std::promise<void>> releases;
    int painted = 0;
    LyricsStillCache cache;

    SlowCache()
        : cache(
              [this](const LyricsStillCache::Key& k) -> ImageRef {
                  std::shared_future<void> gate;
                  {
                      // The lock covers only the lookup and the count. Held through the wait
                      // below, it would block paintedCount(), which the tests call while a
                      // painting is stuck.
                      std::lock_guard lock(m);
                      gate = gates.at(k.kind.backdrop);
                      ++painted;
                  }
                  gate.wait();
                  const Color c = k.kind.backdrop == LyricsBackdrop::black ? Color(1, 0, 0) : Color(0, 0, 1);
                  return platform::Image::filled(k.width, k.height, c);
              },
              &queue) {
        // The painter finds its gate with at(), which throws for a backdrop without one, so these
        // must exist before the first still is asked for. White has no gate here.
        for (auto b : {LyricsBackdrop::black, LyricsBackdrop::cover}) gates[b] = releases[b].get_future().share();
    }
    ~SlowCache() {
        // A test may have released a backdrop already, and a second set_value throws, so each one
        // is tried on its own. With the gates open, the empty sync waits for paintings still on
        // the queue, which use the members about to go.
        for (auto& [b, r] : releases) try {
                r.set_value();
            } catch (...) {
            }
        queue.sync([] {});
    }
    void release(LyricsBackdrop b) { releases[b].set_value(); }
    int paintedCount() {
        std::lock_guard lock(m);
        return painted;
    }
};

// Closed until opened; wakes its waiters on every change.
struct FakeGate : LyricsStillGate {
    struct Waiter {
        FakeGate* gate;
        platform::detail::TaskState* state = nullptr;
        bool await_ready() {
            // Ties the waiter to the task that awaits it and lets a stopped task leave here
            // instead of suspending. The false result makes it suspend even when the gate is open,
            // since it waits for a change, not for a state.
            state = &platform::detail::requireCurrentTask("gate");
            state->throwIfStopped();
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) {
            gate->waiting.emplace_back(state->shared_from_this(), state->suspendExternally(h));
        }
        void await_resume() { state->afterWake(); }
    };
    bool open = false;
    int asked = 0;
    std::vector<std::pair<std::shared_ptr<platform::detail::TaskState>, std::uint64_t>> waiting;

    bool isOpen() override {
        ++asked;
        return open;
    }
    platform::Task<> untilChanged() override {
        Waiter w{this};
        co_await w;
    }
    void set(bool v) {
        open = v;
        // The list is taken first, so a task that waits again after waking lands in the new one.
        // The wakes are posted, not run here, so nothing resumes until the test turns the main
        // loop.
        auto all = std::move(waiting);
        waiting.clear();
        for (auto& [s, t] : all)
            platform::RunLoop::main().post([s = s, t = t] { s->wake(t, platform::detail::TaskState::wokeNormally); });
    }
};

bool close(Color c, Color want) { return c.isClose(want, 3.0 / 255); }

// The condition is never true, so the loop runs for the full time. This gives an unwanted change
// the chance to happen before a test checks for it.
void turn(double seconds = 0.05) {
    platform::RunLoop::main().runUntil([] { return false; }, seconds);
}

}  // namespace

TEST(LyricsGalleryLook, PlatesCornersAndTitles) {
    struct PlateCase {
        Kind kind;
        double grey;
    };
    for (const auto& c : std::vector<PlateCase>{{Kind::styleOn(LyricsStyle::lines, LyricsBackdrop::white), 0.95},
                                                {Kind::backdropAlone(LyricsBackdrop::white), 0.95},
                                                {Kind::styleOn(LyricsStyle::constellation, LyricsBackdrop::cover), 0.08},
                                                {Kind::backdropAlone(LyricsBackdrop::black), 0.08}})
        EXPECT_EQ(LyricsStillLook::plate(c.kind), Color(c.grey, c.grey, c.grey));

    EXPECT_DOUBLE_EQ(LyricsTileLook::cornerRadius({106, 63}), 9);
    // 6.48 is 0.18 of the 36 point height. The same share of 63 would be 11.34, so the 9 above
    // fits an upper limit.
    EXPECT_NEAR(LyricsTileLook::cornerRadius({60, 36}), 6.48, 1e-9);
    EXPECT_EQ(LyricsTileLook::titleSize({60, 36}), 10);
    EXPECT_EQ(LyricsTileLook::titleSize({80, 48}), 11);
    EXPECT_EQ(LyricsTileLook::titleSize({106, 63}), 11);
}

TEST(LyricsStillView, ShowsThePlateThenThePictureAndKeepsTheOldOneWhileTheNextIsPainted) {
    SlowCache slow;
    Kind kind = Kind::styleOn(LyricsStyle::lines, LyricsBackdrop::black);
    ui::ViewHost host([&] { return LyricsStillView(kind, {106, 63}, &slow.cache); }, {106, 63}, 2);
    const Point mid{53, 31};
    EXPECT_TRUE(close(host.colorAt(mid), Color(0.08, 0.08, 0.08))) << "the plate at once";
    EXPECT_EQ(slow.cache.drawingCount(), 1u) << "no gate: painting while the view is laid out and drawn";
    turn();
    EXPECT_EQ(slow.paintedCount(), 1) << "its task joins that painting";
    slow.release(LyricsBackdrop::black);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return close(host.colorAt(mid), Color(1, 0, 0)); }, 5));
    ASSERT_TRUE(slow.cache.cached({kind, {106, 63}, 2}));
    EXPECT_EQ(slow.cache.cached({kind, {106, 63}, 2})->width(), 212) << "painted at the display scale";

    // Another backdrop: the old picture stays until the new one exists, never the plate.
    kind = Kind::styleOn(LyricsStyle::lines, LyricsBackdrop::cover);
    host.setNeedsLayout();
    // Gives the view time to drop the red picture too early, while the blue one is still held at
    // its gate.
    turn();
    EXPECT_TRUE(close(host.colorAt(mid), Color(1, 0, 0)));
    slow.release(LyricsBackdrop::cover);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return close(host.colorAt(mid), Color(0, 0, 1)); }, 5));
}

TEST(LyricsStillView, WaitsForItsPageAndAViewThatLeftStillFillsTheCache) {
    SlowCache slow;
    auto gate = std::make_shared<FakeGate>();
    const Kind kind = Kind::styleOn(LyricsStyle::dust, LyricsBackdrop::black);
    bool showView = true;
    ui::ViewHost host(
        [&] {
            ui::View v = showView ? LyricsStillView(kind, {60, 36}, &slow.cache) : ui::Rectangle().fill(Color(0, 1, 0));
            return v.environment(lyricsStillGateKey, std::shared_ptr<LyricsStillGate>(gate));
        },
        {60, 36}, 1);
    host.layout();
    EXPECT_EQ(slow.cache.drawingCount(), 0u) << "not even while it is built";
    turn();
    EXPECT_EQ(slow.cache.drawingCount(), 0u) << "another page is shown";
    EXPECT_GE(gate->asked, 1);
    gate->set(true);
    turn();
    EXPECT_EQ(slow.cache.drawingCount(), 1u) << "asked once the page shows";

    // The view goes before its picture is ready: the picture is still stored.
    showView = false;
    host.setNeedsLayout();
    host.layout();
    slow.release(LyricsBackdrop::black);
    // No view shows this still now, so the cache's own count is the thing to wait for.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return slow.cache.storedCount() == 1; }, 5));
    showView = true;
    host.setNeedsLayout();
    // The loop is not turned before this read, so the red has to come from the cache.
    EXPECT_TRUE(close(host.colorAt({30, 18}), Color(1, 0, 0))) << "shown at once the next time";
    EXPECT_EQ(slow.paintedCount(), 1);

    // With its page shown, a new still paints while it is laid out, as without a gate.
    const Kind next = Kind::styleOn(LyricsStyle::dust, LyricsBackdrop::cover);
    ui::ViewHost shown(
        [&] {
            return LyricsStillView(next, {60, 36}, &slow.cache).environment(lyricsStillGateKey, std::shared_ptr<LyricsStillGate>(gate));
        },
        {60, 36}, 1);
    shown.layout();
    // There was no turn since the layout, so the layout itself began this painting, not a woken
    // task. It is one and not two because a finished still no longer counts as being drawn.
    EXPECT_EQ(slow.cache.drawingCount(), 1u);
    slow.release(LyricsBackdrop::cover);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return close(shown.colorAt({30, 18}), Color(0, 0, 1)); }, 5));
    EXPECT_EQ(slow.paintedCount(), 2);
}

TEST(LyricsTile, RingAccessibilityAndClick) {
    struct Case {
        bool selected, modified;
        std::optional<std::string> help;
        std::string label, hint;
        bool ring, dashed;
    };
    // A change adds to the label with or without a selection, the ring needs the selection, and
    // the dashes need both.
    const std::vector<Case> cases = {
        {false, false, std::nullopt, "Starlight", "", false, false},
        {true, false, std::string("Words joined like stars"), "Starlight", "Words joined like stars", true, false},
        {false, true, std::nullopt, "Starlight, changed", "", false, false},
        {true, true, std::nullopt, "Starlight, changed", "", true, true},
    };
    for (const auto& c : cases) {
        int clicks = 0;
        ui::ViewHost host(
            [&] {
                return LyricsTile("Starlight", {80, 48}, c.selected, c.modified, c.help, "preset.starlight",
                                  [&] { ++clicks; }, ui::Rectangle().fill(Color(0, 0, 0)))
                    .padding(10);
            },
            {120, 100}, 2);
        auto info = host.find("preset.starlight");
        ASSERT_TRUE(info) << c.label;
        EXPECT_EQ(info->label, c.label);
        EXPECT_EQ(info->hint, c.hint);
        EXPECT_TRUE(ui::hasTrait(info->traits, ui::AccessibilityTrait::button));
        EXPECT_EQ(ui::hasTrait(info->traits, ui::AccessibilityTrait::selected), c.selected) << c.label;

        // The ring runs 3 points outside the picture's top edge; count its orange along it.
        const double pictureLeft = info->frame.midX() - 40, pictureTop = info->frame.minY() + 3;
        int orange = 0, samples = 0;
        const testsupport::HostPicture picture(host);
        // Starts and ends 12 points inside the picture, clear of the rounded corners: 56 points in
        // half steps make 112 samples.
        for (double x = pictureLeft + 12; x < pictureLeft + 68; x += 0.5, ++samples)
            if (picture.colorAt({x, pictureTop - 3}).isClose(LyricsTileLook::ring, 40.0 / 255)) ++orange;
        EXPECT_EQ(orange > 0, c.ring) << c.label;
        if (c.ring) {
            // Of 112 samples, 80 percent is 89.6, so a solid ring must colour at least 90 and a
            // dashed one at most 89.
            EXPECT_EQ(orange < samples * 0.8, c.dashed) << c.label << " " << orange << "/" << samples;
        }

        host.click({pictureLeft + 40, pictureTop + 24});
        EXPECT_EQ(clicks, 1) << c.label;
    }
}

// The hidden count is the same in both faces, so the flag alone must take the text away.
TEST(LyricsMoreTileFace, CountsTheHiddenOrShowsTheChevron) {
    ui::ViewHost closed([] { return LyricsMoreTileFace(6, false); }, {80, 48}, 1);
    EXPECT_TRUE(closed.findText("+6"));
    ui::ViewHost open([] { return LyricsMoreTileFace(6, true); }, {80, 48}, 1);
    EXPECT_FALSE(open.findText("+6"));
}

}  // namespace lyricsgalleryviews_test
