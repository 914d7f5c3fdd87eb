#include "platform/gpu/Layer.h"

#include <chrono>
#include <thread>

#include "platform/runtime/DispatchQueue.h"

namespace platform::gpu {

// ---- drawable ------------------------------------------------------------------------------

Drawable::~Drawable() {
    if (auto layer = layer_.lock()) layer->release(*this);
}

double Drawable::presentedTime() const {
    std::lock_guard lock(mutex_);
    return presentedTime_;
}

void Drawable::addPresentedHandler(std::function<void(Drawable&)> handler) {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
}

void Drawable::present() {
    if (auto layer = layer_.lock()) {
        layer->notePending();
        layer->show(shared_from_this(), std::nullopt, true);
    }
}

void Drawable::giveBack() {
    if (auto layer = layer_.lock()) {
        layer->notePending();
        layer->show(shared_from_this(), std::nullopt, false);
    }
}

void Drawable::setDrawnRects(std::vector<PixelRect> rects) {
    std::lock_guard lock(mutex_);
    drawn_ = std::move(rects);
}

std::optional<std::vector<PixelRect>> Drawable::drawnRects() const {
    std::lock_guard lock(mutex_);
    return drawn_;
}

void Drawable::present(double atTime) {
    if (auto layer = layer_.lock()) {
        layer->notePending();
        layer->show(shared_from_this(), atTime, true);
    }
}

// ---- layer ---------------------------------------------------------------------------------

DrawableLayer::DrawableLayer(std::shared_ptr<Device> device, std::shared_ptr<Clock> clock)
    : device_(std::move(device)), clock_(clock ? std::move(clock) : currentClock()),
      presenter_(std::make_unique<SerialQueue>("dev.tolvin.gpu.present")) {}

DrawableLayer::~DrawableLayer() = default;

std::shared_ptr<Device> DrawableLayer::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}

void DrawableLayer::setDevice(std::shared_ptr<Device> device) {
    std::lock_guard lock(mutex_);
    if (!device_) device_ = std::move(device);
}

void DrawableLayer::setPixelFormat(PixelFormat format) {
    if (format != PixelFormat::bgra8Unorm && format != PixelFormat::rgba8Unorm && format != PixelFormat::rgba16Float)
        return;
    std::lock_guard lock(mutex_);
    if (format_ != format) {
        format_ = format;
        for (auto& s : slots_) s.texture.reset();
    }
}

PixelFormat DrawableLayer::pixelFormat() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void DrawableLayer::setDrawableSize(std::int32_t width, std::int32_t height) {
    std::lock_guard lock(mutex_);
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

std::pair<std::int32_t, std::int32_t> DrawableLayer::drawableSize() const {
    std::lock_guard lock(mutex_);
    return {width_, height_};
}

void DrawableLayer::setMaximumDrawableCount(int count) {
    std::lock_guard lock(mutex_);
    maxCount_ = std::clamp(count, 2, 3);
    cv_.notify_all();
}

int DrawableLayer::maximumDrawableCount() const {
    std::lock_guard lock(mutex_);
    return maxCount_;
}

void DrawableLayer::setAllowsNextDrawableTimeout(bool allows) {
    std::lock_guard lock(mutex_);
    allowsTimeout_ = allows;
}

void DrawableLayer::setNextDrawableTimeout(double seconds) {
    std::lock_guard lock(mutex_);
    timeout_ = std::isfinite(seconds) ? std::max(seconds, 0.0) : 1.0;
}

int DrawableLayer::drawablesInUse() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& s : slots_) n += s.inUse ? 1 : 0;
    return n;
}

std::shared_ptr<Drawable> DrawableLayer::nextDrawable() {
    std::unique_lock lock(mutex_);
    if (width_ <= 0 || height_ <= 0 || !device_) return nullptr;
    auto freeSlot = [&]() -> int {
        int inUse = 0;
        for (const auto& s : slots_) inUse += s.inUse ? 1 : 0;
        if (inUse >= maxCount_) return -1;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i].inUse) return int(i);
        slots_.push_back({});
        return int(slots_.size() - 1);
    };
    int slot = freeSlot();
    if (slot < 0) {
        auto ready = [&] { return (slot = freeSlot()) >= 0; };
        if (allowsTimeout_) {
            cv_.wait_for(lock, std::chrono::duration<double>(timeout_), ready);
        } else {
            cv_.wait(lock, ready);
        }
        if (slot < 0) return nullptr;
    }
    Slot& s = slots_[std::size_t(slot)];
    if (!s.texture || s.texture->width() != width_ || s.texture->height() != height_ ||
        s.texture->pixelFormat() != format_) {
        TextureDescriptor d = TextureDescriptor::texture2D(format_, width_, height_);
        d.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        s.texture = device_->makeTexture(d);
        if (!s.texture) return nullptr;
        s.texture->setLabel("drawable");
    }
    s.inUse = true;
    auto d = std::shared_ptr<Drawable>(new Drawable());
    d->layer_ = weak_from_this();
    d->texture_ = s.texture;
    d->id_ = nextID_++;
    d->slot_ = std::size_t(slot);
    return d;
}

