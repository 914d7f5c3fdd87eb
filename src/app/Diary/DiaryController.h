#pragma once
// The Listening Log's entry point: owns the diary service, its window and its hot key, and
// applies the diary feature's switch and the user's hot-key setting ("diary.hotKey", on when
// absent or not a Bool). While the feature is off nothing records, no hot key exists and the
// window is hidden. Main thread.
#include <memory>

#include "app/Diary/DiaryHotKey.h"
#include "app/Diary/DiaryService.h"
#include "app/Diary/DiaryWindowController.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

class DiaryController : public std::enable_shared_from_this<DiaryController> {
public:
    static constexpr const char* hotKeyKey = "diary.hotKey";

    // What the controller meets the system through; tests hand in their own.
    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;      // the standard defaults when null
        std::shared_ptr<platform::WindowServer> windowServer;  // the shared server when null
        DiaryService::Environment service;
    };

    // Builds the service, the window controller (for today) and the hot key; registers nothing.
    static std::shared_ptr<DiaryController> make(std::shared_ptr<FeatureRegistry> features,
                                                 std::shared_ptr<NowPlayingService> nowPlaying,
                                                 Environment environment = {});

    // Starts the service and applies the hot key while the feature is active; nothing otherwise.
    void start();
    // The card's switch: stored in the registry, then started, or stopped with the hot key
    // removed and the window hidden.
    void setEnabled(bool on);
    // Registers or removes the hot key from the feature's state and the stored setting.
    void applyHotKey();
    bool hotKeyEnabled() const;
    bool isActive() const;
    // Stops recording, removes the hot key and hides the window (the application's quit).
    void stop();

    const std::shared_ptr<DiaryService>& service() const { return service_; }
    const std::shared_ptr<DiaryWindowController>& window() const { return window_; }
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    DiaryHotKey& hotKey() { return hotKey_; }
    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

    struct Private {};
    DiaryController(Private, std::shared_ptr<FeatureRegistry> features, std::shared_ptr<NowPlayingService> nowPlaying,
                    Environment environment);

private:
    std::shared_ptr<DiaryService> service_;
    std::shared_ptr<DiaryWindowController> window_;
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    DiaryHotKey hotKey_;
};

}  // namespace tolvin
