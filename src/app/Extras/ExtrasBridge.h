#pragma once
// The application's services that the extras reach without being handed them: the feature
// switches, and for the actions run from outside the application, the now-playing service, the
// lyrics stage and the glow. Empty until launching finishes, then set for the rest of the run, so
// a service asked before that (a scene drawn during start-up) treats its feature as off.
#include <memory>

#include "core/Extras/IntentLogic.h"
#include "core/Features/FeatureRegistry.h"

namespace tolvin {

class GlowController;
class LyricsStageController;
class NowPlayingService;

class ExtrasBridge {
public:
    explicit ExtrasBridge(std::shared_ptr<FeatureRegistry> features,
                          std::shared_ptr<NowPlayingService> nowPlaying = nullptr,
                          std::shared_ptr<LyricsStageController> lyricsStage = nullptr,
                          std::shared_ptr<GlowController> glow = nullptr)
        : features(std::move(features)),
          nowPlaying(std::move(nowPlaying)),
          lyricsStage(std::move(lyricsStage)),
          glow(std::move(glow)) {}

    const std::shared_ptr<FeatureRegistry> features;
    const std::shared_ptr<NowPlayingService> nowPlaying;
    const std::shared_ptr<LyricsStageController> lyricsStage;
    const std::shared_ptr<GlowController> glow;

    // What the actions decide on, read afresh from the services (main thread). A service the
    // bridge was not given reads as absent: no playback, a stage that cannot open, no glow.
    IntentWorld world() const;

    // The published bridge, or none before launching finished.
    static std::shared_ptr<ExtrasBridge> shared();
    // Called once by the application delegate when launching finishes.
    static void publish(std::shared_ptr<ExtrasBridge> bridge);
    // Back to the start-up state, for tests that begin before launch.
    static void withdraw();

    // Whether the bridge is published and the feature is active there.
    static bool isActive(const FeatureID& feature);
};

}  // namespace tolvin
