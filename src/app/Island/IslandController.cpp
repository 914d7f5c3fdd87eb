/*
 * Runs the island as a small state machine over observable fields. The open flag, size, page, HUD
 * and peek, together with live activity, resolve to one mode, and the hot rectangle follows from
 * that mode. start() places the panel first and then connects the services, whose callbacks raise
 * peeks. Opening clears the HUD and the peeks, and closing schedules a release of memory. The
 * timed steps run as tasks that hold the controller weakly and are cancelled through their stored
 * handles.
 */
#include "app/Island/IslandController.h"

#include <malloc.h>

#include "app/Island/HeadphoneViews.h"
#include "app/Island/IslandRootView.h"

#include <algorithm>
#include <cmath>

#include "app/Desktop/CoverDragOut.h"
#include "app/Island/RecordView.h"
#include "app/Weather/WeatherService.h"
#include "core/Audio/OutputDevice.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/Clock.h"
#include "core/App/ProductIdentity.h"
#include "platform/foundation/Logger.h"
#include "platform/graphics/Text.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/foundation/TestEvents.h"

namespace tolvin {

namespace {
const platform::Logger& log() {
    static const platform::Logger logger(ProductInfo::bundleID, "island");
    return logger;
}
const char* name(IslandMode::Kind kind) {
    switch (kind) {
        case IslandMode::Kind::closed: return "closed";
        case IslandMode::Kind::live: return "live";
        case IslandMode::Kind::hud: return "hud";
        case IslandMode::Kind::peek: return "peek";
        case IslandMode::Kind::open: return "open";
        case IslandMode::Kind::big: return "big";
    }
    return "closed";
}
std::string describe(const Rect& r) {
    return std::to_string(int(r.minX())) + " " + std::to_string(int(r.minY())) + " " + std::to_string(int(r.width())) +
           " " + std::to_string(int(r.height()));
}
}  // namespace

std::shared_ptr<IslandController> IslandController::make(std::shared_ptr<Preferences> preferences,
                                                         std::shared_ptr<NowPlayingService> nowPlaying,
                                                         std::shared_ptr<ShelfStore> shelf,
                                                         std::shared_ptr<LyricsService> lyrics,
                                                         std::shared_ptr<AudioDevices> audio,
                                                         std::shared_ptr<FeatureRegistry> features,
                                                         Environment environment) {
    VANTOR_CHECK_MAIN_THREAD();
    // The object must belong to a shared_ptr before it is used: start() and the timers call
    // weak_from_this(), and placeOnScreen() calls shared_from_this(), which throws without an
    // owner.
    return std::make_shared<IslandController>(Private{}, std::move(preferences), std::move(nowPlaying), std::move(shelf),
                                              std::move(lyrics), std::move(audio), std::move(features),
                                              std::move(environment));
}

IslandController::IslandController(Private, std::shared_ptr<Preferences> preferences,
                                   std::shared_ptr<NowPlayingService> nowPlaying, std::shared_ptr<ShelfStore> shelf,
                                   std::shared_ptr<LyricsService> lyrics, std::shared_ptr<AudioDevices> audio,
                                   std::shared_ptr<FeatureRegistry> features, Environment environment)
    : preferences_(std::move(preferences)),
      nowPlaying_(std::move(nowPlaying)),
      shelf_(std::move(shelf)),
      lyrics_(std::move(lyrics)),
      audio_(std::move(audio)),
      features_(std::move(features)),
      server_(environment.windowServer ? environment.windowServer : platform::WindowServer::sharedPointer()),
      appearance_(std::make_unique<IslandAppearance>(environment.defaults ? environment.defaults
                                                                           : platform::UserDefaults::standard())),
      record_(RecordSpinner::make(environment.frames)),
      frames_(environment.frames),
      fixedOrder_({}, {"lyrics"}, {"shelf"}, PageCatalog::all()) {
    preferences_->setIslandSizeAvailable(active(FeatureCatalog::islandSize) && active(FeatureCatalog::bigIsland));
    appearance_->setPlayerRecordActive(active(FeatureCatalog::playerRecord));
}

std::shared_ptr<FrameScheduler> IslandController::frameScheduler() const {
    VANTOR_CHECK_MAIN_THREAD();
    return frames_ ? frames_() : FrameScheduler::sharedPointer();
}

// --- Derived state ---------------------------------------------------------------------------

bool IslandController::hasLiveActivity() const {
    // Playing music is tested first, then the idle wing, then the calendar. Paused playback does
    // not count, but the island is still live if a wing shows or the calendar has a countdown.
    const auto& current = nowPlaying_->current();
    if (current && current->isPlaying()) return true;
    if (appearance_->wing() != IdleWing::off) return true;
    // The countdown's presence alone: the pointer path asks here and allocates nothing.
    return calendar_ && calendar_->showsPage() && calendar_->hasCountdown();
}

IslandMode IslandController::mode() const {
    VANTOR_CHECK_MAIN_THREAD();
    // Passes the page and the peek along, where modeKind() passes only whether a HUD and a peek
    // exist. The two need to give the same case, because hotRect() goes by modeKind().
    return IslandMode::resolve(isOpen(), page(), hud(), hasLiveActivity(), isBig(), peek());
}

IslandMode::Kind IslandController::modeKind() const {
    VANTOR_CHECK_MAIN_THREAD();
    return IslandMode::resolveKind(isOpen(), hud().has_value(), hasLiveActivity(), isBig(), peek().has_value());
}

bool IslandController::isAvailable(IslandPage page) const {
    VANTOR_CHECK_MAIN_THREAD();
    // Player and shelf are always there. The timer, weather and calendar pages need their service
    // set, and a null pointer counts as unavailable; the tools page can also come from the camera
    // mirror alone.
    switch (page) {
        case IslandPage::nowPlaying:
        case IslandPage::shelf: return true;
        case IslandPage::lyrics: return active(FeatureCatalog::lyrics);
        case IslandPage::timer: return tools_ && tools_->isTimerActive();
        case IslandPage::tools:
            return appearance_->mirror()->enabled.get() || (tools_ && tools_->isNotesActive());
        case IslandPage::weather: return weather_ && weather_->showsPage();
        case IslandPage::calendar: return calendar_ && calendar_->showsPage();
    }
    return false;
}

PageOrder::Available IslandController::availablePages() const {
    VANTOR_CHECK_MAIN_THREAD();
    std::set<IslandPage> pages;
    for (auto p : allIslandPages)
        if (isAvailable(p)) pages.insert(p);
    return pages;
}

const PageOrder& IslandController::pageOrder() const {
    VANTOR_CHECK_MAIN_THREAD();
    // Returns a reference, either from the preferences or to the fixed order, so callers should
    // use it at once and not keep it past a change of order.
    return active(FeatureCatalog::islandPages) ? preferences_->pageOrder() : fixedOrder_;
}

std::vector<IslandPage> IslandController::visiblePages() const { return pageOrder().visible(availablePages()); }

int IslandController::visiblePageCount() const {
    // PageOrder::visible without building the list: the pointer path allocates nothing.
    const PageOrder& order = pageOrder();
    // Must apply the same rules as visiblePages(), because the layout measures by this count. With
    // three pages in the order, one of them hidden and the others available, the count is 2.
    int count = 0;
    for (auto p : order.pages)
        if (!order.hidden.count(p) && isAvailable(p)) ++count;
    return count;
}

IslandPage IslandController::defaultPage() const {
    VANTOR_CHECK_MAIN_THREAD();
    // Paused playback still counts as current, so the shelf becomes the default only when there is
    // no playback snapshot at all and the shelf holds something.
    if (!nowPlaying_->current() && !shelf_->items.get().empty()) return IslandPage::shelf;
    return IslandPage::nowPlaying;
}

bool IslandController::opensBig() const {
    VANTOR_CHECK_MAIN_THREAD();
    return active(FeatureCatalog::islandSize) && preferences_->islandSize() == IslandSize::big &&
           active(FeatureCatalog::bigIsland);
}

bool IslandController::showsPlayerRecord() const {
    VANTOR_CHECK_MAIN_THREAD();
    return active(FeatureCatalog::playerRecord) && appearance_->playerCover() == IslandPlayerCover::vinyl;
}

bool IslandController::shelfIsShown() const {
    VANTOR_CHECK_MAIN_THREAD();
    const PageOrder& order = pageOrder();
    return std::find(order.pages.begin(), order.pages.end(), IslandPage::shelf) != order.pages.end() &&
           !order.hidden.count(IslandPage::shelf) && isAvailable(IslandPage::shelf);
}

Rect IslandController::hotRect() const {
    VANTOR_CHECK_MAIN_THREAD();
    // One reading of the kind and the page count feeds both the style and the rectangle; a mix of
    // two modes would give an area that fits neither. The screen frame and the notch come from
    // placeOnScreen(), so the result is of use only after a placement.
    const auto kind = modeKind();
    const NotchSpec& n = notch();
    const int pages = visiblePageCount();
    const auto style = appearance_->surfaceStyle(kind, n, IslandLayout::geometry(kind, n, pages));
    return style.hotRect(IslandLayout::hotRect(kind, n, screenFrame_, pages));
}

// --- Start and placement ---------------------------------------------------------------------

void IslandController::start() {
    VANTOR_CHECK_MAIN_THREAD();
    // A second call would install the monitors and the screen observer again.
    if (started_) return;
    started_ = true;
    placeOnScreen();
    installEventMonitors();

    std::weak_ptr<IslandController> weak = weak_from_this();
    nowPlaying_->onTrackChange = platform::weakAction(weak, [](IslandController& self, const PlaybackSnapshot& snapshot) {
        if (!snapshot.track || !snapshot.isPlaying()) return;
        const auto id = self.raisePeek(PeekKind::track, snapshot.track->title, snapshot.track->artist, "music.note");
        // Remembers which track the peek stands for, so that details arriving later can find it.
        // If the peek is refused, the old record is dropped, or later details could be matched
        // against the peek of an earlier song.
        if (id) self.trackPeek_ = TrackPeek{*id, snapshot.app, snapshot.track->id};
        else self.trackPeek_.reset();
        if (id) log().debug("song peek: ", platform::priv(snapshot.track->title), " / ", platform::priv(snapshot.track->artist));
        if (id && platform::testEvents::enabled())
            platform::testEvents::emit("island.songPeek", {{"title", snapshot.track->title}, {"artist", snapshot.track->artist}});
    });
    nowPlaying_->onTrackDetails = platform::weakAction(weak, [](IslandController& self, const PlaybackSnapshot& snapshot) {
        if (!snapshot.track || !self.trackPeek_) return;
        const auto& peek = *self.trackPeek_;
        // Details change the text only while player and track are still those of the peek. Late
        // details of the previous song would otherwise rename the new song's peek.
        if (peek.app != snapshot.app || peek.trackID != snapshot.track->id) return;
        if (!self.peekQueue_.retitle(peek.peekID, snapshot.track->title, snapshot.track->artist)) return;
        log().debug("song peek retitled: ", platform::priv(snapshot.track->title), " / ",
                    platform::priv(snapshot.track->artist));
        if (platform::testEvents::enabled())
            platform::testEvents::emit("island.songPeek",
                                       {{"title", snapshot.track->title}, {"artist", snapshot.track->artist}, {"retitled", true}});
        // The new text is only in the queue until syncPeek() copies it to peek_.
        self.syncPeek();
    });
    audio_->onDefaultChange = platform::weakAction(weak, [](IslandController& self, const OutputDevice& device) {
        if (!self.active(FeatureCatalog::outputSwitcher)) return;
        self.raisePeek(PeekKind::output, device.name, "Sound output", OutputTransports::symbol(device.transport));
    });
    shelf_->onAdd = platform::weakAction(weak, [](IslandController& self, const std::vector<platform::URL>& urls) {
        if (urls.empty()) return;
        // One file shows its name, such as "notes.pdf"; three show "3 files".
        std::string title = urls.size() == 1 ? urls.front().lastPathComponent() : std::to_string(urls.size()) + " files";
        self.raisePeek(PeekKind::shelf, std::move(title), "Added to shelf", "tray.and.arrow.down");
    });
    CoverDragOut::shared().islandFrame = platform::weakAction(weak, &IslandController::hotRect);
    if (active(FeatureCatalog::outputSwitcher) || active(FeatureCatalog::sideVolume)) audio_->start();

    // The screen notice is handled through the main run loop, as placeOnScreen() checks that it
    // runs on the main thread.
    platform::Executor main = [](std::function<void()> fn) { platform::RunLoop::main().post(std::move(fn)); };
    screenObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::screenParametersDidChangeNotification, main,
        platform::weakAction(weak, [](IslandController& self, const platform::Notification&) { self.placeOnScreen(); }));
}

