/*
 * Holds the application together: cached getters build a service on first call, and a getter that
 * needs another service calls that getter, so asking for the lyrics stage also brings up lyrics,
 * now playing and the lock stage. The launch handler wires frame timing first, because several
 * getters copy `frameScheduler_` as they build, then attaches hooks before starting the services
 * that use them. The quit handler tests the members instead of calling the getters, so quitting
 * builds nothing new. Callbacks handed to services hold the delegate weakly, and notable moments
 * pass through `step`, which keeps them in order.
 */
#include "app/Shell/AppDelegate.h"

#include "app/Audio/EQRecovery.h"
#include "app/Audio/EqualizerBackend.h"
#include "app/Desktop/PaintStyleSettingsRows.h"
#include "app/Diary/DiarySettingsSection.h"
#include "app/Extras/ExtrasBridge.h"
#include "app/Island/BigIsland.h"
#include "app/Island/OpenIsland.h"
#include "app/Island/PeekView.h"
#include "app/Lyrics/LyricsQuickSwitcher.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/SettingsKit/SettingsNavigator.h"
#include "app/FirstRun/WelcomeNotch.h"
#include "app/Network/HTTPClient.h"
#include "platform/application/MainBundle.h"
#include "app/Shell/NowPlayingServiceReadings.h"
#include "app/Update/NotchSheet.h"
#include "app/Wallpaper/WallpaperGalleryWindowController.h"
#include "app/Wallpaper/WallpaperTransitions.h"
#include "core/App/ProductIdentity.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/FrameClock.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "platform/windows/WindowServer.h"
#include "platform/foundation/ProcessIdentity.h"
#include "platform/foundation/TestEvents.h"

