#include "app/FaceIsland/FaceIsland.h"

#include <gtest/gtest.h>

#include "app/FaceUnlock/FaceUnlockTestController.h"
#include "platform/ui/ViewHost.h"
#include "support/TempDir.h"

namespace face_island_test {

using namespace tolvin;
namespace ui = platform::ui;
using Phase = FaceUnlockController::Phase;
using platform::Size;
namespace M = FaceIslandMotion;

const Size notch{190, 32};

TEST(FaceIslandContent, FromPhase) {
    struct Case {
        Phase phase;
        bool fresh, canRetry;
        FaceIslandContent expected;
        const char* label;
    } cases[] = {
        {Phase::idle(), true, true, {FaceIslandState::arming(), "Face Unlock ready", {}}, "Face Unlock: Face Unlock ready"},
        {Phase::ready(), true, false, {FaceIslandState::arming(), "Face Unlock ready", {}}, nullptr},
        {Phase::idle(), false, true, {FaceIslandState::ready(), "Face Unlock ready", {}}, nullptr},
        {Phase::ready(), false, true, {FaceIslandState::ready(), "Face Unlock ready", {}}, nullptr},
        {Phase::scanning(), false, true, {FaceIslandState::scanning(), "Looking for you", "Blink once"},
         "Face Unlock: Looking for you, Blink once"},
        {Phase::typing(), true, true, {FaceIslandState::success(), "Recognised", "Unlocking\u2026"}, nullptr},
        {Phase::failed("No match."), false, true, {FaceIslandState::failure(true), "No match.", "Hover or click to try again"}, nullptr},
        {Phase::failed("No match."), false, false, {FaceIslandState::failure(true), "No match.", {}}, "Face Unlock: No match."},
        {Phase::blocked("Camera off."), false, true, {FaceIslandState::failure(false), "Camera off.", {}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.title + (c.fresh ? " fresh" : "") + (c.canRetry ? " retry" : ""));
        const auto content = FaceIslandContent::make(c.phase, c.fresh, c.canRetry);
        EXPECT_EQ(content, c.expected);
        if (c.label) EXPECT_EQ(content.accessibilityLabel(), c.label);
    }
    EXPECT_EQ(FaceIslandContent::hidden().accessibilityLabel(), "Face Unlock: ");
}

// The frame's pieces at chosen moments: what each layer shows and how it fades.
TEST(FaceIslandView, OpacitiesAndGlyphs) {
    const Size compact = M::compactSize(notch), expanded = M::expandedSize(FaceIslandState::scanning(), notch);
    struct Case {
        const char* name;
        FaceIslandState state;
        double elapsed;
        Size from;
        bool physical, reduce;
        double island, compactLayer, expandedLayer;
    } cases[] = {
        // A drawn notch fades in as the island grows out of it and out when hidden.
        {"drawn, growing", FaceIslandState::arming(), 0.1, notch, false, false, M::easeOut(0.5), M::contentOpacity(0.1, false), 0},
        {"drawn, grown", FaceIslandState::arming(), 0.2, notch, false, false, 1, M::contentOpacity(0.2, false), 0},
        {"drawn, from wider", FaceIslandState::scanning(), 0.0, compact, false, false, 1, 1, M::contentOpacity(0, false)},
        {"drawn, hiding", FaceIslandState::hidden(), 0.125, compact, false, false, 1 - M::easeOut(0.5), 1 - M::easeOut(1.25), 0},
        {"physical, hiding", FaceIslandState::hidden(), 0.125, compact, true, false, 1, 0, 0},
        {"ready from compact", FaceIslandState::ready(), 0.0, compact, true, false, 1, 1, 0},
        // Scanning to success: already expanded, so no second fade-in.
        {"success from expanded", FaceIslandState::success(), 0.01, expanded, true, false, 1, 0, 1},
        {"success after hold", FaceIslandState::success(), 0.81, expanded, true, false, 1, M::contentOpacity(0.06, false),
         1 - M::easeOut(0.5)},
        {"failure held", FaceIslandState::failure(true), 1.0, compact, true, false, 1, 0, 1},
        {"failure compact again", FaceIslandState::failure(true), 2.76, compact, true, false, 1, 1, 0},
        {"reduced scanning", FaceIslandState::scanning(), 0.1, compact, true, true, 1, 0, M::easeOut(0.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaceIslandView v{{c.state, "t", {}}, c.elapsed, c.from, notch, c.physical, {416, 118}, c.reduce, {}, {}};
        EXPECT_NEAR(v.islandOpacity(), c.island, 1e-9);
        EXPECT_NEAR(v.compactOpacity(), c.compactLayer, 1e-9);
        EXPECT_NEAR(v.expandedOpacity(), c.expandedLayer, 1e-9);
    }

    // Under reduced motion the ring does not sweep, the eyes do not blink, there is no pop; the
    // halo still breathes, at half speed.
    FaceIslandView scanning{{FaceIslandState::scanning(), "t", {}}, 1.28, compact, notch, true, {416, 118}, true, {}, {}};
    auto g = scanning.expandedGlyph();
    EXPECT_EQ(g.ringStart, 0);
    EXPECT_EQ(g.eyes, 1);
    EXPECT_EQ(g.ringLength, 0.3);
    EXPECT_NEAR(g.halo, M::diduv(1.28, true), 1e-12);
    scanning.reduceMotion = false;
    EXPECT_NEAR(scanning.expandedGlyph().eyes, 0, 1e-9);  // shut at 1.28 s
    FaceIslandView success{{FaceIslandState::success(), "t", {}}, 0.1, expanded, notch, true, {416, 118}, true, {}, {}};
    EXPECT_EQ(success.expandedScale(), 1);
    EXPECT_EQ(success.expandedGlyph().ringLength, 1);
    success.reduceMotion = false;
    EXPECT_LT(success.expandedScale(), 1);
    // Arming under reduced motion: the whole ring at once after 0.16 s.
    FaceIslandView arming{{FaceIslandState::arming(), "t", {}}, 0.17, notch, notch, true, {416, 118}, true, {}, {}};
    EXPECT_EQ(arming.compactGlyph().ringLength, 1);
    // The shadow grows only as the island drops below the notch.
    FaceIslandView dropped{{FaceIslandState::scanning(), "t", {}}, 5, compact, notch, true, {416, 118}, false, {}, {}};
    EXPECT_NEAR(dropped.shadowOpacity(), 0.38, 1e-9);
    FaceIslandView folded{{FaceIslandState::ready(), "t", {}}, 5, compact, notch, true, {416, 118}, false, {}, {}};
    EXPECT_EQ(folded.shadowOpacity(), 0);
}

TEST(FaceGlyphShapes, PathsInTheirRectangle) {
    const platform::Rect r{10, 20, 100, 100};
    // A shut eye is a short bar, not nothing.
    EXPECT_NEAR(glyphEyesPath(r, 0).boundingRect().height(), 0.6 * 6, 1e-6);
    EXPECT_NEAR(glyphEyesPath(r, 1).boundingRect().height(), 12, 1e-6);
    EXPECT_NEAR(glyphEyesPath(r, 1).boundingRect().minX(), 10 + 41 - 3, 1e-6);
    const auto check = glyphCheckPath(r).boundingRect();
    EXPECT_NEAR(check.minX(), 42, 1e-6);
    EXPECT_NEAR(check.maxX(), 79, 1e-6);
    EXPECT_NEAR(check.minY(), 58, 1e-6);
    EXPECT_NEAR(check.maxY(), 85, 1e-6);
    // The retry mark's gap is at the top: nothing of it lies above the arc's ends there.
    const auto retry = retryMarkPath(r).boundingRect();
    EXPECT_NEAR(retry.maxY(), 70 + 43, 0.5);
    EXPECT_GT(retry.minY(), 70 - 43 - 1);
    // A frown sits lower than a smile.
    EXPECT_GT(glyphMouthPath(r, -0.5).boundingRect().minY(), glyphMouthPath(r, 1).boundingRect().minY());
}

// The live view on a host, on the virtual clock.
class FaceIslandLive : public ::testing::Test {
protected:
    void SetUp() override {
        model->setNotch(notch);
        model->setCanvas({416, 118});
        model->setPhysical(true);
    }
    std::unique_ptr<ui::ViewHost> makeHost() {
        FaceIslandLiveView live{face.controller, model};
        auto h = std::make_unique<ui::ViewHost>([live] { return live.body(); }, Size{416, 118}, 1);
        h->layout();
        return h;
    }
    void advance(ui::ViewHost& h, double seconds) {
        time.advance(seconds);
        h.layout();
    }
    std::string label(ui::ViewHost& h) { return h.find("faceIsland")->label; }
    Size islandSize(ui::ViewHost& h) { return h.find("faceIsland")->frame.size; }

    platform::VirtualTime time;
    facetest::TestController face;
    std::shared_ptr<FaceIslandModel> model = std::make_shared<FaceIslandModel>();
};

TEST_F(FaceIslandLive, GrowsFromTheNotchArmsAndComesToRest) {
    face.lockReady(time);
    model->setVisible(true);
    auto host = makeHost();
    EXPECT_EQ(label(*host), "Face Unlock: Face Unlock ready");
    EXPECT_EQ(islandSize(*host), notch);  // the first frame starts at the notch
    EXPECT_TRUE(host->isRequestingFrames());
    advance(*host, 0.7);
    EXPECT_NEAR(islandSize(*host).width, notch.width + 68, 0.5);
    EXPECT_TRUE(host->isRequestingFrames());  // the arming ring still fades
    advance(*host, 0.75);                     // past 1.4 s
    EXPECT_FALSE(host->isRequestingFrames());
    const auto bodies = host->bodyRunCount();
    time.advance(2);
    host->layout();
    EXPECT_EQ(host->bodyRunCount(), bodies);  // nothing at rest

    // Idle turns arming into ready; from then on idle and ready are equal content and the
    // timeline, once at rest, stays paused.
    face.controller->phaseObservable().set(Phase::idle());
    host->layout();
    EXPECT_TRUE(host->isRequestingFrames());
    advance(*host, 0.75);
    EXPECT_FALSE(host->isRequestingFrames());
    face.controller->phaseObservable().set(Phase::ready());
    host->layout();
    EXPECT_FALSE(host->isRequestingFrames());
    face.controller->phaseObservable().set(Phase::idle());
    host->layout();
    EXPECT_FALSE(host->isRequestingFrames());
}

TEST_F(FaceIslandLive, PhasesAndTheirFreshness) {
    face.lockReady(time);
    model->setVisible(true);
    auto host = makeHost();
    advance(*host, 0.3);
    // Ready during arming replaces it at once (equal titles, another state): frames run again
    // for ready's own 0.7 s.
    face.controller->phaseObservable().set(Phase::idle());
    host->layout();
    advance(*host, 0.69);
    EXPECT_TRUE(host->isRequestingFrames());
    advance(*host, 0.02);
    EXPECT_FALSE(host->isRequestingFrames());

    // A failure, then ready: ready, not arming (the compact glyph has no ring to draw).
    face.controller->phaseObservable().set(Phase::failed("No match."));
    host->layout();
    EXPECT_EQ(label(*host), "Face Unlock: No match., Hover or click to try again");
    advance(*host, 0.3);
    EXPECT_NEAR(islandSize(*host).width, 360, 8);  // wider for a failure (spring overshoot allowed)
    face.controller->phaseObservable().set(Phase::ready());
    host->layout();
    advance(*host, 0.71);
    EXPECT_FALSE(host->isRequestingFrames());  // ready rests after 0.7 s; arming would not yet

    // Hidden, then shown again while still folding: it continues from its size, and arms.
    model->setVisible(false);
    host->layout();
    EXPECT_EQ(label(*host), "Face Unlock: ");
    advance(*host, 0.05);
    const Size folding = islandSize(*host);
    EXPECT_LT(folding.width, notch.width + 68);
    EXPECT_GT(folding.width, notch.width);
    model->setVisible(true);
    host->layout();
    EXPECT_NEAR(islandSize(*host).width, folding.width, 0.5);
    advance(*host, 1.2);
    EXPECT_TRUE(host->isRequestingFrames());  // arming (1.4 s), not ready (0.7 s)
}

TEST_F(FaceIslandLive, ClicksAndHoversAskForScans) {
    face.lockReady(time);
    model->setVisible(true);
    auto host = makeHost();
    advance(*host, 1.5);
    const auto centre = host->find("faceIsland")->frame.center();
    struct Case {
        const char* name;
        std::optional<Phase> phase;  // absent: hidden
        double hover;                // seconds the pointer rests; 0: a click
        int scans;
    } cases[] = {
        {"click while ready", Phase::ready(), 0, 1},
        {"hover 0.39 s", Phase::failed("No match."), 0.39, 0},
        {"hover 0.4 s", Phase::failed("No match."), 0.4, 1},
        {"click while scanning", Phase::scanning(), 0, 0},
        {"hover while success", Phase::typing(), 0.5, 0},
        {"click while hidden", std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh lock for each case: its own scan budget, the controller not scanning.
        face.controller->lockChanged(false);
        face.controller->lockChanged(true);
        time.runPending();
        model->setVisible(c.phase.has_value());
        if (c.phase) face.controller->phaseObservable().set(*c.phase);
        host->layout();
        advance(*host, 3.2);
        const int before = face.scansStarted();
        if (c.hover == 0) {
            host->click(centre);
        } else {
            host->pointerMoved(centre);
            advance(*host, c.hover);
            host->pointerExited();
        }
        time.runPending();
        EXPECT_EQ(face.scansStarted() - before, c.scans);
        host->pointerExited();
        model->setVisible(true);
    }
}

}  // namespace face_island_test
