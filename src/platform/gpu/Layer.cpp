/*
 * Hands out a small number of reusable render textures as drawables, and shows each one at most
 * once. nextDrawable() picks a free slot and wraps its texture; presenting passes through
 * notePending(), show(), runShow() and presentNow(), either on the calling thread or on a serial
 * queue, and shown() closes the count that waitForPresentations() waits on. A slot comes free in
 * release() once shown, or in recycle() when the drawable is dropped unshown. The layer's mutex
 * guards slots and settings, each drawable's mutex guards its own state, and showTurn_ lets one
 * show run at a time.
 */
#include "platform/gpu/Layer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/runtime/DispatchQueue.h"

namespace platform::gpu {

// ---- drawable ------------------------------------------------------------------------------

Drawable::~Drawable() {
    // A spare has had layer_ cleared by reset(), so destroying it touches no slot.
    if (auto layer = layer_.lock()) layer->release(*this);
}

// Zero until shown, and still zero afterwards if the drawable was given back or the target did not
// show it.
double Drawable::presentedTime() const {
    std::lock_guard lock(mutex_);
    return presentedTime_;
}

// presentNow() takes the list once, so a handler added after that is not called and is dropped by
// reset().
void Drawable::addPresentedHandler(std::function<void(Drawable&)> handler) {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
}

void Drawable::present() {
    if (auto layer = layer_.lock()) {
        // Counted before show(), which either passes the count on to shown() or takes it back for
        // a repeated request.
        layer->notePending();
        layer->show(shared_from_this(), std::nullopt, true);
    }
}

// Takes the same route as present(), so it keeps its place in the order, but nothing is shown: the
// slot comes free and the presented handlers run with a time of zero.
void Drawable::giveBack() {
    if (auto layer = layer_.lock()) {
        layer->notePending();
        layer->show(shared_from_this(), std::nullopt, false);
    }
}

void Drawable::setDrawnRects(const std::vector<PixelRect>& rects) {
    std::lock_guard lock(mutex_);
    drawn_.assign(rects.begin(), rects.end());  // into the room an earlier frame took
    hasDrawn_ = true;
}

// No value means the rectangles were never set for this frame; an empty list means they were set
// to none.
std::optional<std::vector<PixelRect>> Drawable::drawnRects() const {
    std::lock_guard lock(mutex_);
    if (!hasDrawn_) return std::nullopt;
    return drawn_;
}

// Without a rectangle the hook gets the whole frame. The parts are cleared so that an earlier list
// cannot override this one.
void Drawable::setChangedRect(std::optional<PixelRect> rect) {
    std::lock_guard lock(mutex_);
    changed_ = rect;
    changedParts_.clear();
}

// Keeps the bounding box, and the separate parts only when there are several. For example, 10x10
// rectangles at (0,0) and (20,5) give the box (0,0) 30x15 plus two parts.
void Drawable::setChangedRects(std::span<const PixelRect> rects) {
    std::lock_guard lock(mutex_);
    changedParts_.clear();
    if (rects.empty()) {
        // An empty rectangle, unlike no rectangle, says that nothing changed: the hook is then
        // called without pixels.
        changed_ = PixelRect{};
        return;
    }
    std::int32_t x0 = rects[0].x, y0 = rects[0].y, x1 = rects[0].x + rects[0].width, y1 = rects[0].y + rects[0].height;
    for (const auto& r : rects) {
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    }
    changed_ = PixelRect{x0, y0, x1 - x0, y1 - y0};
    if (rects.size() > 1) changedParts_.assign(rects.begin(), rects.end());  // into the room kept
}

std::optional<PixelRect> Drawable::changedRect() const {
    std::lock_guard lock(mutex_);
    return changed_;
}

// Called by recycle() before the drawable is kept as a spare. slot_ is left alone because
// recycle() still needs it; the lists keep their room.
void Drawable::reset() {
    std::lock_guard lock(mutex_);
    layer_.reset();  // its slot is no longer its own
    texture_.reset();
    handlers_.clear();
    running_.clear();
    presentedTime_ = 0;
    released_ = false;
    presentRequested_ = false;
    hasDrawn_ = false;
    drawn_.clear();
    changed_.reset();
    changedParts_.clear();
    showAt_.reset();
    showVisible_ = false;
}

// Does the show that show() stored in the drawable. With `queued` it takes the turn itself and
// reports to shown(); otherwise the caller does both.
void Drawable::runShow(bool queued) {
    std::shared_ptr<Drawable> keep;
    std::shared_ptr<DrawableLayer> layer;
    std::optional<double> atTime;
    bool visible = false;
    {
        std::lock_guard lock(mutex_);
        // Moving the reference out ends the cycle in which the drawable owns itself; left in
        // place, it would never be recycled.
        keep = std::move(showing_);
        layer = std::move(showingLayer_);
        atTime = showAt_;
        visible = showVisible_;
    }
    if (!keep || !layer) return;
    if (queued) {
        {
            std::lock_guard turn(layer->showTurn_);
            layer->presentNow(*this, atTime, visible);
        }
        keep.reset();  // before the layer: it goes back into its slot
        // The drawable may already be a spare or in use again, so from here on only the local
        // layer is touched.
        layer->shown(true);
        return;
    }
    layer->presentNow(*this, atTime, visible);  // show() holds the turn, and counts it shown after
    keep.reset();
}

// ---- recycling -----------------------------------------------------------------------------

// The control blocks of the drawables' shared pointers, kept for the next frame's, so a frame
// allocates none. Free blocks are linked through their first bytes.
struct DrawableBlocks {
    std::mutex mutex;
    void* free = nullptr;
    std::size_t size = 0;  // every block is a control block of one type
    ~DrawableBlocks() {
        while (free) {
            void* next = *static_cast<void**>(free);
            ::operator delete(free);
            free = next;
        }
    }
};

namespace {
// shared_ptr rebinds this to its own control block type, and the block keeps a copy of the
// allocator, so the list lives as long as any block drawn from it.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    std::shared_ptr<DrawableBlocks> blocks;
    explicit BlockAllocator(std::shared_ptr<DrawableBlocks> b) : blocks(std::move(b)) {}
    template <typename U>
    BlockAllocator(const BlockAllocator<U>& other) : blocks(other.blocks) {}
    // At least the size of a pointer, since a free block stores its link in its own memory.
    static std::size_t bytes(std::size_t n) { return std::max(n * sizeof(T), sizeof(void*)); }
    T* allocate(std::size_t n) {
        {
            std::lock_guard lock(blocks->mutex);
            // Before the first block comes back the size is zero and the list empty, so the
            // request goes to operator new.
            if (blocks->free && blocks->size == bytes(n)) {
                void* b = blocks->free;
                blocks->free = *static_cast<void**>(b);
                return static_cast<T*>(b);
            }
        }
        return static_cast<T*>(::operator new(bytes(n)));
    }
    void deallocate(T* p, std::size_t n) {
        std::lock_guard lock(blocks->mutex);
        // The first block returned fixes the size for the whole list; a block of another size goes
        // back to the heap.
        if (blocks->size == 0) blocks->size = bytes(n);
        if (blocks->size != bytes(n)) {
            ::operator delete(p);
            return;
        }
        *reinterpret_cast<void**>(p) = blocks->free;
        blocks->free = p;
    }
    template <typename U>
    bool operator==(const BlockAllocator<U>& other) const {
        return blocks == other.blocks;
    }
};
}  // namespace

