#pragma once
// The island's state machine and the owner of its panel. It holds the observable state the
// island's views draw from, derives the mode from it, places the panel at the top centre of the
// island's screen, decides which pages exist, turns player, output, shelf and system events into
// peeks through the peek queue, shows volume and brightness HUDs, and follows the pointer
// everywhere on the screen (IslandPointer.cpp) to open, close, page and take file drags.
//
// One instance, made by the application delegate on first use; main thread only. Tasks and
// hooks hold the controller weakly. Every timed step (hover open, close, HUD, peek expiry) sleeps
// on the continuous clock, and peek deadlines are read on that same clock, so a peek neither ends
// early nor lingers after the machine wakes from sleep.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/App/Preferences.h"
#include "app/Calendar/CalendarService.h"
#include "app/Calendar/InfoWings.h"
#include "app/Island/DisplayFleet.h"
#include "app/Island/IslandAppearance.h"
#include "app/Island/IslandContentSlots.h"
#include "app/Island/IslandPanel.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Media/NowPlayingService.h"
#include "app/Shelf/ShelfStore.h"
#include "app/Tools/ToolsHub.h"
#include "app/System/AudioDevices.h"
#include "core/Features/FeatureRegistry.h"
#include "core/Island/DisplayPlan.h"
#include "core/Island/IslandModel.h"
#include "core/Island/PageOrder.h"
#include "core/Island/PeekQueue.h"
#include "core/Island/SwipePager.h"
#include "platform/runtime/Task.h"
#include "platform/windows/WindowServer.h"

namespace platform::ui {
class ViewHost;
}

namespace tolvin {

class SystemPeeks;
class WeatherService;
class RecordSpinner;
class FrameScheduler;

class IslandController : public std::enable_shared_from_this<IslandController> {
public:
    static constexpr double closeDelay = 0.28;
    // A due close waits while the last keystroke in the note is younger than this.
    static constexpr double typingHold = 4;
    static constexpr double hudDuration = 1.5;
    // Closed this long, the island gives back the shadows its open pages blurred: a quick
    // reopening still finds them, a closed island playing for hours holds none.
    static constexpr double releaseDelay = 30;
    static constexpr double swipeThreshold = 36;
    static constexpr double wheelCooldown = 0.35;
    static constexpr int peekCapacity = 3;

    // Where the controller meets the system; tests hand in their own.
    struct Environment {
        std::shared_ptr<platform::UserDefaults> defaults;          // the appearance's; standard when null
        std::shared_ptr<platform::WindowServer> windowServer;      // the shared one when null
        // The frame clock that turns the record; the application's shared one when empty.
        std::function<std::shared_ptr<FrameScheduler>()> frames;
    };

    static std::shared_ptr<IslandController> make(std::shared_ptr<Preferences> preferences,
                                                  std::shared_ptr<NowPlayingService> nowPlaying,
                                                  std::shared_ptr<ShelfStore> shelf,
                                                  std::shared_ptr<LyricsService> lyrics,
                                                  std::shared_ptr<AudioDevices> audio,
                                                  std::shared_ptr<FeatureRegistry> features,
                                                  Environment environment = {});
    IslandController(const IslandController&) = delete;
    IslandController& operator=(const IslandController&) = delete;

    // --- Observable state (reads record the access) -----------------------------------------
    const NotchSpec& notch() const { return notch_.get(); }
    bool isOpen() const { return isOpen_.get(); }
    IslandPage page() const { return page_.get(); }
    const std::optional<HUDEvent>& hud() const { return hud_.get(); }
    bool isReceivingDrag() const { return isReceivingDrag_.get(); }
    bool isBig() const { return isBig_.get(); }
    const std::optional<Peek>& peek() const { return peek_.get(); }
    bool showDevices() const { return showDevices_.get(); }
    void setShowDevices(bool shown) { showDevices_.set(shown); }
    // Leaving the big layout this way keeps the island open on its page; entering it is openBig().
    void setIsBig(bool big) { isBig_.set(big); }
    // A drop ends the controller's own tracking of a file drag over the panel.
    void setIsReceivingDrag(bool receiving) { isReceivingDrag_.set(receiving); }
    PageDirection pageDirection() const { return pageDirection_.get(); }