void IslandController::placeOnScreen() {
    VANTOR_CHECK_MAIN_THREAD();
    const auto screen = displays_->islandScreen(shared_from_this());
    // Without a screen the panel is hidden but kept, so the next placement can show it again. The
    // passive islands are still reconciled, since islandScreen() has just planned anew.
    if (!screen) {
        if (panel_) panel_->window()->orderOut();
        displays_->reconcile();
        return;
    }
    screenFrame_ = screen->frame;
    notch_.set(screen->notch);
    const Size canvas = IslandLayout::canvasSize(screen->notch);
    // Centres the canvas and puts its top on the screen's top edge, with y growing upwards. A
    // screen 1512 wide and 982 high at the origin and a canvas of 700 by 300 give x = 756 - 350 =
    // 406 and y = 982 - 300 = 682.
    const Rect frame(screen->frame.midX() - canvas.width / 2, screen->frame.maxY() - canvas.height, canvas.width,
                     canvas.height);
    // Made once; later placements move the same panel. The view closure holds the controller
    // weakly, because the controller owns the panel and the panel is given the host, so a strong
    // pointer would close a cycle.
    if (!panel_) {
        panel_ = IslandPanel::make(*server_, frame);
        std::weak_ptr<IslandController> weak = weak_from_this();
        auto host = std::make_shared<platform::ui::ViewHost>(
            [weak, models = islandHeadphoneModelHost(weak)] {
                return IslandRootView(weak).environment(headphoneModelHostKey, models);
            },
            canvas);
        // Kept before the move below empties host; close() locks it to release the measured sizes.
        contentHost_ = host;
        panel_->setContentHost(std::move(host));
    }
    panel_->window()->setFrame(frame, true);
    panel_->window()->orderFrontRegardless();
    log().info("placed at ", describe(frame), " on ", screen->name);
    platform::testEvents::emit("island.placed", {{"screen", screen->name}});
    displays_->reconcile();
}

