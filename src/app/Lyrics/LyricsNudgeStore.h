#pragma once
// The user's per-track lyrics offsets, shared by everything that draws lyrics,
// kept as JSON bytes under "lyrics.nudges" in the user defaults. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "core/Lyrics/LyricsNudges.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LyricsNudgeStore {
public:
    static constexpr const char* defaultsKey = "lyrics.nudges";

    // On the standard defaults, made on first use.
    static LyricsNudgeStore& shared();

    // Reads the stored nudges; a missing or unreadable value gives none. When the stored entries
    // had to be cleaned (some skipped, clamped or dropped), the cleaned form is written back.
    explicit LyricsNudgeStore(std::shared_ptr<platform::UserDefaults> defaults);

    platform::Observable<LyricsNudges> nudges;

    // Moves the key's offset by steps x 0.1 s (within the limits of LyricsNudges), saves, and
    // returns the new offset. An absent key changes nothing and gives 0.
    double nudge(const std::optional<std::string>& key, int steps);
    // Removes the key's offset; an absent key does nothing.
    void reset(const std::optional<std::string>& key);

private:
    void save();
    std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace tolvin
