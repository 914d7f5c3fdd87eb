/*
 * Draws the lyrics stage's content and turns its input into requests. What is shown lives in one
 * observable value, `shown_`: the update calls and layout() replace it and body() builds the
 * layers from it, while the button strip's visibility is held apart. The window's size reaches the
 * picture through layout(Size), which leaves the picture alone while a live resize is held.
 * Pointer and key events enter through handle(), which reveals the strip and starts window drags;
 * closing and switching are posted to the controller for a later turn of the run loop.
 */
#include "app/Lyrics/LyricsStageView.h"

#include <algorithm>
#include <cmath>

#include "app/Lyrics/SecondLineViews.h"
#include "app/Lyrics/LyricsLookStore.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Lyrics/LyricsStageController.h"
#include "core/Lyrics/SplitLayout.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/Shape.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/KeyCodes.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;
using platform::Rect;
using platform::Size;

namespace {

constexpr const char* stripIdentifier = "lyrics-stage.strip";

bool sameImage(const platform::ImageRef& a, const platform::ImageRef& b) { return a == b; }

// Two absent panels are equal, and an absent one differs from a present one; only then are the
// fields compared.
bool samePanel(const std::optional<SplitCoverPanel>& a, const std::optional<SplitCoverPanel>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return sameImage(a->art, b->art) && a->title == b->title && a->artist == b->artist && a->snapshot == b->snapshot &&
           a->text == b->text;
}

// Escape, or Ctrl+W alone (Alt+W and Shift+Ctrl+W are other keys).
bool isClosingKey(const platform::Event& e) {
    // Masking to these four leaves other flags in the event out of the comparison. Escape is
    // tested without the mask, so it counts with modifiers held as well.
    const std::uint32_t mods = e.modifierFlags & (platform::ModifierFlags::shift | platform::ModifierFlags::control |
                                                  platform::ModifierFlags::option | platform::ModifierFlags::command);
    if (e.keyCode == platform::KeyCode::escape) return true;
    return e.keyCode == platform::KeyCode::w && mods == platform::ModifierFlags::control;
}

// Positions a layer from the top left corner by padding, which cannot be negative, so a negative
// origin is made up by an offset. A 1200 x 800 picture centred in a 1000 x 700 window has its
// origin at (-100, -50): the padding is 0 and the offset moves it by exactly that.
ui::View placed(const ui::View& v, const Rect& r) {
    ui::View at = v.frame(ui::Frame{.width = std::max(0.0, r.width()), .height = std::max(0.0, r.height())})
                      .padding(ui::Padding{.top = std::max(0.0, r.minY()), .leading = std::max(0.0, r.minX())});
    // A held picture wider or taller than a shrinking window starts above or left of it.
    if (r.minX() < 0 || r.minY() < 0) at = at.offset(std::min(0.0, r.minX()), std::min(0.0, r.minY()));
    return at;
}

}  // namespace

// Equality tells a real change of the shown state from a repeated one. A field added to Shown
// belongs here too, or a change in it alone would compare as none.
bool LyricsStageView::Shown::operator==(const Shown& o) const {
    return caption == o.caption && placeholder == o.placeholder && colour == o.colour && styleTitle == o.styleTitle &&
           presentation == o.presentation && samePanel(panel, o.panel) && size == o.size && picture == o.picture &&
           content == o.content &&
           captionFrame == o.captionFrame && placeholderFrame == o.placeholderFrame &&
           captionHidden == o.captionHidden && scale == o.scale;
}

// The button offers the presentation that is not current: in full screen it shows the way back to
// a window.
LyricsStageView::ButtonLook LyricsStageView::modeButton(LyricsStagePresentation presentation) {
    if (presentation == LyricsStagePresentation::fullScreen)
        return button("arrow.down.right.and.arrow.up.left", "Window (double-click)");
    return button("arrow.up.left.and.arrow.down.right", "Full screen (double-click)");
}

