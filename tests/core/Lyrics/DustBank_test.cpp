#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

#include "core/Lyrics/DustBank.h"

namespace dustbank_test {

using namespace tolvin;

namespace {

DustBank::Made cloud(int count, float spacing = 3) {
    DustBank::Made made;
    for (int i = 0; i < count; ++i) made.particles.push_back({{float(i), 0}, {0, 1}, {0.1f, 0.2f, 0.3f, 0.4f}});
    made.spacing = spacing;
    return made;
}

}  // namespace

TEST(DustBank, AKeyIsMadeOnceAndFoundById) {
    DustBank bank;
    int made = 0;
    const auto make = [&] {
        ++made;
        return cloud(5, 2.5f);
    };
    const auto first = bank.store(42, make);
    const auto again = bank.store(42, make);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(first->particles.size(), 5u);
    EXPECT_FLOAT_EQ(first->spacing, 2.5f);
    EXPECT_EQ(bank.line(1), first);
    EXPECT_EQ(bank.line(2), nullptr);
    EXPECT_EQ(bank.line(0), nullptr);
    EXPECT_EQ(bank.line(-1), nullptr);

    // An empty cloud is still a line (the scene then draws no particle quad for it).
    const auto empty = bank.store(7, [] { return DustBank::Made{}; });
    EXPECT_EQ(empty->id, 2);
    EXPECT_TRUE(empty->particles.empty());
}

TEST(DustBank, KeepsTheSixNewestLines) {
    DustBank bank;
    std::vector<std::shared_ptr<const DustLine>> held;
    for (std::uint64_t key = 100; key < 106; ++key) held.push_back(bank.store(key, [] { return cloud(1); }));
    EXPECT_EQ(bank.count(), 6u);
    for (std::int64_t id = 1; id <= 6; ++id) EXPECT_NE(bank.line(id), nullptr) << id;

    // The seventh drops the oldest; a reader still holding it keeps its particles.
    const auto seventh = bank.store(106, [] { return cloud(2); });
    EXPECT_EQ(seventh->id, 7);
    EXPECT_EQ(bank.count(), 6u);
    EXPECT_EQ(bank.line(1), nullptr);
    EXPECT_EQ(held[0]->particles.size(), 1u);
    for (std::int64_t id = 2; id <= 7; ++id) EXPECT_NE(bank.line(id), nullptr) << id;

    // The dropped key comes back as a new line; the next oldest goes.
    int made = 0;
    const auto back = bank.store(100, [&] {
        ++made;
        return cloud(1);
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(back->id, 8);
    EXPECT_EQ(bank.line(2), nullptr);
    EXPECT_EQ(bank.count(), 6u);

    // Finding a stored key does not refresh its age: key 101 was dropped, 102 is now the oldest.
    bank.store(102, [] { return cloud(1); });
    bank.store(200, [] { return cloud(1); });
    EXPECT_EQ(bank.line(3), nullptr);
}

TEST(DustBank, IdsWrapBeforeLeavingExactFloats) {
    DustBank bank(DustBank::lastID - 1);
    const std::vector<std::int64_t> expected{DustBank::lastID - 1, DustBank::lastID, 1, 2};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto line = bank.store(i, [] { return cloud(1); });
        EXPECT_EQ(line->id, expected[i]);
        EXPECT_EQ(static_cast<std::int64_t>(static_cast<float>(line->id)), line->id);
    }
    // A first id out of range starts at 1.
    EXPECT_EQ(DustBank(0).store(1, [] { return cloud(1); })->id, 1);
    EXPECT_EQ(DustBank(DustBank::lastID + 1).store(1, [] { return cloud(1); })->id, 1);
}

TEST(DustBank, AReaderWaitsForALineBeingMade) {
    DustBank bank;
    std::future<std::shared_ptr<const DustLine>> reader;
    bank.store(9, [&] {
        // The reader asks while the line is still being made; it gets the whole line.
        reader = std::async(std::launch::async, [&bank] { return bank.line(1); });
        return cloud(300);
    });
    const auto seen = reader.get();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->particles.size(), 300u);
}

namespace {

// What the particles' vertex stage makes of one particle at a reading of the line's clock: where
// it is and its light (before the colours are mixed in), as the shader computes it.
struct Drawn {
    float x, y, speaking, alpha;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

float smooth(float a, float b, float t) {
    const float x = std::clamp((t - a) / (b - a), 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}

Drawn drawn(const DustParticle& p, float t, float broken) {
    const float em = 40;
    const float angle = p.seed.x * 6.2831853f;
    const float far = (0.6f + 2.4f * p.seed.y) * em;
    const float ax = std::cos(angle) * far, ay = std::sin(angle) * far;
    const float arrive = p.word.x - 0.05f * p.seed.z;
    const float gathered = smooth(arrive - 0.6f, arrive, t);
    float x = p.target.x + ax * (1 - gathered), y = p.target.y + ay * (1 - gathered), fade = 1;
    if (broken > 0) {
        const float q = std::clamp(broken / 2.2f, 0.0f, 1.0f), eased = q * q * (3 - 2 * q);
        x += ax * eased * 1.5f;
        y += ay * eased * 1.5f - 0.8f * em * eased * (0.5f + p.seed.w);
        fade = 1 - eased;
    }
    const float speaking = (t >= p.word.x ? 1.0f : 0.0f) * (t >= p.word.y ? 0.0f : 1.0f);
    const float settled = gathered * (1 - 0.55f * (t >= p.word.x + 0.18f ? 1.0f : 0.0f)) + (1 - gathered) * 0.35f;
    const float alpha = std::clamp(settled * fade, 0.0f, 1.0f) * (0.55f + 0.45f * p.seed.z);
    // Faded out whole, nothing is drawn wherever it would be.
    if (alpha == 0) return {0, 0, 0, 0};
    return {x, y, speaking, alpha};
}

}  // namespace

TEST(DustBank, ALinesParticlesRestOnlyWhereNothingOfThemMoves) {
    // Three words at 0.5-1.0, 1.0-1.6 and 2.4-3.0 s of the line, a few particles each.
    std::vector<DustParticle> particles;
    const float words[3][2] = {{0.5f, 1.0f}, {1.0f, 1.6f}, {2.4f, 3.0f}};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 5; ++i)
            particles.push_back({{10.0f * float(i), 20.0f * float(w)},
                                 {words[w][0], words[w][1]},
                                 {0.13f * float(i + 1), 0.21f * float(w + 1), 0.19f * float(i), 0.3f + 0.1f * float(w)}});
    const DustLine line(1, particles, 3);
    struct Case {
        const char* name;
        float since0, broken0, since1, broken1;
        bool rests;
    };
    const Case cases[] = {
        {"the clock still", 0.3f, -4, 0.3f, -4, true},
        {"gathering the first word", 0.1f, -4, 0.12f, -3.98f, false},
        {"the second word's light steps", 1.15f, -3, 1.2f, -2.95f, false},
        {"after the second word, before the third gathers", 1.7f, -2.5f, 1.75f, -2.45f, true},
        {"a long rest, ticked over at once", 1.62f, -2.5f, 1.74f, -2.4f, true},
        {"into the third word's gathering", 1.7f, -2.5f, 1.8f, -2.4f, false},
        {"after the last word, before the break", 3.1f, -0.5f, 3.3f, -0.3f, true},
        {"over the break", 3.3f, -0.02f, 3.34f, 0.02f, false},
        {"drifting", 3.5f, 0.2f, 3.52f, 0.22f, false},
        {"faded out", 6.0f, 2.5f, 6.1f, 2.6f, true},
        {"a clock not a number", NAN, -1, 1.7f, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line.restsBetween(c.since0, c.broken0, c.since1, c.broken1), c.rests);
        EXPECT_EQ(line.restsBetween(c.since1, c.broken1, c.since0, c.broken0), c.rests) << "either way round";
    }
    // Wherever it says they rest, every particle is drawn the same at both readings; and it finds
    // every moment between the words where they do.
    const float broke = 3.6f;
    int resting = 0;
    for (int i = 0; i < 700; ++i) {
        const float t0 = -0.5f + float(i) / 100, t1 = t0 + 1.0f / 60;
        const bool rests = line.restsBetween(t0, t0 - broke, t1, t1 - broke);
        bool same = true;
        for (const auto& p : particles) same = same && drawn(p, t0, t0 - broke) == drawn(p, t1, t1 - broke);
        if (rests) EXPECT_TRUE(same) << "at " << t0;
        resting += rests ? 1 : 0;
    }
    // At rest: before the first gathering, through the second word once its light stepped, before
    // the third gathers, before the break, and faded out at the end (about 2 of the 7 seconds).
    EXPECT_GT(resting, 180);
}

TEST(DustBank, SharedIsOneBank) {
    EXPECT_EQ(&DustBank::shared(), &DustBank::shared());
}

}  // namespace dustbank_test
