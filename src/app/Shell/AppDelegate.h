#pragma once
// The one owner of the application's long-lived services: it creates a few at once, the others on
// first use, wires them, starts them in a fixed order when launching finished and stops them in a
// fixed order when the application terminates. Services of parts that have not landed yet are not
// here at all; each joins the sequences at its stated place when it lands.
#include <memory>
#include <vector>

#include "app/App/LoginItem.h"
#include "app/Calendar/CalendarService.h"
#include "app/Desktop/DesktopSceneController.h"
#include "app/Diary/DiaryController.h"
#include "app/Audio/Equalizer.h"
#include "app/Glow/GlowController.h"
#include "app/LockStage/LockWindowController.h"
#include "app/Lyrics/DesktopLyrics.h"
#include "app/Wallpaper/WallpaperController.h"
#include "app/Weather/WeatherService.h"
#include "app/App/Preferences.h"
#include "app/Browser/BrowserNowPlaying.h"
#include "app/Island/IslandController.h"
#include "app/Island/IslandHUDs.h"
#include "app/Island/SystemPeeks.h"
#include "app/Lock/BelowLocker.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Lyrics/LyricsStageController.h"
#include "app/Media/NowPlayingService.h"
#include "app/Rendering/FrameScheduler.h"
#include "app/Settings/SettingsWindowController.h"
#include "app/Shell/AboutPanel.h"
#include "app/Shell/DesktopAppearance.h"
#include "app/Shell/ReduceMotionWatch.h"
#include "platform/a11y/AtspiBridge.h"
#include "app/Shell/StatusItemController.h"
#include "app/Update/UpdateModel.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/application/Application.h"
#include "platform/runtime/DefaultsWatch.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class AppDelegate : public platform::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    // What the delegate builds its services from; tests hand in their own.
    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;          // the standard defaults when null
        std::shared_ptr<FeatureRegistry> features;                 // FeatureRegistry::makeApp() when null
        std::shared_ptr<LoginItem> loginItem;                      // LoginItem::make() when null
        std::optional<NowPlayingService::Environment> nowPlaying;  // the system's when absent
        std::shared_ptr<platform::WindowServer> windowServer;      // the shared one when null
        // How the lyrics service looks a song up; the shared HTTP client and the standard lyrics
        // cache when empty.
        LyricsService::LookupFunction lyricsLookup;
        std::shared_ptr<platform::AudioOutputs> audioOutputs;  // the sound server when null
        std::filesystem::path shelfStore;                      // the standard shelf file when empty
        // The backlight of the brightness HUD: absent for the system's, null for none.
        std::optional<std::shared_ptr<platform::Backlight>> backlight;
        SystemPeeks::Watchers systemWatchers;                  // the system's where null
        // The views' frame clock: the shared scheduler, or one on `windowServer` when that is given.
        std::shared_ptr<FrameScheduler> frameScheduler;
        ReduceMotionWatch::Environment reduceMotion;  // the session bus and the standard defaults when empty
        // The bus whose StatusNotifierItem tray is offered the status item. Absent: the session
        // bus, and only on a real display (a headless window server gets no tray).
        std::optional<std::string> trayBus;
        // Where the windows are served to assistive tools: the session's accessibility bus when absent.
        std::optional<platform::a11y::AtspiBridge::Options> accessibility;
        // Where the browser source finds its socket, bundle and browsers: the system's when absent.
        std::optional<BrowserNowPlaying::Environment> browser;
        // The updater: one made from the defaults and the shared HTTP client when null.
        std::shared_ptr<UpdateModel> updates;
    };

    static std::shared_ptr<AppDelegate> make(Environment environment = {});
    ~AppDelegate() override;

    void applicationDidFinishLaunching() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void applicationWillTerminate() override;

    const std::shared_ptr<Preferences>& preferences() const { return preferences_; }
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    const std::shared_ptr<LoginItem>& loginItem() const { return loginItem_; }
    // Created on first use.
    const std::shared_ptr<NowPlayingService>& nowPlaying();
    bool hasNowPlaying() const { return nowPlaying_ != nullptr; }
    // The browser now-playing source, created on first use.
    const std::shared_ptr<BrowserNowPlaying>& browser();
    // Created on first use, from the now-playing service.
    const std::shared_ptr<LyricsService>& lyrics();
    bool hasLyrics() const { return lyrics_ != nullptr; }
    // Whether this delegate started the lyrics service.
    bool lyricsRunning() const { return lyricsRunning_; }
    // The island and what it stands on, created on first use.
    const std::shared_ptr<IslandController>& island();
    bool hasIsland() const { return island_ != nullptr; }
    const std::shared_ptr<ShelfStore>& shelf();
    const std::shared_ptr<AudioDevices>& audio();
    const std::shared_ptr<ToolsHub>& tools();
    const std::shared_ptr<CalendarService>& calendar();
    const std::shared_ptr<WeatherService>& weather();
    // The screen glow and the lock stage it follows, created on first use.
    const std::shared_ptr<GlowController>& glow();
    bool hasGlow() const { return glow_ != nullptr; }
    const std::shared_ptr<LockWindowController>& lockStage();
    // Desktop lyrics, created on first use and started right after the glow.
    const std::shared_ptr<DesktopLyricsController>& desktopLyrics();
    // The lyrics stage, created on first use; started (its hot key) while launching.
    const std::shared_ptr<LyricsStageController>& lyricsStage();
    // The Listening Log, created on first use; started while launching, stopped at quit.
    const std::shared_ptr<DiaryController>& diary();
    // What the settings window's pages are built from, and the actions they may run.
    SettingsView settingsView();
    SettingsActions settingsActions();
    bool hasDiary() const { return diary_ != nullptr; }
    // The wallpaper engine with a photo store of its own, created on first use; started while
    // launching (it acts only while its feature is on).
    const std::shared_ptr<WallpaperController>& wallpapers();
    bool hasWallpapers() const { return wallpapers_ != nullptr; }
    // The desktop scene, made on first use.
    const std::shared_ptr<DesktopSceneController>& desktopScenes();
    // The system-wide equalizer, created on first use; started at launch, stopped last.
    const std::shared_ptr<Equalizer>& equalizer();
    const std::shared_ptr<StatusItemController>& statusItem() const { return statusItem_; }
    // Made at launch; null before.
    const std::shared_ptr<UpdateModel>& updates() const { return updates_; }
    // The settings window's controller, created on first use (its window on the first present).
    const std::shared_ptr<SettingsWindowController>& settingsWindow();
    bool hasSettingsWindow() const { return settingsWindow_ != nullptr; }
    // What "Settings…", a second launch and the island's gear do.
    void openSettings();
    const AboutPanel& aboutPanel() const { return about_; }
    // Brings other processes' writes to the defaults in (null when the domain cannot be watched).
    const std::shared_ptr<platform::DefaultsWatch>& defaultsWatch() const { return defaultsWatch_; }
    // Made at launch: where the views' frames come from, and the desktop's reduce motion.
    const std::shared_ptr<FrameScheduler>& frameScheduler() const { return frameScheduler_; }
    const std::shared_ptr<ReduceMotionWatch>& reduceMotionWatch() const { return reduceMotionWatch_; }

    // The steps run so far, in order (the log says the same).
    const std::vector<std::string>& steps() const { return steps_; }

    struct Private {};
    AppDelegate(Private, Environment environment);