namespace tolvin {

namespace {
// The logger is a function-local static, built at the first call, so it does not depend on the
// order in which globals of different files are initialised.
const platform::Logger& log() {
    static const platform::Logger logger(ProductInfo::bundleID, "app");
    return logger;
}
// Read twice while launching: once to mark setup finished for a user already welcomed, once to
// decide on the greeting. The second read sees what the first block has just written.
constexpr const char* setupFinishedKey = "setup.finished";
}  // namespace

// The delegate has to live in a shared_ptr: `weak_from_this` gives an empty pointer without one,
// and the callbacks built from it would find no delegate to act on.
std::shared_ptr<AppDelegate> AppDelegate::make(Environment environment) {
    return std::make_shared<AppDelegate>(Private{}, std::move(environment));
}

// Builds just what the getters and launch steps rely on being non-null: defaults, preferences,
// features and login item. Nothing here may call `weak_from_this`, since the owning shared_ptr
// does not exist until construction is over; callbacks are therefore wired later.
AppDelegate::AppDelegate(Private, Environment environment) : environment_(std::move(environment)) {
    defaults_ = environment_.defaults ? environment_.defaults : platform::UserDefaults::standard();
    // Preferences first: they register the general defaults the feature registry reads.
    preferences_ = std::make_shared<Preferences>(defaults_);
    features_ = environment_.features ? environment_.features : FeatureRegistry::makeApp();
    loginItem_ = environment_.loginItem ? environment_.loginItem : LoginItem::make();
    loginItem_->refresh();
}

// Reports one milestone in three places: the log, the test event stream and `steps_`.
void AppDelegate::step(std::string what) {
    log().info(what);
    platform::testEvents::emit("step", {{"step", what}});
    // The move comes last because the log line and the event above still read `what`.
    steps_.push_back(std::move(what));
}

// The pattern of the getters below: build if the member is null, store, return a reference to the
// member. A second call returns the same object, so later changes to `environment_` would have no
// effect on it.
const std::shared_ptr<BrowserNowPlaying>& AppDelegate::browser() {
    if (!browser_) {
        // Works on a copy, so the environment stays as it was given. A supplied browser
        // environment without defaults gets the delegate's own, which keeps both on the same
        // settings.
        auto env = environment_.browser.value_or(BrowserNowPlaying::Environment{});
        if (!env.defaults) env.defaults = defaults_;
        browser_ = BrowserNowPlaying::make(features_, std::move(env));
    }
    return browser_;
}

// Depends on no other getter, so chains of getters can end here: lyrics, island, glow and the lock
// stage all reach this one object.
const std::shared_ptr<NowPlayingService>& AppDelegate::nowPlaying() {
    if (!nowPlaying_) nowPlaying_ = NowPlayingService::make(preferences_, environment_.nowPlaying.value_or(NowPlayingService::Environment{}));
    return nowPlaying_;
}

const std::shared_ptr<LyricsService>& AppDelegate::lyrics() {
    if (!lyrics_) {
        // The lyrics service sees playback through this adapter, and building it creates the
        // now-playing service if nobody has asked for it yet.
        auto readings = std::make_shared<NowPlayingServiceReadings>(nowPlaying());
        // A lookup from the environment replaces both the HTTP client and the on-disk cache;
        // neither is touched in that case.
        lyrics_ = environment_.lyricsLookup
                      ? LyricsService::make(std::move(readings), environment_.lyricsLookup)
                      : LyricsService::make(std::move(readings), HTTPClient::shared(),
                                            LyricsCache(LyricsCache::standardDirectory()));
    }
    return lyrics_;
}

const std::shared_ptr<ShelfStore>& AppDelegate::shelf() {
    if (!shelf_)
        shelf_ = ShelfStore::make(environment_.shelfStore.empty() ? ShelfStore::defaultStoreURL() : environment_.shelfStore);
    return shelf_;
}

// Creation only. Loading begins when `launchIsland` calls start, after the island has been
// attached.
const std::shared_ptr<CalendarService>& AppDelegate::calendar() {
    if (!calendar_) calendar_ = CalendarService::make(features_, defaults_);
    return calendar_;
}

const std::shared_ptr<WeatherService>& AppDelegate::weather() {
    if (!weather_) weather_ = WeatherService::make(features_, defaults_, HTTPClient::shared());
    return weather_;
}

const std::shared_ptr<LockWindowController>& AppDelegate::lockStage() {
    if (!lockStage_) {
        LockWindowController::Environment env;
        env.server = environment_.windowServer;
        // `frameScheduler_` is null until `wireViews` has run, and the value is copied here once.
        // First use should therefore come after wiring; the same holds for the lyrics stage, glow
        // and desktop lyrics below.
        env.scheduler = frameScheduler_;
        lockStage_ = LockWindowController::make(features_, nowPlaying(), std::move(env));
    }
    return lockStage_;
}

const std::shared_ptr<LyricsStageController>& AppDelegate::lyricsStage() {
    if (!lyricsStage_) {
        LyricsStageController::Environment env;
        env.server = environment_.windowServer;
        env.scheduler = frameScheduler_;
        // C++ does not fix the order in which these arguments are evaluated. It makes no
        // difference: `lyrics()` may create the now-playing service itself, and `nowPlaying()`
        // then returns that same object, or the other way round.
        lyricsStage_ = LyricsStageController::make(lyrics(), features_, nowPlaying(), lockStage(), std::move(env));
    }
    return lyricsStage_;
}

const std::shared_ptr<Equalizer>& AppDelegate::equalizer() {
    if (!equalizer_) {
        Equalizer::Environment env;
        env.defaults = defaults_;
        // The sound server's backend, unless the delegate was given outputs of its own (tests).
        if (!environment_.audioOutputs) {
            // Called for its side effect: it fills `audioOutputs_`, which the next line reads. If
            // the equalizer were the first audio user, the backend would otherwise be given a null
            // pointer.
            audio();
            env.backend = EqualizerBackend::standard(audioOutputs_);
            // Before anything else, even switched off, and whether or not the outputs client has
            // connected yet: a sink a killed run left goes.
            env.recoverLeftovers = [] { (void)EQRecovery::undoLeftoversHere(); };
        }
        equalizer_ = Equalizer::make(features_, std::move(env));
    }
    return equalizer_;
}

const std::shared_ptr<GlowController>& AppDelegate::glow() {
    if (!glow_) {
        GlowController::Environment env;
        env.server = environment_.windowServer;
        env.scheduler = frameScheduler_;
        env.defaults = defaults_;
        glow_ = GlowController::make(features_, nowPlaying(), lockStage(), std::move(env));
    }
    return glow_;
}

const std::shared_ptr<DesktopLyricsController>& AppDelegate::desktopLyrics() {
    if (!desktopLyrics_) {
        DesktopLyricsController::Environment env;
        env.server = environment_.windowServer;
        env.scheduler = frameScheduler_;
        desktopLyrics_ = DesktopLyricsController::make(lyrics(), features_, nowPlaying(), lockStage(), std::move(env));
    }
    return desktopLyrics_;
}

// Sets two members together. `audioOutputs_` is kept beside the devices object because the
// equalizer's backend and the HUDs take the raw outputs; both must call this, or something that
// calls it, before reading the member.
const std::shared_ptr<AudioDevices>& AppDelegate::audio() {
    if (!audio_) {
        audioOutputs_ = environment_.audioOutputs ? environment_.audioOutputs : platform::AudioOutputs::pulse();
        audio_ = AudioDevices::make(audioOutputs_);
    }
    return audio_;
}

const std::shared_ptr<ToolsHub>& AppDelegate::tools() {
    if (!tools_) tools_ = ToolsHub::make(features_, defaults_);
    return tools_;
}

const std::shared_ptr<IslandController>& AppDelegate::island() {
    if (!island_) {
        IslandController::Environment env;
        env.defaults = defaults_;
        env.windowServer = environment_.windowServer;
        // The `audio()` argument also fills `audioOutputs_`, so once the island exists that member
        // is set.
        island_ = IslandController::make(preferences_, nowPlaying(), shelf(), lyrics(), audio(), features_, env);
        // The three view factories receive the island as an argument instead of capturing it. They
        // are stored inside the island, and a captured shared_ptr to it would keep it alive for
        // good.
        island_->content.open = [](const std::shared_ptr<IslandController>& island) { return OpenIslandView(island); };
        island_->content.big = [](const std::shared_ptr<IslandController>& island) { return BigIslandView(island); };
        island_->content.peek = [](const std::shared_ptr<IslandController>& island, const Peek& peek) { return PeekView(peek, island); };
    }
    return island_;
}

const std::shared_ptr<DiaryController>& AppDelegate::diary() {
    if (!diary_) {
        DiaryController::Environment env;
        env.defaults = defaults_;
        env.windowServer = environment_.windowServer;
        diary_ = DiaryController::make(features_, nowPlaying(), std::move(env));
    }
    return diary_;
}

const std::shared_ptr<WallpaperController>& AppDelegate::wallpapers() {
    if (!wallpapers_) {
        WallpaperController::Environment env;
        env.defaults = defaults_;
        // Changes of desktop picture animate through the one transitions manager.
        auto transitions = WallpaperTransitions::make();
        // The three transition hooks capture the same shared manager, so what prepare sets up is
        // what begin and finish act on. The manager lives as long as one of the hooks does.
        env.prepareTransition = [transitions](std::vector<WallpaperController::TransitionChange> changes,
                                              std::optional<CoverWallpaperKind> kind) {
            // The controller and the manager use separate change types, so the entries are
            // converted one by one. `changes` arrives by value, which allows its fields to be
            // moved out; none may be read after the loop.
            std::vector<WallpaperTransitions::Change> plain;
            plain.reserve(changes.size());
            for (auto& c : changes) plain.push_back({std::move(c.screen), std::move(c.from), std::move(c.to)});
            return transitions->prepare(std::move(plain), WallpaperTransitions::plan(kind));
        };
        env.beginTransition = [transitions](std::vector<std::string> applied) { transitions->begin(applied); };
        env.finishTransitions = [transitions](std::string reason) { transitions->finishAll(reason); };
        wallpapers_ = WallpaperController::make(features_, nowPlaying(), UserPhotoStore::make(), std::move(env));
        // Captures the window server, not the delegate, and gets the engine as a parameter. Since
        // this function is stored in the engine, capturing the engine strongly would form a cycle.
        wallpapers_->makeGallery = [server = environment_.windowServer](std::shared_ptr<WallpaperController> engine) {
            WallpaperGalleryWindowController::Environment galleryEnv;
            galleryEnv.windowServer = server;
            return WallpaperGalleryWindowController::make(WallpaperGalleryModel::make(std::move(engine)), std::move(galleryEnv));
        };
    }
    return wallpapers_;
}

const std::shared_ptr<DesktopSceneController>& AppDelegate::desktopScenes() {
    if (!desktopScenes_) {
        DesktopSceneController::Environment env;
        env.server = environment_.windowServer;
        env.defaults = defaults_;
        // The wallpaper engine's side of the menu and the settings section.
        auto side = std::make_shared<DesktopWallpapers>();
        // Creates the wallpaper engine if needed, then keeps a weak pointer for the closures
        // below. Should the engine be gone, the queries answer false or no message, and the
        // commands do nothing.
        const std::weak_ptr<WallpaperController> engine = wallpapers();
        side->features = features_;
        side->isApplying = [engine] { auto e = engine.lock(); return e && e->isApplying.get(); };
        side->canUndo = [engine] { auto e = engine.lock(); return e && e->canUndo.get(); };
        side->message = [engine] { auto e = engine.lock(); return e ? e->message.get() : std::nullopt; };
        side->applyCover = [engine](CoverWallpaperKind kind) {
            if (auto e = engine.lock()) e->apply(WallpaperChoice::cover(kind), std::nullopt);
        };
        side->undo = [engine] { if (auto e = engine.lock()) e->undo(); };
        side->openGallery = [engine](bool addingPhoto) { if (auto e = engine.lock()) e->openGallery(addingPhoto); };
        // This closure is stored in `side` itself, so it holds `side` weakly; a strong capture
        // would be a cycle that never frees it. With `side` gone it returns an empty view.
        side->paintStyleRows = [weakSide = std::weak_ptr<DesktopWallpapers>(side)](bool hasCover) {
            auto s = weakSide.lock();
            return s ? PaintStyleSettingsRows(*s, hasCover) : platform::ui::View();
        };
        side->start = [engine] { if (auto e = engine.lock()) e->start(); };
        side->stop = [engine] { if (auto e = engine.lock()) e->stop(); };
        desktopScenes_ = DesktopSceneController::make(features_, DesktopNowPlaying::of(nowPlaying()), std::move(side), std::move(env));
    }
    return desktopScenes_;
}

const std::shared_ptr<SettingsWindowController>& AppDelegate::settingsWindow() {
    if (!settingsWindow_) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        SettingsWindowController::Environment env;
        env.defaults = defaults_;
        env.windowServer = environment_.windowServer;
        // The controller gets a builder, not a finished view, so the services behind the pages are
        // gathered when the builder runs. If the delegate is gone by then, the builder returns a
        // default-constructed view.
        settingsWindow_ = SettingsWindowController::make(
            [weak] {
                SettingsView view;
                if (auto self = weak.lock()) view = self->settingsView();
                return view;
            },
            std::move(env));
    }
    return settingsWindow_;
}

