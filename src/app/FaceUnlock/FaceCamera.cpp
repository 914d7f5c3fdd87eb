/*
 * Turns camera frames into face readings for one caller at a time. start() loads the models on the
 * serial queue, then has the main loop start the device; frames come back through deliver(), which
 * analyses them on the queue and calls the reading callback there. The callback, the start time
 * and the time of the last embedding are kept to that queue, so they need no lock. stop() takes
 * the callback away on the queue before the main loop stops the device.
 */
#include "app/FaceUnlock/FaceCamera.h"

#include "platform/runtime/RunLoop.h"

namespace tolvin {

std::shared_ptr<FaceCamera> FaceCamera::make(Loaders loaders) {
    // The constructor is private, out of reach of std::make_shared. A shared owner is needed,
    // since start(), deliver() and stop() call weak_from_this().
    return std::shared_ptr<FaceCamera>(new FaceCamera(std::move(loaders)));
}

std::shared_ptr<FaceCamera> FaceCamera::make() { return make(Loaders{}); }

namespace {

// Faces are found best at 1280×720, and 640×480 still serves; frames go straight to the
// analysis queue, never through the main loop.
platform::CameraSource::Options analysedSource(platform::CameraSource::Options options, platform::SerialQueue& queue) {
    options.wantedSizes = {{1280, 720}, {platform::CameraSource::frameWidth, platform::CameraSource::frameHeight}};
    options.frameQueue = &queue;
    return options;
}

}  // namespace

// The source is made here, on the main thread; nothing touches the device until start().
FaceCamera::FaceCamera(Loaders loaders)
    : loaders_(std::move(loaders)), source_(platform::CameraSource::make(analysedSource(loaders_.source, queue_))) {}

bool FaceCamera::prepare() {
    if (!source_) return false;
    if (!embedder_) {
        try {
            embedder_ = loaders_.embedder ? loaders_.embedder() : nullptr;
        } catch (const std::exception&) {
            embedder_.reset();  // the next start tries again
        }
        if (!embedder_) return false;
    }
    if (!analyzer_) {
        // A missing detector leaves the loaded embedder in place, so the next start has just this
        // part to repeat.
        auto detector = loaders_.detector ? loaders_.detector() : nullptr;
        if (!detector) return false;
        analyzer_ = std::make_unique<FaceAnalyzer>(std::move(detector), embedder_);
        analyzer_->mediaTime = [clock = clock_] { return clock->mediaTime(); };
    }
    return true;
}

bool FaceCamera::start(OnRunning onRunning, OnReading onReading) {
    if (platform::CameraSource::authorization() != platform::CameraAuthorization::authorized) return false;
    const bool ready = queue_.sync([&] {
        if (!prepare()) return false;
        startedAt_ = clock_->mediaTime();
        lastEmbed_ = -1;
        onReading_ = std::move(onReading);
        return true;
    });
    if (!ready) return false;
    std::weak_ptr<FaceCamera> weak = weak_from_this();
    // The source hands frames over on our queue, where the analysis runs.
    platform::RunLoop::main().post([weak, onRunning] {
        auto self = weak.lock();
        if (!self) return;
        auto source = self->queue_.sync([&] { return self->source_; });
        source->onFrame = [weak, source] {
            if (auto me = weak.lock()) me->deliver(source->latestFrame());
        };
        source->start();
        // Runs after source->start() has returned, so the seconds reported cover the wait for the
        // main loop and the device start as well.
        self->queue_.async([weak, onRunning] {
            auto me = weak.lock();
            if (me && onRunning) onRunning(me->clock_->mediaTime() - me->startedAt_);
        });
    });
    return true;
}

void FaceCamera::deliver(std::shared_ptr<const platform::VideoFrame> frame) {
    if (!frame) return;
    std::weak_ptr<FaceCamera> weak = weak_from_this();
    queue_.async([weak, frame] {
        auto self = weak.lock();
        // Frames queued before stop() end here once it has cleared the callback.
        if (!self || !self->onReading_ || !self->analyzer_) return;
        const double now = self->clock_->mediaTime();
        // With frames at 0, 0.10 and 0.20 s, the first gets an embedding, the second does not
        // (0.10 is under 0.15), and the third does; the next interval then counts from 0.20.
        const bool embed = self->lastEmbed_ < 0 || now - self->lastEmbed_ >= embedInterval;
        if (embed) self->lastEmbed_ = now;
        const double time = now - self->startedAt_;
        // The image points into the frame's pixels; the captured frame keeps them alive through
        // the analysis.
        const FaceImage image{frame->width, frame->height, frame->stride, frame->pixels.data()};
        auto reading = self->analyzer_->analyse(image, time, embed);
        reading.analysisTime = self->clock_->mediaTime() - now;
        self->onReading_(reading, time);
    });
}

void FaceCamera::stop() {
    std::weak_ptr<FaceCamera> weak = weak_from_this();
    queue_.async([weak] {
        if (auto self = weak.lock()) self->onReading_ = nullptr;
    });
    platform::RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto source = self->queue_.sync([&] { return self->source_; })) source->stop();
    });
}

}  // namespace tolvin
