/*
 * Keeps one bridge in a process-wide slot and answers from it whether a feature is active, while
 * `world` gathers the state of a bridge's services. `publish` and `withdraw` change the slot and
 * the translator's features together, so both must go through them.
 */
#include "app/Extras/ExtrasBridge.h"

#include "app/Glow/GlowController.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Lyrics/LyricsTranslator.h"
#include "app/Media/NowPlayingService.h"
#include "core/Features/FeatureCatalog.h"

namespace tolvin {

namespace {
std::shared_ptr<ExtrasBridge>& slot() {
    static std::shared_ptr<ExtrasBridge> bridge;
    return bridge;
}
}  // namespace

std::shared_ptr<ExtrasBridge> ExtrasBridge::shared() { return slot(); }

void ExtrasBridge::publish(std::shared_ptr<ExtrasBridge> bridge) {
    // The move empties `bridge`, so the features are read back from the slot; publishing null
    // clears them.
    slot() = std::move(bridge);
    LyricsTranslator::setPublishedFeatures(slot() ? slot()->features : nullptr);
}

void ExtrasBridge::withdraw() {
    slot().reset();
    LyricsTranslator::setPublishedFeatures(nullptr);
}

bool ExtrasBridge::isActive(const FeatureID& feature) {
    const auto& bridge = slot();
    return bridge && bridge->features && bridge->features->isActive(feature);
}

IntentWorld ExtrasBridge::world() const {
    IntentWorld w;
    if (nowPlaying) w.playback = nowPlaying->current();
    if (lyricsStage) {
        const auto& stageFeatures = lyricsStage->features();
        // The stage counts as active only while the lyrics feature is active too.
        w.lyricsStageActive = stageFeatures && stageFeatures->isActive(FeatureCatalog::lyricsStage) &&
                              stageFeatures->isActive(FeatureCatalog::lyrics);
        w.lyricsStageOpen = lyricsStage->state().isOpen();
    }
    if (features) {
        w.glowAvailable = glow && features->isAvailable(FeatureCatalog::beatGlow);
        w.actionsEnabled = features->isActive(FeatureCatalog::appIntents);
    }
    // Does not depend on `features`, so the glow can read as enabled yet unavailable.
    w.glowEnabled = glow && glow->isEnabled();
    return w;
}

}  // namespace tolvin
