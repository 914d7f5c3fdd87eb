/*
 * Puts a preset over the look and effects stores and tracks how the current settings relate to it.
 * The preset store owns just the applied id; the settings stay in the other two. The state field
 * watches all three and passes the resolved state on to views.
 */
#include "app/Lyrics/LyricsPresetStore.h"

#include "platform/runtime/RunLoop.h"

namespace tolvin {

LyricsPresetStore& LyricsPresetStore::shared() {
    static LyricsPresetStore store(platform::UserDefaults::standard(), LyricsLookStore::shared(),
                                   LyricsEffectsStore::shared());
    return store;
}

LyricsPresetStore::LyricsPresetStore(std::shared_ptr<platform::UserDefaults> defaults, LyricsLookStore& look,
                                     LyricsEffectsStore& effects)
    : defaults_(std::move(defaults)),
      look_(look),
      effects_(effects),
      appliedID_(defaults_ ? defaults_->string(defaultsKey) : std::nullopt) {}

void LyricsPresetStore::setAppliedID(std::optional<std::string> id) {
    if (!appliedID_.set(std::move(id)) || !defaults_) return;
    if (const auto& now = appliedID_.peek())
        defaults_->set(defaultsKey, platform::PlistValue(*now));
    else
        defaults_->removeObject(defaultsKey);
}

void LyricsPresetStore::apply(const LyricsPreset& preset) {
    setAppliedID(preset.id);
    // The preset is laid over the present settings, read untracked so that applying one inside an
    // observed block registers nothing.
    look_.setSettings(preset.applied(look_.untrackedSettings()));
    effects_.setSettings(preset.applied(effects_.untracked()));
}

void LyricsPresetStore::restore() {
    const auto& id = appliedID_.peek();
    if (!id) return;
    // A remembered id that matches no preset leaves both stores as they are.
    for (const auto& p : LyricsPreset::all())
        if (p.id == *id) {
            apply(p);
            return;
        }
}

LyricsPresetState LyricsPresetStore::state() const {
    return LyricsPresetState::resolve(appliedID_.get(), look_.settings(), effects_.settings());
}

std::shared_ptr<LyricsPresetStateField> LyricsPresetStateField::make(LyricsPresetStore& store) {
    std::shared_ptr<LyricsPresetStateField> field(new LyricsPresetStateField(store));
    std::weak_ptr<LyricsPresetStateField> weak = field;
    // Observation starts on a later turn of the main loop. Changes made before then are not lost,
    // because follow reads the state afresh.
    platform::RunLoop::main().post([weak] { follow(weak); });
    return field;
}

LyricsPresetStateField::LyricsPresetStateField(LyricsPresetStore& store)
    : store_(store),
      state_(LyricsPresetState::resolve(store.untrackedAppliedID(), store.look().untrackedSettings(),
                                        store.effects().untracked())) {}

// Reads the state, registers for the next change and stores the result. A registration serves for
// one change, so the callback posts follow again to renew it. Holding the field weakly lets it be
// destroyed in between, and the chain then ends at the failed lock.
void LyricsPresetStateField::follow(const std::weak_ptr<LyricsPresetStateField>& weak) {
    auto field = weak.lock();
    if (!field) return;
    // One re-read after the turn in which anything changed, however many changes it held.
    auto next = platform::withObservationTracking([&] { return field->store_.state(); },
                                                  [weak] { platform::RunLoop::main().post([weak] { follow(weak); }); });
    field->state_.set(std::move(next));
}

}  // namespace tolvin