// The content host is made after the view because its closure needs a weak pointer to the finished
// object. A strong one would form a cycle, the view owning the host and the host's closure owning
// the view.
std::shared_ptr<LyricsStageView> LyricsStageView::make(std::shared_ptr<LyricsScene> scene,
                                                       std::weak_ptr<LyricsStageController> controller,
                                                       Environment environment) {
    std::shared_ptr<LyricsStageView> view(new LyricsStageView(std::move(scene), std::move(controller), std::move(environment)));
    std::weak_ptr<LyricsStageView> weak = view;
    view->contentHost_ = std::make_shared<ui::ViewHost>([weak]() -> ui::View {
        auto self = weak.lock();
        return self ? self->body() : ui::View();
    });
    return view;
}

// The host takes the scheduler and surface from the parameter `environment`, which the last
// initialiser moves away. The order of the declarations in the class decides which runs first, not
// this list, so `host_` has to be declared before `environment_`.
LyricsStageView::LyricsStageView(std::shared_ptr<LyricsScene> scene, std::weak_ptr<LyricsStageController> controller,
                                 Environment environment)
    : host_(SceneHostView::make(scene, "lyrics-stage", 60, FrameRole::interactive, std::nullopt, environment.scheduler,
                                nullptr, environment.surface)),
      controller_(std::move(controller)),
      environment_(std::move(environment)) {
    // now() uses the clock without a check, so it is filled in here.
    if (!environment_.clock) environment_.clock = platform::currentClock();
    // A new surface's first picture is drawn at half scale: the stage's first opening waits for
    // it, and at full screen it is the largest frame the device draws.
    if (!environment_.surface && environment_.draftsFirstFrame) host_->surface()->setDraftsFirstFrame(true);
    environment_.surface.reset();  // the host holds it
    Shown s;
    s.styleTitle = lyrics_style::title(LyricsStyle::constellation);
    shown_.set(s);
}

// Both callbacks hold the view weakly; cancelling drops the waits themselves.
LyricsStageView::~LyricsStageView() {
    hideCheck_.cancel();
    resizeSettle_.cancel();
}

// Edits a copy and stores it in one step, so body() is built from a whole state and not from one
// with half of its fields updated.
template <class F>
void LyricsStageView::change(F f) {
    Shown next = shown_.peek();
    f(next);
    shown_.set(std::move(next));
}

// Uptime in seconds, the scale in which `lastMove` and `lastResize_` are kept.
double LyricsStageView::now() const { return environment_.clock->uptime(); }

// Null detaches the view. The old window loses its content host only if that is still ours, so a
// host set there since by someone else stays. `window_` is set before the final layout(), which
// reads the new window's size through it.
void LyricsStageView::moveToWindow(std::shared_ptr<platform::Window> window) {
    if (auto old = window_.lock()) {
        old->setEventHandler(nullptr);
        if (old->contentHost() == contentHost_) old->setContentHost(nullptr);
    }
    window_ = window;
    host_->moveToWindow(window);
    if (!window) return;
    window->setContentHost(contentHost_);
    window->setEventHandler(platform::weakAction(weak_from_this(), [](LyricsStageView& self, const platform::Event& e) {
        self.handle(e);
    }));
    layout();
}

// Asks the window itself, not the presentation last passed to update(), so the answer follows what
// the window reports. No window counts as not full screen.
bool LyricsStageView::isFullScreen() const {
    auto w = window_.lock();
    return w && w->isFullScreen();
}

// The colour is stored opaque; body() thins it to 0.7 for the caption and 0.6 for the placeholder.
void LyricsStageView::update(const std::string& caption, const std::optional<std::string>& placeholder,
                             const CoverPalette& palette, LyricsStyle style, LyricsStagePresentation presentation) {
    change([&](Shown& s) {
        s.colour = Color(palette.text.r, palette.text.g, palette.text.b, 1);
        s.caption = caption;
        s.placeholder = placeholder;
        s.styleTitle = lyrics_style::title(style);
        s.presentation = presentation;
    });
    layout();
}

// The layout has to follow, since the presence of a panel helps decide whether the caption is
// hidden.
void LyricsStageView::update(const std::optional<SplitCoverPanel>& panel) {
    change([&](Shown& s) { s.panel = panel; });
    layout();
}

// Without a window the last known size is laid out again.
void LyricsStageView::layout() {
    auto w = window_.lock();
    layout(w ? w->frame().size : size_);
}