// --- Opening, closing, pages -----------------------------------------------------------------

void IslandController::cancel(platform::TaskHandle& task) {
    task.cancel();
    task = {};
}

void IslandController::open(std::optional<IslandPage> requested) {
    VANTOR_CHECK_MAIN_THREAD();
    cancel(openTask_);
    cancel(closeTask_);
    const IslandPage resolved = pageOrder().resolve(requested.value_or(defaultPage()), availablePages());
    page_.set(resolved);
    // An island already open only changes its page; the steps below belong to the change from
    // closed to open.
    if (isOpen_.peek()) return;
    cancel(releaseTask_);
    cancel(hudTask_);
    hud_.set(std::nullopt);
    // The whole queue is emptied and not just the visible peek, so no peek that was waiting comes
    // up once the island closes.
    peekQueue_.clear();
    cancel(peekTask_);
    peek_.set(std::nullopt);
    isOpen_.set(true);
    openedAt_ = server_->mouseLocation();
    appearance_->mirror()->islandOpenChanged(true);
    setPanelIgnoresMouse(false);
    nowPlaying_->setInteractive(true);
    if (resolved == IslandPage::shelf) shelf_->dropMissingFiles();
    log().debug("opened on ", rawValue(resolved), ", hot rectangle ", describe(hotRect()));
    platform::testEvents::emit("island.opened", {{"page", std::string(rawValue(resolved))}});
}

