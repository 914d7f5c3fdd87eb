/*
 * Shows a small now-playing card next to an anchor window and takes it away again. open builds a
 * panel if there is none, places it, resets the shared DesktopPlayerState and turns `shown` on a
 * little later so that DesktopPlayerView can animate in; installMonitors then watches for outside
 * clicks and Escape. close removes the panel at once, while coverClicked plays the exit through
 * `leaving` and closes after a delay. The view reads playback through DesktopNowPlaying's
 * functions and feeds the artwork to the CoverPresenter. Callbacks hold the player weakly, so a
 * pending one doesn't keep it alive.
 */
#include "app/Desktop/DesktopPlayer.h"

#include <algorithm>

#include "app/Lock/CoverPresenter.h"
#include "app/Lock/HeldCover.h"
#include "app/LockStage/GlassPlayerCard.h"
#include "app/Media/NowPlayingService.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::EventType;
using platform::Rect;

DesktopNowPlaying DesktopNowPlaying::of(const std::shared_ptr<NowPlayingService>& service) {
    // Locked anew on each call, so the functions may outlive the service: they then report no
    // artwork, nothing pending and a white tint, and commands are dropped.
    std::weak_ptr<NowPlayingService> weak = service;
    DesktopNowPlaying np;
    np.current = [weak]() -> std::optional<PlaybackSnapshot> {
        auto s = weak.lock();
        return s ? s->current() : std::nullopt;
    };
    np.artwork = [weak]() -> platform::ImageRef {
        auto s = weak.lock();
        return s ? s->artwork() : nullptr;
    };
    np.artworkTrack = [weak]() -> std::optional<std::string> {
        auto s = weak.lock();
        return s ? s->artworkTrack() : std::nullopt;
    };
    np.artworkPending = [weak] {
        auto s = weak.lock();
        return s && s->artworkPending();
    };
    np.tint = [weak] {
        auto s = weak.lock();
        return s ? s->tint() : Color::white();
    };
    np.send = [weak](const PlayerCommand& c) {
        if (auto s = weak.lock()) s->send(c);
    };
    return np;
}

namespace DesktopPlayerPanel {

std::shared_ptr<platform::Window> make(platform::WindowServer& server, std::function<void()> onCancel) {
    auto panel = server.makeWindow(Rect{0, 0, DesktopPlayer::panelSize.width, DesktopPlayer::panelSize.height},
                                   {platform::StyleMask::nonactivatingPanel, true, "Player"});
    panel->setOpaque(false);
    panel->setBackgroundColor(Color::clear());
    panel->setHasShadow(false);
    panel->setHidesOnDeactivate(false);
    panel->setLevel(platform::WindowLevel::floating);
    panel->setCollectionBehavior(platform::CollectionBehavior::canJoinAllSpaces | platform::CollectionBehavior::transient |
                                 platform::CollectionBehavior::ignoresCycle);
    // The panel may become key, which Escape needs, but never the main window.
    panel->setCanBecomeKeyHandler([] { return true; });
    panel->setCanBecomeMainHandler([] { return false; });
    panel->setAcceptsFirstMouse(true);
    // Escape while the panel is key closes the player (taken even without a handler).
    panel->setEventHandler([onCancel = std::move(onCancel)](const platform::Event& e) {
        // While the monitors are installed, theirs takes Escape first. After coverClicked has
        // removed them, this path still lets Escape cut the exit short.
        if (e.type == EventType::keyDown && e.keyCode == platform::KeyCode::escape && onCancel) onCancel();
    });
    return panel;
}

}  // namespace DesktopPlayerPanel

std::shared_ptr<DesktopPlayer> DesktopPlayer::make(DesktopNowPlaying nowPlaying, Environment environment) {
    return std::make_shared<DesktopPlayer>(Private{}, std::move(nowPlaying), std::move(environment));
}

DesktopPlayer::DesktopPlayer(Private, DesktopNowPlaying nowPlaying, Environment environment)
    : nowPlaying_(std::move(nowPlaying)), env_(std::move(environment)), cover_(CoverPresenter::make()) {
    // Both gaps are filled here, so the other methods use the server and the setting without
    // testing for empty ones.
    if (!env_.server) env_.server = platform::WindowServer::sharedPointer();
    if (!env_.reduceMotion) env_.reduceMotion = [] { return ui::systemReducesMotion(); };
}

