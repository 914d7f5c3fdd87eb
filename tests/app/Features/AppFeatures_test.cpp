/*
 * Checks how stored switches and private-symbol lookups decide which features the application
 * offers, starting from one typed flag and ending at the complete application registry. Three
 * tests run on ephemeral defaults, two of them with a resolver that records its questions, so both
 * the answer and the way it was reached can be compared. The registry test for this system reads
 * the process's standard defaults instead, so it has to redirect their folder before touching
 * them. The last test hands in clashing catalogue rows and expects the process to die with a
 * message naming the clash.
 */
#include <gtest/gtest.h>

#include "app/Features/AppFeatureRegistry.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/Features/PrivateSymbols.h"
#include "core/Features/FeatureCatalog.h"
#include "support/TempDir.h"

namespace appfeatures_test {

using namespace tolvin;
using platform::PlistValue;
namespace FC = tolvin::FeatureCatalog;

namespace {

const std::string skyLight = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
const std::string displayServices = "/System/Library/PrivateFrameworks/DisplayServices.framework/DisplayServices";

// A resolver that records what it was asked and finds only the names given.
struct FakeResolver {
    // Library and symbol form one key, so a name listed under the wrong framework is not found. An
    // empty library is a key of its own.
    std::set<std::pair<std::optional<std::string>, std::string>> found;
    std::vector<std::pair<std::optional<std::string>, std::string>> asked;
    // The function keeps `this`, so the fake must outlive it. Calling resolver() again is harmless
    // to the record: every copy appends to the same `asked`.
    platform::SymbolResolver resolver() {
        return [this](const std::optional<std::string>& library, const std::string& symbol) {
            asked.emplace_back(library, symbol);
            return found.count({library, symbol}) > 0;
        };
    }
};

}  // namespace

TEST(DefaultsFlagStore, OnlyBooleansCount) {
    auto defaults = platform::UserDefaults::ephemeral();
    DefaultsFlagStore store(defaults);
    EXPECT_FALSE(store.boolForKey("feature.lyrics.enabled"));
    defaults->registerDefaults({{"peeks", PlistValue(true)}});
    EXPECT_EQ(store.boolForKey("peeks"), true);  // registered defaults answer
    // A lenient conversion would read 1 or "true" as on and 0.0 as off. None of them may count as
    // an answer.
    for (auto mistyped : {PlistValue(1), PlistValue("true"), PlistValue(0.0), PlistValue::strings({"on"})}) {
        defaults->set("feature.lyrics.enabled", mistyped);
        EXPECT_FALSE(store.boolForKey("feature.lyrics.enabled")) << mistyped.debugDescription();
    }
    // Replaces the string list left by the loop's last pass, so the key holds a real Boolean
    // again.
    store.set(false, "feature.lyrics.enabled");
    EXPECT_EQ(defaults->object("feature.lyrics.enabled"), PlistValue(false));

    // Through the registry: a mistyped switch falls back to the row's default.
    FeatureRegistry registry(FC::all(), std::make_shared<DefaultsFlagStore>(defaults), nullptr);
    // Each value pulls against the expected result: "yes" would switch diary on and 0 would switch
    // airpods off if either were converted.
    defaults->set("feature.diary.enabled", "yes");
    defaults->set("feature.airpods.enabled", 0);
    EXPECT_FALSE(registry.isEnabled(FC::diary));
    EXPECT_TRUE(registry.isEnabled(FC::airpods));
}

TEST(PrivateSymbols, LooksInTheFrameworkTheNameBelongsTo) {
    auto defaults = platform::UserDefaults::ephemeral();
    FakeResolver fake;
    fake.found = {{displayServices, "DisplayServicesGetBrightness"}, {skyLight, "SLSMainConnectionID"},
                  {skyLight, "CGSMainConnectionID"}, {std::nullopt, "OtherFunction"}};
    auto resolver = fake.resolver();
    EXPECT_TRUE(PrivateSymbols::exists("DisplayServicesGetBrightness", *defaults, resolver));
    EXPECT_TRUE(PrivateSymbols::exists("SLSMainConnectionID", *defaults, resolver));
    EXPECT_TRUE(PrivateSymbols::exists("CGSMainConnectionID", *defaults, resolver));
    EXPECT_TRUE(PrivateSymbols::exists("OtherFunction", *defaults, resolver));
    // The name is routed to SkyLight like its siblings, but the fake does not list it there.
    EXPECT_FALSE(PrivateSymbols::exists("SLSSpaceCreate", *defaults, resolver));
    using Ask = std::pair<std::optional<std::string>, std::string>;
    // Five probes give exactly five questions, in order: a miss in one library is not retried in
    // another.
    EXPECT_EQ(fake.asked, (std::vector<Ask>{{displayServices, "DisplayServicesGetBrightness"},
                                            {skyLight, "SLSMainConnectionID"},
                                            {skyLight, "CGSMainConnectionID"},
                                            {std::nullopt, "OtherFunction"},
                                            {skyLight, "SLSSpaceCreate"}}));
}

TEST(PrivateSymbols, ForcedFailureHitsOnlyTheLockSpaceFunctions) {
    auto defaults = platform::UserDefaults::ephemeral();
    FakeResolver fake;
    for (const auto& s : FC::lockSpaceSymbols()) fake.found.insert({skyLight, s});
    fake.found.insert({displayServices, FC::brightnessSymbol});
    // The defaults are read at probe time, so the same registry sees the forced failure as soon as
    // the key is set below.
    auto probe = [&](const std::string& s) { return PrivateSymbols::exists(s, *defaults, fake.resolver()); };
    FeatureRegistry registry(FC::all(), std::make_shared<InMemoryFlagStore>(), probe);
    EXPECT_TRUE(registry.isAvailable(FC::lockScreen));

    defaults->set(PrivateSymbols::forceProbeFailKey, "true");  // not a Boolean: ignored
    EXPECT_TRUE(registry.isAvailable(FC::lockScreen));

    defaults->set(PrivateSymbols::forceProbeFailKey, true);
    // The two checks above have already left questions here; without clearing them, the emptiness
    // check below could not hold.
    fake.asked.clear();
    EXPECT_FALSE(registry.isAvailable(FC::lockScreen));
    EXPECT_TRUE(fake.asked.empty());  // answered without looking
    EXPECT_TRUE(registry.isAvailable(FC::brightnessHUD));
    // The leading newline ties the match to the start of a report line.
    EXPECT_NE(registry.report().find("\nlockScreen [Lock] unavailable"), std::string::npos);
}

TEST(PrivateSymbols, TheApplicationsRegistryOnThisSystem) {
    // Uses the process's standard defaults: point them at a temporary folder first.
    testsupport::TempXDG xdg;
    auto registry = FeatureRegistry::makeApp();
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->descriptors(), FC::all());
    // The private frameworks do not exist here: those features are unavailable, honestly.
    EXPECT_FALSE(PrivateSymbols::exists(FC::brightnessSymbol));
    EXPECT_FALSE(registry->isAvailable(FC::lockScreen));
    EXPECT_FALSE(registry->isAvailable(FC::brightnessHUD));
    EXPECT_TRUE(registry->isActive(FC::volumeHUD));
    EXPECT_TRUE(registry->isActive(FC::lyrics));
    const auto report = registry->report();
    EXPECT_NE(report.find("\nbrightnessHUD [System] unavailable"), std::string::npos);
    // "off" differs from "unavailable": this feature is merely not switched on.
    EXPECT_NE(report.find("\nbeatGlow [Glow] off perms=systemAudio"), std::string::npos);

