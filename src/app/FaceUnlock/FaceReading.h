#pragma once
// What one analysed camera frame says about the face in it.
#include <functional>
#include <memory>
#include <optional>

#include "core/FaceUnlock/FaceEmbedding.h"
#include "core/FaceUnlock/FaceLiveness.h"

namespace platform {
struct VideoFrame;
}

namespace tolvin {

struct FaceReading {
    int faceCount = 0;        // 0 also when detection failed
    double faceSize = 0;      // face box width over frame width; 0 unless exactly one face
    double quality = 0;       // 0..1; 0 unless exactly one face
    double yaw = 0, pitch = 0;  // radians
    std::optional<LivenessSample> sample;
    std::optional<FaceEmbedding> embedding;
    double analysisTime = 0;  // seconds, filled in by the camera
    double embedTime = 0;     // seconds; 0 when none was made
    friend bool operator==(const FaceReading&, const FaceReading&) = default;
};

// The face camera as the controller uses it: started per scan, one reading per analysed frame.
// Both callbacks run on the camera's own queue, never on the main loop.
class FaceCameraSource {
public:
    using OnRunning = std::function<void(double secondsToRun)>;
    using OnReading = std::function<void(const FaceReading&, double frameTime)>;
    virtual ~FaceCameraSource() = default;
    // False when the camera cannot be used (no permission, no device, no embedding model).
    virtual bool start(OnRunning onRunning, OnReading onReading) = 0;
    virtual void stop() = 0;
    // The newest picture while running (the setup sheet's preview); none by default.
    virtual std::shared_ptr<const platform::VideoFrame> latestFrame() const { return nullptr; }
};

}  // namespace tolvin
