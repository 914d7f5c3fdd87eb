#pragma once
// The lyrics stage's preferences in the user defaults, which the settings window binds too: how
// it opens, whether it keeps on top, whether it keeps the display awake. Each is read once at
// start; a setter writes its key every time and observers hear only real changes. A stored value
// of another kind reads as the default. The saved frame is read afresh from the defaults and is
// written only by the stage's controller, through saveFrame. Main thread.
#include <memory>
#include <optional>

#include "core/Lyrics/LyricsStage.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LyricsStageSettings {
public:
    static constexpr const char* presentationKey = "lyrics.stage.presentation";
    static constexpr const char* keepOnTopKey = "lyrics.stage.keepOnTop";
    static constexpr const char* keepAwakeKey = "lyrics.stage.keepAwake";
    static constexpr const char* frameKey = "lyrics.stage.frame";

    // On the standard defaults, made on first use.
    static LyricsStageSettings& shared();

    explicit LyricsStageSettings(std::shared_ptr<platform::UserDefaults> defaults);
    LyricsStageSettings(const LyricsStageSettings&) = delete;
    LyricsStageSettings& operator=(const LyricsStageSettings&) = delete;

    LyricsStagePresentation presentation() const { return presentation_.get(); }
    void setPresentation(LyricsStagePresentation value);
    bool keepOnTop() const { return keepOnTop_.get(); }
    void setKeepOnTop(bool value);
    bool keepAwake() const { return keepAwake_.get(); }
    void setKeepAwake(bool value);

    // None when nothing is stored or the text is not a frame with a positive size.
    std::optional<platform::Rect> savedFrame() const;
    // The stage controller's frame saving.
    void saveFrame(const platform::Rect& frame);

    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<LyricsStagePresentation> presentation_;
    platform::Observable<bool> keepOnTop_;
    platform::Observable<bool> keepAwake_;
};

}  // namespace tolvin
