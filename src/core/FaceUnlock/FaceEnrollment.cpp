/*
 * Collects the embeddings for one new face, pose by pose. The caller passes frames to offer(),
 * which takes the current pose from pose(), rejects the frame with a reason or stores its
 * embedding, and so moves on once a pose has its share. No step counter is kept: the current pose,
 * progress() and completion are all worked out from the captured map.
 */
#include "core/FaceUnlock/FaceEnrollment.h"
#include "core/FaceUnlock/RawValues.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace EnrollmentPoses {
// Gives 3 + 2 + 2 + 2 = 9 captures, the number progress() divides by; change both together.
int captures(EnrollmentPose pose) { return pose == EnrollmentPose::straight ? 3 : 2; }
std::string_view prompt(EnrollmentPose pose) {
    switch (pose) {
        case EnrollmentPose::straight: return "Look straight at the camera";
        case EnrollmentPose::firstSide: return "Turn your head slowly to one side";
        case EnrollmentPose::otherSide: return "Now slowly to the other side";
        case EnrollmentPose::tilt: return "Tilt your chin a little up, then down";
    }
    return "";
}
}  // namespace EnrollmentPoses

std::string_view rawValue(EnrollmentPose pose) {
    switch (pose) {
        case EnrollmentPose::straight: return "straight";
        case EnrollmentPose::firstSide: return "firstSide";
        case EnrollmentPose::otherSide: return "otherSide";
        case EnrollmentPose::tilt: return "tilt";
    }
    return "";
}

std::optional<EnrollmentPose> enrollmentPoseFromRawValue(std::string_view raw) {
    return faceunlock::caseWithRawValue(EnrollmentPoses::allCases, raw);
}

std::optional<std::string_view> hint(EnrollmentOutcome outcome) {
    switch (outcome) {
        case EnrollmentOutcome::noFace: return "Move into the frame";
        case EnrollmentOutcome::severalFaces: return "Only one face, please";
        case EnrollmentOutcome::tooFar: return "Come a little closer";
        case EnrollmentOutcome::blurred: return "Hold still, or add some light";
        case EnrollmentOutcome::someoneElse: return "That looks like a different face";
        // Accepted, finished, wrongPose and tooSoon have no hint.
        default: return std::nullopt;
    }
}

std::size_t FaceEnrollment::count(EnrollmentPose p) const {
    const auto it = captured.find(p);
    return it == captured.end() ? 0 : it->second.size();
}

// The first pose in allCases order that is still short of captures; none means the enrolment is
// complete.
std::optional<EnrollmentPose> FaceEnrollment::pose() const {
    for (auto p : EnrollmentPoses::allCases)
        if (count(p) < static_cast<std::size_t>(EnrollmentPoses::captures(p))) return p;
    return std::nullopt;
}

double FaceEnrollment::progress() const {
    std::size_t sum = 0;
    // Capped per pose, so extra captures in one cannot stand in for another. Three straight and
    // one first side give 4 / 9, about 0.44.
    for (auto p : EnrollmentPoses::allCases) sum += std::min(count(p), static_cast<std::size_t>(EnrollmentPoses::captures(p)));
    return static_cast<double>(sum) / 9.0;
}

std::vector<FaceEmbedding> FaceEnrollment::embeddings() const {
    std::vector<FaceEmbedding> all;
    for (auto p : EnrollmentPoses::allCases) {
        const auto it = captured.find(p);
        if (it != captured.end()) all.insert(all.end(), it->second.begin(), it->second.end());
    }
    return all;
}

// Written as "at least" / "at most" so that an angle that is not a number fits no pose.
bool FaceEnrollment::fits(const EnrollmentFrame& f, EnrollmentPose p) const {
    switch (p) {
        case EnrollmentPose::straight: return std::fabs(f.yaw) <= straightYaw && std::fabs(f.pitch) <= straightPitch;
        case EnrollmentPose::firstSide:
            // Either direction will do until a first capture fixes the sign, then just that one.
            // With sign -1, a yaw of -0.2 gives 0.2 and fits, while the other side needs a yaw of
            // at least 0.17.
            return firstSideSign ? f.yaw * *firstSideSign >= sideYaw : std::fabs(f.yaw) >= sideYaw;
        case EnrollmentPose::otherSide: return firstSideSign && -f.yaw * *firstSideSign >= sideYaw;
        case EnrollmentPose::tilt: return std::fabs(f.pitch) >= tiltPitch && std::fabs(f.yaw) <= sideYaw;
    }
    return false;
}

// The tests run from the plainest fault to the finest, and the first to fail is the answer.
// Nothing is stored before all have passed, so a rejected frame leaves the enrolment as it was.
EnrollmentOutcome FaceEnrollment::offer(const EnrollmentFrame& f) {
    const auto current = pose();
    if (!current) return EnrollmentOutcome::finished;
    if (f.faceCount <= 0) return EnrollmentOutcome::noFace;
    if (f.faceCount > 1) return EnrollmentOutcome::severalFaces;
    // Negated "at least" tests, here and below, so that a value that is not a number is rejected.
    if (!(f.faceSize >= smallestFace)) return EnrollmentOutcome::tooFar;
    if (!(f.quality >= lowestQuality)) return EnrollmentOutcome::blurred;
    if (!f.embedding) return EnrollmentOutcome::noFace;
    // Spaces captures 0.3 seconds apart, counted from the last stored frame; rejected ones do not
    // restart the wait.
    if (lastCapture && !(f.time - *lastCapture >= captureGap)) return EnrollmentOutcome::tooSoon;
    if (!fits(f, *current)) return EnrollmentOutcome::wrongPose;
    const auto straight = captured.find(EnrollmentPose::straight);
    if (straight != captured.end() && !straight->second.empty()) {
        // The straight captures are the reference for every later frame, including the second and
        // third straight ones; the very first has nothing to be compared with.
        const auto mean = FaceEmbedding::mean(straight->second);
        if (!mean || !(mean->distance(*f.embedding) <= samePerson)) return EnrollmentOutcome::someoneElse;
    }
    // fits() has already required a yaw of at least 0.17 either way, so the sign is clear. Without
    // it the other side would fit no frame.
    if (*current == EnrollmentPose::firstSide && !firstSideSign) firstSideSign = f.yaw < 0 ? -1.0 : 1.0;
    captured[*current].push_back(*f.embedding);
    lastCapture = f.time;
    return isComplete() ? EnrollmentOutcome::finished : EnrollmentOutcome::accepted;
}

}  // namespace tolvin
