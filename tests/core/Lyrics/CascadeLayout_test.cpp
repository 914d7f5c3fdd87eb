#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/Lyrics/CascadeLayout.h"

namespace cascadelayout_test {

using namespace tolvin;
using C = CascadeLayout;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Line 0: six words from 10 s, half a second apart; line 1: two words from 14 s.
LyricsTimeline song() {
    std::vector<std::vector<ScriptWord>> lines(2);
    for (int i = 0; i < 6; ++i) lines[0].push_back({"w", 10 + 0.5 * i, 10.4 + 0.5 * i, 0, true});
    for (int i = 0; i < 2; ++i) lines[1].push_back({"v", 14 + 0.5 * i, 14.4 + 0.5 * i, 1, true});
    return LyricsTimeline(std::move(lines));
}

// `age` seconds after word `w` counts as started.
double after(int w, double age) { return song().words()[static_cast<std::size_t>(w)].start - LyricsTimeline::onset + age; }

struct Seen {
    int word;
    double slot;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<C::Rung>& rs) {
    std::vector<Seen> out;
    for (const auto& r : rs) out.push_back({r.word, std::round(r.slot * 1000) / 1000});
    return out;
}

}  // namespace

TEST(CascadeLayout, SlotTable) {
    struct Case {
        double slot, scale, opacity, rise;
    };
    const std::vector<Case> cases = {
        {0, 1, 1, 0}, {1, 0.7, 0.6, 0.884}, {2, 0.5, 0.35, 1.508}, {3, 0.35, 0.15, 1.95}, {4, 0.25, 0, 2.262},
        {0.5, 0.85, 0.8, 0.442}, {-1, 1, 1, 0}, {kNaN, 1, 1, 0}, {6, 0.25, 0, 2.262 + 2 * 0.26},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(C::scale(c.slot), c.scale, 1e-12) << c.slot;
        EXPECT_NEAR(C::opacity(c.slot), c.opacity, 1e-12) << c.slot;
        EXPECT_NEAR(C::rise(c.slot), c.rise, 1e-12) << c.slot;
    }
    EXPECT_NEAR(C::height(), 2.625, 1e-12);
    EXPECT_TRUE(std::isinf(C::rise(kInf)));  // huge slots cost nothing and stay defined
}

TEST(CascadeLayout, RungsOverTime) {
    const LyricsTimeline t = song();
    struct Case {
        const char* name;
        double time;
        bool motion;
        std::vector<Seen> rungs;
    };
    const double c = 1 - std::pow(1 - 0.4, 3);  // the climb 0.1 s in
    const std::vector<Case> cases = {
        {"before the first word", after(0, -0.01), true, {}},
        {"the instant a word starts, the previous one holds", after(1, 1e-9), true, {{0, 0}}},
        {"a quarter second later it has climbed", after(1, 0.25), true, {{1, 0}, {0, 1}}},
        {"mid-climb a long line shows five", after(5, 0.1), true,
         {{5, 0}, {4, std::round(c * 1000) / 1000}, {3, std::round((c + 1) * 1000) / 1000},
          {2, std::round((c + 2) * 1000) / 1000}, {1, std::round((c + 3) * 1000) / 1000}}},
        {"after the climb four", after(5, 0.3), true, {{5, 0}, {4, 1}, {3, 2}, {2, 3}}},
        {"still, halfway through the cross-fade", after(2, 0.1), false, {{2, 0}, {1, 1}, {1, 0}, {0, 2}, {0, 1}}},
        {"still, settled", after(5, 0.3), false, {{5, 0}, {4, 1}, {3, 2}, {2, 3}}},
        {"new line: the old one climbs away", after(6, 0.1), true,
         {{5, std::round(c * 1000) / 1000}, {4, std::round((c + 1) * 1000) / 1000}, {3, std::round((c + 2) * 1000) / 1000},
          {2, std::round((c + 3) * 1000) / 1000}}},
        {"from a quarter second only the new line", after(6, 0.25), true, {{6, 0}}},
        {"not-a-number time", kNaN, true, {}},
        {"endless time", kInf, true, {}},
    };
    for (const auto& k : cases) {
        auto got = seen(C::rungs(t, k.time, k.motion));
        // The new line's own word is still fading in 0.1 s after it starts; drop it to
        // compare only the old line's climb.
        if (std::string(k.name).starts_with("new line") && !got.empty() && got.front().word == 6) got.erase(got.begin());
        EXPECT_EQ(got, k.rungs) << k.name;
    }
}

