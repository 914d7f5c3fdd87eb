#include <gtest/gtest.h>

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

TEST(DustBank, SharedIsOneBank) {
    EXPECT_EQ(&DustBank::shared(), &DustBank::shared());
}

}  // namespace dustbank_test