void IslandController::openBig(std::optional<IslandPage> requested) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!active(FeatureCatalog::bigIsland)) {
        open(requested);
        return;
    }
    if (isOpen_.peek()) {
        if (requested) select(*requested);
        if (!isBig_.peek()) {
            isBig_.set(true);
            showDevices_.set(false);
        }
        return;
    }
    // Set before open(), so that a closed island goes straight to big without passing through the
    // normal open mode.
    isBig_.set(true);
    showDevices_.set(false);
    // The page left last time, not the default page.
    open(requested.value_or(page_.peek()));
}

void IslandController::openFromKeyboard() {
    open();
    // Only an island that did open, and has a panel, holds the keyboard; close() gives it back.
    if (isOpen_.peek() && panel_) panel_->setHoldsKeyboard(true);
}

void IslandController::close() {
    VANTOR_CHECK_MAIN_THREAD();
    // These steps come before the check for an island already closed: a pending open must be
    // cancelled and the keyboard given back in that case too.
    cancel(openTask_);
    cancel(closeTask_);
    if (panel_) panel_->setHoldsKeyboard(false);
    if (!isOpen_.peek()) return;
    openedAt_.reset();
    isOpen_.set(false);
    appearance_->mirror()->islandOpenChanged(false);
    isBig_.set(false);
    showDevices_.set(false);
    isReceivingDrag_.set(false);
    nowPlaying_->setInteractive(false);
    // Asked after the open and big flags have dropped, when hotRect() already answers for the
    // closed shape. With the pointer elsewhere, the panel lets the mouse through to what lies
    // below.
    setPanelIgnoresMouse(!pointerInside());
    std::weak_ptr<IslandController> weak = weak_from_this();
    // Memory is given back only after a delay, and open() cancels the task, so a quick reopening
    // still finds its shadows and sizes.
    cancel(releaseTask_);
    releaseTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        co_await platform::sleepFor(releaseDelay);
        auto self = platform::lockOrEnd(weak);
        self->releaseTask_ = {};
        if (self->isOpen_.peek()) co_return;
        platform::ui::ViewHost::releaseSharedShadows();
        // The open pages' sizes too; the closed island's few are measured again at its next layout.
        if (auto host = self->contentHost_.lock()) host->releaseKeptSizes();
        // Comes after the shadows and sizes are released, so that heap memory they freed can go
        // back to the system too.
        malloc_trim(0);
        // The closed island draws no text: the shaping code and fonts come back when it does.
        platform::releaseTextPages();
    });
    log().debug("closed, hot rectangle ", describe(hotRect()));
    platform::testEvents::emit("island.closed");
}

