#pragma once
// The extra lyric effects, stored as JSON under "lyrics.effects", and the shared beat
// envelope the screen glow writes and the lyrics scenes read. Main thread.
#include <memory>

#include "core/Lock/BeatDiduv.h"
#include "core/Lyrics/LyricsEffects.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LyricsEffectsStore {
public:
    static constexpr const char* defaultsKey = "lyrics.effects";

    static LyricsEffectsStore& shared();

    // Reads "lyrics.effects" (missing or unreadable gives the defaults) and writes nothing.
    explicit LyricsEffectsStore(std::shared_ptr<platform::UserDefaults> defaults);

    const LyricsEffectsSettings& settings() const { return settings_.get(); }
    // An equal value changes nothing and writes nothing; a new one is stored and written.
    void setSettings(LyricsEffectsSettings value);
    // The last settings, read without registering observation (per-frame code).
    const LyricsEffectsSettings& untracked() const { return untracked_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<LyricsEffectsSettings> settings_;
    LyricsEffectsSettings untracked_;
};

// Empty (no beat) at every launch; shows beats only while the screen glow listens.
class LyricsBeatFeed {
public:
    static LyricsBeatFeed& shared();
    BeatDiduv diduv;
};

}  // namespace tolvin
