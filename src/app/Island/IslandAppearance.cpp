/*
 * Keeps the island's look choices in observable properties and in user defaults at once. The
 * constructor registers the switch defaults, then reads the choices and turns the older weather
 * switch into an idle wing; after that the setters for stored choices write and publish through
 * assign(). wing() and surfaceStyle() combine these choices with the feature gates, which are off
 * until set, and leave the decision to IslandAppearanceRules.
 */
#include "app/Island/IslandAppearance.h"

#include <string>
#include <type_traits>

#include "core/App/InstallDefaults.h"

#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

namespace {

using platform::PlistValue;

// A switch that is new in this release starts off on a fresh install.
bool freshSwitch(const char* key) { return InstallDefaults::fresh(key).value_or(false); }

// Writes user defaults first, so an observer that reads the key already sees the new value.
template <class T>
void assign(platform::UserDefaults& d, const char* key, platform::Observable<T>& property, T value) {
    // Switches are stored as booleans and the other choices as their raw text, the kinds the
    // constructor reads back. A value stored as another kind would read as absent at the next
    // launch.
    if constexpr (std::is_same_v<T, bool>) d.set(key, value);
    else d.set(key, std::string(rawValue(value)));
    property.set(value);
}

}  // namespace

IslandAppearance::IslandAppearance(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    auto& d = *defaults_;
    d.registerDefaults({
        {Keys::focusPeek, PlistValue(freshSwitch(Keys::focusPeek))},
        {Keys::chargingPeek, PlistValue(freshSwitch(Keys::chargingPeek))},
        {Keys::airpodsPeek, PlistValue(freshSwitch(Keys::airpodsPeek))},
    });
    // The strict getters read a value of another kind as absent, so it falls back like a
    // missing one.
    look_.set(islandLookFromRawValue(d.string(Keys::look).value_or("")).value_or(IslandLook::classic));
    // Only the exact text "tab" selects the tab; missing or unknown text gives the pill.
    notchlessShape_.set(d.string(Keys::notchlessShape) == "tab" ? NotchlessShape::tab : NotchlessShape::pill);

    const std::string legacyKey(IslandAppearanceRules::legacyWeatherWingKey);
    const auto storedWing = d.string(Keys::idleWing);
    const auto reading = IslandAppearanceRules::idleWing(
        storedWing ? std::optional<std::string_view>(*storedWing) : std::nullopt, d.boolValue(legacyKey));
    // The migrated choice is written before the old key is removed, so a launch cut short between
    // the two steps has not yet given up the old setting.
    if (reading.migrated) d.set(Keys::idleWing, std::string(rawValue(reading.wing)));
    // Gone after the first launch either way, so it is never read again.
    if (d.object(legacyKey)) d.removeObject(legacyKey);
    idleWing_.set(reading.wing);

    showFocusPeek_.set(d.boolValue(Keys::focusPeek).value_or(false));
    showChargingPeek_.set(d.boolValue(Keys::chargingPeek).value_or(false));
    showAirPodsPeek_.set(d.boolValue(Keys::airpodsPeek).value_or(false));
    playerCover_.set(d.string(Keys::playerCover) == "vinyl" ? IslandPlayerCover::vinyl : IslandPlayerCover::cover);
}

void IslandAppearance::setLook(IslandLook look) { assign(*defaults_, Keys::look, look_, look); }
void IslandAppearance::setNotchlessShape(NotchlessShape shape) {
    VANTOR_CHECK_MAIN_THREAD();
    assign(*defaults_, Keys::notchlessShape, notchlessShape_, shape);
}
void IslandAppearance::setIdleWing(IdleWing wing) { assign(*defaults_, Keys::idleWing, idleWing_, wing); }
void IslandAppearance::setShowFocusPeek(bool on) { assign(*defaults_, Keys::focusPeek, showFocusPeek_, on); }
void IslandAppearance::setShowChargingPeek(bool on) { assign(*defaults_, Keys::chargingPeek, showChargingPeek_, on); }
void IslandAppearance::setShowAirPodsPeek(bool on) { assign(*defaults_, Keys::airpodsPeek, showAirPodsPeek_, on); }
void IslandAppearance::setPlayerCover(IslandPlayerCover cover) {
    VANTOR_CHECK_MAIN_THREAD();
    assign(*defaults_, Keys::playerCover, playerCover_, cover);
}

IdleWing IslandAppearance::wing() const {
    VANTOR_CHECK_MAIN_THREAD();
    // The weak source is locked once and held for the test, so it cannot go away between the null
    // check and the temperature read. A gone source and one without a reading both count as no
    // temperature.
    const auto source = temperatureSource();
    const bool hasTemperature = source && source->wingTemperature().has_value();
    return IslandAppearanceRules::shownWing(wingsActive(), idleWing(), hasTemperature, headphones().has_value());
}

IslandSurfaceStyle IslandAppearance::surfaceStyle(IslandMode::Kind mode, const NotchSpec& notch,
                                                  const IslandGeometry& geometry) const {
    VANTOR_CHECK_MAIN_THREAD();
    // The gate and both choices are read through observables, so a view that styles itself here
    // follows a change of any of them.
    return IslandAppearanceRules::surfaceStyle(mode, notch, geometry, looksActive(), look(), notchlessShape());
}

}  // namespace tolvin