// Tells a drag from a single change of size by timing. The first change finds `lastResize_` empty
// and is laid out at once. A second within `liveResizeGap` sets the hold, and from then on the
// picture is only centred. Each change restarts the settle timer, so the hold ends
// `liveResizeSettle` after the last one.
void LyricsStageView::windowFrameChanged() {
    auto w = window_.lock();
    if (!w) return;
    const Size size = w->frame().size;
    if (size == size_) return;  // a move
    const double t = now();
    // A full-screen change or a size set at once is one new size; more follow only while the user
    // drags. The manager's sizes on the way into or out of full screen are no drag.
    const bool burst = !w->isChangingFullScreen() && lastResize_ && t - *lastResize_ >= 0 &&
                       t - *lastResize_ <= liveResizeGap;
    lastResize_ = t;
    if (burst) host_->holdsLayout = true;
    layout(size);
    resizeSettle_.cancel();
    resizeSettle_ = platform::after(weak_from_this(), liveResizeSettle, [](LyricsStageView& self) {
        self.lastResize_.reset();
        if (self.host_->holdsLayout) self.release();
    });
}

// Ends a hold at once instead of waiting for the timer. Clearing `lastResize_` makes the next
// change of size count as a first one, not as part of the earlier drag.
void LyricsStageView::takeWindowSize() {
    resizeSettle_.cancel();
    lastResize_.reset();
    if (host_->holdsLayout)
        release();
    else
        layout();
}

// Zeroing `lastHostSize_` makes layout(Size) see a difference, so the picture is placed again even
// if the drag ended at the size it began with.
void LyricsStageView::release() {
    host_->holdsLayout = false;
    // The picture takes the window's size once.
    lastHostSize_ = {};
    layout();
}

// Places the picture, then derives the frames of the other layers from it and from the size. The
// chrome and texts follow the new size even while the picture is held.
void LyricsStageView::layout(Size size) {
    size_ = size;
    const LyricsStageInsets insets = LyricsStagePolicy::contentInsets(size);
    const SceneHostView::Insets wanted{insets.top, insets.left, insets.bottom, insets.right};
    // During a live resize the picture keeps its size and everything in it: it only lies centred
    // in the new size, so the device draws nothing again for it (a new size would mean a new
    // drawable and targets, and a frame drawn at it).
    const bool held = host_->holdsLayout && host_->layoutCount() > 0 && lastHostSize_.width > 0 &&
                      lastHostSize_.height > 0;
    // Only a change of size or insets places the picture again (the chrome never does).
    if (!held && (!(host_->contentInsets == wanted) || !(lastHostSize_ == size) || host_->layoutCount() == 0)) {
        host_->contentInsets = wanted;
        // Noted first: the new picture's change notice refreshes this view while we are here.
        lastHostSize_ = size;
        host_->layout(size);
    }
    const Size pictureSize = held ? lastHostSize_ : size;
    // While held, the two sizes differ and the origin may be negative; otherwise it is (0, 0).
    const Rect picture((size.width - pictureSize.width) / 2, (size.height - pictureSize.height) / 2, pictureSize.width,
                       pictureSize.height);
    // The window manager draws the title bar outside our content: nothing of ours lies under it.
    const double titleBar = 0;
    // Leaves 40 points on either side: a 1000 point wide window gives 920, and one narrower than
    // 80 gives 0 instead of a negative width.
    const double width = std::max(size.width - 80, 0.0);
    change([&](Shown& s) {
        s.size = size;
        s.picture = picture;
        // The host reports its content rectangle relative to the picture, so it moves along with
        // the picture's origin in the window.
        s.content = host_->contentRect().offsetBy(picture.minX(), picture.minY());
        // The caption's box is 18 points high, and taking off 9 centres it on the policy's y; the
        // placeholder's 30 point box is centred in the same way with 15.
        s.captionFrame = Rect(40, LyricsStagePolicy::captionY(size, titleBar) - 9, width, 18);
        s.placeholderFrame = Rect(40, size.height / 2 - 15, width, 30);
        bool coverShown = false;
        if (s.panel) {
            // The insets are fractions of the size: with 0.1 on the left and the right, a width of
            // 1000 leaves 800 for the split layout.
            const Size area{size.width * (1 - insets.left - insets.right), size.height * (1 - insets.top - insets.bottom)};
            coverShown = SplitLayout(area).showsCover;
        }
        // The panel carries the title and artist itself while its cover shows.
        s.captionHidden = coverShown;
    });
    if (contentHost_ && !(contentHost_->size() == size)) contentHost_->setSize(size);
}

