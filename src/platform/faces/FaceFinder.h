#pragma once
// Faces in a camera frame: dlib's HOG detector finds them, its 68-point model marks each one, and
// the head's turn and tilt are fitted against a 3-D template of the same points. Coordinates are
// the frame's pixels with the origin at the top left, as the frame is stored.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace platform::faces {

// The 68 points, by the usual numbering.
namespace mark {
inline constexpr int jawEnd = 16, noseCrestFirst = 27, noseCrestLast = 30, noseFirst = 27, noseLast = 35;
inline constexpr int imageLeftEyeFirst = 36, imageLeftEyeLast = 41, imageRightEyeFirst = 42, imageRightEyeLast = 47;
inline constexpr int outerLipsFirst = 48, outerLipsLast = 59, innerLipsFirst = 60, innerLipsLast = 67;
}  // namespace mark

struct FoundFace {
    Rect box;                      // pixels, origin top left
    double score = 0;              // the detector's margin (minimumScore or more)
    double sharpness = 0;          // mean absolute Laplacian of the grey face box (0–255 scale)
    double quality = 0;            // 0..1: the score times the sharpness, each clipped to 0..1
    std::array<Point, 68> points;  // pixels, origin top left
    double yaw = 0, pitch = 0;     // radians: turned towards the image's right, tilted up are positive
};

// A BGRA frame, rows of `stride` bytes.
struct Frame {
    int width = 0, height = 0, stride = 0;
    const std::uint8_t* pixels = nullptr;
};

class FaceFinder {
public:
    // The detector runs on the frame scaled to at most this width. Its window is 80 pixels, so the
    // narrowest face found is 0.078 of the frame: just under the 0.08 a face must reach to be
    // matched, and the most the frame can be scaled down.
    static constexpr int detectionWidth = 1024;

    // Detections with a smaller margin are dropped: at 0 the detector also reports parts of a
    // face beside the face itself, which would read as several faces.
    static constexpr double minimumScore = 0.3;

    static std::filesystem::path defaultModel() { return "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"; }
    // Which build of the detector's scan runs: the fastest this processor takes (AVX2 where it has
    // it), or the one for every processor; both find the same faces.
    enum class Build { fastest, portable };
    // Nothing, with `why` set, when the landmark model cannot be read.
    static std::shared_ptr<FaceFinder> open(const std::filesystem::path& model, std::string* why = nullptr,
                                            Build build = Build::fastest);

    ~FaceFinder();
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    // Every face found; none for a frame it cannot read (empty, too small, a bad stride). One
    // caller at a time: the grey buffers are kept between frames.
    std::optional<std::vector<FoundFace>> find(const Frame& frame);

    // Turn and tilt of the template points as seen in `imagePoints` (origin top left), by a
    // scaled orthographic fit; exposed for tests.
    static std::pair<double, double> headAngles(const std::array<Point, 68>& imagePoints);
    // Where the template's points land for a head turned by `yaw` and tilted by `pitch`, scaled by
    // `scale` and centred on `centre` (origin top left); for tests.
    static std::array<Point, 68> posedTemplate(double yaw, double pitch, double scale, Point centre);
    // The quality rule: 0..1, and 0 for anything not finite.
    static double quality(double score, double sharpness);

private:
    struct Impl;
    explicit FaceFinder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::faces
