/*
 * Holds the effect settings twice, as an observable value and as a plain copy, and saves changed
 * ones to the user defaults.
 */
#include "app/Lyrics/LyricsEffectsStore.h"

namespace tolvin {

LyricsEffectsStore& LyricsEffectsStore::shared() {
    static LyricsEffectsStore store(platform::UserDefaults::standard());
    return store;
}

LyricsEffectsStore::LyricsEffectsStore(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)),
      settings_(LyricsEffectsSettings(defaults_ ? defaults_->data(defaultsKey) : std::nullopt)),
      untracked_(settings_.peek()) {}

void LyricsEffectsStore::setSettings(LyricsEffectsSettings value) {
    // Updated before set(), so code that runs during the change already reads the new value from
    // untracked().
    untracked_ = value;
    if (!settings_.set(std::move(value))) return;
    if (!defaults_) return;
    if (auto bytes = settings_.peek().data()) defaults_->set(defaultsKey, platform::PlistValue(*bytes));
}

LyricsBeatFeed& LyricsBeatFeed::shared() {
    static LyricsBeatFeed feed;
    return feed;
}

}  // namespace tolvin
