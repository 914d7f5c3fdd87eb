/*
 * Hosts a lyrics scene in a window, stacking its picture, an optional overlay and the translation
 * caption, and drives it with ticks from a frame scheduler. Entering a window attaches the scene
 * and, if the host is visible, subscribes; each tick draws the scene and asks for another while it
 * wants frames. Finished frames return through the main loop, where either the changed parts are
 * damaged or a counter is raised to rebuild the picture component. Layout derives the content
 * rectangle that the surface, overlay and caption share. Hiding, page changes and window moves all
 * end or renew the one subscription.
 */
#include "app/Lyrics/SceneHostView.h"

#include <algorithm>
#include <atomic>

#include "app/Lyrics/SecondLineViews.h"
#include "app/Lyrics/LyricsScene.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/ui/State.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowNotifications.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

std::shared_ptr<SceneHostView> SceneHostView::make(std::shared_ptr<LyricsScene> scene, std::string name,
                                                   std::optional<int> maxFPS, FrameRole role,
                                                   std::optional<SettingsPage> page,
                                                   std::shared_ptr<FrameScheduler> scheduler,
                                                   std::shared_ptr<LyricsTranslator> translator,
                                                   std::shared_ptr<ConstellationView> surface) {
    VANTOR_CHECK_MAIN_THREAD();
    auto host = std::shared_ptr<SceneHostView>(new SceneHostView(std::move(scene), std::move(name), maxFPS, role, page,
                                                                 std::move(scheduler), std::move(translator),
                                                                 std::move(surface)));
    // Called here and not in the constructor, because weak_from_this() works only once a
    // shared_ptr owns the host.
    host->watchFrames();
    return host;
}

void SceneHostView::watchFrames() {
    const auto& surface = surface_->surface();
    if (!surface) return;
    // The layer's thread hands each new picture to the main loop, which rebuilds the picture's
    // component; frames that arrive before that turn make one redraw.
    std::weak_ptr<SceneHostView> weak = weak_from_this();
    auto posted = std::make_shared<std::atomic<bool>>(false);
    surface->setOnFrame([weak, posted] {
        if (posted->exchange(true)) return;
        platform::RunLoop::main().post([weak, posted] {
            // Cleared before the picture is handled, so a frame landing meanwhile posts a turn of
            // its own instead of being lost.
            posted->store(false);
            if (auto self = weak.lock()) self->pictureChanged();
        });
    });
}

void SceneHostView::pictureChanged() {
    ++framesSeen_;
    // The half-scale first picture is on screen: the next is drawn at the full scale.
    if (surface_->leaveDraftIfShown()) {
        scene->invalidate();
        // frameStep() asks for another tick only while the scene wants frames; a scene that had
        // come to rest needs this poke to be drawn again.
        if (subscription_) subscription_->poke();
    }
    const auto& surface = surface_->surface();
    if (hiddenUntil_) {
        // Frames drawn before the picture was hidden may still land: they show what it hid.
        if (!surface || surface->frameCount() <= *hiddenUntil_) return;
        hiddenUntil_.reset();
        // The pending change is taken and dropped, since the rebuild that follows draws the whole
        // picture anyway.
        if (surface) (void)surface->takeChange();
        pictureFrames_.set(pictureFrames_.peek() + 1);
        return;
    }
    // Without a surface the change counts as whole, so the code below uses `surface` only when
    // there is one.
    const auto change = surface ? surface->takeChange() : platform::ui::DrawableSurface::Change{true, {}};
    if (!change.whole && (change.rect.width <= 0 || change.rect.height <= 0)) return;
    // A part is drawn again where the window's views last drew it, nothing rebuilt or laid out.
    const auto window = window_.lock();
    const auto& host = window ? window->contentHost() : nullptr;
    // A whole change, no content host, or a rectangle not currently shown leaves this empty, and
    // the component is rebuilt instead.
    const auto area = change.whole || !host ? std::nullopt : surface->shownRect(change.rect);
    if (area) {
        // Each part apart: stars twinkling far from one another send only themselves.
        for (std::size_t i = 0; i < change.partCount; ++i)
            if (const auto part = surface->shownRect(change.parts[i])) host->damage(*part);
        return;
    }
    pictureFrames_.set(pictureFrames_.peek() + 1);
}

// The caption is built from the member `scene`, as `s` has been moved from by then; `scene` must
// therefore stay declared before `caption_`. A null surface or scheduler is replaced by a new
// surface or the shared scheduler.
SceneHostView::SceneHostView(std::shared_ptr<LyricsScene> s, std::string name, std::optional<int> maxFPS, FrameRole role,
                             std::optional<SettingsPage> page, std::shared_ptr<FrameScheduler> scheduler,
                             std::shared_ptr<LyricsTranslator> translator, std::shared_ptr<ConstellationView> surface)
    : scene(std::move(s)),
      surface_(surface ? std::move(surface) : std::make_shared<ConstellationView>()),
      caption_(TranslationCaption(scene, std::nullopt, std::nullopt, std::move(translator))),
      name_(std::move(name)),
      maxFPS_(maxFPS),
      role_(role),
      page_(page),
      scheduler_(scheduler ? std::move(scheduler) : FrameScheduler::sharedPointer()) {}

