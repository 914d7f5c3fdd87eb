/*
 * Checks how Preferences takes its values from a defaults store, writes them back and tells
 * observers. Each test starts from a fresh store, so nothing carries over between tests. A
 * Preferences object holds its values in memory once built, so stored input has to be in place
 * before construction. Building a second object over the same store is how the tests tell what was
 * persisted from what merely sits in the first. The last two tests go beyond that pair, to the
 * file on disk and to a feature registry sharing the same keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/App/Preferences.h"
#include "app/Features/DefaultsFlagStore.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"
#include "support/SettingsWatch.h"
#include "support/TempDir.h"

namespace preferences_test {

using namespace tolvin;
using testsupport::Watch;
using testsupport::WriteCounter;
using platform::PlistValue;
using Names = std::vector<std::string>;

namespace {

// The domain name has to match the one passed to persistentDomain in the tests, or those lookups
// would look at another domain.
std::shared_ptr<platform::UserDefaults> emptyDefaults() { return platform::UserDefaults::ephemeral("app.vantor.mac"); }

}  // namespace

TEST(Preferences, EmptyDefaultsGiveTheTableAndWriteNothing) {
    auto defaults = emptyDefaults();
    Preferences p(defaults);
    EXPECT_EQ(p.hoverDelay(), 0.12);
    EXPECT_TRUE(p.showVolumeHUD());
    EXPECT_TRUE(p.showBrightnessHUD());
    EXPECT_EQ(p.displayChoice(), DisplayChoice::notched);
    EXPECT_FALSE(p.pickedDisplay());
    EXPECT_EQ(p.playerPreference(), PlayerPreference::automatic);
    EXPECT_FALSE(p.hasBeenWelcomed());
    // The three empty lists are order, hidden and shown pages, so this is the arrangement the
    // catalogue gives when the user has chosen nothing.
    EXPECT_EQ(p.pageOrder(), PageOrder({}, {}, {}, PageCatalog::all()));
    EXPECT_TRUE(p.showPeeks());
    EXPECT_FALSE(p.peekWhenPlayerOpen());
    EXPECT_TRUE(p.showSideVolume());
    EXPECT_EQ(p.islandSize(), IslandSize::compact);
    EXPECT_FALSE(p.islandSizeAvailable());

    // A missing domain and an empty one both count as nothing written; either way, construction
    // has not turned defaults into stored values.
    auto stored = defaults->persistentDomain("app.vantor.mac");
    EXPECT_TRUE(!stored || stored->empty());
    // The six registered defaults answer reads but stay in memory.
    EXPECT_EQ(defaults->doubleValue("hoverDelay"), 0.12);
    EXPECT_EQ(defaults->boolValue("peekWhenPlayerOpen"), false);
    // Registering another default changes this count, so it has to be updated together with the
    // registration.
    EXPECT_EQ(defaults->registeredDefaults().size(), 6u);
}

// Each row puts one raw value under one key, builds a Preferences over it and checks the getter.
// Types have to match strictly and names exactly, including case and spaces, and one bad element
// rejects a whole array. An unknown page name is the exception: the valid names around it still
// count.
TEST(Preferences, StoredValuesFallBackWhenMissingMistypedOrUnknown) {
    // Both are numbers by type but not finite, and their rows expect 0.12. The rows for -5.0 and
    // 1e300 are kept as they are, so the rule is finiteness and not range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string key;
        std::optional<PlistValue> stored;  // always present; optional only for the table
        // A predicate lets rows for doubles, enums, optionals and page orders share one table.
        std::function<bool(const Preferences&)> check;
    };
    // These helpers capture the expected value by copy, because the returned check runs long after
    // the helper's own parameter is gone.
    auto delayIs = [](double v) { return [v](const Preferences& p) { return p.hoverDelay() == v; }; };
    auto display = [](DisplayChoice c) { return [c](const Preferences& p) { return p.displayChoice() == c; }; };
    auto player = [](PlayerPreference c) { return [c](const Preferences& p) { return p.playerPreference() == c; }; };
    auto size = [](IslandSize s) { return [s](const Preferences& p) { return p.islandSize() == s; }; };
    auto picked = [](std::optional<DisplayRef> r) { return [r](const Preferences& p) { return p.pickedDisplay() == r; }; };
    auto catalogueOrder = [](const Preferences& p) { return p.pageOrder() == PageOrder(); };
    // The mistyped switch rows store something that a lenient conversion would read as the
    // opposite of the default. A 0 under "showVolumeHUD" would become false, yet the getter has to
    // stay true; "yes" under "welcomed" would become true, yet it has to stay false.
    const std::vector<Case> cases = {
        {"hoverDelay", PlistValue("fast"), delayIs(0.12)},
        {"hoverDelay", PlistValue(true), delayIs(0.12)},
        {"hoverDelay", PlistValue(nan), delayIs(0.12)},
        {"hoverDelay", PlistValue(inf), delayIs(0.12)},
        {"hoverDelay", PlistValue(1), delayIs(1.0)},  // a whole number is still a number
        {"hoverDelay", PlistValue(-5.0), delayIs(-5.0)},
        {"hoverDelay", PlistValue(1e300), delayIs(1e300)},
        {"showVolumeHUD", PlistValue("no"), [](const Preferences& p) { return p.showVolumeHUD(); }},
        {"showVolumeHUD", PlistValue(0), [](const Preferences& p) { return p.showVolumeHUD(); }},
        {"showVolumeHUD", PlistValue(false), [](const Preferences& p) { return !p.showVolumeHUD(); }},
        {"showBrightnessHUD", PlistValue(0.0), [](const Preferences& p) { return p.showBrightnessHUD(); }},
        {"display", PlistValue("Main"), display(DisplayChoice::notched)},
        {"display", PlistValue("main "), display(DisplayChoice::notched)},
        {"display", PlistValue(2), display(DisplayChoice::notched)},
        {"display", PlistValue("main"), display(DisplayChoice::main)},
        {"display", PlistValue("every"), display(DisplayChoice::every)},
        {"display", PlistValue("picked"), display(DisplayChoice::picked)},
        {"pickedDisplay", PlistValue::strings({"37D8"}), picked(std::nullopt)},
        {"pickedDisplay", PlistValue::strings({"37D8", "Studio", "x"}), picked(std::nullopt)},
        {"pickedDisplay", PlistValue::strings({"", "Studio"}), picked(std::nullopt)},
        {"pickedDisplay", PlistValue("37D8"), picked(std::nullopt)},
        {"pickedDisplay", PlistValue(platform::PlistArray{PlistValue("37D8"), PlistValue(4)}), picked(std::nullopt)},
        {"pickedDisplay", PlistValue::strings({"37D8", "Studio"}), picked(DisplayRef{"37D8", "Studio"})},
        {"player", PlistValue("Spotify"), player(PlayerPreference::automatic)},
        {"player", PlistValue("itunes"), player(PlayerPreference::automatic)},
        {"player", PlistValue("music"), player(PlayerPreference::music)},
        {"welcomed", PlistValue("yes"), [](const Preferences& p) { return !p.hasBeenWelcomed(); }},
        {"welcomed", PlistValue(true), [](const Preferences& p) { return p.hasBeenWelcomed(); }},
        {"pageOrder", PlistValue("shelf"), catalogueOrder},
        {"pageOrder", PlistValue(platform::PlistArray{PlistValue("shelf"), PlistValue(3)}), catalogueOrder},
        {"hiddenPages", PlistValue(true), catalogueOrder},
        {"pageOrder", PlistValue::strings({"shelf", "nope"}),
         [](const Preferences& p) { return p.pageOrder().storedOrder().front() == "shelf"; }},
        {"peeks", PlistValue("off"), [](const Preferences& p) { return p.showPeeks(); }},
        {"peekWhenPlayerOpen", PlistValue("on"), [](const Preferences& p) { return !p.peekWhenPlayerOpen(); }},
        {"sideVolume", PlistValue(0), [](const Preferences& p) { return p.showSideVolume(); }},
        {"island.size", PlistValue("Big"), size(IslandSize::compact)},
        {"island.size", PlistValue(true), size(IslandSize::compact)},
        {"island.size", PlistValue("huge"), size(IslandSize::compact)},
        {"island.size", PlistValue("big"), size(IslandSize::big)},
    };
    for (const auto& c : cases) {
        // All rows run through the same assertions, so the trace is what names the failing key and
        // value.
        SCOPED_TRACE(c.key + " = " + c.stored->debugDescription());
        auto defaults = emptyDefaults();
        // The value goes in before the Preferences is built, since a later write to the store
        // would not reach the values it already holds.
        defaults->set(c.key, *c.stored);
        Preferences p(defaults);
        EXPECT_TRUE(c.check(p));
        // Reading never rewrites what was stored.
        EXPECT_EQ(defaults->kind(c.key), c.stored->kind());
    }
}

// Writing and notifying follow different rules: a setter stores its value even when it equals the
// current one, while observers are told only if the value differs.
TEST(Preferences, EveryAssignmentWritesThroughObserversHearOnlyChanges) {
    auto defaults = emptyDefaults();
    Preferences p(defaults);
    WriteCounter counter(*defaults);
    Watch watch;

    watch.arm([&] { return p.showPeeks(); });
    // True was so far only the registered default. Assigning it makes it a stored value, which the
    // persistentDomain check below confirms.
    p.setShowPeeks(true);  // the current value
    EXPECT_EQ(watch.fired, 0);
    EXPECT_EQ(counter.writes["peeks"], 1);
    EXPECT_EQ(defaults->persistentDomain("app.vantor.mac")->at("peeks"), PlistValue(true));
    p.setShowPeeks(false);
    EXPECT_EQ(watch.fired, 1);
    EXPECT_EQ(counter.writes["peeks"], 2);
    EXPECT_EQ(defaults->boolValue("peeks"), false);

    // The watch is armed again for another property, and its count is a running total, so one more
    // change gives 2.
    watch.arm([&] { return p.hoverDelay(); });
    p.setHoverDelay(-3.5);  // no range check
    EXPECT_EQ(watch.fired, 2);
    // Every value set from here to the island size differs from its default, so a setter that
    // failed to store anything would show up in the checks below.
    p.setDisplayChoice(DisplayChoice::every);
    p.setPlayerPreference(PlayerPreference::spotify);
    p.setHasBeenWelcomed(true);
    p.setShowVolumeHUD(false);
    p.setShowBrightnessHUD(false);
    p.setPeekWhenPlayerOpen(true);
    p.setShowSideVolume(false);
    p.setIslandSize(IslandSize::big);

    // These keys and spellings are the stored format, and several differ from the setter names,
    // such as "welcomed", "sideVolume" and "island.size". Changing one would make existing
    // settings fall back to their defaults.
    EXPECT_EQ(defaults->object("hoverDelay"), PlistValue(-3.5));
    EXPECT_EQ(defaults->object("display"), PlistValue("every"));
    EXPECT_EQ(defaults->object("player"), PlistValue("spotify"));
    EXPECT_EQ(defaults->object("welcomed"), PlistValue(true));
    EXPECT_EQ(defaults->object("showVolumeHUD"), PlistValue(false));
    EXPECT_EQ(defaults->object("showBrightnessHUD"), PlistValue(false));
    EXPECT_EQ(defaults->object("peekWhenPlayerOpen"), PlistValue(true));
    EXPECT_EQ(defaults->object("sideVolume"), PlistValue(false));
    EXPECT_EQ(defaults->object("island.size"), PlistValue("big"));

    // A new store over the same defaults reads back every value unchanged.
    Preferences again(defaults);
    EXPECT_EQ(again.hoverDelay(), -3.5);
    EXPECT_EQ(again.displayChoice(), DisplayChoice::every);
    EXPECT_EQ(again.playerPreference(), PlayerPreference::spotify);
    EXPECT_TRUE(again.hasBeenWelcomed());
    EXPECT_FALSE(again.showVolumeHUD());
    EXPECT_FALSE(again.showBrightnessHUD());
    EXPECT_FALSE(again.showPeeks());
    EXPECT_TRUE(again.peekWhenPlayerOpen());
    EXPECT_FALSE(again.showSideVolume());
    EXPECT_EQ(again.islandSize(), IslandSize::big);

    // Not stored: the availability of the size switch.
    p.setIslandSizeAvailable(true);
    EXPECT_TRUE(p.islandSizeAvailable());
    // The flag lives only in the object it was set on, so a new Preferences over the same store
    // starts at false again.
    EXPECT_FALSE(Preferences(defaults).islandSizeAvailable());
}

TEST(Preferences, PickedDisplayAndPageOrderStoredForms) {
    auto defaults = emptyDefaults();
    Preferences p(defaults);
    WriteCounter counter(*defaults);
    Watch watch;

    watch.arm([&] { return p.pickedDisplay(); });
    p.setPickedDisplay(DisplayRef{"37D8", "Studio Display"});
    EXPECT_EQ(watch.fired, 1);
    // The stored form is an array of exactly two strings, identifier first and then name; the
    // table above shows other lengths being rejected.
    EXPECT_EQ(defaults->stringArray("pickedDisplay"), (Names{"37D8", "Studio Display"}));
    // A watch is spent once it fires. Without arming it again, the unchanged count after the equal
    // assignment would prove nothing.
    watch.arm([&] { return p.pickedDisplay(); });
    p.setPickedDisplay(DisplayRef{"37D8", "Studio Display"});
    EXPECT_EQ(watch.fired, 1);
    p.setPickedDisplay(DisplayRef{"37D8", "Renamed"});  // same identifier, other name: a change
    EXPECT_EQ(watch.fired, 2);
    p.setPickedDisplay(std::nullopt);
    // No picked display removes the key instead of storing an empty array. The watch was not armed
    // again before this change, so its count is still 2 when the page order is set.
    EXPECT_FALSE(defaults->kind("pickedDisplay"));

    // Shelf, tools and timer start hidden; showing the shelf is what "shownPages" records.
    PageOrder order({"shelf", "lyrics"}, {"lyrics"}, {"shelf"}, PageCatalog::all());
    watch.arm([&] { return p.pageOrder(); });
    p.setPageOrder(order);
    EXPECT_EQ(watch.fired, 3);
    EXPECT_EQ(defaults->stringArray("pageOrder"), order.storedOrder());
    // The hidden list is the resulting set and not just the argument: lyrics was hidden
    // explicitly, tools and timer stay hidden by default, and shelf is left out because it was
    // shown.
    EXPECT_EQ(defaults->stringArray("hiddenPages"), (Names{"lyrics", "tools", "timer"}));
    EXPECT_EQ(defaults->stringArray("shownPages"), (Names{"shelf"}));
    watch.arm([&] { return p.pageOrder(); });
    p.setPageOrder(order);  // unchanged: all three keys rewritten, nobody told
    EXPECT_EQ(watch.fired, 3);
    EXPECT_EQ(counter.writes["pageOrder"], 2);
    EXPECT_EQ(counter.writes["hiddenPages"], 2);
    EXPECT_EQ(counter.writes["shownPages"], 2);
    // The order is spread over three keys, so equality here proves that together they rebuild it
    // completely.
    EXPECT_EQ(Preferences(defaults).pageOrder(), order);
}

TEST(Preferences, WritesReachTheDomainFile) {
    testsupport::TempXDG xdg;
    platform::UserDefaults::Options options;
    options.domain = "app.vantor.mac";
    options.directory = xdg.config() / "vantor";
    auto defaults = platform::UserDefaults::make(options);
    Preferences p(defaults);
    p.setPlayerPreference(PlayerPreference::music);
    p.setHoverDelay(0.5);
    // The file is read directly below, so pending writes have to be flushed first. A failure stops
    // the test here, because parsing a missing file would throw.
    ASSERT_TRUE(defaults->synchronize());

    std::ifstream in(xdg.config() / "vantor" / "app.vantor.mac.json");
    auto json = nlohmann::json::parse(in);
    // The file keeps values in a typed JSON form, so they are decoded back to PlistValue before
    // comparing; that way the kind is checked along with the value.
    auto values = platform::PlistValue::dictionaryFromTypedJSON(json.at("values"));
    EXPECT_EQ(values.at("player"), PlistValue("music"));
    EXPECT_EQ(values.at("hoverDelay"), PlistValue(0.5));
    EXPECT_EQ(values.count("peeks"), 0u);  // registered defaults are never stored
}

TEST(Preferences, SharedSwitchKeysWithTheFeatureRegistry) {
    auto defaults = emptyDefaults();
    Preferences p(defaults);
    // The registry and the preferences meet only in the shared store. The predicate answers true
    // for every name, so it cannot be what turns a feature off below.
    FeatureRegistry registry(FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults),
                             [](const std::string&) { return true; });
    // The registered defaults answer for the shared switches.
    EXPECT_TRUE(registry.isEnabled(FeatureCatalog::peeks));
    EXPECT_TRUE(registry.isEnabled(FeatureCatalog::sideVolume));

    p.setShowPeeks(false);
    // The registry was built before this write and still sees it, so it consults the store when
    // asked instead of keeping a copy.
    EXPECT_FALSE(registry.isEnabled(FeatureCatalog::peeks));
    p.setShowVolumeHUD(false);
    EXPECT_FALSE(registry.isActive(FeatureCatalog::volumeHUD));

    // The other way round, the preferences see it only at the next launch.
    registry.setEnabled(FeatureCatalog::sideVolume, false);
    // The held value is now stale, and since every assignment writes through, calling
    // setShowSideVolume on this object would replace what the registry stored.
    EXPECT_TRUE(p.showSideVolume());
    EXPECT_FALSE(Preferences(defaults).showSideVolume());
}

}  // namespace preferences_test