// A drawable's last holder let go: back into its layer's slot, or gone with a layer that is.
struct DrawableRecycler {
    // Weak, so a drawable still held somewhere does not keep its layer alive.
    std::weak_ptr<DrawableLayer> layer;
    void operator()(Drawable* d) const {
        if (auto l = layer.lock()) {
            l->recycle(d);
            return;
        }
        delete d;
    }
};

// The time is on the layer's clock; one already past is shown without a wait.
void Drawable::present(double atTime) {
    if (auto layer = layer_.lock()) {
        layer->notePending();
        layer->show(shared_from_this(), atTime, true);
    }
}

// ---- layer ---------------------------------------------------------------------------------

DrawableLayer::DrawableLayer(std::shared_ptr<Device> device, std::shared_ptr<Clock> clock)
    : device_(std::move(device)), clock_(clock ? std::move(clock) : currentClock()),
      shownRects_(std::in_place), presenter_(std::make_unique<SerialQueue>("dev.tolvin.gpu.present")) {
    // Room for all spares up front, so recycle() does not grow the list.
    spares_.reserve(spareCount);
}

DrawableLayer::~DrawableLayer() = default;

std::shared_ptr<Device> DrawableLayer::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}

// The first device stays: once one is set, later calls change nothing.
void DrawableLayer::setDevice(std::shared_ptr<Device> device) {
    std::lock_guard lock(mutex_);
    if (!device_) device_ = std::move(device);
}

// Formats other than these three are ignored. A change drops the slots' textures, so
// nextDrawable() makes new ones; drawables already handed out hold their own reference to the old
// texture.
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

