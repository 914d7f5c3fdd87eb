/*
 * Drives the state machine that decides which cover is on screen while the next one loads. An
 * incoming key either replaces the current frame, with a crossfade if something was shown, or
 * waits behind it until its art is ready, is reported missing, or the hold limit runs out. Times
 * are plain numbers passed in by the caller, so every case is repeatable without a clock. The
 * later tests follow the crossfade itself: its progress, its end and what happens when another
 * cover arrives during it.
 */
#include <gtest/gtest.h>

#include "core/Lock/CoverHold.h"

namespace coverholdtests_test {

using tolvin::PaletteColor;
using Hold = tolvin::CoverHold<std::string>;
using Input = Hold::Input;
using Change = Hold::Change;

namespace {
const PaletteColor kTone(0.1, 0.2, 0.3);
const PaletteColor kTone2(0.3, 0.2, 0.1);

// The first commit on an empty hold is instant, so the result has no outgoing frame and no fade
// running.
Hold showing(const std::string& key, const std::string& item) {
    Hold h;
    h.receive(key, Input::ready(item), kTone, 0);
    return h;
}
}  // namespace

TEST(CoverHold, TransitionTable) {
    struct Case {
        const char* name;
        Hold start;
        std::string key;
        Input input;
        double now;
        Change change;
        std::optional<Hold::Frame> current;
        bool outgoing;
        std::optional<Hold::Waiting> waiting;
    };
    // Cover A stays on screen while B has been waiting since 1; the cases below rely on that start
    // time.
    Hold holding = showing("A", "a");
    holding.receive("B", Input::loading("b"), kTone, 1);
    // A frame without art: A is shown as the plain colour kTone, so later art for the same key
    // still counts as a visible change.
    Hold toned;
    toned.receive("A", Input::missing("a"), kTone, 0);

    const Case cases[] = {
        {"empty + ready", Hold(), "A", Input::ready("a"), 0, Change::instant, Hold::Frame{"A", "a", std::nullopt}, false, {}},
        {"empty + loading shows a tone", Hold(), "A", Input::loading("a"), 0, Change::instant, Hold::Frame{"A", "a", kTone},
         false, {}},
        {"empty + missing", Hold(), "A", Input::missing("a"), 0, Change::instant, Hold::Frame{"A", "a", kTone}, false, {}},
        {"same ready", showing("A", "a"), "A", Input::ready("a"), 2, Change::none, Hold::Frame{"A", "a", std::nullopt}, false,
         {}},
        {"same key new item", showing("A", "a"), "A", Input::ready("a2"), 2, Change::crossfade,
         Hold::Frame{"A", "a2", std::nullopt}, true, {}},
        {"tone to art", toned, "A", Input::ready("a"), 2, Change::crossfade, Hold::Frame{"A", "a", std::nullopt}, true, {}},
        {"loading other key holds", showing("A", "a"), "B", Input::loading("b"), 3, Change::none,
         Hold::Frame{"A", "a", std::nullopt}, false, Hold::Waiting{"B", "b", 3}},
        {"loading waited key keeps since", holding, "B", Input::loading("b2"), 2, Change::none,
         Hold::Frame{"A", "a", std::nullopt}, false, Hold::Waiting{"B", "b2", 1}},
        {"loading third key restarts", holding, "D", Input::loading("d"), 2, Change::none, Hold::Frame{"A", "a", std::nullopt},
         false, Hold::Waiting{"D", "d", 2}},
        {"loading key on screen clears wait", holding, "A", Input::loading("a"), 2, Change::none,
         Hold::Frame{"A", "a", std::nullopt}, false, {}},
        {"ready waited key", holding, "B", Input::ready("b"), 2, Change::crossfade, Hold::Frame{"B", "b", std::nullopt}, true,
         {}},
        {"missing other key", holding, "B", Input::missing("b"), 2, Change::crossfade, Hold::Frame{"B", "b", kTone2}, true, {}},
        {"missing on tone replaces item", toned, "A", Input::missing("a2"), 2, Change::none, Hold::Frame{"A", "a2", kTone},
         false, {}},
        {"missing of shown art", showing("A", "a"), "A", Input::missing("a"), 2, Change::crossfade,
         Hold::Frame{"A", "a", kTone2}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Work on a copy, because the untouched start is needed below to tell what should be
        // fading out.
        Hold h = c.start;
        // An empty hold's tone comes from kTone in the table; other commits use kTone2.
        const PaletteColor fallback = c.start.current() ? kTone2 : kTone;
        EXPECT_EQ(h.receive(c.key, c.input, fallback, c.now), c.change);
        EXPECT_EQ(h.current(), c.current);
        EXPECT_EQ(h.outgoing().has_value(), c.outgoing);
        EXPECT_EQ(h.waiting(), c.waiting);
        // The frame that was on screen must become the outgoing one, and the fade must start at
        // the time of this call.
        if (c.change == Change::crossfade) {
            EXPECT_EQ(h.fadeStartedAt(), c.now);
            EXPECT_EQ(h.outgoing(), c.start.current());
        }
    }
}

TEST(CoverHold, HoldLimitIsInclusive) {
    Hold h = showing("A", "a");
    EXPECT_EQ(h.receive("B", Input::loading("b"), kTone, 10), Change::none);
    // The hold lasts 1.5 s from the first loading event: 10 + 1.5 = 11.5.
    EXPECT_EQ(h.expiresAt(), 11.5);
    EXPECT_EQ(h.receive("B", Input::loading("b"), kTone, 11), Change::none);
    EXPECT_EQ(h.expiresAt(), 11.5);  // repeated loading does not stretch the hold
    EXPECT_EQ(h.expire(11.49, kTone2), Change::none);
    // The waiting item is committed with the tone given to expire, not the one passed when the
    // wait began.
    EXPECT_EQ(h.expire(11.5, kTone2), Change::crossfade);
    EXPECT_EQ(h.current(), (Hold::Frame{"B", "b", kTone2}));
    EXPECT_FALSE(h.waiting());
    EXPECT_FALSE(h.expiresAt());
    // With nothing waiting, expire changes nothing however late it is called.
    EXPECT_EQ(h.expire(20, kTone2), Change::none);
}

TEST(CoverHold, ReadyWithinTheLimitCrossfadesAndClearsTheWait) {
    Hold h = showing("A", "a");
    h.receive("B", Input::loading("b"), kTone, 0);
    EXPECT_EQ(h.receive("B", Input::ready("b"), kTone, 1), Change::crossfade);
    EXPECT_FALSE(h.waiting());
    EXPECT_EQ(h.outgoing()->key, "A");
}

TEST(CoverHold, CommitDuringACrossfadeRestartsFromTheIncomingFrame) {
    Hold h = showing("A", "a");
    h.receive("B", Input::ready("b"), kTone, 1);
    EXPECT_EQ(h.receive("C", Input::ready("c"), kTone, 1.2), Change::crossfade);
    // The second commit comes 0.2 s into the first fade. Only two frames are kept, so A is dropped
    // and B becomes the outgoing one.
    EXPECT_EQ(h.outgoing()->key, "B");
    EXPECT_EQ(h.current()->key, "C");
    EXPECT_EQ(h.fadeStartedAt(), 1.2);
}

TEST(CoverHold, ProgressSettleAndEasing) {
    Hold h = showing("A", "a");
    // With no fade running the progress reads 1, so a caller can treat the current frame as fully
    // shown.
    EXPECT_EQ(h.progress(5), 1);
    h.receive("B", Input::ready("b"), kTone, 10);
    EXPECT_EQ(h.progress(10), 0);
    // A fade takes 0.5 s, so 0.25 s in is half way.
    EXPECT_DOUBLE_EQ(h.progress(10.25), 0.5);
    EXPECT_EQ(h.progress(10.5), 1);
    EXPECT_EQ(h.progress(11), 1);
    Hold before = h;
    // Settling too early must leave the whole state as it was, not just return false.
    EXPECT_FALSE(h.settle(10.49));
    EXPECT_EQ(h, before);
    h.receive("C", Input::loading("c"), kTone, 10.3);  // a wait begins during the fade
    // The fade from 10 ended at 10.5, so this call drops the outgoing frame and reports the change
    // once; the next call has nothing left to do.
    EXPECT_TRUE(h.settle(10.8));
    EXPECT_FALSE(h.settle(10.9));
    EXPECT_FALSE(h.outgoing());
    EXPECT_TRUE(h.waiting());  // holding after settling
    EXPECT_EQ(Hold::eased(-1), 0);
    EXPECT_EQ(Hold::eased(0.5), 0.5);
    // The first half of the curve is 4t³, which gives 0.0625 at a quarter. Input outside 0 to 1 is
    // clamped.
    EXPECT_DOUBLE_EQ(Hold::eased(0.25), 4 * 0.25 * 0.25 * 0.25);
    EXPECT_EQ(Hold::eased(1), 1);
    EXPECT_EQ(Hold::eased(7), 1);
    h.reset();
    EXPECT_EQ(h, Hold());
}

}  // namespace coverholdtests_test
