/*
 * Keeps the chosen look and works out the one to draw. The settings are held twice, once observed
 * and once as a plain copy for readers that must not register. Accessibility options come from
 * three layers: stored preferences, the desktop's setting, and overrides that win over both. The
 * first two are plain fields, so a generation counter tells observers about them.
 */
#include "app/Lyrics/LyricsLookStore.h"

namespace tolvin {

LyricsLookStore& LyricsLookStore::shared() {
    static LyricsLookStore store(platform::UserDefaults::standard());
    return store;
}

LyricsLookStore::LyricsLookStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)),
      settings_(LyricsStyleSettings(defaults_ ? defaults_->data(defaultsKey) : std::nullopt)),
      untracked_(settings_.peek()) {
    if (defaults_) {
        preferReduceMotion_ = defaults_->boolValue(reduceMotionKey).value_or(false);
        preferReduceTransparency_ = defaults_->boolValue(reduceTransparencyKey).value_or(false);
    }
}

void LyricsLookStore::setSettings(LyricsStyleSettings value) {
    untracked_ = value;
    // The plain copy is already new at this point, so an observer told by this call reads the same
    // value from either.
    if (!settings_.set(std::move(value))) return;
    if (!defaults_) return;
    if (auto bytes = settings_.peek().data()) defaults_->set(defaultsKey, platform::PlistValue(*bytes));
}

LyricsLookStore::Accessibility LyricsLookStore::system() const {
    return {desktopReduceMotion_.value_or(preferReduceMotion_), preferReduceTransparency_};
}

void LyricsLookStore::systemChanged(Accessibility before) {
    // Compares the effective options, so a desktop setting that equals the preference it replaces
    // counts nothing.
    if (system() != before) accessibilityGeneration.set(accessibilityGeneration.peek() + 1);
}

void LyricsLookStore::setDesktopReduceMotion(std::optional<bool> on) {
    const Accessibility before = system();
    desktopReduceMotion_ = on;
    systemChanged(before);
}

void LyricsLookStore::setReduceTransparency(bool on) {
    if (on == preferReduceTransparency_) return;
    const Accessibility before = system();
    preferReduceTransparency_ = on;
    if (defaults_) defaults_->set(reduceTransparencyKey, platform::PlistValue(on));
    systemChanged(before);
}

LyricsLook LyricsLookStore::look() const {
    // Read just to register observation, since the fields behind system() cannot be observed.
    accessibilityGeneration.get();
    const Accessibility sys = system();
    const bool motion = overrideReduceMotion.get().value_or(sys.reduceMotion);
    const bool transparency = overrideReduceTransparency.get().value_or(sys.reduceTransparency);
    return settings_.get().resolved(motion, transparency);
}

}  // namespace tolvin
