#pragma once
// The camera, on GStreamer: the first video source the device monitor finds, converted to BGRA
// at the first wanted size it gives as it is (640×480 unless told; else scaled to the last
// wanted size) and handed over one frame at a time. A source is started and stopped in order on
// the serial queue "dev.tolvin.mirror"; the newest frame is kept (older ones are dropped, never
// queued) and the main loop hears of new frames at most once per turn. Nothing runs while a
// source is stopped.
//
// Linux never asks the user for the camera: a device whose node cannot be opened for lack of
// rights counts as denied, anything else as authorised. No camera at all, or one that fails to
// open or stops with an error, is no error to the caller: the source runs on without frames, says
// why in problem() and logs it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class DispatchQueue;

// One picture: BGRA premultiplied (opaque), rows of `stride` bytes.
struct VideoFrame {
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> pixels;
    std::uint64_t sequence = 0;
};

enum class CameraAuthorization { authorized, denied };

// Why a started source delivers nothing: no video device at all, or one that could not be opened
// (busy, gone, an error while streaming).
enum class CameraProblem { none, noDevice, failed };

class CameraSource {
public:
    static constexpr int frameWidth = 640, frameHeight = 480;
    static constexpr const char* queueLabel = "dev.tolvin.mirror";

    struct Options {
        // A GStreamer source description the code itself gives (tests: "videotestsrc pattern=smpte");
        // empty: the device monitor's first "Video/Source".
        std::string source;
        // Frame sizes, best first: the source is asked for them in this order; one that gives none
        // of them is scaled to the last.
        std::vector<std::pair<int, int>> wantedSizes{{frameWidth, frameHeight}};
        // Where onFrame runs (null: the main loop): a consumer that analyses frames takes them on
        // its own queue, and the main loop never sees them.
        DispatchQueue* frameQueue = nullptr;
    };
    // What is known of the camera now: denied when every video device node refuses us for lack of
    // rights (EACCES/EPERM), authorised otherwise (also with no device).
    static CameraAuthorization authorization();

    static std::shared_ptr<CameraSource> make(Options options);
    static std::shared_ptr<CameraSource> make() { return make(Options{}); }
    ~CameraSource();
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    // Set at once; the work runs on the queue.
    void start();
    void stop();
    bool isRunning() const { return running_; }
    // The pipeline has reached playing (or there is no device to wait for).
    bool hasStarted() const;
    // Whether a device was found (known once started).
    bool hasInput() const;
    // Known once started (onStateChange tells of it, also when it comes later, while streaming);
    // none again after stop().
    CameraProblem problem() const;
    // The latest frame (shared, never copied on the way to the caller).
    std::shared_ptr<const VideoFrame> latestFrame() const;
    // Called on the main loop (or the options' frame queue) after new frames arrived; several
    // arrivals between two turns give one call. Set before start().
    std::function<void()> onFrame;
    // Called on the main loop once the source has started (or failed to).
    std::function<void()> onStateChange;
    // Frames delivered so far (any thread).
    std::uint64_t framesDelivered() const;

    struct Shared;

private:
    explicit CameraSource(Options options);
    Options options_;
    bool running_ = false;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