    registry->setEnabled(FC::peeks, false);
    EXPECT_EQ(platform::UserDefaults::standard()->boolValue("peeks"), false);
    // Written now, while the folder exists: the background writer would recreate it later.
    EXPECT_TRUE(platform::UserDefaults::standard()->synchronize());
}

TEST(AppFeatureRegistryDeathTest, ABrokenCatalogueStopsTheProgram) {
    // This style runs the test binary afresh for each death check instead of continuing from a
    // plain fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto row = [](const char* id, std::vector<std::string> commands = {}) {
        return FeatureDescriptor(FeatureID(id), id, "Area", FeatureStatus::shipped, true, {}, {}, std::move(commands));
    };
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(makeRegistryOrStop({row("a"), row("a")}, nullptr, nullptr),
                 "Feature catalog is invalid: duplicateID\\(a\\)");
    // The ids differ here, so the shared command is the only clash.
    EXPECT_DEATH(makeRegistryOrStop({row("a", {"go"}), row("b", {"go"})}, nullptr, nullptr),
                 "Feature catalog is invalid: duplicateDebugCommand\\(\"go\"\\)");
    EXPECT_TRUE(makeRegistryOrStop(FC::all(), std::make_shared<InMemoryFlagStore>(), nullptr));
}

}  // namespace appfeatures_test
