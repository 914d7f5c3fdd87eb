#pragma once
// The detector's pass over a grey frame, inside platform_faces. It is built twice: for every x86-64
// processor, and once more for those with AVX2, where dlib's feature and filter loops run on
// vectors twice as wide; the finder takes the second where the processor has it.
#include <memory>
#include <string>
#include <vector>

namespace platform::faces::detail {

// A grey picture, rows of `stride` bytes.
struct GreyFrame {
    const unsigned char* pixels = nullptr;
    long rows = 0, columns = 0, stride = 0;
};

// A face's box in the frame's pixels (inclusive edges, as dlib keeps them) and the detector's margin.
struct Detection {
    long left = 0, top = 0, right = 0, bottom = 0;
    double score = 0;
};

class FaceScan {
public:
    virtual ~FaceScan() = default;
    // Faces found on the frame scaled to at most `detectionWidth` wide, with a margin of
    // `minimumScore` or more. False when the detector gave up on the frame.
    virtual bool run(const GreyFrame& frame, int detectionWidth, double minimumScore, std::vector<Detection>& out) = 0;
};

// dlib's frontal face detector, as dlib serialises it (the portable build makes it).
std::unique_ptr<FaceScan> portableScan(std::string& serialisedDetector);
// Null where the processor lacks AVX2 or the detector cannot be read.
std::unique_ptr<FaceScan> wideScan(const std::string& serialisedDetector);

}  // namespace platform::faces::detail
