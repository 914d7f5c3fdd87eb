/*
 * Loads the island settings from user defaults into observables and writes later changes back.
 * Construction registers the fallbacks first and then fills each observable, replacing missing or
 * unusable values. After that, reads are served from the observables alone, and a setter stores
 * its value before it publishes it. Enumerated settings travel as raw text, and the page order is
 * spread over three lists that are saved and loaded together.
 */
#include "app/App/Preferences.h"

#include <cmath>
#include <string>

#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

namespace {

using platform::PlistValue;

double readHoverDelay(const platform::UserDefaults& d) {
    // A number of either kind is the delay; anything else, or a value that is
    // not finite, falls back to the registered delay.
    auto value = d.number(Preferences::Keys::hoverDelay);
    // Only finiteness is tested, so a stored 0 stays 0, while text or an infinity gives 0.12.
    if (!value || !std::isfinite(*value)) return Preferences::defaultHoverDelay;
    return *value;
}

std::vector<std::string> stringList(const platform::UserDefaults& d, const char* key) {
    // A missing list and an empty one look the same to the caller.
    return d.stringArray(key).value_or(std::vector<std::string>{});
}

}  // namespace

Preferences::Preferences(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    auto& d = *defaults_;
    // This has to come before the reads below, which can then find a registered value where
    // nothing is stored. The same fallbacks appear again in the value_or calls, for stored values
    // of the wrong kind, so change both places together. Keys not listed here get their fallback
    // only at the read.
    d.registerDefaults({
        {Keys::hoverDelay, PlistValue(defaultHoverDelay)},
        {Keys::showVolumeHUD, PlistValue(true)},
        {Keys::showBrightnessHUD, PlistValue(true)},
        {Keys::peeks, PlistValue(true)},
        {Keys::peekWhenPlayerOpen, PlistValue(false)},
        {Keys::sideVolume, PlistValue(true)},
    });
    // The strict getters read a stored value of another kind as absent; such a
    // value falls back exactly as a missing one does.
    hoverDelay_.set(readHoverDelay(d));
    showVolumeHUD_.set(d.boolValue(Keys::showVolumeHUD).value_or(true));
    showBrightnessHUD_.set(d.boolValue(Keys::showBrightnessHUD).value_or(true));
    // Text that matches no known choice ends at the same fallback as a missing key, so a value
    // this build does not know cannot stop the load.
    displayChoice_.set(displayChoiceFromRawValue(d.string(Keys::display).value_or("")).value_or(DisplayChoice::notched));
    // The optional is passed on as it is, so fromStored can tell a missing list from an empty one.
    pickedDisplay_.set(DisplayRef::fromStored(d.stringArray(Keys::pickedDisplay)));
    playerPreference_.set(
        playerPreferenceFromRawValue(d.string(Keys::player).value_or("")).value_or(PlayerPreference::automatic));
    hasBeenWelcomed_.set(d.boolValue(Keys::welcomed).value_or(false));
    // One PageOrder is built from all three lists plus the catalog of pages. The arguments go in
    // as order, hidden, shown, and setPageOrder must keep writing the matching parts under the
    // same keys.
    pageOrder_.set(PageOrder(stringList(d, Keys::pageOrder), stringList(d, Keys::hiddenPages),
                             stringList(d, Keys::shownPages), PageCatalog::all()));
    showPeeks_.set(d.boolValue(Keys::peeks).value_or(true));
    peekWhenPlayerOpen_.set(d.boolValue(Keys::peekWhenPlayerOpen).value_or(false));
    showSideVolume_.set(d.boolValue(Keys::sideVolume).value_or(true));
    // Only the exact text "big" selects the big size; a missing or different value gives compact.
    // The literal must stay equal to the raw value setIslandSize writes for big, or a saved choice
    // would be lost at the next start.
    islandSize_.set(d.string(std::string(islandSizeDefaultsKey)) == "big" ? IslandSize::big : IslandSize::compact);
    islandSizeAvailable_.set(false);
}

// Each assignment writes user defaults first, so an observer that reads the
// same key (the feature registry shares four of them) already sees the new value.
void Preferences::setHoverDelay(double seconds) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::hoverDelay, seconds);
    hoverDelay_.set(seconds);
}

void Preferences::setShowVolumeHUD(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::showVolumeHUD, on);
    showVolumeHUD_.set(on);
}

void Preferences::setShowBrightnessHUD(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::showBrightnessHUD, on);
    showBrightnessHUD_.set(on);
}

void Preferences::setDisplayChoice(DisplayChoice choice) {
    VANTOR_CHECK_MAIN_THREAD();
    // The raw text is what gets stored, so renaming a raw value makes choices saved earlier fall
    // back at the next load.
    defaults_->set(Keys::display, std::string(rawValue(choice)));
    displayChoice_.set(choice);
}

void Preferences::setPickedDisplay(std::optional<DisplayRef> display) {
    VANTOR_CHECK_MAIN_THREAD();
    // Clearing the choice removes the key, so the next start reads it as absent and not as an
    // empty list.
    if (display) defaults_->set(Keys::pickedDisplay, PlistValue::strings(display->stored()));
    else defaults_->removeObject(Keys::pickedDisplay);
    pickedDisplay_.set(display);
}

void Preferences::setPlayerPreference(PlayerPreference preference) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::player, std::string(rawValue(preference)));
    playerPreference_.set(preference);
}

void Preferences::setHasBeenWelcomed(bool welcomed) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::welcomed, welcomed);
    hasBeenWelcomed_.set(welcomed);
}

void Preferences::setPageOrder(PageOrder order) {
    VANTOR_CHECK_MAIN_THREAD();
    // All three lists are written before the single publish, so an observer of the page order
    // never finds the keys half updated.
    defaults_->set(Keys::pageOrder, PlistValue::strings(order.storedOrder()));
    defaults_->set(Keys::hiddenPages, PlistValue::strings(order.storedHidden()));
    defaults_->set(Keys::shownPages, PlistValue::strings(order.storedShown()));
    pageOrder_.set(order);
}

void Preferences::setShowPeeks(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::peeks, on);
    showPeeks_.set(on);
}

void Preferences::setPeekWhenPlayerOpen(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::peekWhenPlayerOpen, on);
    peekWhenPlayerOpen_.set(on);
}

void Preferences::setShowSideVolume(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(Keys::sideVolume, on);
    showSideVolume_.set(on);
}

void Preferences::setIslandSize(IslandSize size) {
    VANTOR_CHECK_MAIN_THREAD();
    defaults_->set(std::string(islandSizeDefaultsKey), std::string(rawValue(size)));
    islandSize_.set(size);
}

}  // namespace tolvin