DesktopPlayer::~DesktopPlayer() {
    monitors_.clear();
    if (panel_) panel_->close();
}

bool DesktopPlayer::reduceMotion() const { return env_.reduceMotion(); }

void DesktopPlayer::open(std::shared_ptr<platform::Window> anchor) {
    VANTOR_CHECK_MAIN_THREAD();
    anchor_ = anchor;
    // A player that is already open keeps its panel and moves to the new anchor.
    if (!panel_) {
        std::weak_ptr<DesktopPlayer> weak = weak_from_this();
        panel_ = DesktopPlayerPanel::make(*env_.server, platform::weakAction(weak, &DesktopPlayer::close));
        auto onCover = platform::weakAction(weak, &DesktopPlayer::coverClicked);
        // The content captures copies and shared state, and reaches the player weakly through
        // onCover. The player owns the panel, so a strong capture would be a cycle and neither
        // would be freed.
        const DesktopNowPlaying np = nowPlaying_;
        auto state = state_;
        auto cover = cover_;
        panel_->setContentHost(std::make_shared<ui::ViewHost>(
            [np, state, cover, onCover] { return DesktopPlayerView(np, state, cover, onCover); }, panelSize));
    }
    // Comes before ordering front, so the panel first appears in its place.
    reposition();
    state_->shown.set(false);
    state_->leaving.set(false);
    panel_->orderFrontRegardless();
    panel_->makeKey();
    std::weak_ptr<DesktopPlayerState> state = state_;
    // Turned on in a later turn of the queue, so the view can first be built small and
    // transparent. Set right here, the change from false to true could merge into one build with
    // nothing to animate from.
    platform::mainQueue().async([state] {
        if (auto s = state.lock()) s->shown.set(true);
    });
    installMonitors();
}

void DesktopPlayer::close() {
    VANTOR_CHECK_MAIN_THREAD();
    monitors_.clear();
    if (!panel_) return;
    // panel_ is emptied before the window is touched, so a close() set off by the calls below
    // returns early, as does a second close().
    auto panel = std::move(panel_);
    panel_.reset();
    state_->shown.set(false);
    panel->orderOut();
    // Lets go of the view and of what its closures hold.
    panel->setContentHost(nullptr);
    panel->close();
}

void DesktopPlayer::coverClicked() {
    // Without a lyrics handler the click does nothing, and a second click during the exit is
    // ignored.
    if (!openLyrics || !panel_ || state_->leaving.peek()) return;
    // The timer now ends the player; with the monitors left in place, a click elsewhere would
    // close it in the middle of the exit.
    monitors_.clear();
    state_->leaving.set(true);
    openLyrics();
    std::weak_ptr<DesktopPlayer> weak = weak_from_this();
    // Remembers which panel is leaving. If the player is closed and opened again within the delay,
    // panel_ is another window and the timer leaves it alone. The delays outlast the view's exit:
    // 0.52 s against 0.48 s, and 0.1625 s against 0.15 s with reduced motion.
    std::weak_ptr<platform::Window> same = panel_;
    closing_ = platform::after(reduceMotion() ? reducedCloseDelay : closeDelay, [weak, same] {
        auto self = weak.lock();
        auto panel = same.lock();
        if (self && panel && self->panel_ == panel) self->close();
    });
}

// The y axis points up, and the margin is taken off the anchor's frame to leave a gap of 10
// points. Take an anchor at (600, 300), 200 by 200, margin 40, in a 1440 by 900 visible frame at
// the origin: x = 700 - 177 = 523 and y = 500 - 40 + 10 = 470, and the top at 654 fits. With the
// anchor at y 600, y would be 770 and the top 954, so the panel goes below: 600 + 40 - 10 - 184 =
// 446.
Rect DesktopPlayer::placement(const Rect& anchor, double margin, const Rect& visible) {
    const double w = panelSize.width, h = panelSize.height;
    double x = anchor.midX() - w / 2;
    double y = anchor.maxY() - margin + 10;
    if (visible.maxY() < y + h) y = anchor.minY() + margin - 10 - h;
    // In that frame x is held between 8 and 1078. The upper limit is applied last, so it wins when
    // the frame is too small for the panel and both insets.
    x = std::min(std::max(x, visible.minX() + edgeInset), visible.maxX() - w - edgeInset);
    y = std::min(std::max(y, visible.minY() + edgeInset), visible.maxY() - h - edgeInset);
    return Rect{x, y, w, h};
}