// The actions call the getters when they run, not now, so building this set creates no service.
// For example, the diary comes into being through `openDiary` only if it was not already made.
SettingsActions AppDelegate::settingsActions() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    SettingsActions actions;
    actions.openIsland = platform::weakAction(weak, [](AppDelegate& self) { self.island()->open(IslandPage::nowPlaying); });
    actions.previewLockScreen = platform::weakAction(weak, [](AppDelegate& self) { self.lockStage()->preview(10); });
    actions.toggleLyricsStage =
        platform::weakAction(weak, [](AppDelegate& self) { self.lyricsStage()->perform(LyricsStageAction::toggle()); });
    actions.openDiary = platform::weakAction(weak, [](AppDelegate& self) { self.diary()->window()->show(); });
    // Asks the registry at the time of the call. A missing delegate counts as inactive.
    actions.isActive = [weak](const FeatureID& feature) {
        auto self = weak.lock();
        return self && self->features_->isActive(feature);
    };
    // With `sample` true the scene gets no lyrics service at all; with false it gets the real one,
    // created here if needed. Callers must expect null once the delegate is gone.
    actions.lockPreviewScene = [weak](bool sample) -> std::shared_ptr<LyricsScene> {
        auto self = weak.lock();
        if (!self) return nullptr;
        if (sample) return LyricsScene::make(nullptr, self->features_, FeatureCatalog::lockLyrics, true);
        return LyricsScene::make(self->lyrics(), self->features_, FeatureCatalog::lockLyrics, false);
    };
    return actions;
}

