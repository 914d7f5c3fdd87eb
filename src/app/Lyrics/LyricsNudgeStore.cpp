/*
 * Holds the lyrics offsets in memory and writes them all back after a nudge or a reset. Both edit
 * a copy and put it back through the observable, so observers see whole values.
 */
#include "app/Lyrics/LyricsNudgeStore.h"

namespace tolvin {

LyricsNudgeStore& LyricsNudgeStore::shared() {
    static LyricsNudgeStore store(platform::UserDefaults::standard());
    return store;
}

// The flag is raised while the stored bytes are read, and without defaults the store starts empty
// and saves nothing.
LyricsNudgeStore::LyricsNudgeStore(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    bool cleaned = false;
    nudges.set(LyricsNudges(defaults_ ? defaults_->data(defaultsKey) : std::nullopt, &cleaned));
    // What could not be kept is gone from the stored form too, so it is not read again.
    if (cleaned) save();
}

double LyricsNudgeStore::nudge(const std::optional<std::string>& key, int steps) {
    if (!key) return 0;
    LyricsNudges next = nudges.get();
    const double offset = next.nudge(*key, steps);
    nudges.set(std::move(next));
    // Must follow the set, because save writes what the observable holds.
    save();
    return offset;
}

void LyricsNudgeStore::reset(const std::optional<std::string>& key) {
    if (!key) return;
    LyricsNudges next = nudges.get();
    next.set(*key, 0);
    nudges.set(std::move(next));
    save();
}

void LyricsNudgeStore::save() {
    if (!defaults_) return;
    const auto bytes = nudges.get().data();
    defaults_->set(defaultsKey, platform::PlistValue(platform::Data(bytes.begin(), bytes.end())));
}

}  // namespace tolvin
