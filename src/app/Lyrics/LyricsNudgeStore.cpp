#include "app/Lyrics/LyricsNudgeStore.h"

namespace tolvin {

LyricsNudgeStore& LyricsNudgeStore::shared() {
    static LyricsNudgeStore store(platform::UserDefaults::standard());
    return store;
}

LyricsNudgeStore::LyricsNudgeStore(std::shared_ptr<platform::UserDefaults> defaults)
    : nudges(LyricsNudges(defaults ? defaults->data(defaultsKey) : std::nullopt)), defaults_(std::move(defaults)) {}

double LyricsNudgeStore::nudge(const std::optional<std::string>& key, int steps) {
    if (!key) return 0;
    LyricsNudges next = nudges.get();
    const double offset = next.nudge(*key, steps);
    nudges.set(std::move(next));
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