    // --- Services ----------------------------------------------------------------------------
    const std::shared_ptr<Preferences>& preferences() const { return preferences_; }
    const std::shared_ptr<NowPlayingService>& nowPlaying() const { return nowPlaying_; }
    const std::shared_ptr<ShelfStore>& shelf() const { return shelf_; }
    // The timer (and later the notes); absent until the application hands them over.
    const std::shared_ptr<ToolsHub>& tools() const { return tools_; }
    void setTools(std::shared_ptr<ToolsHub> tools) { tools_ = std::move(tools); }
    // The weather service, attached by the application when launching finishes; none before.
    const std::shared_ptr<WeatherService>& weather() const { return weather_; }
    void setWeather(std::shared_ptr<WeatherService> weather) { weather_ = std::move(weather); }
    // Today's events; absent until the application attaches the calendar (before starting it).
    const std::shared_ptr<CalendarService>& calendar() const { return calendar_; }
    void setCalendar(std::shared_ptr<CalendarService> calendar) { calendar_ = std::move(calendar); }
    const std::shared_ptr<LyricsService>& lyrics() const { return lyrics_; }
    const std::shared_ptr<AudioDevices>& audio() const { return audio_; }
    const std::shared_ptr<FeatureRegistry>& features() const { return features_; }
    IslandAppearance& appearance() { return *appearance_; }
    const IslandAppearance& appearance() const { return *appearance_; }
    platform::WindowServer& windowServer() const { return *server_; }
    // Which screen hosts the island, and the passive islands on the others.
    const std::shared_ptr<DisplayFleet>& displays() const { return displays_; }
    // Opens the settings window; does nothing until the application sets it.
    std::function<void()> openSettings = [] {};
    // The record's angle clock, shared by every view that shows the turning record.
    const std::shared_ptr<RecordSpinner>& record() const { return record_; }
    // The frame clock island views animate on (the environment's, else the application's).
    std::shared_ptr<FrameScheduler> frameScheduler() const;
    // Set by the application; stopped at termination.
    std::shared_ptr<SystemPeeks> systemPeeks;
    // What the root view shows for a peek and the open and big island; installed before start().
    IslandContentSlots content;
    // Made on first placement; never closed, only ordered out while the island has no screen.
    const std::shared_ptr<IslandPanel>& panel() const { return panel_; }
    const Rect& screenFrame() const { return screenFrame_; }

    // --- Derived state -----------------------------------------------------------------------
    IslandMode mode() const;
    IslandMode::Kind modeKind() const;
    PageOrder::Available availablePages() const;
    bool isAvailable(IslandPage page) const;
    // The meeting countdown beside the closed notch, computed afresh at each read from the
    // calendar's day and clock (so a view reading it is drawn again when they move).
    std::optional<InfoWings> infoWings() const { return InfoWings::of(calendar_.get()); }
    const PageOrder& pageOrder() const;
    std::vector<IslandPage> visiblePages() const;
    IslandPage defaultPage() const;
    bool opensBig() const;
    bool showsPlayerRecord() const;
    bool shelfIsShown() const;
    // Where the pointer counts as over the island (screen coordinates); allocation-free.
    Rect hotRect() const;
    Rect dragActivationRect() const { return IslandLayout::dragActivationRect(notch_.peek(), screenFrame_); }

    // --- Operations --------------------------------------------------------------------------
    void start();
    bool isStarted() const { return started_; }
    void placeOnScreen();
    void open(std::optional<IslandPage> page = std::nullopt);
    void openBig(std::optional<IslandPage> page = std::nullopt);
    // Opened without the pointer (the island's press action): the panel takes the keyboard until
    // the island closes, so Tab walks its controls and Escape closes it.
    void openFromKeyboard();
    void close();
    void select(IslandPage page);
    void showHUD(const HUDEvent& event);
    void sendExtra(const PlayerCommand& command);
    void coverClicked();
    void selectOutput(const OutputDevice& device);
    // Raises a peek through the queue, unless peeks are off (then no identifier is used). The
    // queue's identifier of the peek when it shows or waits; absent when it was skipped.
    std::optional<std::int64_t> raisePeek(PeekKind kind, std::string title, std::string subtitle, std::string symbol,
                                          std::optional<double> level = std::nullopt);
    // Publishes the queue's current peek and re-arms its expiry.
    void syncPeek();
    const PeekQueue& peekQueue() const { return peekQueue_; }
    std::int64_t nextPeekID() const { return nextPeekID_; }
    // The clock of peek deadlines: continuous seconds, the clock the tasks sleep on.
    static double peekClock();

