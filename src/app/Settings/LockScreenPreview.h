#pragma once
// The Lock Screen page's live preview: the lock stage laid out at the size of the first screen and
// drawn scaled into a rounded card, with a line under it. It shows the playing song, or a sample
// song when nothing plays, and follows every lock-screen setting. The stage exists only while the
// page shows in a visible window; leaving the page lets it go, coming back builds it again.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Settings/SettingsKit.h"
#include "core/Lock/LockPreview.h"
#include "platform/foundation/Geometry.h"
#include "platform/graphics/Image.h"

namespace tolvin {

class LockSettings;
class LockStageModel;
class LyricsScene;
class NowPlayingService;

// The screen size and top inset the stage is laid out for.
struct LockPreviewDisplay {
    platform::Size size{LockPreview::fallbackScreen};
    double topInset = LockPreview::minimumTopInset;

    // The first screen of the window server; the fallback screen without one.
    static LockPreviewDisplay main();
    friend bool operator==(const LockPreviewDisplay&, const LockPreviewDisplay&) = default;
};

using LockSceneFactory = std::function<std::shared_ptr<LyricsScene>(bool sample)>;

// The stage the card shows: one model per song source, one lyrics scene per source kept across
// rebuilds. Main thread.
class LockPreviewStage {
public:
    LockPreviewStage(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory, LockSettings& settings);

    // Brings the stage up to the song and the settings; builds it (again) when the source changes.
    void update();
    // Lets the stage go (the page or window was hidden); scenes stay cached.
    void release();

    const std::shared_ptr<LockStageModel>& model() const { return model_; }
    std::optional<LockPreview::Source> source() const { return source_; }
    int builds() const { return builds_; }

    // 512 × 512, the sample colours from the top left to the bottom right with a soft highlight.
    static platform::ImageRef sampleCover();

private:
    LockPreview::Source wantedSource() const;
    std::shared_ptr<LyricsScene> scene(LockPreview::Source source);
    void build(LockPreview::Source source);
    void feed();

    std::shared_ptr<NowPlayingService> nowPlaying_;
    LockSceneFactory sceneFactory_;
    LockSettings& settings_;
    std::shared_ptr<LockStageModel> model_;
    std::optional<LockPreview::Source> source_;
    std::optional<LockFlowStep> shownStart_;
    std::map<LockPreview::Source, std::shared_ptr<LyricsScene>> scenes_;
    int builds_ = 0;
};

std::string lockPreviewCaption(bool hasTrack);

// The card: the scaled stage (at most 300 points high) and the caption.
View LockScreenPreviewCard(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory);

}  // namespace tolvin
