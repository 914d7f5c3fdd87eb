#pragma once
// The lyrics-look rows of the Lyrics page and the sections built from them: the fine-tune row
// controls (each hosted apart from the page, so a step redraws only itself), "Where it shows",
// "Typeface", "Text size", "Colours" and "Desktop and lock screen". Every look row owns a
// LookField as its view state and writes only through it. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Lyrics/LookField.h"
#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsPlacement.h"
#include "app/Lyrics/LyricsPresetStore.h"
#include "app/Settings/LyricsEffectsRows.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/graphics/Color.h"
#include "platform/ui/State.h"

namespace tolvin {

class Preferences;
class LockSettings;

// The stores the page's rows edit; null members take the shared ones. Tests hand in their own.
struct LyricsPageStores {
    LyricsLookStore* look = nullptr;
    LyricsEffectsStore* effects = nullptr;
    LyricsPresetStore* presets = nullptr;
    LyricsPlacement* placement = nullptr;
    LockSettings* lock = nullptr;

    LyricsLookStore& lookStore() const;
    LyricsEffectsStore& effectsStore() const;
    LyricsPresetStore& presetStore() const;
    LyricsPlacement& placementStore() const;
    LockSettings& lockSettings() const;
    bool operator==(const LyricsPageStores&) const = default;
};
extern const ui::EnvironmentKey<LyricsPageStores> lyricsPageStoresKey;
// The stores of the view being built.
LyricsPageStores currentLyricsStores();

// The calling component's field on `key`, made once per view identity.
template <class T>
std::shared_ptr<LookField<T>> lookFieldState(LookKey<T> key) {
    auto slot = ui::state<std::shared_ptr<LookField<T>>>(nullptr);
    if (!slot.get()) slot.set(LookField<T>::make(std::move(key), currentLyricsStores().lookStore()));
    return slot.get();
}

// --- Row controls ----------------------------------------------------------------------------

View IsolatedRow(const std::string& title, std::function<View()> control);
struct LookSlider {
    // "Off" below 0.005, else the whole percent (halves away from zero) and " %".
    static std::string label(double value);
    static View make(const std::string& title, LookKey<double> key);
};
View LookToggle(const std::string& title, LookKey<bool> key);
View LookGlyphsPicker();

// --- Sections ----------------------------------------------------------------------------------

struct LyricsWhereSection {
    std::shared_ptr<Preferences> preferences;
    std::function<void()> preview;  // none: no "See it without locking"
    // The lock-screen player can show here; otherwise the footnote says where the preview opens.
    bool lockScreenAvailable = true;
    // The display rows' screens (the window layer's when empty).
    LyricsDisplayRows::Source screens = {};

    static std::string footnote(bool lockScreenAvailable);
    View body() const;
};

namespace LyricsFontSamples {
// The sample's font, built once per typeface for the whole run.
const platform::Font& font(LyricsFont font);
// The family the text layer really draws for the typeface.
std::string name(LyricsFont font);
}  // namespace LyricsFontSamples

View LyricsTypefaceSection();
struct LyricsTextSize {
    static std::string label(double value);
    // Reset is off with no drag under way and the stored scale within 0.005 of 1.
    static bool resetDisabled(std::optional<double> draft, double stored);
};
View LyricsTextSizeSection();
// What a picked colour stores: sRGB clamped to 0...1; none for a colour with a non-finite part.
std::optional<PaletteColor> lyricsStorableColour(const platform::Color& picked);
View LyricsColoursSection();
View LyricsMoreSection();

}  // namespace tolvin
