/*
 * Exercises the registry's rules on small hand-made rows: what creation rejects, how switches,
 * status and private functions combine into an answer, and who owns a debug command. The helper
 * d() builds a row from the few values a test cares about, and creationError() turns a throwing
 * constructor into a value that a table can compare. Tests that hold on to the store pointer write
 * or read behind the registry's back, which shows that the registry keeps no copy of the switches.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"

namespace featureregistry_test {

using namespace tolvin;

namespace {

// Builds a row titled "T <id>" in the area "Area", which is why the expected reports show [Area].
// Take care with positions: commands and key come first here but last in the FeatureDescriptor
// constructor. Leaving the key as nullopt gives the default "feature.<id>.enabled".
FeatureDescriptor d(const char* id, std::vector<std::string> commands = {},
                    std::optional<std::string> key = std::nullopt, FeatureStatus status = FeatureStatus::shipped,
                    bool on = true, std::vector<std::string> apis = {}, PermissionSet perms = {}) {
    return FeatureDescriptor(FeatureID(id), std::string("T ") + id, "Area", status, on, std::move(perms),
                             std::move(apis), std::move(commands), std::move(key));
}

// Returns the error that creation throws. ADD_FAILURE records the failure without leaving the
// function, so a value must still be returned; unknownFeature("none") equals no expected case, so
// the caller's comparison fails as well.
FeatureRegistryError creationError(std::vector<FeatureDescriptor> list) {
    try {
        FeatureRegistry registry(std::move(list), std::make_shared<InMemoryFlagStore>(), nullptr);
    } catch (const FeatureRegistryError& e) {
        return e;
    }
    ADD_FAILURE() << "creation did not fail";
    return FeatureRegistryError::unknownFeature(FeatureID("none"));
}

}  // namespace

TEST(FeatureDescriptor, DefaultKeyAndOwnKey) {
    EXPECT_EQ(d("lyrics").defaultsKey, "feature.lyrics.enabled");
    EXPECT_EQ(d("peeks", {}, "peeks").defaultsKey, "peeks");
}

TEST(Permission, RawValuesOrderAndParsing) {
    // The set's own iteration order is under test, and it is alphabetical by raw value. The
    // catalogue report lists permissions in that same order, as in "perms=accessibility,camera".
    PermissionSet all(std::begin(allPermissions), std::end(allPermissions));
    std::vector<std::string> order;
    for (auto p : all) order.emplace_back(rawValue(p));
    EXPECT_EQ(order, (std::vector<std::string>{"accessibility", "automation", "bluetooth", "calendar", "camera",
                                               "inputMonitoring", "location", "notifications", "systemAudio"}));
    for (auto p : allPermissions) EXPECT_EQ(permissionFromRawValue(rawValue(p)), p);
    // Parsing is exact: a capital letter or an empty text gives no permission.
    EXPECT_FALSE(permissionFromRawValue("Camera"));
    EXPECT_FALSE(permissionFromRawValue(""));
}

// Creation goes through the rows in list order and throws at the first clash, testing a row's id
// before its key. In the last case row b repeats command "x" before the third row repeats id "a",
// so the command is reported. Keys are compared after defaults are filled in, which is how b's own
// "feature.a.enabled" collides with a row that named no key.
TEST(FeatureRegistryCreation, ReportsTheFirstClash) {
    struct Case {
        const char* name;
        std::vector<FeatureDescriptor> list;
        FeatureRegistryError expected;
        std::string text;
    };
    std::vector<Case> cases = {
        {"same id, different keys", {d("a", {}, "k1"), d("a", {}, "k2")},
         FeatureRegistryError::duplicateID(FeatureID("a")), "duplicateID(a)"},
        {"id is checked before key", {d("a", {}, "k"), d("a", {}, "k")},
         FeatureRegistryError::duplicateID(FeatureID("a")), "duplicateID(a)"},
        {"shared key", {d("a", {}, "peeks"), d("b", {}, "peeks")},
         FeatureRegistryError::duplicateDefaultsKey("peeks"), "duplicateDefaultsKey(\"peeks\")"},
        {"own key equals another's default key", {d("a"), d("b", {}, "feature.a.enabled")},
         FeatureRegistryError::duplicateDefaultsKey("feature.a.enabled"),
         "duplicateDefaultsKey(\"feature.a.enabled\")"},
        {"command twice in one row", {d("a", {"x", "y", "x"})},
         FeatureRegistryError::duplicateDebugCommand("x"), "duplicateDebugCommand(\"x\")"},
        {"command in two rows", {d("a", {"close"}), d("b", {"open", "close"})},
         FeatureRegistryError::duplicateDebugCommand("close"), "duplicateDebugCommand(\"close\")"},
        {"first clash wins", {d("a", {"x"}), d("b", {"x"}), d("a")},
         FeatureRegistryError::duplicateDebugCommand("x"), "duplicateDebugCommand(\"x\")"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = creationError(c.list);
        EXPECT_EQ(error, c.expected);
        // The text puts keys and commands in quotes but leaves ids bare.
        EXPECT_EQ(error.description(), c.text);
    }
}

TEST(FeatureRegistry, EmptyCatalogueAnswersFalse) {
    // The probe agrees to everything, so each false below comes from the row being absent.
    // Questions about an unknown id answer false and do not throw.
    FeatureRegistry registry({}, std::make_shared<InMemoryFlagStore>(), [](const std::string&) { return true; });
    EXPECT_FALSE(registry.isEnabled("x"));
    EXPECT_FALSE(registry.isAvailable("x"));
    EXPECT_FALSE(registry.isActive("x"));
    EXPECT_FALSE(registry.isPresent("x"));
    EXPECT_TRUE(registry.activePermissions().empty());
    EXPECT_EQ(registry.report(), "features 0 shipped 0 planned 0");
    EXPECT_FALSE(registry.owner("close"));
}

TEST(FeatureRegistry, SwitchesComeFromTheStoreEveryTime) {
    auto store = std::make_shared<InMemoryFlagStore>();
    // Row a starts on and uses its default key; row b starts off and uses the key "shared". With
    // an empty store both answer from those defaults.
    FeatureRegistry registry({d("a", {}, std::nullopt, FeatureStatus::shipped, true),
                              d("b", {}, "shared", FeatureStatus::shipped, false)},
                             store, nullptr);
    EXPECT_TRUE(registry.isActive("a"));
    EXPECT_FALSE(registry.isActive("b"));

    // Written by someone else under the same key: seen at the next question.
    store->set(false, "feature.a.enabled");
    store->set(true, "shared");
    EXPECT_FALSE(registry.isActive("a"));
    EXPECT_TRUE(registry.isActive("b"));

    registry.setEnabled("a", true);
    // A switch is stored under the row's settings key, not under its bare id.
    EXPECT_EQ(store->values().at("feature.a.enabled"), true);
    EXPECT_TRUE(registry.isEnabled("a"));
}

TEST(FeatureRegistry, UnknownFeatureRaisesOnlyOnSetAndDescriptor) {
    auto store = std::make_shared<InMemoryFlagStore>();
    FeatureRegistry registry({d("a")}, store, nullptr);
    // The inner catch checks which error it is, and EXPECT_THROW checks the type.
    EXPECT_THROW(
        {
            try {
                registry.setEnabled("ghost", true);
            } catch (const FeatureRegistryError& e) {
                EXPECT_EQ(e, FeatureRegistryError::unknownFeature(FeatureID("ghost")));
                // Without the rethrow the statement would end normally and EXPECT_THROW would
                // report that nothing was thrown.
                throw;
            }
        },
        FeatureRegistryError);
    // The refused call must leave no entry behind for the unknown id.
    EXPECT_TRUE(store->values().empty());
    EXPECT_THROW(registry.descriptor("ghost"), FeatureRegistryError);
    EXPECT_EQ(registry.descriptor("a").id, FeatureID("a"));
}

TEST(FeatureRegistry, AvailabilityNeedsShippedAndEverySymbol) {
    std::vector<std::string> asked;
    std::set<std::string> present = {"Good1", "Good2"};
    // Stored switches deliberately disagree with the outcome: the planned row is on and the row
    // with a missing function is off. Neither may change how the report describes them.
    auto store = std::make_shared<InMemoryFlagStore>(std::map<std::string, bool>{
        {"feature.planned.enabled", true}, {"feature.missing.enabled", false}});
    FeatureRegistry registry(
        {
            d("plain"),
            d("planned", {}, std::nullopt, FeatureStatus::planned, true),
            d("resolves", {}, std::nullopt, FeatureStatus::shipped, true, {"Good1", "Good2"}),
            d("missing", {}, std::nullopt, FeatureStatus::shipped, true, {"Good1", "Bad", "Good2"}),
        },
        store,
        [&](const std::string& s) {
            asked.push_back(s);
            return present.count(s) > 0;
        });
    EXPECT_TRUE(registry.isActive("plain"));
    EXPECT_FALSE(registry.isActive("planned"));
    // isEnabled reports the switch alone, while isActive also needs a shipped row whose functions
    // all resolve.
    EXPECT_TRUE(registry.isEnabled("planned"));
    EXPECT_TRUE(registry.isActive("resolves"));

    // Earlier questions about "resolves" also went through the probe, so the log has to be emptied
    // before the order is checked.
    asked.clear();
    EXPECT_FALSE(registry.isAvailable("missing"));
    EXPECT_EQ(asked, (std::vector<std::string>{"Good1", "Bad"}));  // stops at the first miss

    // Lines keep the order of the list. Status is judged first, then missing functions, and on or
    // off is printed when neither applies.
    EXPECT_EQ(registry.report(),
              "features 4 shipped 3 planned 1\n"
              "plain [Area] on\n"
              "planned [Area] planned\n"
              "resolves [Area] on\n"
              "missing [Area] unavailable");  // unavailable although its switch is off
}

TEST(FeatureRegistry, ActivePermissionsAreTheUnionOfActiveRows) {
    auto store = std::make_shared<InMemoryFlagStore>();
    FeatureRegistry registry(
        {
            d("cam", {}, std::nullopt, FeatureStatus::shipped, true, {}, {Permission::camera}),
            d("off", {}, std::nullopt, FeatureStatus::shipped, false, {}, {Permission::location}),
            d("both", {}, std::nullopt, FeatureStatus::shipped, true, {},
              {Permission::camera, Permission::accessibility}),
            d("plan", {}, std::nullopt, FeatureStatus::planned, true, {}, {Permission::bluetooth}),
        },
        store, nullptr);
    // Camera is asked for by two active rows and appears once. Location is left out because its
    // row is off, and bluetooth because its row is planned, although its default is on.
    EXPECT_EQ(registry.activePermissions(), (PermissionSet{Permission::camera, Permission::accessibility}));
    // The union is worked out from the current switches, so location joins as soon as its row is
    // on.
    registry.setEnabled("off", true);
    EXPECT_EQ(registry.activePermissions(),
              (PermissionSet{Permission::camera, Permission::accessibility, Permission::location}));
}

TEST(FeatureRegistry, DebugCommandOwner) {
    // An owner is found when the text begins with a whole command, so a value may follow:
    // "hud-brightness 0.5" still leads to brightnessHUD. A shortened command or an empty text has
    // no owner.
    FeatureRegistry registry(FeatureCatalog::all(), std::make_shared<InMemoryFlagStore>(), nullptr);
    EXPECT_EQ(registry.owner("state:open"), FeatureCatalog::island);
    EXPECT_EQ(registry.owner("state:"), FeatureCatalog::island);
    EXPECT_EQ(registry.owner("refresh"), FeatureCatalog::nowPlaying);
    EXPECT_EQ(registry.owner("hud-brightness 0.5"), FeatureCatalog::brightnessHUD);
    EXPECT_FALSE(registry.owner("stat"));  // only the first letters of a command
    EXPECT_FALSE(registry.owner(""));
    EXPECT_FALSE(registry.owner("unknown"));
}

}  // namespace featureregistry_test
