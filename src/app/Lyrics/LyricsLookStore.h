#pragma once
// The user's lyrics look for the whole app, stored as JSON under "lyrics.look", and the
// effective look every lyrics surface draws once the accessibility options are applied.
// Main thread.
#include <memory>
#include <optional>

#include "core/Lyrics/LyricsLook.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LyricsLookStore {
public:
    static constexpr const char* defaultsKey = "lyrics.look";
    // Our own accessibility preferences: reduce motion stands in until the desktop's setting
    // is handed in; reduce transparency has no desktop counterpart. Both off when absent.
    static constexpr const char* reduceMotionKey = "lyrics.reduceMotion";
    static constexpr const char* reduceTransparencyKey = "lyrics.reduceTransparency";

    struct Accessibility {
        bool reduceMotion = false;
        bool reduceTransparency = false;
        bool operator==(const Accessibility&) const = default;
    };

    static LyricsLookStore& shared();

    // Reads "lyrics.look" (missing or unreadable gives the default look) and writes nothing.
    explicit LyricsLookStore(std::shared_ptr<platform::UserDefaults> defaults);

    const LyricsStyleSettings& settings() const { return settings_.get(); }
    // An equal value changes nothing and writes nothing; a new one is stored and written.
    void setSettings(LyricsStyleSettings value);
    // The last settings, read without registering observation (per-frame code).
    const LyricsStyleSettings& untrackedSettings() const { return untracked_; }

    platform::Observable<std::optional<bool>> overrideReduceMotion;
    platform::Observable<std::optional<bool>> overrideReduceTransparency;
    // Counts changes of the accessibility options seen by the store.
    platform::Observable<int> accessibilityGeneration{0};

    // The desktop's reduce-motion setting, from the view layer's watcher; none goes back to
    // our own preference. Counts a generation when the effective option changes.
    void setDesktopReduceMotion(std::optional<bool> on);
    // Our reduce-transparency preference; stored, and counts a generation when it changes.
    void setReduceTransparency(bool on);
    // The options the system asks for, before the overrides.
    Accessibility system() const;

    // Registers observation of the settings, the generation and both overrides.
    LyricsLook look() const;

private:
    void systemChanged(Accessibility before);

    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<LyricsStyleSettings> settings_;
    LyricsStyleSettings untracked_;
    std::optional<bool> desktopReduceMotion_;
    bool preferReduceMotion_ = false;
    bool preferReduceTransparency_ = false;
};

}  // namespace tolvin
