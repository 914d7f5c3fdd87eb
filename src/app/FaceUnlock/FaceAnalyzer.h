#pragma once
// One camera frame to one FaceReading: how many faces, and for a single face its size, quality,
// head angles, a liveness sample and (when asked) an embedding made from an aligned 150×150 chip.
//
// The detector is dlib's, through the faces layer: its HOG detector, 68 landmarks, and head angles
// fitted against a 3-D template. No recognition model is packaged on this computer, so the system
// embedder's load() throws "not found" and the camera never starts ("Face recognition is not
// available on this computer."); tests plug in their own. The geometry below (eye points,
// openness, alignment) is ours and exact. Runs on the camera's queue only.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "app/FaceUnlock/FaceReading.h"
#include "platform/foundation/Geometry.h"

namespace tolvin {

// A BGRA frame, rows of `stride` bytes (the camera's layout).
struct FaceImage {
    int width = 0, height = 0, stride = 0;
    const std::uint8_t* pixels = nullptr;
};

// What a detector finds of one face, in frame pixels with the origin at the lower left (points) and
// normalised 0..1 (box).
struct DetectedFace {
    platform::Rect box;  // normalised, origin lower left
    std::optional<double> yaw, pitch, quality;
    // Landmark regions in pixels; empty when the detector gave none.
    std::vector<platform::Point> leftEye, rightEye, outerLips, innerLips, nose, noseCrest;
};

class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    // Absent when detection failed.
    virtual std::optional<std::vector<DetectedFace>> faces(const FaceImage& frame) = 0;
    // dlib's detector and landmark model; none (logged) when the model is not installed.
    static std::shared_ptr<FaceDetector> system();
};

class FaceEmbedder {
public:
    struct NotFound : std::runtime_error {
        NotFound() : std::runtime_error("The face embedding model was not found") {}
    };
    virtual ~FaceEmbedder() = default;
    // 128 numbers for a 150×150 BGRA chip; anything else gives none.
    virtual std::optional<std::vector<float>> run(const FaceImage& chip) = 0;
    // The system's model: none is packaged here, so this throws NotFound.
    static std::shared_ptr<FaceEmbedder> load();
    // The embedding of a chip, or none (a wrong count or a value that is not finite).
    std::optional<FaceEmbedding> embedding(const FaceImage& chip);
};

class FaceAnalyzer {
public:
    struct FacePoints {
        platform::Point leftEye, rightEye, mouth;
        double eyeOpenness = 0;
        double noseOffset = 0;
        friend bool operator==(const FacePoints&, const FacePoints&) = default;
    };
    // a, b, tx, ty: (x, y) -> (a·x − b·y + tx, b·x + a·y + ty).
    struct Similarity {
        double a = 1, b = 0, tx = 0, ty = 0;
        platform::Point apply(platform::Point p) const { return {a * p.x - b * p.y + tx, b * p.x + a * p.y + ty}; }
        friend bool operator==(const Similarity&, const Similarity&) = default;
    };
    static constexpr int chipSize = 150;
    // Where the eyes and the mouth land in the chip (origin lower left).
    static constexpr std::array<platform::Point, 3> chipTemplate{
        platform::Point{47.6, 103.4}, platform::Point{100.5, 103.4}, platform::Point{74.0, 44.2}};

    FaceAnalyzer(std::shared_ptr<FaceDetector> detector, std::shared_ptr<FaceEmbedder> embedder)
        : detector_(std::move(detector)), embedder_(std::move(embedder)) {}

    // analysisTime is left 0 (the camera measures it).
    FaceReading analyse(const FaceImage& frame, double time, bool embed);
    // The aligned chip (a buffer kept and reused); none for an empty frame.
    std::optional<FaceImage> chip(const FaceImage& frame, const FacePoints& points);

    static std::optional<FacePoints> points(const DetectedFace& face);
    static double openness(std::span<const platform::Point> eye);
    static Similarity similarity(std::span<const platform::Point> from, std::span<const platform::Point> to);

    // The media clock the embedding is timed on (tests may replace it).
    std::function<double()> mediaTime;

private:
    std::shared_ptr<FaceDetector> detector_;
    std::shared_ptr<FaceEmbedder> embedder_;
    std::vector<std::uint8_t> chipBuffer_;
};

}  // namespace tolvin