void DrawableLayer::release(Drawable& drawable) {
    std::lock_guard lock(mutex_);
    {
        std::lock_guard dl(drawable.mutex_);
        if (drawable.released_) return;
        drawable.released_ = true;
    }
    if (drawable.slot_ < slots_.size()) slots_[drawable.slot_].inUse = false;
    cv_.notify_all();
}

void DrawableLayer::notePending() {
    std::lock_guard lock(mutex_);
    ++pending_;
}

void DrawableLayer::show(const std::shared_ptr<Drawable>& drawable, std::optional<double> atTime, bool visible) {
    bool again;
    {
        std::lock_guard dl(drawable->mutex_);
        again = drawable->presentRequested_;
        drawable->presentRequested_ = true;
    }
    if (again) {  // a drawable is shown once; a second request changes nothing
        std::lock_guard lock(mutex_);
        --pending_;
        cv_.notify_all();
        return;
    }
    presenter_->async([self = shared_from_this(), drawable, atTime, visible] {
        if (visible && atTime) {
            // Not before the requested time on the layer's clock; a time more than a second away
            // is taken as a second away, so a bad time cannot hold the layer's frames back.
            double deadline = std::min(*atTime, self->clock_->mediaTime() + 1.0);
            while (self->clock_->mediaTime() < deadline) {
                double left = deadline - self->clock_->mediaTime();
                std::this_thread::sleep_for(std::chrono::duration<double>(
                    self->clock_->isVirtual() ? 0.001 : std::min(std::max(left, 0.0), 0.005)));
            }
        }
        double when = visible ? self->clock_->mediaTime() : 0.0;
        if (visible) {
            std::shared_ptr<std::function<void(const PresentedFrame&)>> hook;
            std::shared_ptr<PresentationTarget> target;
            {
                std::lock_guard lock(self->mutex_);
                hook = self->handler_;
                target = self->target_;
            }
            if (target && *target && drawable->texture()) {
                bool shown = false;
                try {
                    shown = (*target)(*drawable->texture(), drawable->drawnRects());
                } catch (...) {
                }
                if (!shown) when = 0.0;
            }
            if (hook && *hook && drawable->texture()) {
                const Texture& t = *drawable->texture();
                PresentedFrame f;
                f.width = t.width();
                f.height = t.height();
                f.pixelFormat = t.pixelFormat();
                f.drawableID = drawable->drawableID();
                f.presentedTime = when;
                // Read back only for a hook that wants the pixels, straight from staging memory.
                t.readLevel(0, [&](const std::uint8_t* rows, std::size_t bytesPerRow) {
                    f.pixels = rows;
                    f.bytesPerRow = bytesPerRow;
                    try {
                        (*hook)(f);
                    } catch (...) {
                    }
                });
            }
        }
        std::vector<std::function<void(Drawable&)>> handlers;
        {
            std::lock_guard dl(drawable->mutex_);
            drawable->presentedTime_ = when;
            handlers.swap(drawable->handlers_);
        }
        self->release(*drawable);
        for (auto& h : handlers) {
            try {
                h(*drawable);
            } catch (...) {
            }
        }
        std::lock_guard lock(self->mutex_);
        --self->pending_;
        self->cv_.notify_all();
    });
}

void DrawableLayer::setPresentationHandler(std::function<void(const PresentedFrame&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::make_shared<std::function<void(const PresentedFrame&)>>(std::move(handler));
}

void DrawableLayer::setPresentationTarget(PresentationTarget target) {
    std::lock_guard lock(mutex_);
    target_ = target ? std::make_shared<PresentationTarget>(std::move(target)) : nullptr;
}

void DrawableLayer::waitForPresentations() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pending_ <= 0; });
}

}  // namespace platform::gpu