void DesktopPlayer::reposition() {
    auto anchor = anchor_.lock();
    if (!panel_ || !anchor) return;
    const double margin = anchorMargin ? anchorMargin() : 40;
    // The anchor's own frame is the last resort, used when it has no screen and the server lists
    // none.
    Rect visible = anchor->frame();
    if (auto screen = anchor->screen()) visible = screen->visibleFrame;
    else if (!env_.server->screens().empty()) visible = env_.server->screens().front().visibleFrame;
    panel_->setFrame(placement(anchor->frame(), margin, visible), false);
}

void DesktopPlayer::installMonitors() {
    // Dropping the earlier tokens keeps a repeated open() from doubling the monitors.
    monitors_.clear();
    std::weak_ptr<DesktopPlayer> weak = weak_from_this();
    const auto downs = EventType::leftMouseDown | EventType::rightMouseDown;
    // A click in another program closes the player. A window manager's frame round the scene can
    // make a click on the scene look like one elsewhere: that one is the scene's toggle.
    monitors_.push_back(env_.server->addGlobalMonitor(downs, [weak](const platform::Event& e) {
        auto self = weak.lock();
        if (!self || !self->panel_) return;
        auto anchor = self->anchor_.lock();
        if ((anchor && anchor->frame().contains(e.screenLocation)) || self->panel_->frame().contains(e.screenLocation)) return;
        // Deferred because close() clears monitors_, and with it the monitor whose callback is
        // still running. The two local monitors wait for the same reason.
        platform::mainQueue().async(platform::weakAction(weak, &DesktopPlayer::close));
    }));
    // A click in another window of ours closes it; one in the player or on the scene is theirs.
    monitors_.push_back(env_.server->addLocalMonitor(downs, [weak](const platform::Event& e) -> std::optional<platform::Event> {
        auto self = weak.lock();
        if (!self || !self->panel_) return e;
        auto anchor = self->anchor_.lock();
        const bool inPlayer = e.windowNumber == self->panel_->windowNumber();
        const bool inScene = anchor && e.windowNumber == anchor->windowNumber();
        if (!inPlayer && !inScene) platform::mainQueue().async(platform::weakAction(weak, &DesktopPlayer::close));
        // Passed on in either case, so a click that closes the player still acts in the window it
        // hit.
        return e;
    }));
    // Escape in the player or in the scene closes it and goes no further.
    monitors_.push_back(env_.server->addLocalMonitor(eventMask(EventType::keyDown), [weak](const platform::Event& e) -> std::optional<platform::Event> {
        auto self = weak.lock();
        if (!self || !self->panel_ || e.keyCode != platform::KeyCode::escape) return e;
        auto anchor = self->anchor_.lock();
        const bool ours = e.windowNumber == self->panel_->windowNumber() || (anchor && e.windowNumber == anchor->windowNumber());
        // Escape in another window of ours stays with that window and leaves the player open.
        if (!ours) return e;
        platform::mainQueue().async(platform::weakAction(weak, &DesktopPlayer::close));
        return std::nullopt;
    }));
}

ui::View DesktopGlass(Color tint) {
    // One shape serves the fills and the rim, so their corners match. The stack draws in list
    // order: the rim must stay last to lie over the fills, and the sheen fades out at mid-height.
    const auto shape = ui::RoundedRectangle(20);
    return ui::ZStack({
                          // The kit's translucent fill stands for the ultra-thin material.
                          shape.fill(Color(0.11, 0.11, 0.13, 0.62)),
                          shape.fill(tint.opacity(0.10)),
                          shape.fill(ui::ShapeStyle::linearGradient(platform::Gradient({{Color(1, 1, 1, 0.10), 0}, {Color(1, 1, 1, 0), 1}}),
                                                                    ui::UnitPoint::top(), ui::UnitPoint::center())),
                          shape.strokeBorder(ui::ShapeStyle::linearGradient(platform::Gradient({{Color(1, 1, 1, 0.24), 0}, {Color(1, 1, 1, 0.08), 1}}),
                                                                            ui::UnitPoint::top(), ui::UnitPoint::bottom()),
                                             1),
                      })
        .shadow(Color(0, 0, 0, 0.30), 5, 0, 2)
        .accessibilityHidden();
}

