#pragma once
// The depth look's subject image: a raw foreground mask of the cover (one float a pixel, 1
// for the subject) turned into a two-byte-a-pixel texture (soft matte, then a grown and
// feathered halo), the test of whether a cover has a usable subject, the plan the frame
// look carries, and the slow drift of the subject layer.
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvin {

struct DepthMask {
    static constexpr int maxSide = 512;
    static constexpr double minCoverage = 0.03;
    static constexpr double maxCoverage = 0.85;
    static constexpr double holeGrow = 0.025;  // of the longest side
    static constexpr double holeSoft = 0.03;   // of the longest side, over three blurs
    static constexpr float fallbackVignette = 0.35f;

    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bytes;  // matte, halo; row order
        double coverage = 0;
        bool operator==(const Image&) const = default;
    };

    enum class Verdict { subject, none, tooSmall, tooLarge };

    struct Plan {
        float subject = 0;
        float vignette = 0;
        static const Plan fallback;
        static const Plan depth;
        bool operator==(const Plan&) const = default;
    };

    struct Values {
        std::vector<float> values;
        int width = 0;
        int height = 0;
        bool operator==(const Values&) const = default;
    };

    // None for a size that does not match the values, or a subject too small or too large.
    static std::optional<Image> make(const std::vector<float>& values, int width, int height);
    // Box-averaged down to a longest side of maxSide; an image that does not match its size
    // comes back empty.
    static Values downsample(const std::vector<float>& values, int width, int height, int maxSide);
    // Mean of the values clamped to 0...1, non-finite ones as 0.
    static double coverage(const std::vector<float>& values);
    static Verdict verdict(std::optional<double> coverage);
    static Plan plan(const std::optional<Image>& image);
    // Horizontal then vertical mean of 2r + 1 pixels, edges clamped. The image must match
    // its size.
    static std::vector<float> boxBlur(const std::vector<float>& values, int width, int height, int radius);
    // The mask of values above 0.5 grown by r pixels in a square; 0 or 1.
    static std::vector<float> dilate(const std::vector<float>& values, int width, int height, int radius);
};

struct DepthParallax {
    static constexpr double amplitude = 0.006;

    struct Drift {
        float x = 0;
        float y = 0;
        bool operator==(const Drift&) const = default;
    };
    // Zero unless motion is on, the clock finite and the height positive.
    static Drift drift(double clock, double height, bool motion);
};

}  // namespace tolvin