private:
    void step(std::string what);
    // Lyrics on or off by the lyrics feature, read once at launch.
    void syncLyrics();
    // The island's share of the launch, before the now-playing service starts.
    void launchIsland();
    // The status item offered to the desktop's StatusNotifierItem tray, where there is one.
    void serveTray();
    std::shared_ptr<UpdateModel> makeUpdates() const;
    // The view layer's frame clock and reduce motion, before anything is drawn.
    void wireViews();
    void unwireViews();

    Environment environment_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<Preferences> preferences_;
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<LoginItem> loginItem_;
    std::shared_ptr<NowPlayingService> nowPlaying_;
    std::shared_ptr<BrowserNowPlaying> browser_;
    std::shared_ptr<LyricsService> lyrics_;
    bool lyricsRunning_ = false;
    std::shared_ptr<platform::AudioOutputs> audioOutputs_;
    std::shared_ptr<ShelfStore> shelf_;
    std::shared_ptr<ToolsHub> tools_;
    std::shared_ptr<AudioDevices> audio_;
    std::shared_ptr<CalendarService> calendar_;
    std::shared_ptr<GlowController> glow_;
    std::shared_ptr<Equalizer> equalizer_;
    std::shared_ptr<LockWindowController> lockStage_;
    std::shared_ptr<DesktopLyricsController> desktopLyrics_;
    std::shared_ptr<LyricsStageController> lyricsStage_;
    std::shared_ptr<DiaryController> diary_;
    std::shared_ptr<WallpaperController> wallpapers_;
    std::shared_ptr<DesktopSceneController> desktopScenes_;
    std::shared_ptr<WeatherService> weather_;
    std::shared_ptr<IslandController> island_;
    std::unique_ptr<IslandHUDs> huds_;
    std::shared_ptr<StatusItemController> statusItem_;
    std::shared_ptr<UpdateModel> updates_;
    std::shared_ptr<BelowLocker> belowLocker_;
    std::shared_ptr<SettingsWindowController> settingsWindow_;
    AboutPanel about_;
    std::shared_ptr<platform::DefaultsWatch> defaultsWatch_;
    std::shared_ptr<FrameScheduler> frameScheduler_;
    std::shared_ptr<platform::ui::FrameClock> frameClock_;  // what wireViews installed
    std::shared_ptr<ReduceMotionWatch> reduceMotionWatch_;
    std::shared_ptr<DesktopAppearance> desktopAppearance_;
    std::shared_ptr<platform::a11y::AtspiBridge> accessibility_;
    std::vector<std::string> steps_;
};

}  // namespace tolvin
