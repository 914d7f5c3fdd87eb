#pragma once
// Applies the named looks over the look and effects stores, remembers the last one applied
// under "lyrics.preset", and says how the current look relates to the presets. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "core/Lyrics/LyricsGallery.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LyricsPresetStore {
public:
    static constexpr const char* defaultsKey = "lyrics.preset";

    static LyricsPresetStore& shared();

    // Keeps the stores (they must outlive this one) and reads the last applied id.
    LyricsPresetStore(std::shared_ptr<platform::UserDefaults> defaults, LyricsLookStore& look,
                      LyricsEffectsStore& effects);

    // Observed read.
    const std::optional<std::string>& appliedID() const { return appliedID_.get(); }
    // Writes "lyrics.preset" (or removes it) only when the id changes.
    void setAppliedID(std::optional<std::string> id);
    // Read without registering observation.
    const std::optional<std::string>& untrackedAppliedID() const { return appliedID_.peek(); }

    // The preset over the look and the frame glow; the user's colours stay. Each store hears
    // only of a real change.
    void apply(const LyricsPreset& preset);
    // Applies the last applied preset again; nothing when none is known.
    void restore();

    // Observes the applied id and both stores' settings.
    LyricsPresetState state() const;

    LyricsLookStore& look() const { return look_; }
    LyricsEffectsStore& effects() const { return effects_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    LyricsLookStore& look_;
    LyricsEffectsStore& effects_;
    platform::Observable<std::optional<std::string>> appliedID_;
};

// The state for views: follows the store after each main-loop turn in which it changed, and
// notifies only when the state itself changes.
class LyricsPresetStateField : public std::enable_shared_from_this<LyricsPresetStateField> {
public:
    static std::shared_ptr<LyricsPresetStateField> make(LyricsPresetStore& store);

    const LyricsPresetState& state() const { return state_.get(); }
    platform::Observable<LyricsPresetState>& observable() { return state_; }

private:
    explicit LyricsPresetStateField(LyricsPresetStore& store);
    static void follow(const std::weak_ptr<LyricsPresetStateField>& weak);

    LyricsPresetStore& store_;
    platform::Observable<LyricsPresetState> state_;
};

}  // namespace tolvin
