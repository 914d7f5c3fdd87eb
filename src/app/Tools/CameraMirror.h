#pragma once
// The camera mirror of the tools page: runs the camera only while the user asked for it, the
// island is open and the camera may be used (MirrorPolicy), and drops the source whenever it
// stops, so the next run starts afresh. Main thread only.
#include <functional>
#include <memory>

#include "core/Tools/MirrorPolicy.h"
#include "platform/camera/Camera.h"
#include "platform/runtime/Observable.h"

namespace tolvin {

// What the mirror needs of a camera.
class MirrorFrameSource {
public:
    virtual ~MirrorFrameSource() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Started: the picture (or, with no camera, the empty circle) can show.
    virtual bool hasStarted() const = 0;
    virtual std::shared_ptr<const platform::VideoFrame> latestFrame() const = 0;
    // Once started: why nothing will show (no camera, or one that failed), else none.
    virtual platform::CameraProblem problem() const { return platform::CameraProblem::none; }
    // Called on the main loop when a frame or the started state is new.
    std::function<void()> onChange;
};

// The GStreamer camera as a frame source.
class CameraMirrorSource final : public MirrorFrameSource {
public:
    explicit CameraMirrorSource(platform::CameraSource::Options options = {});
    void start() override { camera_->start(); }
    void stop() override { camera_->stop(); }
    bool isRunning() const override { return camera_->isRunning(); }
    bool hasStarted() const override { return camera_->hasStarted(); }
    std::shared_ptr<const platform::VideoFrame> latestFrame() const override { return camera_->latestFrame(); }
    platform::CameraProblem problem() const override { return camera_->problem(); }
    const std::shared_ptr<platform::CameraSource>& camera() const { return camera_; }

private:
    std::shared_ptr<platform::CameraSource> camera_;
};

class CameraMirror : public std::enable_shared_from_this<CameraMirror> {
public:
    static std::shared_ptr<CameraMirror> make();

    platform::Observable<MirrorPolicy> policy;
    // Offered at all (the feature); gates toggle() and the tile.
    platform::Observable<bool> enabled{true};
    // Bumped for each new frame or start of the source: the tile reads it to redraw itself alone.
    platform::Observable<std::uint64_t> frameTick{0};

    // Where sources come from and what the camera permission is (tests give their own).
    std::function<std::unique_ptr<MirrorFrameSource>()> makeSource;
    std::function<platform::CameraAuthorization()> authorization = [] { return platform::CameraSource::authorization(); };

    void toggle();
    void dismiss();
    void islandOpenChanged(bool open);

    MirrorFrameSource* source() const { return source_.get(); }
    // How many sources were made and started (for tests).
    int starts() const { return starts_; }
    int stops() const { return stops_; }

private:
    void resolveAccess();
    void apply();
    void setPolicy(const std::function<void(MirrorPolicy&)>& change);

    std::unique_ptr<MirrorFrameSource> source_;
    int starts_ = 0, stops_ = 0;
};

}  // namespace tolvin
