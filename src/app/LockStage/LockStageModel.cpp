/*
 * Keeps two steps apart: the one asked for, held by the flow, and the one displayed, which also
 * depends on whether lyrics are ready. Step changes go through the flow first and then through
 * apply, which publishes the motion and the displayed step. Colours are derived on demand from the
 * cover, the wallpaper and the background shown.
 */
#include "app/LockStage/LockStageModel.h"

#include "app/Lyrics/LyricsEffectsStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "core/Lyrics/ScriptWord.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/ReduceMotion.h"

namespace tolvin {

// `living` is declared before `env_`, so it copies the functions before the environment is moved
// from; the fallbacks filled in below reach only `env_`. The displayed step stays card until the
// first show or refreshFlow, whatever `flow_` starts with.
LockStageModel::LockStageModel(LockSettings& s, bool preview, Environment environment)
    : cover(CoverPresenter::make()),
      isPreview(preview),
      living(std::make_shared<LivingCoverDriver>(LivingCoverDriver::Environment{
          .mediaTime = environment.mediaTime,
          .reduceMotion = environment.reduceMotion,
          .pulse = [] { return LyricsBeatFeed::shared().diduv; },
      })),
      settings(s),
      env_(std::move(environment)),
      flow_(s.flowStart()) {
    if (!env_.mediaTime) env_.mediaTime = [] { return platform::currentClock()->mediaTime(); };
    if (!env_.reduceMotion) env_.reduceMotion = [] { return platform::ui::systemReducesMotion(); };
    if (!env_.effects) env_.effects = &LyricsEffectsStore::shared();
}

LockStageModel::LockStageModel(LockSettings& s, bool preview) : LockStageModel(s, preview, Environment{}) {}

// The explicit notify covers an equal picture, for which set alone stays silent.
void LockStageModel::setWallpaper(std::optional<StageWallpaper::Loaded> wallpaper) {
    wallpaper_.set(std::move(wallpaper));
    wallpaper_.notify();
}

LockBackground LockStageModel::background() const {
    return LockBackgrounds::shown(settings.background(), env_.effects->settings().movingBlur);
}

std::optional<StageShades> LockStageModel::shades() {
    if (background() != LockBackground::blurred) return std::nullopt;
    LockArtRef art = cover->art();
    if (!art) return std::nullopt;
    const auto& wp = wallpaper_.get();
    // Zero stands for a missing wash or wallpaper. The dash keeps pairs distinct: 1 and 23 give
    // "1-23", 12 and 3 give "12-3".
    const std::string key = std::to_string(art->wash ? art->wash->identity() : 0) + "-" +
                            std::to_string(wp ? wp->id : 0);
    if (shadesCache_ && shadesCache_->first == key) return shadesCache_->second;
    std::vector<PaletteColor> under;
    // Without a wallpaper, the cover's own base colour mixed with black serves as the single
    // sample underneath.
    if (wp) under = wp->samples;
    else under = {CoverPalette(art->samples, std::nullopt, 0).base.mixed(PaletteColor::black, 0.55)};
    const PaletteColor tint = CoverPalette(art->samples, art->clockSamples, 0.25).text;
    StageShades shades(art->washSamples, under, tint);
    shadesCache_.emplace(key, shades);
    ++shadesComputed_;
    return shades;
}

// shades() tests the background actually shown, not `bg`, so asking for blurred while another one
// shows returns the art's palette unchanged.
CoverPalette LockStageModel::palette(LockBackground bg) {
    LockArtRef art = cover->art();
    CoverPalette p = art ? art->palette(bg) : CoverPalette::neutral();
    if (bg != LockBackground::blurred) return p;
    if (auto s = shades()) return p.withText(s->clock);
    return p;
}

bool LockStageModel::lyricsReady() const {
    if (!lyricsScene) return false;
    if (!lyricsScene->featureActive()) return false;
    const auto in = lyricsScene->input(env_.mediaTime());
    return in && in->lyrics && WordStage::supports(*in->lyrics);
}

// Availability is published before the early return, so it stays current even when the step does
// not move.
void LockStageModel::apply(LockFlowStep next, bool animated) {
    const bool ready = lyricsReady();
    lyricsAvailable_.set(ready);
    if (next == step_.get()) return;
    const bool reduce = env_.reduceMotion();
    // The motion first, so a view redrawn by the step change already sees how it moves.
    motion_.set(animated ? LockFlowMotion::between(step_.get(), next, reduce) : LockFlowMotion::none);
    step_.set(next);
}

// If lyrics are asked for before they are ready, `flow_` keeps the lyrics step while cover is
// displayed; a later refreshFlow moves on to lyrics. onFlowChange runs last, even if the displayed
// step stayed the same.
void LockStageModel::show(LockFlowStep step, bool animated) {
    flow_.go(step);
    apply(flow_.shown(lyricsReady()), animated);
    onFlowChange();
}

void LockStageModel::tapCover() {
    if (!flow_.tapCover(lyricsReady())) return;
    apply(flow_.shown(lyricsReady()), true);
    onFlowChange();
}

// False means the flow had nothing to go back to, and neither the step nor onFlowChange was
// touched.
bool LockStageModel::back() {
    if (!flow_.back(lyricsReady())) return false;
    apply(flow_.shown(lyricsReady()), true);
    onFlowChange();
    return true;
}

// Does not call onFlowChange, since the step asked for is unchanged.
void LockStageModel::refreshFlow() { apply(flow_.shown(lyricsReady()), true); }

}  // namespace tolvin
