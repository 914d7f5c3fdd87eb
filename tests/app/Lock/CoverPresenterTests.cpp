#include <gtest/gtest.h>

#include "app/Lock/CoverPresenter.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/LockSeams.h"

namespace coverpresentertests_test {

using platform::Image;
using platform::ImageRef;
using tolvin::CoverPresenter;
using tolvin::LockArt;
using tolvin::LockArtCache;
using tolvin::PaletteColor;
using tolvin::PlaybackSnapshot;
using tolvin::Track;

namespace {

PlaybackSnapshot reading(const std::string& id, const std::string& title = "Song") {
    PlaybackSnapshot s;
    s.state = tolvin::PlaybackState::playing;
    Track t;
    t.id = id;
    t.title = title;
    t.artist = "Artist";
    t.duration = 200;
    s.track = t;
    return s;
}

// Every call makes a new image object, even for the same red. Tests that need the same object
// again must keep the returned reference.
ImageRef cover(std::uint8_t red) { return Image::filled(8, 8, platform::Color(red / 255.0, 0.2, 0.3)); }

// Processing on the virtual clock: each image takes `delay` seconds and yields a flat art of
// the image's top-left colour (marked as a processed cover).
class Presenter : public ::testing::Test {
protected:
    // The processor captures `this` and touches `processed` and `delay`, so it must not run once
    // the fixture is gone. TearDown resets the seams for that reason too.
    void SetUp() override {
        tolvin::LockSeams::resetArt();
        tolvin::LockSeams::setArtProcessor([this](ImageRef image) -> platform::Task<LockArt> {
            // Counted before the wait, so `processed` is the number of runs started, not finished.
            processed += 1;
            // Read once per run: changing `delay` in a test affects later images, not one already
            // in work.
            double d = delay;
            co_await platform::sleepFor(d);
            auto c = image->pixel(0, 0);
            LockArt art = LockArt::tone(PaletteColor(c.r, c.g, c.b));
            // `tone` marks its result as a tone. Without clearing the flag, tests could not tell
            // processed art from the placeholder.
            art.isTone = false;
            co_return art;
        });
        presenter = CoverPresenter::make();
    }
    void TearDown() override { tolvin::LockSeams::resetArt(); }

    // Passes the reading's own track id as the image's owner, so image and reading always match
    // here. With an image, the reading must have a track. Tests that need a mismatch or a wait
    // call `update` directly.
    void updateWith(const PlaybackSnapshot& s, const ImageRef& image, bool pending = false) {
        presenter->update(s, image, image ? std::optional<std::string>(s.track->id) : std::nullopt, pending);
    }

