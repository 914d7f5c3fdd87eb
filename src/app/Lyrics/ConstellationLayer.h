#pragma once
// A lyrics scene placed among views: owns the `ConstellationView` the scene draws into, attaches
// the scene one main-loop turn after it is made (once the host has put the view in its window),
// hands the scene the cover on every update and asks for a new preparation when the content
// rectangle changes. Dismantling takes the renderer off the view; the scene keeps it.
//
//   auto layer = ConstellationLayer::make(scene, content, art, window);
//   host = ViewHost([layer] { return layer->view(); });
//   layer->update(newContent, newArt);
//   layer->dismantle();
//
// Main thread only.
#include <memory>
#include <optional>

#include "app/Lyrics/LyricsScene.h"

namespace tolvin {

class ConstellationLayer : public std::enable_shared_from_this<ConstellationLayer> {
public:
    static std::shared_ptr<ConstellationLayer> make(std::shared_ptr<LyricsScene> scene, Rect content,
                                                    std::optional<LockArt> art,
                                                    std::weak_ptr<platform::Window> window = {});

    void update(Rect content, const std::optional<LockArt>& art);
    void dismantle();

    platform::ui::View view() const { return view_->view(); }
    const std::shared_ptr<ConstellationView>& surface() const { return view_; }
    const std::shared_ptr<LyricsScene>& scene() const { return scene_; }

private:
    ConstellationLayer(std::shared_ptr<LyricsScene> scene, std::optional<LockArt> art)
        : scene_(std::move(scene)), art_(std::move(art)) {}

    std::shared_ptr<LyricsScene> scene_;
    std::optional<LockArt> art_;
    std::shared_ptr<ConstellationView> view_;
};

}  // namespace tolvin