// Gathers the pages' sources, creating several services on the way: shelf, now playing, glow,
// island, calendar, weather and diary. `updates_` is copied as it stands, so a view built before
// launch has made the updater carries null.
SettingsView AppDelegate::settingsView() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    SettingsView view;
    view.preferences = preferences_;
    view.loginItem = loginItem_;
    view.shelf = shelf();
    // The optional holds a pointer, which gives three cases: absent takes the system's backlight,
    // a present null means none, a present object is used. Brightness is then offered only if
    // there is a backlight and it can report a level, so a present null yields false.
    const auto backlight = environment_.backlight ? *environment_.backlight : platform::Backlight::system();
    view.brightnessAvailable = backlight && backlight->level().has_value();
    view.onDisplayChange = platform::weakAction(weak, [](AppDelegate& self) {
        if (self.island_) self.island_->placeOnScreen();
    });
    view.nowPlaying = nowPlaying();
    view.glow = glow();
    view.showsLyrics = features_->isPresent(FeatureCatalog::lyrics);
    // The stage needs lyrics: with the lyrics feature absent this is false even if the stage
    // feature is present.
    view.showsLyricsStage = view.showsLyrics && features_->isPresent(FeatureCatalog::lyricsStage);
    // The island owns its appearance; the settings hold it through the island.
    const auto& island = this->island();
    // The aliasing constructor: the pointer refers to the appearance but shares ownership of the
    // island. Holding the appearance keeps the whole island alive, so the address cannot dangle.
    view.appearance = std::shared_ptr<IslandAppearance>(island, &island->appearance());
    view.calendarWeather = SettingsView::CalendarWeather{calendar(), weather()};
    view.diary = diary();
    view.actions = settingsActions();
    view.updates = updates_;
    return view;
}

