#pragma once
// What a lyrics scene keeps to itself (preparations, frames drawn, the camera, the cover on the
// device), read by tests and benchmarks:
//
//   EXPECT_EQ(inspect(scene).framesDrawn(), 1);
#include <memory>

#include "app/Lyrics/LyricsScene.h"

namespace tolvin {

class LyricsSceneProbe {
public:
    explicit LyricsSceneProbe(const LyricsScene& scene) : s_(scene) {}

    const auto& preparing() const { return s_.preparing_; }
    int preparationsStarted() const { return s_.preparationsStarted_; }
    int framesDrawn() const { return s_.framesDrawn_; }
    // Whether the last frame drawn held the song's words.
    bool drewWords() const { return s_.drawnWordsKey_.has_value(); }
    int framesSkipped() const { return s_.framesSkipped_; }
    bool needsFrame() const { return s_.needsFrame_; }
    bool isSettled() const { return s_.settled_; }
    const std::vector<SceneInstance>& drawnInstances() const { return s_.drawn_.instances; }
    const FrameLook& drawnLook() const { return s_.drawn_.look; }
    std::optional<std::uint64_t> artIdentity() const { return s_.artIdentity_; }
    std::optional<std::uint64_t> artUploaded() const { return s_.artUploaded_; }
    std::optional<std::uint64_t> depthShown() const { return s_.depthShown_; }
    DepthMask::Plan depthPlan() const { return s_.depthPlan_; }
    int coverUploads() const { return s_.coverUploads_; }
    Point cameraPosition() const { return s_.camera_.position; }

private:
    const LyricsScene& s_;
};

inline LyricsSceneProbe inspect(const LyricsScene& scene) { return LyricsSceneProbe(scene); }
inline LyricsSceneProbe inspect(const std::shared_ptr<LyricsScene>& scene) { return LyricsSceneProbe(*scene); }

}  // namespace tolvin