TEST(CascadeLayout, RungValues) {
    const LyricsTimeline t = song();
    // Without motion at the cross-fade's middle each copy carries half of its slot's weight.
    const auto still = C::rungs(t, after(2, 0.1), false);
    ASSERT_EQ(still.size(), 5u);
    EXPECT_TRUE(still[0].newest);
    EXPECT_NEAR(still[0].opacity, 0.5, 1e-12);
    EXPECT_NEAR(still[1].opacity, 0.5 * 0.6, 1e-12);
    EXPECT_NEAR(still[2].opacity, 0.5 * 1.0, 1e-12);
    for (const auto& r : still) EXPECT_EQ(r.age, 1);
    // With motion the newest fades in over 0.08 s and carries its age.
    const auto moving = C::rungs(t, after(3, 0.04), true);
    ASSERT_FALSE(moving.empty());
    EXPECT_EQ(moving[0].word, 3);
    EXPECT_NEAR(moving[0].opacity, 0.5, 1e-9);
    EXPECT_NEAR(moving[0].age, 0.04, 1e-9);
    EXPECT_NEAR(moving[0].scale, 1, 1e-12);
    for (const auto& r : C::rungs(t, after(5, 0.1), true)) {
        EXPECT_GT(r.opacity, 0.002);
        EXPECT_NEAR(r.rise, C::rise(r.slot), 1e-12);
        EXPECT_NEAR(r.scale, C::scale(r.slot), 1e-12);
    }
}

TEST(CascadeLayout, ManyWordsInOneLine) {
    // A line of 5000 words: only the top of the ladder is walked and drawn.
    std::vector<std::vector<ScriptWord>> lines(1);
    for (int i = 0; i < 5000; ++i) lines[0].push_back({"w", 0.1 * i, 0.1 * i + 0.08, 0, true});
    const LyricsTimeline t(std::move(lines));
    EXPECT_EQ(C::rungs(t, 499.95, true).size(), 5u);  // words 0.1 s apart never end their climb
    EXPECT_LE(C::rungs(t, 499.95, false).size(), 8u);
}

TEST(CascadeLayout, EntrySpring) {
    EXPECT_EQ(C::entry(0, 0.2, true), 1);
    EXPECT_NEAR(C::entryScale(0, 0.2, true), 0.94, 1e-12);
    EXPECT_NEAR(C::entry(C::springPeak, 0.2, true), -0.2, 1e-12);  // the overshoot lands at its peak
    EXPECT_NEAR(C::entryScale(C::springPeak, 0.2, true), 1.04, 1e-12);
    for (double age : {0.9, 5.0}) {
        EXPECT_EQ(C::entry(age, 0.2, true), 0);
        EXPECT_EQ(C::entryScale(age, 0.2, true), 1);
    }
    EXPECT_EQ(C::entry(0.1, 0.2, false), 0);
    EXPECT_EQ(C::entryScale(0.1, 0.2, false), 1);
    // Out-of-range and undefined ratios and ages stay finite.
    for (double o : {0.0, -1.0, 5.0, kNaN})
        for (double age : {-1.0, 0.1, 0.3, kNaN}) {
            EXPECT_TRUE(std::isfinite(C::entry(age, o, true))) << o << " " << age;
            EXPECT_TRUE(std::isfinite(C::entryScale(age, o, true))) << o << " " << age;
        }
}

}  // namespace cascadelayout_test