void AppDelegate::openSettings() {
    step("settings: presented");
    settingsWindow()->present(true);
}

// Attaches everything the island shows before starting it. New island sources belong above
// `island->start()`, with their own start after they are attached.
void AppDelegate::launchIsland() {
    const auto& island = this->island();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    island->openSettings = platform::weakAction(weak, &AppDelegate::openSettings);
    // The lyrics switcher's "More…" tiles ask for the lyrics page at one of its anchors.
    LyricsQuickSwitcher::shared().openSettings = platform::weakAction(weak, [](AppDelegate& self, const std::string& anchor) {
        // The page is chosen before the window is presented, so it opens at the requested anchor.
        // `settingsWindow()` creates the controller, so this works even when settings were never
        // opened.
        self.settingsWindow()->navigator()->go(SettingsPage::lyrics, anchor);
        self.openSettings();
    });
    auto& appearance = island->appearance();
    // These three switches are passed on once, at this point in the launch; nothing in this file
    // passes on a later change.
    appearance.setLooksActive(features_->isActive(FeatureCatalog::islandLooks));
    appearance.setWingsActive(features_->isActive(FeatureCatalog::idleWings));
    appearance.mirror()->enabled.set(features_->isActive(FeatureCatalog::cameraMirror));
    island->systemPeeks = SystemPeeks::make(island, features_, environment_.systemWatchers);
    island->systemPeeks->start();
    // The timer: the playing player is the one turned down while the alarm rings, and a ring
    // opens the island on the timer page.
    const auto& timer = tools()->timer();
    // Gives at most one player. Spotify playing returns a list with Spotify; Spotify paused,
    // nothing current, or another source playing returns an empty list.
    timer->playingApps = platform::weakAction(weak, [](AppDelegate& self) {
        std::vector<PlayerApp> apps;
        const auto& current = self.nowPlaying()->current();
        if (current && current->isPlaying() && (current->app == PlayerApp::spotify || current->app == PlayerApp::music))
            apps.push_back(current->app);
        return apps;
    });
    timer->onRing = platform::weakAction(weak, [](AppDelegate& self) {
        if (self.island_) self.island_->open(IslandPage::timer);
    });
    island->setTools(tools());
    tools()->start();
    // Attached before it starts: the island offers its page and countdown wings from the first load.
    island->setCalendar(calendar());
    // With the calendar switched on and the store on the bus, today's events load from launch.
    calendar()->start();
    // The forecast feeds the weather page and the temperature wing beside the closed notch.
    island->setWeather(weather());
    appearance.setTemperatureSource(weather());
    weather()->start();
    // Last, because tools, calendar, weather and the peeks are attached by now.
    island->start();
    step("launch: island started");
}