SceneHostView::~SceneHostView() {
    if (subscription_) scheduler_->remove(subscription_);
}

const std::shared_ptr<platform::ui::ViewHost>& SceneHostView::contentHost() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!contentHost_) {
        std::weak_ptr<SceneHostView> weak = weak_from_this();
        // Made on first use. The host owns this object, so its closure holds the host weakly; a
        // strong pointer would keep both alive for good.
        contentHost_ = std::make_shared<platform::ui::ViewHost>(
            [weak] {
                auto self = weak.lock();
                return self ? self->view() : platform::ui::View();
            },
            bounds_);
    }
    return contentHost_;
}

platform::ui::View SceneHostView::picture() const {
    VANTOR_CHECK_MAIN_THREAD();
    std::weak_ptr<const SceneHostView> weak = weak_from_this();
    return platform::ui::Component([weak, surface = surface_] {
        // Read so that the next whole frame rebuilds this component alone.
        auto self = weak.lock();
        if (self) (void)self->pictureFrames_.get();
        if (self && self->hiddenUntil_) return platform::ui::View();
        return surface->view();
    });
}

// Shows an empty view until a frame drawn after this call arrives. With 10 frames counted and 2
// waiting, the limit is 12: frames 11 and 12 are passed over in pictureChanged(), and 13 brings
// the picture back.
void SceneHostView::hidePictureUntilNextFrame() {
    VANTOR_CHECK_MAIN_THREAD();
    const auto& surface = surface_->surface();
    // Those handed out and not yet shown were drawn before now.
    hiddenUntil_ = (surface ? surface->frameCount() : 0) + std::uint64_t(std::max(surface_->waiting(), 0));
    pictureFrames_.set(pictureFrames_.peek() + 1);
}

platform::ui::View SceneHostView::view() const {
    VANTOR_CHECK_MAIN_THREAD();
    namespace ui = platform::ui;
    // Back to front: the picture over the whole bounds, then the overlay and the caption, both
    // over the content rectangle.
    const auto inContent = [this](const ui::View& v) {
        return v.frame(content_.size.width, content_.size.height)
            .padding(ui::Padding{.top = content_.minY(), .leading = content_.minX()});
    };
    std::vector<ui::View> layers{picture().frame(bounds_.width, bounds_.height)};
    if (overlay_) layers.push_back(inContent(overlay_->view()));
    layers.push_back(inContent(caption_));
    // Top-leading alignment makes the padding in inContent count from the corner of the bounds;
    // centred layers would be shifted.
    return ui::ZStack(std::move(layers), ui::Alignment::topLeading())
        .frame(bounds_.width, bounds_.height, ui::Alignment::topLeading())
        .allowsHitTesting(false);
}

bool SceneHostView::isOnShowingPage() const {
    // A host without a settings page counts as showing at all times.
    return !page_ || SettingsPageVisibility::isOnShowingPage(*this);
}

void SceneHostView::setOverlay(std::shared_ptr<SceneOverlay> overlay) {
    VANTOR_CHECK_MAIN_THREAD();
    if (overlay == overlay_) return;
    overlay_ = std::move(overlay);
    // Before the first layout there are no bounds to place the overlay in; layout() does it once
    // they are known.
    if (!bounds_.isEmpty()) layout(bounds_);
}

void SceneHostView::moveToWindow(std::shared_ptr<platform::Window> window) {
    VANTOR_CHECK_MAIN_THREAD();
    // The subscription and observer belong to the old window, so both go before the new one is
    // taken, also when there is none.
    endSubscription();
    frameObserver_.reset();
    subscribedDisplay_.reset();
    window_ = window;
    surface_->setWindow(window);
    if (!window) {
        scene->detach(surface_);
        return;
    }
    if (page_) SettingsPageVisibility::add(shared_from_this());
    scene->attach(surface_);
    // A hidden host is attached but gets no ticks; settingsPageVisibilityChanged() subscribes it
    // later.
    if (!hidden_ && isOnShowingPage()) subscribe();
    // The window may move to another screen: its frame changes, and the screen is read again.
    std::weak_ptr<SceneHostView> weak = weak_from_this();
    frameObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::windowDidChangeFrameNotification, {},
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->windowMoved();
        },
        window.get());
}

