// What a layout pass keeps in flat tables and what environment copies share must answer as the
// maps they stand for: every key found with its first value after the table grows, colliding
// keys apart, and a value set on a copy of an environment never seen by the original.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/LayoutContext.h"

namespace passtables_test {

using namespace platform;
using namespace platform::ui;

TEST(PassTable, KeepsEveryKeyWithItsFirstValueAcrossGrowth) {
    LayoutPass::Table<std::uint64_t> table;
    std::vector<int> nodes(600);
    std::vector<LayoutPass::Key> keys;
    // Keys alike but for one field each: node, path, width, height.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        keys.push_back({&nodes[i], 7, 100, 20});
        keys.push_back({&nodes[0], i + 100, 100, 20});
        keys.push_back({&nodes[0], 7, 101.0 + double(i), 20});
        keys.push_back({&nodes[0], 7, 100, -1e300 + double(i) * 1e290});
    }
    for (std::size_t i = 0; i < keys.size(); ++i) table.emplace(keys[i], i);
    for (std::size_t i = 0; i < keys.size(); ++i) table.emplace(keys[i], 999999);  // the first stays
    EXPECT_EQ(table.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto* found = table.find(keys[i]);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, i);
    }
    EXPECT_EQ(table.find({&nodes[1], 8, 100, 20}), nullptr);

    LayoutPass::Table<Size> empty;
    EXPECT_EQ(empty.find(keys[0]), nullptr);
    empty.reserve(1000);
    EXPECT_EQ(empty.find(keys[0]), nullptr);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(EnvironmentCopies, ASetOnOneCopyLeavesTheOthers) {
    static const EnvironmentKey<int> count{0};
    static const EnvironmentKey<std::string> name{"none"};
    Environment base;
    base.set(count, 1);
    Environment copy = base;
    Environment untouched = base;
    copy.set(count, 2);
    copy.set(name, std::string("copy"));
    EXPECT_EQ(base.get(count), 1);
    EXPECT_EQ(base.get(name), "none");
    EXPECT_EQ(untouched.get(count), 1);
    EXPECT_EQ(copy.get(count), 2);
    EXPECT_EQ(copy.get(name), "copy");
    EXPECT_TRUE(untouched.sameValue(&count, base));
    EXPECT_FALSE(copy.sameValue(&count, base));
    EXPECT_FALSE(copy.sameValue(&name, base));
    // Setting on the original after copying leaves the copies as they were.
    base.set(count, 5);
    EXPECT_EQ(untouched.get(count), 1);
    EXPECT_EQ(copy.get(count), 2);
    // Equal values set apart compare equal.
    untouched.set(count, 5);
    EXPECT_TRUE(untouched.sameValue(&count, base));
}

}  // namespace passtables_test