// A scale that is not finite becomes 1, at which body() leaves the scale effect out.
void LyricsStageView::setEntranceScale(double scale) {
    change([&](Shown& s) { s.scale = std::isfinite(scale) ? scale : 1; });
}

// The layers lie back to front: black ground, picture, cover panel, translation, caption,
// placeholder, strip. The caption and placeholder take no hits, so a press on them reaches what is
// below. The handlers hold the view weakly, as the host keeps the built tree and the view owns the
// host.
ui::View LyricsStageView::body() const {
    const Shown& s = shown_.get();
    std::vector<ui::View> layers;
    layers.push_back(ui::Rectangle().fill(Color::black()).frame(ui::Frame{.width = s.size.width, .height = s.size.height}));
    layers.push_back(placed(host_->picture(), s.picture));
    if (s.panel) layers.push_back(placed(s.panel->body(), s.content).accessibilityIdentifier("lyrics-stage.panel"));
    layers.push_back(placed(TranslationCaption(host_->scene, std::nullopt, std::nullopt, environment_.translator), s.content));
    if (!s.captionHidden)
        layers.push_back(placed(ui::Text(s.caption)
                                    .font(Font::system(13, FontWeight::medium))
                                    .foregroundColor(s.colour.opacity(0.7))
                                    .lineLimit(1)
                                    .truncation(platform::TruncationMode::tail)
                                    .multilineTextAlignment(platform::TextAlignment::center)
                                    .accessibilityIdentifier("lyrics-stage.caption"),
                                s.captionFrame)
                             .allowsHitTesting(false));
    if (s.placeholder)
        layers.push_back(placed(ui::Text(*s.placeholder)
                                    .font(Font::system(22, FontWeight::semibold))
                                    .foregroundColor(s.colour.opacity(0.6))
                                    .lineLimit(1)
                                    .truncation(platform::TruncationMode::tail)
                                    .multilineTextAlignment(platform::TextAlignment::center)
                                    .accessibilityIdentifier("lyrics-stage.placeholder"),
                                s.placeholderFrame)
                             .allowsHitTesting(false));
    // The strip sits centred, its bottom edge 28 points above the view's.
    layers.push_back(strip()
                         .frame(ui::Frame{.width = s.size.width, .height = std::max(0.0, s.size.height - 28),
                                          .alignment = ui::Alignment::bottom()}));
    std::weak_ptr<const LyricsStageView> weakSelf = weak_from_this();
    auto close = [weakSelf] {
        if (auto self = std::const_pointer_cast<LyricsStageView>(weakSelf.lock())) self->closeStage();
    };
    auto closeCommand = [weakSelf] {
        auto self = std::const_pointer_cast<LyricsStageView>(weakSelf.lock());
        if (!self) return;
        // Ctrl+W is a request like Escape; the window manager's close button closes at once.
        auto window = self->window_.lock();
        // The event being handled tells the two sources of this command apart: a key press goes
        // through the reducer, anything else counts as the window closing.
        const platform::Event* e = window && window->server() ? window->server()->currentEvent() : nullptr;
        if (e && e->type == platform::EventType::keyDown) {
            self->closeStage();
        } else {
            // Posted with its own copy of the weak controller pointer, so the call still happens
            // if this view is gone by then, and the window is not torn down inside its own
            // command.
            platform::RunLoop::main().post([controller = self->controller_] {
                if (auto c = controller.lock()) c->windowWillClose();
            });
        }
    };
    ui::View root = ui::ZStack(std::move(layers), ui::Alignment::topLeading())
                        .frame(ui::Frame{.width = s.size.width, .height = s.size.height, .alignment = ui::Alignment::topLeading()});
    if (s.scale != 1) root = root.scaleEffect(s.scale);
    return root.onCommand(ui::Command::cancel, close).onCommand(ui::Command::close, closeCommand);
}

