/*
 * Joins a lyrics scene to a view one main-queue turn after both exist. Until then art_ holds the
 * latest cover, so an update that comes in between is not lost.
 */
#include "app/Lyrics/ConstellationLayer.h"

#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

std::shared_ptr<ConstellationLayer> ConstellationLayer::make(std::shared_ptr<LyricsScene> scene, Rect content,
                                                             std::optional<LockArt> art,
                                                             std::weak_ptr<platform::Window> window) {
    VANTOR_CHECK_MAIN_THREAD();
    std::shared_ptr<ConstellationLayer> layer(new ConstellationLayer(std::move(scene), std::move(art)));
    layer->view_ = std::make_shared<ConstellationView>();
    layer->view_->content = content;
    layer->view_->setWindow(std::move(window));
    // The host installs the view in this turn; the scene attaches in the next.
    std::weak_ptr<ConstellationLayer> weak = layer;
    // The weak handle lets a layer dropped before this turn die; its scene is then never attached.
    // Both view_ and art_ are read when the block runs, not when it is queued.
    platform::mainQueue().async([weak] {
        if (auto self = weak.lock()) {
            self->scene_->attach(self->view_);
            self->scene_->setArt(self->art_);
        }
    });
    return layer;
}

void ConstellationLayer::update(Rect content, const std::optional<LockArt>& art) {
    VANTOR_CHECK_MAIN_THREAD();
    // Compared before view_->content is overwritten; afterwards the two would be equal and no move
    // would be seen.
    const bool moved = !(content == view_->content);
    view_->content = content;
    art_ = art;
    scene_->setArt(art_);
    if (moved) scene_->invalidate();
}

void ConstellationLayer::dismantle() { view_->setRenderer(nullptr); }

}  // namespace tolvin
