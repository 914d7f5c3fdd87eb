#pragma once
// The model of one presentation of the lock stage (a real lock or the settings preview): what the
// stage shows, its three-step flow with the motion of the last change, two animation clocks, and
// what it derives from the settings and the cover: the background shown, the text shades over the
// blurred background and the palette. Main thread; reads register with observation.
//
//   auto model = std::make_shared<LockStageModel>(LockSettings::shared(), false);
//   model->lyricsScene = scene;
//   model->refreshFlow();                   // the displayed step follows the flow
//   model->tapCover();                      // a click on the cover
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Lock/CoverPresenter.h"
#include "app/Lock/LivingCover.h"
#include "app/Lock/StageWallpaper.h"
#include "app/LockStage/LockSettings.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lock/LockFlow.h"
#include "core/Lock/StageLegibility.h"
#include "core/Media/PlaybackModel.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

class LyricsScene;
class LyricsEffectsStore;
struct KeptBackdrops;

class LockStageModel {
public:
    // What the model reads besides its settings; empty members take the shared ones.
    struct Environment {
        std::function<double()> mediaTime;     // the lyrics-ready test's now
        std::function<bool()> reduceMotion;    // read when a step change animates
        LyricsEffectsStore* effects = nullptr; // its moving-blur switch turns living into blurred
    };

    LockStageModel(LockSettings& settings, bool isPreview);
    LockStageModel(LockSettings& settings, bool isPreview, Environment environment);
    LockStageModel(const LockStageModel&) = delete;
    LockStageModel& operator=(const LockStageModel&) = delete;

    platform::Observable<std::optional<PlaybackSnapshot>> snapshot;
    const std::shared_ptr<CoverPresenter> cover;
    bool revealed = true;
    platform::Observable<double> phase{0};
    platform::Observable<double> spin{0};
    const bool isPreview;
    std::shared_ptr<LyricsScene> lyricsScene;
    const std::shared_ptr<LivingCoverDriver> living;
    // The backdrops drawn once and copied while a cover shows (CoverBackdrop): made by the first one
    // drawn and let go with the stage, never kept for the covers' whole life.
    std::shared_ptr<KeptBackdrops> keptBackdrops;
    std::function<void()> onFlowChange = [] {};
    LockSettings& settings;
    std::function<void(const PlayerCommand&)> send = [](const PlayerCommand&) {};

    // Every assignment notifies, also of the same picture.
    const std::optional<StageWallpaper::Loaded>& wallpaper() const { return wallpaper_.get(); }
    void setWallpaper(std::optional<StageWallpaper::Loaded> wallpaper);

    LockFlowStep step() const { return step_.get(); }
    const LockFlowMotion& motion() const { return motion_.get(); }
    bool lyricsAvailable() const { return lyricsAvailable_.get(); }
    // The step the user asked for (a lyrics step shows as cover while no lyrics are ready).
    LockFlowStep logicalStep() const { return flow_.step(); }

    // The background the stage shows: living is shown blurred while the flowing colours are off.
    LockBackground background() const;
    // The text shades over the blurred background with art; memoised per wash image and picture.
    std::optional<StageShades> shades();
    // The art's palette (neutral without art); over the blurred background with shades, the text
    // colour, contrast and scrim are the clock shade's.
    CoverPalette palette(LockBackground background);

    void show(LockFlowStep step, bool animated);
    void tapCover();
    bool back();
    void refreshFlow();

    // The lyrics-ready test: a scene whose feature is active, with lyrics for now that the word
    // stage can draw. Computed afresh each time.
    bool lyricsReady() const;
    // How many times the shades were computed rather than served from the memo.
    int shadesComputed() const { return shadesComputed_; }

private:
    void apply(LockFlowStep next, bool animated);

    Environment env_;
    platform::Observable<std::optional<StageWallpaper::Loaded>> wallpaper_;
    LockFlow flow_;
    platform::Observable<LockFlowStep> step_{LockFlowStep::card};
    platform::Observable<LockFlowMotion> motion_{LockFlowMotion::none};
    std::optional<std::pair<std::string, std::optional<StageShades>>> shadesCache_;
    platform::Observable<bool> lyricsAvailable_{false};
    int shadesComputed_ = 0;
};

}  // namespace tolvin