// body() has already read `shown_` through get(), so peek() suffices here; the title and mode are
// copied into the component and renewed when body() runs again.
ui::View LyricsStageView::strip() const {
    const Shown& s = shown_.peek();
    const std::string styleTitle = s.styleTitle;
    const ButtonLook mode = modeButton(s.presentation);
    std::weak_ptr<LyricsStageView> weak = std::const_pointer_cast<LyricsStageView>(shared_from_this());
    auto symbolButton = [](const ButtonLook& look, std::optional<std::string> title, std::function<void()> action,
                           std::string id) {
        std::vector<ui::View> label{ui::Symbol(look.symbol, 14).font(Font::system(14, FontWeight::medium))};
        if (title) label.push_back(ui::Text(*title).font(Font::system(13, FontWeight::medium)));
        return ui::Button(ui::HStack(6, std::move(label)).foregroundColor(Color::white()), std::move(action))
            .help(look.help)
            .accessibility(ui::Accessibility{.label = look.help, .identifier = std::move(id)});
    };
    // Turns a method into a button action that does nothing once the view is gone.
    auto act = [weak](void (LyricsStageView::*method)()) {
        return std::function<void()>([weak, method] {
            if (auto self = weak.lock()) (self.get()->*method)();
        });
    };
    // A component of its own: showing and hiding rebuilds the strip alone.
    return ui::Component([weak, styleTitle, mode, symbolButton, act] {
        auto self = weak.lock();
        // A hidden strip stays in the tree at opacity 0, so stripFrame() can still find it and its
        // callers cannot take a frame to mean that it is visible.
        const bool visible = self && self->chromeVisible_.get();
        return ui::HStack(14, {symbolButton(button("textformat", "Next lyrics style"), styleTitle,
                                            act(&LyricsStageView::nextStyle), "lyrics-stage.style"),
                               symbolButton(mode, std::nullopt, act(&LyricsStageView::switchPresentation),
                                            "lyrics-stage.mode"),
                               symbolButton(button("xmark", "Close (Esc)"), std::nullopt,
                                            act(&LyricsStageView::closeStage), "lyrics-stage.close")})
            .padding(ui::Padding{.top = 8, .leading = 14, .bottom = 8, .trailing = 14})
            .background(ui::RoundedRectangle(12).fill(Color(0.16, 0.16, 0.17, 0.78)))
            .opacity(ui::animated(visible ? 1.0 : 0.0, ui::Animation::easeInOut(visible ? showFade : hideFade)))
            .accessibilityIdentifier(stripIdentifier);
    });
}

// An empty rectangle means that there is no host or that the strip has not been built yet.
Rect LyricsStageView::stripFrame() const {
    if (!contentHost_) return {};
    auto e = contentHost_->find(stripIdentifier);
    return e ? e->frame : Rect{};
}

// --- The chrome ----------------------------------------------------------------------------

void LyricsStageView::activity() {
    // The time is noted before the check is scheduled, because checkChrome() measures the idle
    // time from it.
    lastMove = now();
    setChrome(true);
    scheduleHide();
}

// Hiding the strip also hides the cursor, but only in the key window and with the pointer over the
// view, so the cursor is left alone while the user works elsewhere. The next mouse move brings
// back both, the strip through activity().
void LyricsStageView::setChrome(bool visible) {
    if (chromeVisible_.peek() == visible) return;
    chromeVisible_.set(visible);
    if (visible) return;
    auto window = window_.lock();
    if (!window || !window->isKeyWindow()) return;
    if (auto p = pointerInView(); p && Rect(0, 0, size_.width, size_.height).contains(*p))
        window->hideCursorUntilMouseMoves();
}

// Replaces a pending check, so one at most is waiting however fast the mouse moves arrive.
void LyricsStageView::scheduleHide() {
    hideCheck_.cancel();
    hideCheck_ = platform::after(weak_from_this(), hideDelay, [](LyricsStageView& self) { self.checkChrome(); });
}

// Leaves the strip as it is; a visible one then stays until something schedules a check again.
void LyricsStageView::cancelHideCheck() {
    hideCheck_.cancel();
    hideCheck_ = {};
}

