#pragma once
// Whether a scan's frames show a live face: blinks, head turn, the nose's shift against the eyes
// (the depth a flat picture lacks) and how far the face travelled in the image.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/JSON.h"

namespace tolvin {

struct LivenessSample {
    double time = 0;  // seconds on the scan's steady clock
    double eyeOpenness = 0;
    double yaw = 0, pitch = 0;  // radians
    double noseOffset = 0;      // in eye distances
    double centerX = 0, centerY = 0;

    // Keys "time", "eyeOpenness", "yaw", "pitch", "noseOffset", "centerX", "centerY", all required.
    platform::json::OrderedJson toJSON() const;
    // Throws FaceDecodingError (FaceEmbedding.h) for a missing key or a value that is not a number.
    static LivenessSample fromJSON(const platform::json::OrderedJson& value);

    friend bool operator==(const LivenessSample&, const LivenessSample&) = default;
};

enum class LivenessStrictness { relaxed, standard, strict };

namespace LivenessStrictnesses {
inline constexpr std::array<LivenessStrictness, 3> allCases{LivenessStrictness::relaxed, LivenessStrictness::standard,
                                                             LivenessStrictness::strict};
inline constexpr LivenessStrictness fallback = LivenessStrictness::standard;
std::string_view title(LivenessStrictness s);
std::string_view summary(LivenessStrictness s);
double minimumDuration(LivenessStrictness s);
int blinksNeeded(LivenessStrictness s);
double motionNeeded(LivenessStrictness s);
double parallaxNeeded(LivenessStrictness s);
}  // namespace LivenessStrictnesses
std::string_view rawValue(LivenessStrictness s);
std::optional<LivenessStrictness> livenessStrictnessFromRawValue(std::string_view raw);

struct LivenessReport {
    enum class Verdict { watching, live, flat };
    Verdict verdict = Verdict::watching;
    int blinks = 0;
    double headMotion = 0;
    double parallax = 0;
    double travel = 0;
    double duration = 0;
    friend bool operator==(const LivenessReport&, const LivenessReport&) = default;
};
std::string_view rawValue(LivenessReport::Verdict v);  // "watching", "live", "flat"

namespace LivenessJudge {
// The samples may come in any order.
LivenessReport judge(std::span<const LivenessSample> samples, LivenessStrictness strictness);
// Linear interpolation between ranks; 0 for no values. Sorts `values`.
double percentile(std::vector<double> values, double fraction);
// Blinks of samples in time order.
int countBlinks(std::span<const LivenessSample> samples);
}  // namespace LivenessJudge

}  // namespace tolvin