// Negative sizes become zero, and with a zero size nextDrawable() returns null. Slot textures are
// replaced only when nextDrawable() finds that the size differs.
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
    // A higher limit may let a waiting nextDrawable() go on. A lower one takes nothing back; it
    // only holds off new drawables.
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
    // Infinity or NaN becomes one second; a negative value becomes zero, which checks for a slot
    // without waiting.
    timeout_ = std::isfinite(seconds) ? std::max(seconds, 0.0) : 1.0;
}

int DrawableLayer::drawablesInUse() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& s : slots_) n += s.inUse ? 1 : 0;
    return n;
}

// Returns null without a size or device, when the wait times out, or when the texture cannot be
// made. Otherwise it may block until a slot is free.
std::shared_ptr<Drawable> DrawableLayer::nextDrawable() {
    std::unique_lock lock(mutex_);
    if (width_ <= 0 || height_ <= 0 || !device_) return nullptr;
    // Gives the index of a free slot, or -1 at the limit. With a limit of 3 and two slots both in
    // use it appends a third and returns 2; with three in use it returns -1.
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
        // The check stores the index it finds, and the lock is held from there until the slot is
        // marked in use, so no other caller can take it.
        auto ready = [&] { return (slot = freeSlot()) >= 0; };
        if (allowsTimeout_) {
            cv_.wait_for(lock, std::chrono::duration<double>(timeout_), ready);
        } else {
            cv_.wait(lock, ready);
        }
        if (slot < 0) return nullptr;
    }
    // Taken only after the choice, because appending a slot may move the others.
    Slot& s = slots_[std::size_t(slot)];
    // The texture is reused from frame to frame while size and format still match.
    if (!s.texture || s.texture->width() != width_ || s.texture->height() != height_ ||
        s.texture->pixelFormat() != format_) {
        TextureDescriptor d = TextureDescriptor::texture2D(format_, width_, height_);
        d.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        s.texture = device_->makeTexture(d);
        if (!s.texture) return nullptr;
        s.texture->setLabel("drawable");
    }
    // Marked only once the texture exists, so a failed allocation uses up no slot.
    s.inUse = true;
    std::unique_ptr<Drawable> d;
    if (!spares_.empty()) {
        d = std::move(spares_.back());
        spares_.pop_back();
    } else {
        d.reset(new Drawable());
    }
    d->layer_ = weak_from_this();
    d->texture_ = s.texture;
    d->id_ = nextID_++;
    d->slot_ = std::size_t(slot);
    if (!blocks_) blocks_ = std::make_shared<DrawableBlocks>();
    return std::shared_ptr<Drawable>(d.release(), DrawableRecycler{weak_from_this()}, BlockAllocator<Drawable>(blocks_));
}

// Runs when the last holder lets go, whether or not the drawable was shown.
void DrawableLayer::recycle(Drawable* drawable) {
    bool released;
    {
        std::lock_guard dl(drawable->mutex_);
        // Read before reset() clears it. After a show the slot was already freed and may belong to
        // a newer drawable, so it must not be freed a second time.
        released = drawable->released_;
    }
    // Its handlers and texture go outside the layer's lock: they may hold what takes it.
    drawable->reset();
    // Declared before the lock, so a drawable that finds no room among the spares is destroyed
    // after the lock is given up.
    std::unique_ptr<Drawable> owned(drawable);
    std::lock_guard lock(mutex_);
    // Dropped unshown: its slot is free from now.
    if (!released && drawable->slot_ < slots_.size()) slots_[drawable->slot_].inUse = false;
    if (spares_.size() < spareCount) spares_.push_back(std::move(owned));
    cv_.notify_all();
}

// Frees the slot once; later calls return early. The drawable's lock is taken inside the layer's,
// so code holding a drawable's lock must not take the layer's.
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

// Accepts the first request for a drawable, then either shows it on the calling thread or queues
// it.
void DrawableLayer::show(const std::shared_ptr<Drawable>& drawable, std::optional<double> atTime, bool visible,
                         bool onQueueThread) {
    bool again;
    {
        std::lock_guard dl(drawable->mutex_);
        again = drawable->presentRequested_;
        drawable->presentRequested_ = true;
        if (!again) {
            // Held by the drawable until shown: the queued task carries a bare pointer, which
            // needs no room of its own.
            drawable->showing_ = drawable;
            drawable->showingLayer_ = shared_from_this();
            drawable->showAt_ = atTime;
            drawable->showVisible_ = visible;
        }
    }
    if (again) {  // a drawable is shown once; a second request changes nothing
        // Takes back the count this request added in notePending(), or waitForPresentations()
        // would wait for a show that never comes.
        std::lock_guard lock(mutex_);
        --pending_;
        cv_.notify_all();
        return;
    }
    bool here = false;
    {
        std::lock_guard lock(mutex_);
        // Here only with nothing queued before it (that one may still be showing), and with the
        // turn free; the turn is taken under the lock, so a show queued after this one waits.
        const bool due = !visible || !atTime || *atTime <= clock_->mediaTime();
        if (onQueueThread && showsOnQueueThread_ && due && queuedShows_ == 0 && showTurn_.try_lock()) here = true;
        else ++queuedShows_;
    }
    if (here) {
        {
            // try_lock() above already took the turn; this only sees that it is given up, even on
            // an exception.
            std::lock_guard turn(showTurn_, std::adopt_lock);
            drawable->runShow(false);
        }
        shown(false);
        return;
    }
    presenter_->async([d = drawable.get()] { d->runShow(true); });
}