// Screen coordinates grow upwards and the view's grow downwards, so y is measured from the
// window's top edge. With a frame whose minX is 100 and maxY is 900, a pointer at (150, 880)
// becomes (50, 20).
std::optional<platform::Point> LyricsStageView::pointerInView() const {
    auto window = window_.lock();
    if (!window || !window->server()) return std::nullopt;
    const platform::Point m = window->server()->mouseLocation();
    const Rect f = window->frame();
    return platform::Point{m.x - f.minX(), f.maxY() - m.y};
}

// A pointer resting on the strip sends no moves, so its position is read here. The negative inset
// widens the strip by `stripSlop` on all sides. While the strip has to stay, another check is
// scheduled, since nothing else would hide it later.
void LyricsStageView::checkChrome() {
    auto window = window_.lock();
    bool over = false;
    if (window)
        if (auto p = pointerInView()) over = stripFrame().insetBy(-stripSlop, -stripSlop).contains(*p);
    if (over || LyricsStagePolicy::showsChrome(lastMove, now(), false)) {
        scheduleHide();
        return;
    }
    setChrome(false);
}

// --- Requests ----------------------------------------------------------------------------

void LyricsStageView::perform(const LyricsStageAction& action) {
    // On the next turn: a close ends this view and its host, which are still handling the input.
    platform::RunLoop::main().post([controller = controller_, action] {
        // The copied weak pointer lets the request outlive the view; it is dropped if the
        // controller has gone.
        if (auto c = controller.lock()) c->perform(action);
    });
}

// Writes the new style to the store alone. The strip's title changes when update() next passes the
// style in, and activity() keeps the strip up meanwhile.
void LyricsStageView::nextStyle() {
    LyricsLookStore& looks = environment_.looks ? *environment_.looks : LyricsLookStore::shared();
    LyricsStyleSettings settings = looks.untrackedSettings();
    settings.setStyle(LyricsStagePolicy::nextStyle(settings.style()));
    looks.setSettings(settings);
    activity();
}

void LyricsStageView::switchPresentation() { perform(LyricsStageAction::switchPresentation()); }

void LyricsStageView::closeStage() { perform(LyricsStageAction::close()); }

// A closing key does not reveal the strip, and the closing itself is left to the commands attached
// in body(). A press is remembered in `pressAt_` only as the possible start of a window drag.
void LyricsStageView::handle(const platform::Event& e) {
    using platform::EventType;
    switch (e.type) {
        case EventType::mouseMoved: activity(); return;
        case EventType::keyDown:
            if (!isClosingKey(e)) activity();
            return;
        case EventType::leftMouseDown: {
            pressAt_.reset();
            // The strip's buttons take their own presses.
            if (chromeVisible() && stripFrame().contains(e.locationInWindow)) return;
            // The window layer counts the series.
            const int clicks = std::max(e.clickCount, 1);
            // Exactly two: a third click in the series does not switch back.
            if (clicks == 2) {
                switchPresentation();
                return;
            }
            // No press is remembered in full screen, where the window is not to be dragged.
            if (clicks == 1 && !isFullScreen()) pressAt_ = e.locationInWindow;
            return;
        }
        case EventType::leftMouseDragged: {
            if (!pressAt_) return;
            const double dx = e.locationInWindow.x - pressAt_->x, dy = e.locationInWindow.y - pressAt_->y;
            // The distance is the straight line from the press: 3 points across and 4 down make 5.
            // Below `dragSlop` the press is kept, so a slow drag still starts once it has gone far
            // enough.
            if (std::hypot(dx, dy) < dragSlop) return;
            // Forgotten before the drag begins, so one press starts one drag at most. Full screen
            // is asked about again because the window may have changed since the press.
            pressAt_.reset();
            if (isFullScreen()) return;
            if (auto window = window_.lock()) window->performWindowDrag();
            return;
        }
        case EventType::leftMouseUp: pressAt_.reset(); return;
        default: return;
    }
}

// Draws the content at the last laid out size, also without a window. The scale stays set on the
// host afterwards. Null when there is no content host.
platform::ImageRef LyricsStageView::render(double scale) {
    if (!contentHost_) return nullptr;
    contentHost_->setSize(size_);
    contentHost_->setScale(scale);
    return contentHost_->render();
}

}  // namespace tolvin