void IslandController::select(IslandPage requested) {
    VANTOR_CHECK_MAIN_THREAD();
    const IslandPage next = pageOrder().resolve(requested, availablePages());
    const IslandPage current = page_.peek();
    if (next == current) return;
    const auto pages = visiblePages();
    const auto from = std::find(pages.begin(), pages.end(), current);
    const auto to = std::find(pages.begin(), pages.end(), next);
    // The direction follows the visible order and is set before the page, so a view reacting to
    // the page finds it ready. With player, lyrics and shelf visible, going from shelf (index 2)
    // to lyrics (index 1) is backward. If either page is not visible, the last direction stays.
    if (from != pages.end() && to != pages.end())
        pageDirection_.set(to < from ? PageDirection::backward : PageDirection::forward);
    showDevices_.set(false);
    page_.set(next);
    log().debug("page ", rawValue(next));
    if (next == IslandPage::shelf) shelf_->dropMissingFiles();
}

void IslandController::coverClicked() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!active(FeatureCatalog::coverClicks)) {
        nowPlaying_->bringPlayerToFront();
        return;
    }
    const bool bigOn = active(FeatureCatalog::bigIsland);
    // Lyrics count as offered only with the big island on, and a big flag still set while that
    // feature is off is treated as the normal size.
    const bool lyricsOffered = isAvailable(IslandPage::lyrics) && bigOn;
    const auto action = CoverClicks::action(isBig_.peek() && bigOn, page_.peek(), lyricsOffered);
    if (action.kind == CoverClickAction::Kind::showPage) select(action.page);
    else openBig(action.page);
}

void IslandController::selectOutput(const OutputDevice& device) {
    VANTOR_CHECK_MAIN_THREAD();
    const auto& current = audio_->currentID.peek();
    if (!(current && *current == device.id)) audio_->setDefaultOutput(device.id);
    showDevices_.set(false);
}

void IslandController::sendExtra(const PlayerCommand& command) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!active(FeatureCatalog::playerExtras)) return;
    // The command is sent before a like peek is considered. Only turning a like on can raise one;
    // taking it back is silent.
    nowPlaying_->send(command);
    const auto& current = nowPlaying_->current();
    // No like peek for a player that cannot be liked: the command went nowhere.
    if (command.kind == PlayerCommand::Kind::setLiked && command.flag && current && current->track &&
        nowPlaying_->capabilities(current->app).like)
        raisePeek(PeekKind::like, current->track->title, "Added to Favourites", "heart.fill");
}