void DrawableLayer::setShowsOnQueueThread(bool shows) {
    std::lock_guard lock(mutex_);
    showsOnQueueThread_ = shows;
}

// Waits for the time, calls the target, then the hook, then frees the slot and runs the handlers.
// The caller must hold showTurn_, as shownRects_, partsRead_ and regionsRead_ are reused between
// shows with no other lock.
void DrawableLayer::presentNow(Drawable& drawable, std::optional<double> atTime, bool visible) {
    if (visible && atTime) {
        // Not before the requested time on the layer's clock; a time more than a second away
        // is taken as a second away, so a bad time cannot hold the layer's frames back.
        double deadline = std::min(*atTime, clock_->mediaTime() + 1.0);
        while (clock_->mediaTime() < deadline) {
            double left = deadline - clock_->mediaTime();
            // A virtual clock need not follow real time, so it is polled every millisecond. On a
            // real clock the sleep is what is left, at most 5 ms, and the time is then checked
            // again.
            std::this_thread::sleep_for(
                std::chrono::duration<double>(clock_->isVirtual() ? 0.001 : std::min(std::max(left, 0.0), 0.005)));
        }
    }
    double when = visible ? clock_->mediaTime() : 0.0;
    std::shared_ptr<std::function<void(Drawable&)>> forEvery;
    if (visible) {
        std::shared_ptr<std::function<void(const PresentedFrame&)>> hook;
        std::shared_ptr<PresentationTarget> target;
        {
            // Only the pointers are copied under the lock. The calls run without it, so they may
            // use the layer, and a setter may replace them meanwhile.
            std::lock_guard lock(mutex_);
            hook = handler_;
            target = target_;
        }
        if (target && *target && drawable.texture()) {
            // Into this thread's kept room: no copy is made per frame.
            bool drawn;
            {
                std::lock_guard dl(drawable.mutex_);
                drawn = drawable.hasDrawn_;
                if (drawn) shownRects_->assign(drawable.drawn_.begin(), drawable.drawn_.end());
            }
            // Passed when no drawn rectangles were set; it has no value, which differs from an
            // empty list.
            static const std::optional<std::vector<PixelRect>> whole;
            bool shown = false;
            try {
                shown = (*target)(*drawable.texture(), drawn ? shownRects_ : whole);
            } catch (...) {
            }
            // A target that returns false or throws counts as not shown; the hook and handlers
            // still run, with a time of zero.
            if (!shown) when = 0.0;
        }
        if (hook && *hook && drawable.texture()) {
            const Texture& t = *drawable.texture();
            PresentedFrame f;
            f.width = t.width();
            f.height = t.height();
            f.pixelFormat = t.pixelFormat();
            f.drawableID = drawable.drawableID();
            f.presentedTime = when;
            f.region = {0, 0, f.width, f.height};
            std::optional<PixelRect> changed;
            {
                std::lock_guard dl(drawable.mutex_);
                changed = drawable.changed_;
                partsRead_.assign(drawable.changedParts_.begin(), drawable.changedParts_.end());
            }
            if (changed) {
                // Only what changed is read: cut to the frame, nothing at all when that is empty.
                const std::int32_t x0 = std::clamp(changed->x, 0, f.width), y0 = std::clamp(changed->y, 0, f.height);
                // In a frame 100 wide, x -10 with width 30 becomes 0 to 20, and x 90 with width 30
                // becomes 90 to 100. The lower bound x0 keeps the width from going negative.
                const std::int32_t x1 = std::clamp(changed->x + std::max(changed->width, 0), x0, f.width);
                const std::int32_t y1 = std::clamp(changed->y + std::max(changed->height, 0), y0, f.height);
                f.region = {x0, y0, x1 - x0, y1 - y0};
                f.partial = true;
            }
            // Fills in the pixels and calls the hook. An exception from it is dropped, so the slot
            // is still freed and the handlers still run.
            const auto give = [&](const std::uint8_t* rows, std::size_t bytesPerRow) {
                f.pixels = rows;
                f.bytesPerRow = bytesPerRow;
                try {
                    (*hook)(f);
                } catch (...) {
                }
            };
            // Read back only for a hook that wants the pixels, straight from staging memory.
            if (changed && partsRead_.size() > 1) {
                // Each part alone, all read off the device together; the frame complete with the
                // last one given.
                const std::int32_t w = f.width, h = f.height;
                regionsRead_.clear();
                for (const auto& part : partsRead_) {
                    const std::int32_t x0 = std::clamp(part.x, 0, w), y0 = std::clamp(part.y, 0, h);
                    const std::int32_t x1 = std::clamp(part.x + std::max(part.width, 0), x0, w);
                    const std::int32_t y1 = std::clamp(part.y + std::max(part.height, 0), y0, h);
                    if (x1 > x0 && y1 > y0) regionsRead_.push_back(Region::make2D(x0, y0, x1 - x0, y1 - y0));
                }
                // Every part lies outside the frame or is empty; the hook is still called once,
                // without pixels, so it learns of the frame.
                if (regionsRead_.empty()) {
                    f.region = {0, 0, 0, 0};
                    give(nullptr, 0);
                } else {
                    const std::size_t n = regionsRead_.size();
                    const auto giveAt = [&](std::size_t i, const std::uint8_t* rows, std::size_t bytesPerRow) {
                        const Region& r = regionsRead_[i];
                        f.region = {r.origin.x, r.origin.y, r.size.width, r.size.height};
                        // With three parts of which one was cut away, n is 2: true for index 0,
                        // false for index 1.
                        f.moreParts = i + 1 < n;
                        give(rows, bytesPerRow);
                    };
                    t.readRegions(regionsRead_, 0, std::cref(giveAt));  // held by reference: nothing allocated
                }
            } else if (f.region.width <= 0 || f.region.height <= 0)
                give(nullptr, 0);
            else if (f.partial)
                t.readRegion(Region::make2D(f.region.x, f.region.y, f.region.width, f.region.height), 0, give);
            else
                t.readLevel(0, give);
        }
    }
    {
        // The time is stored before the handlers run, so they can read it. They are swapped out
        // here to be called without the lock, which lets them call the drawable.
        std::lock_guard dl(drawable.mutex_);
        drawable.presentedTime_ = when;
        drawable.running_.swap(drawable.handlers_);  // both keep their room
    }
    {
        std::lock_guard lock(mutex_);
        forEvery = presentedHandler_;
    }
    // Freed before the handlers, so a waiting nextDrawable() need not wait for them too.
    release(drawable);
    for (auto& h : drawable.running_) {
        try {
            // One handler that throws does not keep the others from running.
            h(drawable);
        } catch (...) {
        }
    }
    // Lets go of what the handlers captured now, not when the drawable is recycled.
    drawable.running_.clear();
    if (forEvery && *forEvery) {
        try {
            (*forEvery)(drawable);
        } catch (...) {
        }
    }
}