void SceneHostView::windowMoved() {
    auto window = window_.lock();
    if (!window || hidden_ || !isOnShowingPage()) return;
    const auto screen = window->screen();
    const std::optional<std::uint32_t> display = screen ? screen->displayNumber : std::nullopt;
    // The same screen keeps its subscription; only a move to another one subscribes again.
    if (subscription_ && display && display == subscribedDisplay_) return;
    subscribe();
}

void SceneHostView::subscribe() {
    auto window = window_.lock();
    if (!window) return;
    // The old subscription ends first, so the scene is never driven by two at once.
    endSubscription();
    std::weak_ptr<SceneHostView> weak = weak_from_this();
    const auto screen = window->screen();
    surface_->setScale(screen ? std::optional<double>(screen->backingScaleFactor) : std::nullopt, 1.0);
    subscription_ = scheduler_->subscribe(name_, screen, window, maxFPS_, role_, [weak](const FrameTick& tick) {
        if (auto self = weak.lock()) self->frameStep(tick);
    });
    subscribedDisplay_ = screen ? screen->displayNumber : std::nullopt;
    if (scene->wantsFrames()) subscription_->poke();
}

void SceneHostView::endSubscription() {
    if (!subscription_) return;
    scheduler_->remove(subscription_);
    subscription_.reset();
    subscribedDisplay_.reset();
}

void SceneHostView::frameStep(const FrameTick& tick) {
    VANTOR_CHECK_MAIN_THREAD();
    scene->drawFrame(tick);
    // drawNow() can come here without a subscription, and then the drawing is all there is to do.
    if (!subscription_) return;
    if (role_ != FrameRole::interactive) {
        const int calm = scene->contentRate().calm;
        // A calm scene is held to the lower of the two rates: with a calm rate of 20, a cap of 60
        // gives 20 and a cap of 15 stays 15. Once it is no longer calm, the original cap returns.
        subscription_->setMaxFPS(scene->isCalm() ? std::optional<int>(std::min(maxFPS_.value_or(calm), calm)) : maxFPS_);
    }
    if (scene->wantsFrames()) subscription_->poke();
}

void SceneHostView::drawNow() {
    VANTOR_CHECK_MAIN_THREAD();
    if (window_.expired() || hidden_ || !isOnShowingPage()) return;
    // The display link's clock and spacing: the frame after it lands where the link's next tick
    // would have put it.
    const int rate = std::max(maxFPS_.value_or(60), 1);
    const double now = platform::RunLoop::main().clock()->mediaTime();
    frameStep(FrameTick{now, now + 1.0 / rate, rate});
}

void SceneHostView::setHidden(bool hidden) {
    VANTOR_CHECK_MAIN_THREAD();
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (hidden)
        endSubscription();
    else
        settingsPageVisibilityChanged();
}

void SceneHostView::settingsPageVisibilityChanged() {
    VANTOR_CHECK_MAIN_THREAD();
    if (hidden_ || !isOnShowingPage()) {
        endSubscription();
        return;
    }
    // The observer exists only between moveToWindow() and stop(), so a page change after stop()
    // does not start the ticks again.
    if (!window_.expired() && frameObserver_ && !subscription_) subscribe();
}

void SceneHostView::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    endSubscription();
    frameObserver_.reset();
    scene->detach(surface_);
}

void SceneHostView::layout(platform::Size size) {
    VANTOR_CHECK_MAIN_THREAD();
    ++layouts_;
    bounds_ = size;
    surface_->setFrameSize(size);
    const double W = size.width, H = size.height;
    const Insets& i = contentInsets;
    // Insets are fractions of the bounds: 1000 by 500 with 0.1 left and right, 0.2 top and 0.1
    // bottom gives origin (100, 100) and size 800 by 350.
    platform::Rect rect(W * i.left, H * i.top, W * (1 - i.left - i.right), H * (1 - i.top - i.bottom));
    // A held layout keeps its old size and is only centred anew: 400 by 200 in the rectangle
    // above, whose centre is (500, 275), lands at (300, 175). The first layout has nothing to keep
    // and takes the rectangle as computed.
    if (holdsLayout && !surface_->content.isEmpty()) {
        const platform::Size kept = surface_->content.size;
        rect = platform::Rect(rect.midX() - kept.width / 2, rect.midY() - kept.height / 2, kept.width, kept.height);
    }
    // The scene is invalidated only if the rectangle really changed, so repeated layouts of the
    // same size cost no redraw.
    if (!(surface_->content == rect)) {
        surface_->content = rect;
        scene->invalidate();
    }
    content_ = rect;
    if (overlay_) overlay_->place(rect);
    // A content host not yet made needs nothing here, as contentHost() creates it with the current
    // bounds.
    if (contentHost_) {
        contentHost_->setSize(size);
        contentHost_->setNeedsLayout();
    }
}

}  // namespace tolvin