// --- HUD and peeks ---------------------------------------------------------------------------

void IslandController::showHUD(const HUDEvent& event) {
    VANTOR_CHECK_MAIN_THREAD();
    if (isOpen_.peek()) return;
    hud_.set(event);
    log().debug("hud ", event.kind == HUDKind::volume ? "volume " : "brightness ", LevelSteps::percent(event.level),
                event.isMuted ? " muted" : "");
    platform::testEvents::emit("island.hud", {{"kind", event.kind == HUDKind::volume ? "volume" : "brightness"},
                                              {"percent", LevelSteps::percent(event.level)}, {"muted", event.isMuted}});
    // Each event restarts the time, so a run of volume steps keeps the HUD up until hudDuration
    // after the last step.
    cancel(hudTask_);
    std::weak_ptr<IslandController> weak = weak_from_this();
    hudTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        co_await platform::sleepFor(hudDuration);
        auto self = platform::lockOrEnd(weak);
        self->hudTask_ = {};
        self->hud_.set(std::nullopt);
    });
}

double IslandController::peekClock() { return platform::currentClock()->continuous(); }

std::optional<std::int64_t> IslandController::raisePeek(PeekKind kind, std::string title, std::string subtitle,
                                                        std::string symbol, std::optional<double> level) {
    VANTOR_CHECK_MAIN_THREAD();
    // None is returned both here and when the queue skips the peek, so a caller can take an id as
    // the sign that the peek was accepted.
    if (!active(FeatureCatalog::peeks) || !preferences_->showPeeks()) return std::nullopt;
    Peek peek(nextPeekID_++, kind, std::move(title), std::move(subtitle), std::move(symbol), level);
    PeekContext context;
    context.islandOpen = isOpen_.peek();
    context.sourceAppFrontmost = nowPlaying_->isPlayerFrontmost();
    context.showWhenSourceFrontmost = preferences_->peekWhenPlayerOpen();
    const auto decision = peekQueue_.enqueue(std::move(peek), context, peekClock());
    syncPeek();
    if (decision.kind == PeekQueue::Decision::Kind::skipped) return std::nullopt;
    return peekQueue_.nextID() - 1;
}

void IslandController::syncPeek() {
    VANTOR_CHECK_MAIN_THREAD();
    // set() reports whether the value changed: the log and the test event follow real changes,
    // while the timer below is worked out again on each call.
    if (peek_.set(peekQueue_.current())) {
        log().debug(peekQueue_.current() ? "peek " + std::string(rawValue(peekQueue_.current()->kind)) : std::string("no peek"),
                    ", mode ", name(modeKind()), ", hot rectangle ", describe(hotRect()));
        if (platform::testEvents::enabled())
            platform::testEvents::emit("island.peek", {{"peek", peekQueue_.current() ? std::string(rawValue(peekQueue_.current()->kind)) : ""},
                                                       {"mode", std::string(name(modeKind()))}});
    }
    cancel(peekTask_);
    const auto deadline = peekQueue_.nextDeadline();
    if (!deadline) return;
    // Deadline and sleep on one clock: after the machine wakes the peek ends when it is due.
    std::weak_ptr<IslandController> weak = weak_from_this();
    const double due = *deadline;
    peekTask_ = platform::spawn(weak, [weak, due]() -> platform::Task<> {
        // A deadline already past gives no wait. With due at 20.0, a clock at 19.4 sleeps 0.6
        // seconds and a clock at 21.0 sleeps 0.
        co_await platform::sleepFor(std::max(0.0, due - peekClock()));
        auto self = platform::lockOrEnd(weak);
        // Emptied before syncPeek(), which cancels peekTask_; the handle would otherwise still be
        // that of the task now running.
        self->peekTask_ = {};
        // The sleep ended at the deadline: a reading a rounding error short of it must not
        // re-arm the task for no time at all.
        self->peekQueue_.tick(std::max(peekClock(), due));
        // Publishes the next peek or none and arms a new task for its deadline, so the chain ends
        // when the queue has no deadline left.
        self->syncPeek();
    });
}

}  // namespace tolvin
