/*
 * Loads three stage preferences from the user defaults into observables at construction and keeps
 * both in step afterwards: a setter writes the key first, then the observable, so an observer told
 * of the change finds the new value stored already. The saved frame has no observable and goes
 * straight to and from the defaults. Without defaults the preferences live in memory and no frame
 * is kept.
 */
#include "app/Lyrics/LyricsStageSettings.h"

#include "core/Lyrics/LyricsStageFrame.h"

namespace tolvin {

namespace {
LyricsStagePresentation storedPresentation(const platform::UserDefaults* defaults) {
    // A missing or unknown raw value falls through to full screen.
    if (defaults)
        if (auto raw = defaults->string(LyricsStageSettings::presentationKey))
            if (auto p = lyrics_stage_presentation::fromRawValue(*raw)) return *p;
    return LyricsStagePresentation::fullScreen;
}

bool storedBool(const platform::UserDefaults* defaults, const char* key) {
    return defaults && defaults->boolValue(key).value_or(false);
}
}  // namespace

LyricsStageSettings& LyricsStageSettings::shared() {
    static LyricsStageSettings settings(platform::UserDefaults::standard());
    return settings;
}

// The initialisers read `defaults_`, not the moved-from parameter, so `defaults_` has to stay
// declared before the observables.
LyricsStageSettings::LyricsStageSettings(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)),
      presentation_(storedPresentation(defaults_.get())),
      keepOnTop_(storedBool(defaults_.get(), keepOnTopKey)),
      keepAwake_(storedBool(defaults_.get(), keepAwakeKey)) {}

void LyricsStageSettings::setPresentation(LyricsStagePresentation value) {
    if (defaults_) defaults_->set(presentationKey, platform::PlistValue(lyrics_stage_presentation::rawValue(value)));
    presentation_.set(value);
}

void LyricsStageSettings::setKeepOnTop(bool value) {
    if (defaults_) defaults_->set(keepOnTopKey, platform::PlistValue(value));
    keepOnTop_.set(value);
}

void LyricsStageSettings::setKeepAwake(bool value) {
    if (defaults_) defaults_->set(keepAwakeKey, platform::PlistValue(value));
    keepAwake_.set(value);
}

std::optional<platform::Rect> LyricsStageSettings::savedFrame() const {
    if (!defaults_) return std::nullopt;
    auto text = defaults_->string(frameKey);
    if (!text) return std::nullopt;
    return LyricsStageFrame::parse(*text);
}

void LyricsStageSettings::saveFrame(const platform::Rect& frame) {
    if (defaults_) defaults_->set(frameKey, platform::PlistValue(LyricsStageFrame::string(frame)));
}

}  // namespace tolvin
