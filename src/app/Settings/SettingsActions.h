#pragma once
// What the settings pages and the setup may ask of the application. The application delegate fills
// every action; a value with all of them absent is valid (the pages then leave their buttons out).
#include <functional>
#include <memory>

#include "core/Features/FeatureID.h"

namespace tolvin {

class LyricsScene;

struct SettingsActions {
    std::function<void()> openIsland;         // the island, on its Now Playing page
    std::function<void()> previewLockScreen;  // the lock-screen stage over the desktop for 10 s
    std::function<void()> toggleLyricsStage;
    std::function<void()> openDiary;
    std::function<bool(const FeatureID&)> isActive;
    // The lock stage's lyrics: the sample song for true, the playing song for false.
    std::function<std::shared_ptr<LyricsScene>(bool sample)> lockPreviewScene;
};

}  // namespace tolvin
