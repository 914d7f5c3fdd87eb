#pragma once
// The camera for face unlock: the camera layer's source, and every frame analysed on the queue
// "app.vantor.faceunlock.camera", never on the main loop. A frame is asked for an embedding when
// 0.15 s passed since the last one that was (the first frame after each start always is).
//
// Starting needs the camera allowed, a source, and the face detector and embedding model; no
// recognition model is packaged (FaceEmbedder::load throws), so start() answers false and each
// start tries again.
#include <memory>
#include <mutex>

#include "app/FaceUnlock/FaceAnalyzer.h"
#include "platform/camera/Camera.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

class FaceCamera final : public FaceCameraSource, public std::enable_shared_from_this<FaceCamera> {
public:
    static constexpr const char* queueLabel = "app.vantor.faceunlock.camera";
    static constexpr double embedInterval = 0.15;

    // The loaders run on the queue at each start until they succeed (tests give their own).
    struct Loaders {
        std::function<std::shared_ptr<FaceDetector>()> detector = [] { return FaceDetector::system(); };
        std::function<std::shared_ptr<FaceEmbedder>()> embedder = [] { return FaceEmbedder::load(); };
        platform::CameraSource::Options source;
    };
    static std::shared_ptr<FaceCamera> make(Loaders loaders);
    static std::shared_ptr<FaceCamera> make();

    bool start(OnRunning onRunning, OnReading onReading) override;
    void stop() override;
    std::shared_ptr<const platform::VideoFrame> latestFrame() const override {
        return source_ ? source_->latestFrame() : nullptr;
    }

    // Analyses one frame as a delivered one is (on the queue); for tests of the embedding pace.
    void deliver(std::shared_ptr<const platform::VideoFrame> frame);

private:
    explicit FaceCamera(Loaders loaders);
    bool prepare();  // on the queue

    Loaders loaders_;
    platform::SerialQueue queue_{queueLabel};
    std::shared_ptr<platform::Clock> clock_ = platform::currentClock();
    std::shared_ptr<platform::CameraSource> source_;  // made on the main thread, started there
    // Touched on the queue only.
    std::shared_ptr<FaceEmbedder> embedder_;
    std::unique_ptr<FaceAnalyzer> analyzer_;
    double startedAt_ = 0, lastEmbed_ = -1;
    OnReading onReading_;
};

}  // namespace tolvin
