#pragma once
// One enrolment: nine good embeddings of one person in four head poses, judged frame by frame.
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/FaceUnlock/FaceEmbedding.h"

namespace tolvin {

enum class EnrollmentPose { straight, firstSide, otherSide, tilt };

namespace EnrollmentPoses {
inline constexpr std::array<EnrollmentPose, 4> allCases{EnrollmentPose::straight, EnrollmentPose::firstSide,
                                                         EnrollmentPose::otherSide, EnrollmentPose::tilt};
int captures(EnrollmentPose pose);
std::string_view prompt(EnrollmentPose pose);
}  // namespace EnrollmentPoses
std::string_view rawValue(EnrollmentPose pose);
std::optional<EnrollmentPose> enrollmentPoseFromRawValue(std::string_view raw);

// One analysed camera frame offered to the enrolment. Angles in radians, size as a fraction of
// the frame's width, quality 0...1, time in seconds on the caller's clock.
struct EnrollmentFrame {
    double time = 0;
    int faceCount = 0;
    double faceSize = 0;
    double quality = 0;
    double yaw = 0;
    double pitch = 0;
    std::optional<FaceEmbedding> embedding;
};

enum class EnrollmentOutcome { accepted, finished, noFace, severalFaces, tooFar, blurred, wrongPose, tooSoon, someoneElse };
// What to tell the user; none where the pose's prompt stays the guidance.
std::optional<std::string_view> hint(EnrollmentOutcome outcome);

struct FaceEnrollment {
    static constexpr double straightYaw = 0.12;
    static constexpr double straightPitch = 0.14;
    static constexpr double sideYaw = 0.17;
    static constexpr double tiltPitch = 0.11;
    static constexpr double smallestFace = 0.14;
    static constexpr double lowestQuality = 0.2;
    static constexpr double captureGap = 0.3;
    static constexpr float samePerson = 0.6f;

    std::map<EnrollmentPose, std::vector<FaceEmbedding>> captured;
    std::optional<double> firstSideSign;
    std::optional<double> lastCapture;

    std::optional<EnrollmentPose> pose() const;
    bool isComplete() const { return !pose(); }
    double progress() const;
    // Every stored embedding in pose order, each pose's in the order stored.
    std::vector<FaceEmbedding> embeddings() const;
    EnrollmentOutcome offer(const EnrollmentFrame& frame);

    friend bool operator==(const FaceEnrollment&, const FaceEnrollment&) = default;

private:
    std::size_t count(EnrollmentPose p) const;
    bool fits(const EnrollmentFrame& frame, EnrollmentPose p) const;
};

}  // namespace tolvin
