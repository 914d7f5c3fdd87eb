/*
 * Pins the feature catalogue to exact numbers, settings keys and availability rules, so adding,
 * removing or reordering a row means changing the figures here too. The tests read the list that
 * FC::all() shares, and those that ask about behaviour build a FeatureRegistry over it with a
 * fresh in-memory store, so a switch set in one test cannot reach another. The probe passed to the
 * registry stands for the lookup of private functions and decides which of them count as present.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"

namespace featurecatalog_test {

using namespace tolvin;
namespace FC = tolvin::FeatureCatalog;

TEST(FeatureCatalog, BuildsARegistryWithTheDocumentedTotals) {
    const auto& all = FC::all();
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(&all, &FC::all());  // built once and shared
    // Creation throws on a repeated id, settings key or debug command, so this one line proves all
    // three unique across the catalogue. A null probe is accepted.
    EXPECT_NO_THROW(FeatureRegistry(all, std::make_shared<InMemoryFlagStore>(), nullptr));

    // Comparisons add 0 or 1 per row. withCommands counts rows that own commands, commands counts
    // the commands themselves: 5 rows share 8.
    int shipped = 0, offByDefault = 0, withPerms = 0, withAPIs = 0, withCommands = 0, commands = 0;
    for (const auto& row : all) {
        shipped += row.status == FeatureStatus::shipped;
        offByDefault += !row.enabledByDefault;
        withPerms += !row.permissions.empty();
        withAPIs += !row.privateAPIs.empty();
        withCommands += !row.debugCommands.empty();
        commands += int(row.debugCommands.size());
    }
    EXPECT_EQ(shipped, 45);
    EXPECT_EQ(offByDefault, 7);
    EXPECT_EQ(withPerms, 8);
    EXPECT_EQ(withAPIs, 2);
    EXPECT_EQ(withCommands, 5);
    EXPECT_EQ(commands, 8);
    EXPECT_EQ(all.front().id, FC::island);
    EXPECT_EQ(all[32].id, FC::wallpapers);
    // The catalogue carries the held, planned form of face unlock, and carries it last; the report
    // check on the final letter depends on that.
    EXPECT_EQ(all.back(), FC::faceUnlockDescriptor(false));
}

TEST(FeatureCatalog, KeysSharedWithPreferences) {
    std::map<std::string, std::string> keys;
    // Reading a missing id through operator[] yields an empty string, so a renamed row fails its
    // comparison below instead of throwing.
    for (const auto& row : FC::all()) keys[row.id.rawValue] = row.defaultsKey;
    EXPECT_EQ(keys["volumeHUD"], "showVolumeHUD");
    EXPECT_EQ(keys["brightnessHUD"], "showBrightnessHUD");
    EXPECT_EQ(keys["sideVolume"], "sideVolume");
    EXPECT_EQ(keys["peeks"], "peeks");
    EXPECT_EQ(keys["airpods"], "feature.airpods.enabled");
    int own = 0;
    // Counts rows whose key departs from the "feature.<id>.enabled" pattern. The four are
    // volumeHUD, brightnessHUD, sideVolume and peeks; airpods follows the pattern and adds 0.
    for (const auto& row : FC::all()) own += row.defaultsKey != "feature." + row.id.rawValue + ".enabled";
    EXPECT_EQ(own, 4);
}

TEST(FeatureCatalog, PlannedRowsAreNeverActive) {
    auto store = std::make_shared<InMemoryFlagStore>();
    // The probe finds every function, which leaves the planned status as the reason a row stays
    // inactive even with its switch turned on.
    FeatureRegistry registry(FC::all(), store, [](const std::string&) { return true; });
    const std::vector<std::string> planned = {"browserLyrics", "motionArtwork", "lyricOverlay", "updater",
                                              "faceUnlock"};
    for (const auto& id : planned) {
        registry.setEnabled(FeatureID(id), true);
        EXPECT_FALSE(registry.isActive(FeatureID(id))) << id;
    }
    std::set<std::string> reportedPlanned;
    std::string report = registry.report();
    EXPECT_TRUE(report.starts_with("features 50 shipped 45 planned 5\n"));
    // The leading line feed ties the match to the start of a line, so an id that merely ends
    // another id cannot satisfy it.
    EXPECT_NE(report.find("\nfaceUnlock [Lock] planned perms=accessibility,camera"), std::string::npos);
    EXPECT_EQ(report.back(), 'a');  // no trailing line feed
    for (const auto& id : planned) EXPECT_NE(report.find("\n" + id + " ["), std::string::npos);
    // Nothing was stored for this row, so the answer is its default.
    EXPECT_TRUE(registry.isEnabled(FC::airpods));
}

TEST(FeatureCatalog, PrivateFunctionsDecideAvailability) {
    // Lock screen needs all seven lock-space functions; brightness only its own.
    std::set<std::string> resolvable(FC::lockSpaceSymbols().begin(), FC::lockSpaceSymbols().end());
    // Captures the set by reference: the erase and insert below change what the existing registry
    // is told, so the test also fails if the registry caches earlier answers.
    auto probe = [&](const std::string& s) { return resolvable.count(s) > 0; };
    FeatureRegistry registry(FC::all(), std::make_shared<InMemoryFlagStore>(), probe);
    EXPECT_TRUE(registry.isAvailable(FC::lockScreen));
    EXPECT_FALSE(registry.isAvailable(FC::brightnessHUD));
    EXPECT_TRUE(registry.isAvailable(FC::volumeHUD));

    // Losing one of the seven is enough to make the lock screen unavailable.
    resolvable.erase("SLSSpaceDestroy");
    resolvable.insert(FC::brightnessSymbol);
    EXPECT_FALSE(registry.isAvailable(FC::lockScreen));
    EXPECT_TRUE(registry.isAvailable(FC::brightnessHUD));
    EXPECT_EQ(FC::lockSpaceSymbols().size(), 7u);
}

TEST(FeatureCatalog, FaceUnlockShippingDiffersOnlyInStatus) {
    auto shipping = FC::faceUnlockDescriptor(true);
    auto held = FC::faceUnlockDescriptor(false);
    EXPECT_EQ(shipping.status, FeatureStatus::shipped);
    EXPECT_EQ(held.status, FeatureStatus::planned);
    // With the status levelled, a difference in any other compared field fails the next check.
    shipping.status = FeatureStatus::planned;
    EXPECT_EQ(shipping, held);
}

}  // namespace featurecatalog_test