// Compares the wanted state with `lyricsRunning_`. On and not running starts, off and running
// stops, off and not running just logs, and on while running does nothing, so a repeated call
// cannot start the service twice. The service object may exist even with the feature off, because
// the island was built with it.
void AppDelegate::syncLyrics() {
    // Read at launch only: a switch flipped while running takes effect at the next launch.
    const bool active = features_->isActive(FeatureCatalog::lyrics);
    if (active && !lyricsRunning_) {
        lyrics()->start();
        lyricsRunning_ = true;
        step("launch: lyrics started");
    } else if (!active && lyricsRunning_) {
        lyrics()->stop();
        lyricsRunning_ = false;
        step("launch: lyrics stopped");
    } else if (!active) {
        log().info("launch: lyrics feature is off, lyrics not started");
    }
}

// Must run before the getters that copy `frameScheduler_` and before views are drawn. The
// scheduler is chosen in order: the one given, a new one on the given window server, the shared
// one.
void AppDelegate::wireViews() {
    frameScheduler_ = environment_.frameScheduler;
    if (!frameScheduler_ && environment_.windowServer) {
        FrameScheduler::Environment env;
        env.server = environment_.windowServer;
        env.defaults = defaults_;
        frameScheduler_ = FrameScheduler::make(std::move(env));
    }
    if (!frameScheduler_) frameScheduler_ = FrameScheduler::sharedPointer();
    frameClock_ = frameScheduler_->frameClock();
    // The default clock is process-wide. `frameClock_` remembers what was installed so that
    // `unwireViews` can recognise it later.
    platform::ui::setDefaultFrameClock(frameClock_);
    ReduceMotionWatch::Environment watch = environment_.reduceMotion;
    // Fills gaps in a copy: defaults or a lyrics look that the caller supplied are kept.
    if (!watch.defaults) watch.defaults = defaults_;
    if (!watch.lyricsLook) watch.lyricsLook = &LyricsLookStore::shared();
    reduceMotionWatch_ = ReduceMotionWatch::make(std::move(watch));
    reduceMotionWatch_->start();
    DesktopAppearance::Environment appearance;
    // Both desktop watchers use the same bus address, so an environment that redirects one
    // redirects the other.
    appearance.busAddress = environment_.reduceMotion.busAddress;
    desktopAppearance_ = DesktopAppearance::make(std::move(appearance));
    desktopAppearance_->start();
    auto server = environment_.windowServer ? environment_.windowServer : platform::WindowServer::sharedPointer();
    if (server) accessibility_ = platform::a11y::AtspiBridge::start(server, environment_.accessibility.value_or(platform::a11y::AtspiBridge::Options{}));
}

// Can run twice, at quit and again from the destructor: the second time the pointers are already
// null and nothing happens. The default clock is cleared only if it is still the one installed
// here, so a clock set by someone else in the meantime stays.
void AppDelegate::unwireViews() {
    // Views drawn after this tick on their own timer again.
    if (frameClock_ && platform::ui::defaultFrameClock() == frameClock_) platform::ui::setDefaultFrameClock(nullptr);
    frameClock_.reset();
    reduceMotionWatch_.reset();
    desktopAppearance_.reset();
    accessibility_.reset();
}

// Covers a delegate that is dropped without a quit, so the process-wide frame clock does not stay
// behind after its owner.
AppDelegate::~AppDelegate() { unwireViews(); }