// Counted once its turn is given up: a show that follows then finds nothing before it.
void DrawableLayer::shown(bool queued) {
    std::lock_guard lock(mutex_);
    // Only queued shows were added to this count; one run directly in show() was not.
    if (queued) --queuedShows_;
    --pending_;
    cv_.notify_all();
}

void DrawableLayer::setDrawablePresentedHandler(std::function<void(Drawable&)> handler) {
    std::lock_guard lock(mutex_);
    // An empty function is stored as null. A show that already copied the old handler still calls
    // it.
    presentedHandler_ = handler ? std::make_shared<std::function<void(Drawable&)>>(std::move(handler)) : nullptr;
}

void DrawableLayer::setPresentationHandler(std::function<void(const PresentedFrame&)> handler) {
    std::lock_guard lock(mutex_);
    // An empty function is wrapped as well, which is why presentNow() tests both the pointer and
    // the function.
    handler_ = std::make_shared<std::function<void(const PresentedFrame&)>>(std::move(handler));
}

void DrawableLayer::setPresentationTarget(PresentationTarget target) {
    std::lock_guard lock(mutex_);
    target_ = target ? std::make_shared<PresentationTarget>(std::move(target)) : nullptr;
}

// Returns once every requested show has ended, its handlers included. It must not be called from a
// handler, hook or target, whose own show is still counted and would be waited for without end.
void DrawableLayer::waitForPresentations() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pending_ <= 0; });
}

}  // namespace platform::gpu