ui::View DesktopPlayerView(const DesktopNowPlaying& np, const std::shared_ptr<DesktopPlayerState>& state,
                           const std::shared_ptr<CoverPresenter>& cover, std::function<void()> onCover) {
    // The readings are taken up front on every build, so the view depends on each of them, even on
    // those that just the cover task uses.
    const auto live = np.current();
    const platform::ImageRef art = np.artwork();
    const auto artTrack = np.artworkTrack();
    const bool pending = np.artworkPending();
    const Color tint = np.tint();
    const bool lyrics = state->lyrics.get();
    const bool shown = state->shown.get();
    const bool leaving = state->leaving.get();
    const bool reduce = ui::systemReducesMotion();

    GlassPlayerCardInput in;
    // The card shows what the presenter makes of the reading, while the task below passes on the
    // reading itself.
    in.snapshot = cover->snapshot(live);
    in.k = 1;
    in.text = Color::white();
    in.accent = tint;
    in.coverLabel = lyrics ? "Album cover, click for the lyrics" : "Album cover";
    in.send = np.send;
    in.onCover = onCover;
    in.thumbnail = [cover] { return HeldCoverArt(*cover, 0).frame(50, 50); };
    // The 330-point card leaves 12 points on each side of the 354-point panel. In height, 12 of
    // padding, 138 of card and 8 of spacing leave 184 - 158 = 26 for the hint.
    std::vector<ui::View> rows{GlassPlayerCard(std::move(in))
                                   .frame(DesktopPlayer::cardSize.width, DesktopPlayer::cardSize.height)
                                   .background(DesktopGlass(tint))
                                   .accessibilityIdentifier("desktop.player.card")};
    if (lyrics) rows.push_back(GlassHint("Click the cover for the lyrics", 1, Color::white()).shadow(Color(0, 0, 0, 0.5), 3, 0, 1));

    // The cover follows the reading: fed when the view first shows and whenever what it reads changes.
    std::string key = live && live->track ? live->track->id + "\x1f" + live->track->title + "\x1f" + live->track->artist : "-";
    // The separator keeps neighbouring fields apart: "ab" and "c" would otherwise join to the same
    // key as "a" and "bc". Artwork arriving turns 0 into its identity, and the end of the wait
    // drops the final "p"; either gives a new key, so the task runs again.
    key += "\x1f" + std::to_string(art ? art->identity() : 0) + "\x1f" + artTrack.value_or("-") + (pending ? "\x1fp" : "");

    const auto showAnimation = reduce ? ui::Animation::easeOut(0.15) : ui::Animation::spring(0.32, 0.72);
    const auto leaveAnimation = reduce ? ui::Animation::easeIn(0.15) : ui::Animation::easeInOut(0.48);
    const auto& moving = leaving ? leaveAnimation : showAnimation;
    // Entering grows the card from 0.9 to 1 as it fades in; leaving fades it out while it swells
    // to 1.05 and blurs by 12. With reduced motion the scale stays 1 and the blur 0, so the fade
    // alone remains.
    const double blur = leaving && !reduce ? 12 : 0;
    const double scale = leaving && !reduce ? 1.05 : (shown || reduce ? 1 : 0.9);
    const double opacity = shown && !leaving ? 1 : 0;
    return ui::VStack(ui::HorizontalAlignment::center, 8, std::move(rows))
        .colorScheme(ui::ColorScheme::dark)
        .blur(ui::animated(blur, moving))
        .scaleEffect(ui::animated(scale, moving))
        .opacity(ui::animated(opacity, moving))
        .padding(ui::Padding{.top = 12})
        .frame(DesktopPlayer::panelSize.width, DesktopPlayer::panelSize.height, ui::Alignment::top())
        .task("desktop.player.cover:" + key, [cover, live, art, artTrack, pending]() -> platform::TaskHandle {
            // The values come from the same build as the key, so the presenter gets exactly the
            // set that started the task. The work is done in this call, hence the empty handle.
            cover->update(live, art, artTrack, pending);
            return {};
        })
        .accessibilityIdentifier("desktop.player");
}

}  // namespace tolvin
