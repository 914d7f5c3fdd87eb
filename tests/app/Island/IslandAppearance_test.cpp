/*
 * Checks the island's stored appearance choices: what a fresh store gives, which stored values are
 * accepted, how the older weather switch is carried over and what each setter writes. An
 * IslandAppearance reads its defaults when it is made, so tests store values first and then
 * construct it, and a second object on the same defaults stands for the next launch. A write
 * counter watches the store and a watch hears observers, which keeps writing and notifying apart.
 * Feature gates live only in memory and decide what is shown without touching the stored choice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/Island/IslandAppearance.h"
#include "support/SettingsWatch.h"
#include "support/TempDir.h"

namespace islandappearance_test {

using namespace tolvin;
using testsupport::Watch;
using testsupport::WriteCounter;
using platform::PlistValue;
using Keys = IslandAppearance::Keys;

namespace {

const std::string legacyKey(IslandAppearanceRules::legacyWeatherWingKey);

// Gives a test or table row a store with nothing in it, so no earlier value can pass for a
// default.
std::shared_ptr<platform::UserDefaults> emptyDefaults() { return platform::UserDefaults::ephemeral("app.vantor.mac"); }

// An empty temperature stands for a source that is present but has nothing to show, which is
// different from having no source.
struct FakeWeather : TemperatureSource {
    std::optional<WingTemperature> temperature;
    std::optional<WingTemperature> wingTemperature() const override { return temperature; }
};

}  // namespace

TEST(IslandAppearance, FreshInstall) {
    auto defaults = emptyDefaults();
    // Attached before the appearance is made, because making it already writes the settled idle
    // wing.
    WriteCounter counter(*defaults);
    IslandAppearance a(defaults);
    EXPECT_EQ(a.look(), IslandLook::classic);
    EXPECT_EQ(a.notchlessShape(), NotchlessShape::pill);
    EXPECT_EQ(a.idleWing(), IdleWing::weather);
    EXPECT_FALSE(a.showFocusPeek());
    EXPECT_FALSE(a.showChargingPeek());
    EXPECT_FALSE(a.showAirPodsPeek());
    EXPECT_EQ(a.playerCover(), IslandPlayerCover::cover);
    EXPECT_FALSE(a.looksActive());
    EXPECT_FALSE(a.wingsActive());
    EXPECT_FALSE(a.playerRecordActive());
    EXPECT_FALSE(a.temperatureSource());

    // The peek switches are registered, never stored; only the settled idle wing is written.
    const auto registered = defaults->registeredDefaults();
    for (const char* key : {Keys::focusPeek, Keys::chargingPeek, Keys::airpodsPeek})
        EXPECT_EQ(registered.at(key), PlistValue(false)) << key;
    // Comparing the whole map also rules out writes to other keys.
    EXPECT_EQ((std::map<std::string, int>{{Keys::idleWing, 1}}), counter.writes);
    EXPECT_EQ(defaults->string(Keys::idleWing), "weather");
}

// Each row stores one value before construction and checks what is read back. Names match by exact
// spelling, so "Floating" falls back to classic and "Tab" to pill. Types are strict as well:
// neither the integer 1 nor the text "true" counts as a switch that is on.
TEST(IslandAppearance, StoredValuesAndFallbacks) {
    struct Case {
        const char* key;
        PlistValue stored;
        std::function<bool(const IslandAppearance&)> check;
    };
    // Each helper takes the expected value and returns a check that holds a copy of it, so rows of
    // different types fit in one table.
    auto look = [](IslandLook l) { return [l](const IslandAppearance& a) { return a.look() == l; }; };
    auto shape = [](NotchlessShape s) { return [s](const IslandAppearance& a) { return a.notchlessShape() == s; }; };
    auto cover = [](IslandPlayerCover c) { return [c](const IslandAppearance& a) { return a.playerCover() == c; }; };
    auto focus = [](bool on) { return [on](const IslandAppearance& a) { return a.showFocusPeek() == on; }; };
    auto charging = [](bool on) { return [on](const IslandAppearance& a) { return a.showChargingPeek() == on; }; };
    auto airpods = [](bool on) { return [on](const IslandAppearance& a) { return a.showAirPodsPeek() == on; }; };
    const Case cases[] = {
        {Keys::look, PlistValue("frosted"), look(IslandLook::frosted)},
        {Keys::look, PlistValue("liquid"), look(IslandLook::liquid)},
        {Keys::look, PlistValue("glass"), look(IslandLook::classic)},
        {Keys::look, PlistValue("Floating"), look(IslandLook::classic)},
        {Keys::look, PlistValue(std::int64_t{2}), look(IslandLook::classic)},
        {Keys::notchlessShape, PlistValue("tab"), shape(NotchlessShape::tab)},
        {Keys::notchlessShape, PlistValue("Tab"), shape(NotchlessShape::pill)},
        {Keys::notchlessShape, PlistValue(true), shape(NotchlessShape::pill)},
        {Keys::playerCover, PlistValue("vinyl"), cover(IslandPlayerCover::vinyl)},
        {Keys::playerCover, PlistValue("record"), cover(IslandPlayerCover::cover)},
        {Keys::playerCover, PlistValue(1.5), cover(IslandPlayerCover::cover)},
        {Keys::focusPeek, PlistValue(true), focus(true)},
        {Keys::focusPeek, PlistValue("true"), focus(false)},
        {Keys::chargingPeek, PlistValue(true), charging(true)},
        {Keys::chargingPeek, PlistValue(std::int64_t{1}), charging(false)},
        {Keys::airpodsPeek, PlistValue(true), airpods(true)},
        {Keys::airpodsPeek, PlistValue::strings({"on"}), airpods(false)},
    };
    int row = 0;
    for (const auto& c : cases) {
        auto defaults = emptyDefaults();
        defaults->set(c.key, c.stored);
        IslandAppearance a(defaults);
        EXPECT_TRUE(c.check(a)) << "row " << row;
        // A value that falls back is left as it was stored.
        EXPECT_EQ(defaults->object(c.key), c.stored) << "row " << row;
        ++row;
    }
}

// A valid stored idle wing wins over the older switch, whatever that says. Without one, an older
// switch stored as false gives off; true, a value that is not a boolean and no value at all give
// weather. "sideways" counts as not stored, so the false beside it leads to off.
TEST(IslandAppearance, IdleWingMovesOverFromTheOlderSwitchOnce) {
    struct Case {
        std::optional<PlistValue> idleWing, legacy;
        IdleWing expected;
    };
    const Case cases[] = {
        {std::nullopt, PlistValue(false), IdleWing::off},
        {std::nullopt, PlistValue(true), IdleWing::weather},
        {std::nullopt, PlistValue("no"), IdleWing::weather},
        {std::nullopt, std::nullopt, IdleWing::weather},
        {PlistValue("headphones"), PlistValue(false), IdleWing::headphones},
        {PlistValue("sideways"), PlistValue(false), IdleWing::off},
        {PlistValue(std::int64_t{0}), PlistValue(true), IdleWing::weather},
    };
    for (const auto& c : cases) {
        auto defaults = emptyDefaults();
        if (c.idleWing) defaults->set(Keys::idleWing, *c.idleWing);
        if (c.legacy) defaults->set(legacyKey, *c.legacy);
        // The row number is the distance from the start of the table, which works only because the
        // loop takes its cases by reference.
        const std::string label = "row " + std::to_string(&c - cases);

        // The temporary does the move in its constructor and is gone after this line, so the next
        // two checks see what is really in the store.
        EXPECT_EQ(IslandAppearance(defaults).idleWing(), c.expected) << label;
        EXPECT_EQ(defaults->string(Keys::idleWing), std::string(rawValue(c.expected))) << label;
        EXPECT_FALSE(defaults->object(legacyKey)) << label;

        // The next launch reads the stored choice; an older switch showing up again changes nothing.
        defaults->set(legacyKey, PlistValue(c.expected != IdleWing::off));
        // Made after the older switch is put back, so that write is not counted.
        WriteCounter counter(*defaults);
        EXPECT_EQ(IslandAppearance(defaults).idleWing(), c.expected) << label;
        EXPECT_EQ((std::map<std::string, int>{{legacyKey, 1}}), counter.writes) << label;  // only its removal
        EXPECT_FALSE(defaults->object(legacyKey)) << label;
    }
}

// Setting the current value again still writes to the store but wakes no observer, while setting
// another value does both. Each row runs this for one setting on a fresh store.
TEST(IslandAppearance, EveryAssignmentWritesThroughObserversHearOnlyChanges) {
    struct Case {
        const char* key;
        // setSame assigns what a fresh install already holds, which is why the table relies on
        // those defaults; setOther assigns a different valid value.
        std::function<void(IslandAppearance&)> setSame, setOther;
        std::function<void(const IslandAppearance&)> read;
        PlistValue stored;  // after setOther
    };
    const Case cases[] = {
        {Keys::look, [](auto& a) { a.setLook(IslandLook::classic); },
         [](auto& a) { a.setLook(IslandLook::floating); }, [](const auto& a) { a.look(); }, PlistValue("floating")},
        {Keys::notchlessShape, [](auto& a) { a.setNotchlessShape(NotchlessShape::pill); },
         [](auto& a) { a.setNotchlessShape(NotchlessShape::tab); }, [](const auto& a) { a.notchlessShape(); },
         PlistValue("tab")},
        {Keys::idleWing, [](auto& a) { a.setIdleWing(IdleWing::weather); },
         [](auto& a) { a.setIdleWing(IdleWing::headphones); }, [](const auto& a) { a.idleWing(); },
         PlistValue("headphones")},
        {Keys::focusPeek, [](auto& a) { a.setShowFocusPeek(false); }, [](auto& a) { a.setShowFocusPeek(true); },
         [](const auto& a) { a.showFocusPeek(); }, PlistValue(true)},
        {Keys::chargingPeek, [](auto& a) { a.setShowChargingPeek(false); },
         [](auto& a) { a.setShowChargingPeek(true); }, [](const auto& a) { a.showChargingPeek(); }, PlistValue(true)},
        {Keys::airpodsPeek, [](auto& a) { a.setShowAirPodsPeek(false); }, [](auto& a) { a.setShowAirPodsPeek(true); },
         [](const auto& a) { a.showAirPodsPeek(); }, PlistValue(true)},
        {Keys::playerCover, [](auto& a) { a.setPlayerCover(IslandPlayerCover::cover); },
         [](auto& a) { a.setPlayerCover(IslandPlayerCover::vinyl); }, [](const auto& a) { a.playerCover(); },
         PlistValue("vinyl")},
    };
    for (const auto& c : cases) {
        auto defaults = emptyDefaults();
        IslandAppearance a(defaults);
        // Attached after construction, so the idle wing settled there does not add to the counts.
        WriteCounter counter(*defaults);
        Watch watch;
        // Reading the value inside the watch is what subscribes it, so a change to this one
        // property is what fires it.
        watch.arm([&] { c.read(a); });

        c.setSame(a);
        EXPECT_EQ(counter.writes[c.key], 1) << c.key;
        EXPECT_EQ(watch.fired, 0) << c.key;

        c.setOther(a);
        EXPECT_EQ(counter.writes[c.key], 2) << c.key;
        EXPECT_EQ(watch.fired, 1) << c.key;
        EXPECT_EQ(defaults->object(c.key), c.stored) << c.key;
        EXPECT_EQ(counter.writes.size(), 1u) << c.key;  // no other key touched

        // What was written is what the next launch reads.
        IslandAppearance next(defaults);
        Watch again;
        again.arm([&] { c.read(next); });
        // Assigning the value it should already have loaded is silent; a notification would mean
        // the new object had started from something else.
        c.setOther(next);
        EXPECT_EQ(again.fired, 0) << c.key;
    }
}

TEST(IslandAppearance, GatesAreObservedAndNeverStored) {
    auto defaults = emptyDefaults();
    IslandAppearance a(defaults);
    WriteCounter counter(*defaults);
    // Setters and getters are paired by position, so both lists keep the same order.
    const std::function<void(bool)> setters[] = {[&](bool on) { a.setLooksActive(on); },
                                                  [&](bool on) { a.setWingsActive(on); },
                                                  [&](bool on) { a.setPlayerRecordActive(on); }};
    const std::function<bool()> getters[] = {[&] { return a.looksActive(); }, [&] { return a.wingsActive(); },
                                             [&] { return a.playerRecordActive(); }};
    for (int i = 0; i < 3; ++i) {
        Watch watch;
        watch.arm(getters[i]);
        // The gates start off, so this assignment changes nothing and must stay silent.
        setters[i](false);
        EXPECT_EQ(watch.fired, 0) << i;
        setters[i](true);
        EXPECT_EQ(watch.fired, 1) << i;
        EXPECT_TRUE(getters[i]()) << i;
    }
    EXPECT_TRUE(counter.writes.empty());
}

// Follows the wing that is shown, which can be off while the stored idle wing is not. The feature
// gate comes first, then the choice, then whether that choice has anything to show.
TEST(IslandAppearance, WingThatShows) {
    auto a = IslandAppearance(emptyDefaults());
    auto weather = std::make_shared<FakeWeather>();
    weather->temperature = WingTemperature{"21°", "sun.max.fill"};
    a.setTemperatureSource(weather);

    // The feature off hides every wing.
    EXPECT_EQ(a.idleWing(), IdleWing::weather);
    EXPECT_EQ(a.wing(), IdleWing::off);

    a.setWingsActive(true);
    EXPECT_EQ(a.wing(), IdleWing::weather);
    // The wing asks the source anew at each call, so dropping the temperature takes effect without
    // telling the appearance.
    weather->temperature.reset();
    EXPECT_EQ(a.wing(), IdleWing::off);
    weather->temperature = WingTemperature{"70°", "cloud.fill"};
    a.setIdleWing(IdleWing::off);
    EXPECT_EQ(a.wing(), IdleWing::off);

    // The headphones wing shows while a device is known, and goes with it.
    a.setIdleWing(IdleWing::headphones);
    EXPECT_EQ(a.wing(), IdleWing::off);
    int notified = 0;
    // Observation tracking reports one change and then ends, so it has to be armed again before
    // another can be counted.
    auto watch = [&] { platform::withObservationTracking([&] { return a.headphones(); }, [&] { ++notified; }); };
    HeadphoneDevice buds{"Buds", "AA:BB", HeadphoneKind::earbuds, true, 0.4, 0.7, std::nullopt, std::nullopt};
    watch();
    a.setHeadphones(buds);
    EXPECT_EQ(a.wing(), IdleWing::headphones);
    // Armed again before an equal device is set. That assignment is silent and leaves the tracking
    // in place, so the changed charge below takes the count from 1 to 2 without another call.
    watch();
    a.setHeadphones(buds);
    EXPECT_EQ(notified, 1);
    buds.left = 0.3;
    a.setHeadphones(buds);
    EXPECT_EQ(notified, 2);
    a.setHeadphones(std::nullopt);
    EXPECT_EQ(a.wing(), IdleWing::off);

    // The source is held weakly: once the weather service is gone, so is its wing.
    a.setIdleWing(IdleWing::weather);
    EXPECT_EQ(a.wing(), IdleWing::weather);
    // This was the only strong reference, so the source is destroyed here and the appearance's
    // weak one turns empty.
    weather.reset();
    EXPECT_FALSE(a.temperatureSource());
    EXPECT_EQ(a.wing(), IdleWing::off);
}

// The same stored look gives two styles depending on the gate alone: classic and attached while it
// is off, floating and detached once it is on. Mode, notch and geometry stay the same for both
// calls, so nothing else can cause the difference.
TEST(IslandAppearance, SurfaceStyleKeepsTheStoredLookWhileTheFeatureIsOff) {
    auto a = IslandAppearance(emptyDefaults());
    const NotchSpec notched{{200, 32}, true};
    const auto mode = IslandMode::open(IslandPage::nowPlaying);
    const auto geometry = IslandLayout::geometry(mode, notched, 3);
    a.setLook(IslandLook::floating);

    const auto classic = a.surfaceStyle(mode, notched, geometry);
    EXPECT_EQ(classic.outline, IslandSurfaceStyle::Outline::attached());
    EXPECT_EQ(classic.look, IslandLook::classic);
    EXPECT_EQ(classic.shadowOpacity, 0.5);
    EXPECT_EQ(a.look(), IslandLook::floating);

    // The look is not set again; the stored choice takes effect as soon as the gate opens.
    a.setLooksActive(true);
    const auto floating = a.surfaceStyle(mode, notched, geometry);
    EXPECT_EQ(floating.look, IslandLook::floating);
    EXPECT_EQ(floating.outline.kind, IslandSurfaceStyle::Outline::Kind::detached);
}

TEST(IslandAppearance, UnreadableDomainFileGivesDefaultsAndIsKept) {
    testsupport::TempDir dir;
    // The text breaks off right after a key, so it cannot be parsed as JSON even though it begins
    // well.
    const auto file = dir.write("app.vantor.mac.json", "{\"version\": 1, \"values\": {\"island.look\": ");
    platform::UserDefaults::Options options;
    options.domain = "app.vantor.mac";
    options.directory = dir.path();
    // Opens the domain from the directory that holds the broken file, so the appearance below
    // starts from a store with no usable values.
    auto defaults = platform::UserDefaults::make(options);

    IslandAppearance a(defaults);
    EXPECT_EQ(a.look(), IslandLook::classic);
    EXPECT_EQ(a.idleWing(), IdleWing::weather);
    EXPECT_FALSE(a.showFocusPeek());

    // Searching backwards from position 0 can match only at the start, so this counts names that
    // begin with the prefix, whatever follows it. Exactly one means that the broken file was set
    // aside once and not again when the idle wing was settled.
    int setAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("app.vantor.mac.json.corrupt-", 0) == 0) ++setAside;
    EXPECT_EQ(setAside, 1);
}

}  // namespace islandappearance_test
