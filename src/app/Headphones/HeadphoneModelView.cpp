#include "app/Headphones/HeadphoneModelView.h"

#include <map>

#include "app/Headphones/HeadphoneModels.h"
#include "app/Rendering/ShaderLibrary.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/Kit.h"
#include "platform/windows/Window.h"

namespace tolvin {

namespace gpu = platform::gpu;
namespace ui = platform::ui;

const ui::EnvironmentKey<HeadphoneModelHost> headphoneModelHostKey{};

namespace {

const platform::Logger& modelLog() {
    static const platform::Logger log("headphones");
    return log;
}

// One queue per device serves every model view.
std::shared_ptr<gpu::CommandQueue> sharedQueue(const std::shared_ptr<gpu::Device>& device) {
    static std::map<const gpu::Device*, std::pair<std::weak_ptr<gpu::Device>, std::shared_ptr<gpu::CommandQueue>>> queues;
    auto& entry = queues[device.get()];
    if (entry.first.lock() != device || !entry.second) entry = {device, device->makeCommandQueue("headphone model")};
    return entry.second;
}

}  // namespace

std::shared_ptr<HeadphoneModelView> HeadphoneModelView::make(HeadphoneModelKind kind, HeadphoneMotion motion,
                                                             HeadphoneModelHost host) {
    auto view = std::make_shared<HeadphoneModelView>(Private{}, kind, motion, std::move(host));
    view->buildScene();
    if (view->host_.made) view->host_.made(view);
    return view;
}

HeadphoneModelView::HeadphoneModelView(Private, HeadphoneModelKind kind, HeadphoneMotion motion, HeadphoneModelHost host)
    : kind_(kind), host_(std::move(host)), stage_(HeadphoneStage::make()) {
    std::shared_ptr<FrameScheduler> scheduler = host_.frames ? host_.frames() : nullptr;
    if (!scheduler) scheduler = FrameScheduler::sharedPointer();
    // The animator draws through a raw pointer: it lives and dies with this view.
    animator_ = std::make_unique<HeadphoneModelAnimator>(scheduler, motion, [this](double angle) { draw(angle); });
    device_ = host_.device ? host_.device() : ShaderLibrary::device();
}

HeadphoneModelView::~HeadphoneModelView() { animator_.reset(); }

void HeadphoneModelView::buildScene() {
    swapModel();
    if (!device_) return;
    auto library = host_.library ? host_.library() : ShaderLibrary::library();
    std::weak_ptr<HeadphoneModelView> weak = weak_from_this();
    HeadphoneModelRenderer::makeAsync(device_, library,
                                      [weak](std::shared_ptr<HeadphoneModelRenderer> renderer, std::string error) {
                                          if (!renderer) modelLog().error("the headphone model cannot be drawn: ", error);
                                          platform::mainQueue().async([weak, renderer] {
                                              auto self = weak.lock();
                                              if (!self) return;
                                              // A failed preparation counts as prepared: it simply never draws.
                                              self->renderer_ = renderer;
                                              self->prepared_ = true;
                                              self->place();
                                              self->animator_->restart();
                                          });
                                      });
}

void HeadphoneModelView::swapModel() {
    if (model_) model_->removeFromParent();
    model_ = HeadphoneModels::node(kind_);
    stage_.pivot->addChild(model_);
    stage_.turn(HeadphoneTurn::restAngle);
}

void HeadphoneModelView::setKind(HeadphoneModelKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    swapModel();
    // The renderer uploads the new geometry on its first draw; no preparation of its own.
    animator_->restart();
}

void HeadphoneModelView::setMotion(HeadphoneMotion motion) { animator_->setMotion(motion); }

std::shared_ptr<platform::Window> HeadphoneModelView::window() const { return host_.window ? host_.window() : nullptr; }

void HeadphoneModelView::place() {
    auto w = window();
    inWindow_ = w != nullptr;
    animator_->setPlacement(prepared_, w, w ? w->screen() : std::nullopt, size_.width);
}

void HeadphoneModelView::moved() {
    auto w = window();
    const bool was = inWindow_;
    if (w && !backingScale_)
        if (auto screen = w->screen()) backingScale_ = screen->backingScaleFactor;
    updateDrawableSize();
    if (!w && animator_->subscribed()) modelLog().debug("model frames stopped: the view left its window");
    place();
    if (w && !was) animator_->restart();
}

void HeadphoneModelView::stop() {
    if (animator_->subscribed()) modelLog().debug("model frames stopped: the view left");
    animator_->stop();
}

void HeadphoneModelView::setFrame(platform::Size size, std::optional<double> backingScale) {
    const bool changed = size.width != size_.width || size.height != size_.height || backingScale != backingScale_;
    if (!changed) return;
    const bool wasZero = !(size_.width > 0);
    size_ = size;
    backingScale_ = backingScale;
    updateDrawableSize();
    place();
    // A view that had no width could not start; one that has can.
    if (wasZero && size_.width > 0 && inWindow_)
        animator_->restart();
    else
        animator_->resized();
}

void HeadphoneModelView::updateDrawableSize() {
    drawable_ = headphoneDrawableSize(size_.width, size_.height, window() ? backingScale_ : std::nullopt);
    if (!drawable_ || !device_) return;
    if (!layer_) {
        layer_ = std::make_shared<gpu::DrawableLayer>(device_);
        layer_->setMaximumDrawableCount(maximumDrawableCount);
        // Frames in flight stay below the drawables: asking never waits.
        layer_->setNextDrawableTimeout(0);
        surface_ = ui::DrawableSurface::attach(layer_);
        // The drawable is twice the window's density; the view only filters it down.
        surface_->setSizesLayer(false);
    }
    if (layer_->drawableSize() != *drawable_) layer_->setDrawableSize(drawable_->first, drawable_->second);
}

void HeadphoneModelView::draw(double angle) {
    wanted_ = angle;
    if (inFlight_ < maximumFramesInFlight) encodeWanted();
}

void HeadphoneModelView::encodeWanted() {
    if (!wanted_) return;
    // Every failed check skips this frame quietly; the next tick or restart tries again.
    if (!prepared_ || !renderer_ || !layer_ || !drawable_) {
        wanted_.reset();
        return;
    }
    if (!queue_) queue_ = host_.queue ? host_.queue() : sharedQueue(device_);
    if (!queue_) {
        wanted_.reset();
        return;
    }
    auto drawable = layer_->nextDrawable();
    if (!drawable) {
        // A frame still out brings a drawable back and asks again.
        if (inFlight_ == 0) wanted_.reset();
        return;
    }
    const double angle = *wanted_;
    wanted_.reset();
    stage_.turn(angle);
    auto commands = queue_->makeCommandBuffer();
    if (!commands || !renderer_->encode(stage_, *commands, drawable->texture())) {
        drawable->giveBack();
        return;
    }
    // The surface has copied the frame before the presented handlers run; the window takes it
    // on the main thread.
    std::weak_ptr<HeadphoneModelView> weak = weak_from_this();
    drawable->addPresentedHandler([weak, angle](gpu::Drawable& shown) {
        const bool onSurface = shown.presentedTime() > 0;
        platform::mainQueue().async([weak, angle, onSurface] {
            if (auto self = weak.lock()) self->frameCameBack(angle, onSurface);
        });
    });
    commands->present(drawable);
    commands->commit();
    ++inFlight_;
}

void HeadphoneModelView::frameCameBack(double angle, bool shown) {
    if (inFlight_ > 0) --inFlight_;
    if (shown) {
        lastAngle_ = angle;
        frames_.set(frames_.peek() + 1);
        // Now and then a turning model says how far it got: a run's log then tells a model that
        // stopped from a window that stopped showing it.
        if (frames_.peek() % 240 == 1) modelLog().debug("model frame ", frames_.peek(), " shown at ", angle);
        if (!drewOnce_) {
            drewOnce_ = true;
            if (onReady) onReady();
        }
    }
    encodeWanted();
}

void HeadphoneModelView::paint(platform::Canvas& canvas, platform::Size size) {
    if (surface_) surface_->draw(canvas, size);
}

}  // namespace tolvin