// The order carries meaning: views are wired first, the island is attached before now playing
// starts, and the updater exists before the menu that calls it.
void AppDelegate::applicationDidFinishLaunching() {
    wireViews();
    // Switches flipped by another process reach the settings cards through the defaults.
    defaultsWatch_ = platform::DefaultsWatch::start(defaults_);
    // A missing watch is not fatal; launching goes on, and the quit sequence checks for null.
    if (!defaultsWatch_) log().info("launch: the defaults file is not watched");
    // Setup repair for a user welcomed at an earlier launch.
    if (preferences_->hasBeenWelcomed() && !defaults_->boolValue(setupFinishedKey).value_or(false)) {
        // Example over two launches, if nothing else writes the key: the first has neither flag,
        // skips this block and ends with the greeting, which sets the welcomed flag. The second
        // finds the user welcomed but setup unfinished, writes true here, and so skips the
        // greeting below.
        defaults_->set(setupFinishedKey, platform::PlistValue(true));
        step("launch: setup marked finished");
    }
    launchIsland();
    // Our panels never stand over a screen locker.
    belowLocker_ = BelowLocker::make(environment_.windowServer ? environment_.windowServer : platform::WindowServer::sharedPointer());
    belowLocker_->start();
    nowPlaying()->start();
    step("launch: now playing started");
    syncLyrics();
    // Reads `audioOutputs_` directly, which is filled because `launchIsland` has already built the
    // island and with it the audio devices.
    huds_ = std::make_unique<IslandHUDs>(island(), preferences_, audioOutputs_,
                                         environment_.backlight ? *environment_.backlight : platform::Backlight::system());
    huds_->start();

    // Set before the status item is made, since its update callback uses `updates_` without a null
    // check.
    updates_ = environment_.updates ? environment_.updates : makeUpdates();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    StatusItemController::Callbacks callbacks;
    callbacks.checkForUpdates = platform::weakAction(weak, [](AppDelegate& self) { self.updates_->checkNow(); });
    callbacks.openSettings = platform::weakAction(weak, &AppDelegate::openSettings);
    callbacks.about = platform::weakAction(weak, [](AppDelegate& self) { self.about_.show(platform::MainBundle::info(), self.environment_.windowServer); });
    callbacks.quit = [] { platform::Application::shared().terminate(); };
    statusItem_ =
        StatusItemController::make(nowPlaying(), features_, std::move(callbacks), environment_.windowServer, island());
    step("launch: status item shown");
    serveTray();
    // Every change of the browser's tabs merges again with the players' last reading at once.
    nowPlaying()->setBrowser(browser());
    // The handler is in place before `start()`, so a change reported while starting is not lost.
    browser()->onChange = platform::weakAction(weak, [](AppDelegate& self) {
        if (self.nowPlaying_) self.nowPlaying_->browserChanged();
    });
    browser()->start();
    step("launch: browser started");
    // The lock stage receives its lyrics scene before it starts. The scene is a separate object
    // from those made for settings previews, though it reads the same lyrics service.
    lockStage()->setLyricsScene(LyricsScene::make(lyrics(), features_, FeatureCatalog::lockLyrics, false));
    lockStage()->start();
    step("launch: lock screen started");
    glow()->start();
    step("launch: glow started");
    desktopLyrics()->start();
    step("launch: desktop lyrics started");
    lyricsStage()->start();
    statusItem_->setLyricsStage(lyricsStage());
    diary()->start();
    step("launch: diary started");
    wallpapers()->start();
    step("launch: wallpapers started");
    // Assigned before the scene starts, so the lyrics stage is there from its first moment.
    desktopScenes()->lyricsStage = lyricsStage();
    desktopScenes()->start();
    step("launch: desktop scene started");
    equalizer()->start();
    step("launch: equalizer started");
    updates_->start();
    step("launch: updater started");
    ExtrasBridge::publish(std::make_shared<ExtrasBridge>(features_, nowPlaying(), lyricsStage(), glow()));
    // The first launch ends with the greeting from the notch; it greets an install once.
    if (!defaults_->boolValue(setupFinishedKey).value_or(false)) {
        // Recorded before the greeting appears: if the process ends while it is showing, the next
        // launch still counts the user as welcomed.
        preferences_->setHasBeenWelcomed(true);
        settingsWindow()->showWelcome();
        step("launch: welcome shown");
    }
    step("launch finished");
}

// Reads the defaults as they are now, so the configuration is fixed when the model is made. It
// touches no other member, which is why it can be const.
std::shared_ptr<UpdateModel> AppDelegate::makeUpdates() const {
    UpdateModel::Dependencies d;
    d.config = UpdateConfig::load(*defaults_);
    d.transport = HTTPClient::shared()->transport();
    d.defaults = defaults_;
    d.copy = RunningCopy::from(platform::MainBundle::contentsDirectory(), platform::MainBundle::info());
    d.terminate = [] { platform::Application::shared().terminate(); };
    // Asked when the updater calls it, so it reflects whether a greeting is on screen at that
    // moment, not at launch.
    d.welcomeShowing = [] { return WelcomeNotchController::current() != nullptr; };
    return UpdateModel::make(std::move(d));
}