    // Declared before the presenter, so it is built first and destroyed last: a presenter still
    // alive at the end of a test goes before its clock.
    platform::VirtualTime time;
    double delay = 0.1;
    int processed = 0;
    std::shared_ptr<CoverPresenter> presenter;
};

}  // namespace

TEST_F(Presenter, FirstCoverShowsAToneThenCrossfadesToTheArt) {
    auto a = cover(200);
    updateWith(reading("A"), a);
    ASSERT_TRUE(presenter->hold().current());
    EXPECT_TRUE(presenter->hold().current()->tone);  // loading on an empty hold: the tone at once
    EXPECT_EQ(presenter->generation(), 1);
    EXPECT_EQ(presenter->reveal(), 1);
    EXPECT_TRUE(presenter->art()->isTone);
    EXPECT_EQ(presenter->hold().current()->tone, PaletteColor::slate);  // no palette yet

    // The job needs exactly 0.1 s, so this step finishes it. The tone becomes the outgoing art and
    // the reveal restarts from 0.
    time.advance(0.1);
    EXPECT_EQ(processed, 1);
    EXPECT_FALSE(presenter->hold().current()->tone);
    EXPECT_EQ(presenter->generation(), 2);
    EXPECT_TRUE(presenter->outgoingArt());
    EXPECT_FALSE(presenter->art()->isTone);
    EXPECT_NEAR(presenter->reveal(), 0, 1e-9);
    // The bounds are wide on purpose of the check: the fade must be under way, whatever the exact
    // shape of its curve.
    time.advance(0.25);
    EXPECT_GT(presenter->reveal(), 0.3);
    EXPECT_LT(presenter->reveal(), 0.7);
    time.advance(0.3);  // past fade + 0.01: settled
    EXPECT_FALSE(presenter->outgoingArt());
    EXPECT_EQ(presenter->reveal(), 1);
    ASSERT_TRUE(presenter->lastPalette());
    EXPECT_EQ(tolvin::LockSeams::artRunning(), 0u);
}

TEST_F(Presenter, SongChangeHoldsTheOldCoverAndItsReading) {
    auto a = cover(200);
    updateWith(reading("A"), a);
    time.advance(1);
    int gen = presenter->generation();
    auto artA = presenter->art();

    auto b = reading("B", "Next");
    // No image yet, but one is pending: the presenter keeps cover A. Asking for B's snapshot then
    // gives A's reading, so the text on screen still belongs to the cover on screen.
    presenter->update(b, nullptr, std::nullopt, true);
    EXPECT_EQ(presenter->generation(), gen);
    EXPECT_EQ(presenter->art(), artA);
    ASSERT_TRUE(presenter->snapshot(b));
    EXPECT_EQ(presenter->snapshot(b)->track->id, "A");

    // Stays well inside the 1.51 s wait that the next test measures, so no tone steps in before
    // B's image arrives.
    time.advance(0.5);
    auto imageB = cover(50);
    updateWith(b, imageB);
    EXPECT_EQ(presenter->art(), artA);  // still processing
    time.advance(0.1);
    // One step, not two: A's art gives way straight to B's art with no tone between them.
    EXPECT_EQ(presenter->generation(), gen + 1);
    EXPECT_EQ(presenter->outgoingArt(), artA);
    EXPECT_EQ(presenter->snapshot(b)->track->id, "B");
}

TEST_F(Presenter, ArtThatNeverComesGivesWayToATone) {
    updateWith(reading("A"), cover(200));
    time.advance(1);
    auto b = reading("B");
    presenter->update(b, nullptr, std::nullopt, true);
    time.advance(1.5);
    EXPECT_EQ(presenter->hold().current()->key, "A");
    // Brackets the deadline from both sides: at 1.5099 s A is still held, at 1.5101 s B has
    // replaced it.
    time.advance(0.0099);
    EXPECT_EQ(presenter->hold().current()->key, "A");
    time.advance(0.0002);  // 1.5 s + 0.01 after the wait began
    EXPECT_EQ(presenter->hold().current()->key, "B");
    EXPECT_TRUE(presenter->hold().current()->tone);
    EXPECT_TRUE(presenter->outgoingArt());
    // The tone follows the last cover's palette.
    EXPECT_EQ(*presenter->hold().current()->tone, PaletteColor::fallbackTone(presenter->lastPalette()));

    // Pending ends without art: missing at once.
    auto c = reading("C");
    // The first call starts a wait for C, the second ends it. The clock does not move between
    // them, so the change cannot come from the timeout.
    presenter->update(c, nullptr, std::nullopt, true);
    presenter->update(c, nullptr, std::nullopt, false);
    EXPECT_EQ(presenter->hold().current()->key, "C");
}

TEST_F(Presenter, ImageOfAnotherTrackIsIgnored) {
    updateWith(reading("A"), cover(200));
    time.advance(1);
    // The image is labelled A while the reading is B. It is not processed, and since nothing is
    // pending, B gets its tone at once.
    presenter->update(reading("B"), cover(10), std::string("A"), false);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(presenter->hold().current()->key, "B");
    EXPECT_TRUE(presenter->hold().current()->tone);
}

TEST_F(Presenter, SameImageObjectIsProcessedOnceAndNewObjectsAgain) {
    auto a = cover(200);
    updateWith(reading("A"), a);
    time.advance(1);
    int gen = presenter->generation();
    // Same object, same reading: neither the generation nor the run count may move.
    updateWith(reading("A"), a);
    EXPECT_EQ(presenter->generation(), gen);
    EXPECT_EQ(processed, 1);
    auto again = cover(200);  // same pixels, another image
    ASSERT_NE(again->identity(), a->identity());
    updateWith(reading("A"), again);
    time.advance(0.2);
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(presenter->generation(), gen + 1);
    // A changed title of the same track also counts as a new cover frame.
    updateWith(reading("A", "Renamed"), again);
    // No clock step is needed before this check, because the art of `again` is already finished.
    EXPECT_EQ(presenter->generation(), gen + 2);
}

TEST_F(Presenter, ImageWithoutBitmapIsRememberedAsUnusable) {
    auto bad = cover(1);
    // Refuses this one object by identity and lets all others pass.
    tolvin::LockSeams::setArtBitmapCheck([id = bad->identity()](const Image& i) { return i.identity() != id; });
    updateWith(reading("A"), bad);
    EXPECT_TRUE(presenter->hold().current()->tone);
    EXPECT_EQ(presenter->generation(), 1);
    // Lets the refused job run to its end. The processor is not reached, so `processed` stays 0,
    // and the image is marked unusable.
    time.runPending();
    time.advance(0.01);
    EXPECT_EQ(processed, 0);
    EXPECT_TRUE(LockArtCache::unusable(bad));
    EXPECT_EQ(presenter->generation(), 1);  // missing of the key on screen while it shows a tone
    // Another song with the same unusable image: missing at once, no waiting.
    presenter->update(reading("B"), bad, std::string("B"), false);
    EXPECT_EQ(presenter->hold().current()->key, "B");
    EXPECT_EQ(tolvin::LockSeams::artRunning(), 0u);
}

TEST_F(Presenter, SharedProcessingAndBoundedTables) {
    auto a = cover(1), b = cover(2), c = cover(3), d = cover(4);
    // The second call comes while the first job is still running and must join it, not start
    // another.
    auto j1 = LockArtCache::process(a);
    auto j2 = LockArtCache::process(a);
    EXPECT_EQ(j1, j2);
    EXPECT_EQ(tolvin::LockSeams::artRunning(), 1u);
    for (const auto& i : {b, c, d}) LockArtCache::process(i);
    // Four jobs of 0.1 s each would need 0.4 s one after another, so finishing within 0.2 s also
    // shows that they overlap.
    time.advance(0.2);
    EXPECT_EQ(processed, 4);
    EXPECT_FALSE(LockArtCache::cached(a));  // the fourth result dropped the oldest
    ASSERT_TRUE(LockArtCache::cached(d));
    EXPECT_EQ(LockArtCache::cached(d)->second, 4);
    // The job keeps its own result even though the table has already dropped the entry for `a`.
    EXPECT_TRUE(j1->isFinished());
    ASSERT_TRUE(j1->result());

    auto t1 = LockArtCache::tone(PaletteColor(0.1, 0.1, 0.1));
    // The comparison is by object, not by colour: the last check expects a rebuilt tone of the
    // same colour to differ.
    EXPECT_EQ(LockArtCache::tone(PaletteColor(0.1, 0.1, 0.1)), t1);
    for (double v : {0.2, 0.3, 0.4, 0.5}) LockArtCache::tone(PaletteColor(v, v, v));
    EXPECT_NE(LockArtCache::tone(PaletteColor(0.1, 0.1, 0.1)), t1);  // the fifth colour dropped it
}

TEST_F(Presenter, PrepareReturnsWhenReadyOrAtTheLimit) {
    auto a = cover(9);
    bool done = false;
    presenter->prepare(a, 0.25, [&] { done = true; });
    // Just short of the 0.1 s of processing. The next step reaches 0.11 s, still far from the 0.25
    // s limit, so the callback must come from the finished art.
    time.advance(0.09);
    EXPECT_FALSE(done);
    time.advance(0.02);
    EXPECT_TRUE(done);  // fast processing: as soon as the art is ready

    done = false;
    presenter->prepare(a, 0.25, [&] { done = true; });
    time.runPending();
    EXPECT_TRUE(done);  // cached: at once

    // Now processing outlasts the limit: the callback is absent at 0.24 s and present at 0.26 s,
    // long before the art is ready at 1 s.
    delay = 1;
    auto slow = cover(10);
    done = false;
    presenter->prepare(slow, 0.25, [&] { done = true; });
    time.advance(0.24);
    EXPECT_FALSE(done);
    time.advance(0.02);
    EXPECT_TRUE(done);
    time.advance(1);
    EXPECT_TRUE(LockArtCache::cached(slow));  // processing went on
}

TEST_F(Presenter, ResetDuringACrossfade) {
    updateWith(reading("A"), cover(200));
    // The art arrives at 0.1 s, so the reset lands 0.02 s into the fade, while its end is still to
    // come.
    time.advance(0.12);
    ASSERT_TRUE(presenter->outgoingArt());
    int gen = presenter->generation();
    presenter->reset();
    EXPECT_FALSE(presenter->art());
    EXPECT_FALSE(presenter->outgoingArt());
    EXPECT_EQ(presenter->reveal(), 1);
    // Reset clears the pictures but keeps the count.
    EXPECT_EQ(presenter->generation(), gen);
    time.advance(5);  // no timer left to act
    EXPECT_FALSE(presenter->art());
}

TEST_F(Presenter, ReleasedPresenterLeavesNoEffect) {
    updateWith(reading("A"), cover(200));
    std::weak_ptr<CoverPresenter> weak = presenter;
    // This is the reset of the shared pointer, not the presenter's own `reset`. It happens while
    // the job is running, so the weak pointer expires only if neither the job nor a timer owns the
    // presenter.
    presenter.reset();
    EXPECT_TRUE(weak.expired());
    time.advance(3);
    // Looking up a null image gives an empty result.
    EXPECT_TRUE(LockArtCache::cached(nullptr) == std::nullopt);
}

TEST(LockArtCacheReal, ProcessesOnTheWorkerPool) {
    tolvin::LockSeams::resetArt();
    platform::VirtualTime time;
    auto image = Image::filled(64, 64, platform::Color(0.8, 0.3, 0.1));
    auto job = LockArtCache::process(image);
    // The work runs on real threads, which the virtual clock does not drive, so the test turns the
    // main loop until the job reports its end.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return job->isFinished(); }, 20));
    ASSERT_TRUE(job->result());
    // The sharp picture keeps the cover's 64 pixels, while the blurred one is scaled up to 512.
    EXPECT_EQ(job->result()->first->sharp->width(), 64);
    EXPECT_EQ(job->result()->first->blurred->width(), 512);
    tolvin::LockSeams::resetArt();
}

}  // namespace coverpresentertests_test