    // --- Pointer and gestures (IslandPointer.cpp) ----------------------------------------------
    void handle(platform::EventType type);
    void pointerMoved(Point location);
    void handleDrag(Point location);
    void handleScroll(const platform::Event& event);
    void feedPager(const SwipePager::Input& input);
    // The open a click, a hover or the display fleet performs.
    void pointerOpen();
    bool hasPendingOpen() const { return static_cast<bool>(openTask_); }
    bool hasPendingClose() const { return static_cast<bool>(closeTask_); }
    bool pressBeganOnIsland() const { return pressBeganOnIsland_; }

    struct Private {};
    IslandController(Private, std::shared_ptr<Preferences> preferences, std::shared_ptr<NowPlayingService> nowPlaying,
                     std::shared_ptr<ShelfStore> shelf, std::shared_ptr<LyricsService> lyrics,
                     std::shared_ptr<AudioDevices> audio, std::shared_ptr<FeatureRegistry> features,
                     Environment environment);

private:
    bool active(const FeatureID& id) const { return features_->isActive(id); }
    bool hasLiveActivity() const;
    int visiblePageCount() const;
    void installEventMonitors();
    void scheduleOpen();
    void scheduleClose();
    void setPanelIgnoresMouse(bool ignores);
    bool pointerInside() const { return hotRect().contains(server_->mouseLocation()); }
    bool dragHoldsFiles() const;
    static void cancel(platform::TaskHandle& task);

    std::shared_ptr<Preferences> preferences_;
    std::shared_ptr<NowPlayingService> nowPlaying_;
    std::shared_ptr<ShelfStore> shelf_;
    std::shared_ptr<ToolsHub> tools_;
    std::shared_ptr<WeatherService> weather_;
    std::shared_ptr<CalendarService> calendar_;
    std::shared_ptr<LyricsService> lyrics_;
    std::shared_ptr<AudioDevices> audio_;
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<platform::WindowServer> server_;
    std::unique_ptr<IslandAppearance> appearance_;
    std::shared_ptr<RecordSpinner> record_;
    std::function<std::shared_ptr<FrameScheduler>()> frames_;
    std::shared_ptr<DisplayFleet> displays_ = DisplayFleet::make();
    // The order used while paging is off: the catalogue's, lyrics hidden, the shelf shown.
    const PageOrder fixedOrder_;

    platform::Observable<NotchSpec> notch_{NotchSpec{{NotchSpec::syntheticWidth, NotchSpec::syntheticHeight}, false}};
    platform::Observable<bool> isOpen_{false};
    platform::Observable<IslandPage> page_{IslandPage::nowPlaying};
    platform::Observable<std::optional<HUDEvent>> hud_;
    platform::Observable<bool> isReceivingDrag_{false};
    platform::Observable<bool> isBig_{false};
    platform::Observable<std::optional<Peek>> peek_;
    platform::Observable<bool> showDevices_{false};
    platform::Observable<PageDirection> pageDirection_{PageDirection::forward};

    std::shared_ptr<IslandPanel> panel_;
    Rect screenFrame_{};
    std::vector<platform::ObserverToken> monitors_;
    platform::ObserverToken screenObserver_;
    platform::TaskHandle openTask_, closeTask_, hudTask_, peekTask_, releaseTask_;
    std::weak_ptr<platform::ui::ViewHost> contentHost_;  // held by the panel's window
    std::int64_t dragPasteboardBaseline_ = 0;
    bool pressBeganOnIsland_ = false;
    // Where the pointer was when the island opened, until it moves: the release of the click
    // that opened it from a menu elsewhere is no movement away from the island.
    std::optional<Point> openedAt_;
    SwipePager pager_{swipeThreshold, wheelCooldown};
    PeekQueue peekQueue_{peekCapacity};
    std::int64_t nextPeekID_ = 1;
    // The latest song's peek, which takes the song's later title and artist while it lasts.
    struct TrackPeek {
        std::int64_t peekID = 0;
        PlayerApp app = PlayerApp::spotify;
        std::string trackID;
    };
    std::optional<TrackPeek> trackPeek_;
    bool started_ = false;
};

}  // namespace tolvin
