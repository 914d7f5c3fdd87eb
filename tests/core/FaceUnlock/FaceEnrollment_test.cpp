/*
 * Feeds made-up camera frames to an enrollment one at a time and checks which it keeps and how it
 * moves from pose to pose. offer() tests face count, size, sharpness and embedding before the
 * pose, and reports the first problem as an outcome that may carry a hint. A refused frame leaves
 * the enrollment unchanged, so the user can simply try again. Accepted embeddings are gathered in
 * order until all four poses have their share, after which further frames have no effect.
 */
#include "core/FaceUnlock/FaceEnrollment.h"

#include <gtest/gtest.h>

namespace tolvin::face_enrollment_test {
namespace {

using O = EnrollmentOutcome;
using P = EnrollmentPose;

// Two of these lie |a - b| × √128 apart, about 11.3 times the difference: 0.02 and 0.03 are
// roughly 0.11 apart.
FaceEmbedding near(float v) { return *FaceEmbedding::make(std::vector<float>(128, v)); }  // 128 equal values

// A usable frame: one face, big and sharp enough, embedded.
EnrollmentFrame frame(double t, double yaw, double pitch, float value = 0.f) {
    return {t, 1, 0.3, 0.9, yaw, pitch, near(value)};
}

TEST(EnrollmentPose, Table) {
    // The captures add up to 3 + 2 + 2 + 2 = 9, the total that progress() divides by.
    struct Case {
        P pose;
        const char* raw;
        int captures;
        const char* prompt;
    } cases[] = {
        {P::straight, "straight", 3, "Look straight at the camera"},
        {P::firstSide, "firstSide", 2, "Turn your head slowly to one side"},
        {P::otherSide, "otherSide", 2, "Now slowly to the other side"},
        {P::tilt, "tilt", 2, "Tilt your chin a little up, then down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(enrollmentPoseFromRawValue(c.raw), c.pose);
        EXPECT_EQ(EnrollmentPoses::captures(c.pose), c.captures);
        EXPECT_EQ(EnrollmentPoses::prompt(c.pose), c.prompt);
    }
    EXPECT_FALSE(enrollmentPoseFromRawValue("side"));
}

TEST(FaceEnrollment, UnusableFramesInOrderWithTheirHints) {
    // Rows with two problems fix the order of the checks, as with two faces that are also too far.
    // Rows on an edge show that it passes: size 0.14 gets as far as the sharpness check, and
    // sharpness 0.2 as far as the missing embedding.
    struct Case {
        const char* name;
        EnrollmentFrame f;
        O outcome;
        const char* hint;  // null: none
    } cases[] = {
        {"no face", {0, 0, 0.3, 0.9, 0, 0, near(0)}, O::noFace, "Move into the frame"},
        {"two faces, too far too", {0, 2, 0.01, 0.9, 0, 0, near(0)}, O::severalFaces, "Only one face, please"},
        {"too far", {0, 1, 0.139, 0.9, 0, 0, near(0)}, O::tooFar, "Come a little closer"},
        {"blurred", {0, 1, 0.14, 0.19, 0, 0, near(0)}, O::blurred, "Hold still, or add some light"},
        {"not embedded", {0, 1, 0.3, 0.2, 0, 0, std::nullopt}, O::noFace, "Move into the frame"},
        {"turned away", frame(0, 0.13, 0), O::wrongPose, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaceEnrollment e;
        EXPECT_EQ(e.offer(c.f), c.outcome);
        EXPECT_EQ(e, FaceEnrollment());
        if (c.hint)
            EXPECT_EQ(hint(c.outcome), c.hint);
        else
            EXPECT_FALSE(hint(c.outcome));
    }
    EXPECT_FALSE(hint(O::tooSoon));
    EXPECT_FALSE(hint(O::accepted));
    EXPECT_EQ(hint(O::someoneElse), "That looks like a different face");
}

TEST(FaceEnrollment, NineFramesThroughFourPoses) {
    FaceEnrollment e;
    EXPECT_EQ(e.pose(), P::straight);
    EXPECT_EQ(e.progress(), 0);
    EXPECT_EQ(e.offer(frame(0.0, 0.12, 0.14, 0.01f)), O::accepted);  // the edges still fit
    // 0.25 s after the last accepted frame is too early and 0.3 s is enough. The refused frame
    // does not restart that wait.
    EXPECT_EQ(e.offer(frame(0.25, 0, 0)), O::tooSoon);
    EXPECT_EQ(e.offer(frame(0.3, 0, 0, 0.02f)), O::accepted);
    EXPECT_EQ(e.offer(frame(1, 0, 0, 0.1f)), O::someoneElse);  // 0.08 × √128 ≈ 0.9 from the mean
    EXPECT_EQ(e.offer(frame(1, 0, 0, 0.03f)), O::accepted);
    EXPECT_EQ(e.pose(), P::firstSide);
    EXPECT_DOUBLE_EQ(e.progress(), 3.0 / 9);

    // The first accepted turn fixes the side. With yaw -0.2 the sign is -1, so the second capture
    // must be negative too, and the next pose asks for the positive side from 0.17 on.
    EXPECT_EQ(e.offer(frame(2, -0.2, 0)), O::accepted);
    EXPECT_EQ(e.firstSideSign, -1);
    EXPECT_EQ(e.offer(frame(3, 0.2, 0)), O::wrongPose);  // the same side again, please
    EXPECT_EQ(e.offer(frame(3, -0.17, 0)), O::accepted);
    EXPECT_EQ(e.pose(), P::otherSide);
    EXPECT_EQ(e.offer(frame(4, 0.169, 0)), O::wrongPose);
    EXPECT_EQ(e.offer(frame(4, 0.17, 0)), O::accepted);
    EXPECT_EQ(e.offer(frame(5, 0.3, 0)), O::accepted);
    EXPECT_EQ(e.pose(), P::tilt);
    // Tilt needs a nearly frontal head, so yaw 0.18 is refused despite enough pitch. Pitch counts
    // in both directions: 0.11 and -0.3 both pass.
    EXPECT_EQ(e.offer(frame(6, 0.18, 0.2)), O::wrongPose);
    EXPECT_EQ(e.offer(frame(6, 0.17, 0.11)), O::accepted);
    // The ninth capture answers finished instead of accepted.
    EXPECT_EQ(e.offer(frame(7, 0, -0.3)), O::finished);
    EXPECT_TRUE(e.isComplete());
    EXPECT_EQ(e.progress(), 1);
    const auto stored = e.embeddings();
    ASSERT_EQ(stored.size(), 9u);
    // The refused 0.1 is not among the stored values.
    EXPECT_EQ(stored[0], near(0.01f));
    EXPECT_EQ(stored[2], near(0.03f));
    const auto before = e;
    EXPECT_EQ(e.offer(frame(9, 0, 0)), O::finished);
    EXPECT_EQ(e, before);
}

TEST(FaceEnrollment, AnglesThatAreNotNumbersFitNoPose) {
    // Comparisons with NaN are false, so the limits have to be written as conditions to meet. A
    // check for "size below the minimum" would let NaN through.
    FaceEnrollment e;
    EXPECT_EQ(e.offer(frame(0, std::nan(""), 0)), O::wrongPose);
    EXPECT_EQ(e.offer({std::nan(""), 1, std::nan(""), 0.9, 0, 0, near(0)}), O::tooFar);
}

}  // namespace
}  // namespace tolvin::face_enrollment_test