void AppDelegate::serveTray() {
    const auto server = environment_.windowServer ? environment_.windowServer : platform::WindowServer::sharedPointer();
    // Without an explicit bus, a headless server ends here. With one, the tray is offered even
    // when headless. A null server fails the cast and goes on.
    if (!environment_.trayBus && dynamic_cast<platform::HeadlessWindowServer*>(server.get())) return;
    auto bus = platform::dbus::BusConnection::open(platform::dbus::BusConnection::Kind::session, environment_.trayBus);
    auto caches = platform::FileManager::defaultManager()->cachesDirectory();
    // A failed connection skips the offer, and the step is recorded only if the offer succeeds.
    // Icons go to `tray-icons` under the process's folder in the caches directory; with no caches
    // directory an empty path is passed.
    if (bus && statusItem_->serveTray(std::move(bus), caches ? *caches / platform::ProcessIdentity::current().folderName() / "tray-icons" : std::filesystem::path()))
        step("launch: status item offered to the tray");
}

// The window flag is ignored: settings are presented whether or not a window is already visible.
bool AppDelegate::applicationShouldHandleReopen(bool) {
    // Opening the application again presents the settings window.
    step("reopen");
    openSettings();
    return false;
}

// Stops what exists, in an order that respects use: the lyrics stage before lyrics, lyrics before
// now playing, glow before the lock stage it was built on. A new service should be stopped before
// the ones it reads from.
void AppDelegate::applicationWillTerminate() {
    // The updater's tick ends first; a sheet on screen goes with it.
    if (updates_) updates_->invalidateTimer();
    NotchSheetController::closeAll();
    WelcomeNotchController::closeAll();
    // Before the lyrics it shows: the stage closes with its place saved.
    if (lyricsStage_) {
        lyricsStage_->stop();
        step("stop: lyrics stage closed");
    }
    // The island has no stop step of its own; only its system peeks stop.
    if (island_ && island_->systemPeeks) {
        island_->systemPeeks->stop();
        step("stop: system peeks stopped");
    }
    // Stopped whether or not it was started: the reading hook goes (unhooking the lyrics clock)
    // and a running lookup is cancelled so a late result is dropped.
    if (lyrics_) {
        lyrics_->stop();
        lyricsRunning_ = false;
        step("stop: lyrics stopped");
    } else if (nowPlaying_) {
        // Reached when now playing exists without lyrics. The reading hook is then cleared
        // directly, before now playing stops, since there is no lyrics service to remove it.
        nowPlaying_->onReading = nullptr;
    }
    if (nowPlaying_) {
        nowPlaying_->stop();
        step("stop: now playing stopped");
    }
    if (tools_) {
        // Gives lowered players their volume back before the process ends.
        tools_->stop();
        // Typed text reaches its file; what cannot be written goes to a rescue file.
        tools_->notes()->flushAtQuit();
        // Recorded after the flush returns, so this step in the list means the notes call has
        // completed.
        step("stop: notes flushed");
    }
    if (diary_) {
        // Stops recording, removes the hot key and hides the window.
        diary_->stop();
        step("stop: diary stopped");
    }
    // Its timers and observers end, and a change of picture under way ends where it stands.
    if (wallpapers_) wallpapers_->stop();
    if (browser_) {
        browser_->stop();
        step("stop: browser stopped");
    }
    if (glow_) {
        glow_->stop();
        step("stop: glow stopped");
    }
    if (lockStage_) {
        lockStage_->stop();  // the stage goes without a sound
        step("stop: lock screen stopped");
    }
    if (defaultsWatch_) defaultsWatch_->stop();
    if (belowLocker_) belowLocker_->stop();
    // Last: the system gets its own sound output back.
    if (equalizer_) {
        equalizer_->stop();
        step("stop: equalizer stopped");
    }
    // Comes after the services have stopped, so they still have their frame clock while closing
    // windows.
    unwireViews();
    step("stop sequence finished");
}

}  // namespace tolvin
