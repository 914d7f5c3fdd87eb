/*
 * Tests face finding at two levels. The angle, quality and model-loading checks need no installed
 * model and call static functions with made-up values; the fixture's tests run a shared finder
 * over pictures of one known face, whole, doubled, mirrored and blurred. One test goes below the
 * finder and compares two builds of its scan directly. Tests on the fixture are skipped where the
 * landmark model cannot be opened.
 */
#include "platform/faces/FaceFinder.h"
#include "platform/faces/FaceScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>

#include "support/FacePictures.h"
#include "support/TempDir.h"

namespace {

using platform::faces::FaceFinder;
using platform::faces::FoundFace;

// The frame is given a pointer to the picture's own bytes, so the picture must stay alive while
// the frame is in use.
platform::faces::Frame frameOf(const testsupport::FacePicture& p) { return {p.width, p.height, p.stride(), p.bgra.data()}; }

class FaceFinderTest : public ::testing::Test {
protected:
    // The model is opened once for the whole suite and shared by its tests. open returns null on
    // failure, which SetUp turns into a skip for each test.
    static void SetUpTestSuite() {
        finder = FaceFinder::open(FaceFinder::defaultModel());
    }
    static void TearDownTestSuite() { finder.reset(); }
    void SetUp() override {
        if (!finder) GTEST_SKIP() << "dlib's landmark model is not installed";
    }
    // ADD_FAILURE does not leave the function, as an ASSERT could not be used where a value is
    // returned. The test goes on with an empty picture, which is why callers assert on the width
    // before using it.
    testsupport::FacePicture need(const std::string& kind) {
        auto p = testsupport::astronaut(dir, kind);
        if (!p) ADD_FAILURE() << "the astronaut helper failed (python3-skimage)";
        return p.value_or(testsupport::FacePicture{});
    }
    static inline std::shared_ptr<FaceFinder> finder;
    testsupport::TempDir dir;
};

// A round trip: the template is posed at known angles, and headAngles must recover them from the
// 68 points alone. The cases cover both signs, each angle by itself and the two together, where
// one could leak into the other.
TEST(FaceFinderAngles, APosedTemplateGivesBackItsTurnAndTilt) {
    const struct {
        double yaw, pitch;
    } cases[] = {{0, 0}, {0.3, 0}, {-0.3, 0}, {0, 0.2}, {0, -0.25}, {0.25, -0.15}, {-0.4, 0.3}};
    for (const auto& c : cases) {
        const auto points = FaceFinder::posedTemplate(c.yaw, c.pitch, 0.4, {640, 360});
        const auto [yaw, pitch] = FaceFinder::headAngles(points);
        EXPECT_NEAR(yaw, c.yaw, 0.03) << c.yaw << "," << c.pitch;
        EXPECT_NEAR(pitch, c.pitch, 0.03) << c.yaw << "," << c.pitch;
    }
    // Points all in one place, or not finite, give a level head rather than NaN.
    std::array<platform::Point, 68> flat;
    flat.fill({10, 10});
    // With all points in one place there is no distance to measure against, so the result must be
    // exactly zero.
    EXPECT_EQ(FaceFinder::headAngles(flat), (std::pair<double, double>{0, 0}));
    // One bad point among 68 is enough to spread NaN through sums, so the result is checked for
    // being finite.
    flat[30] = {std::numeric_limits<double>::quiet_NaN(), 3};
    const auto [yaw, pitch] = FaceFinder::headAngles(flat);
    EXPECT_TRUE(std::isfinite(yaw) && std::isfinite(pitch));
}

TEST(FaceFinderQuality, ScoreAndSharpnessMakeIt) {
    // low and high are inclusive bounds, and equal ones demand an exact value. A score of 1.2 is
    // capped at 1.0, 0.3 with ample sharpness stays 0.3, and 1.0 with a sharpness of 2.6 is pulled
    // down to between 0.15 and 0.2.
    const struct {
        double score, sharpness, low, high;
    } cases[] = {
        {1.2, 18, 1.0, 1.0},    // a clear, sharp face
        {0.05, 0.8, 0, 0.01},   // found only just, and blurred
        {1.0, 2.6, 0.15, 0.2},  // sure of the face, but blurred
        {0.3, 20, 0.3, 0.3},    // sharp, found only just
        {-1, -4, 0, 0},         // below anything
        {std::numeric_limits<double>::quiet_NaN(), 18, 0, 0},
        {1, std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const auto& c : cases) {
        const double q = FaceFinder::quality(c.score, c.sharpness);
        // A NaN result would fail both comparisons, so input that is not finite really has to come
        // out as 0.
        EXPECT_GE(q, c.low) << c.score << " " << c.sharpness;
        EXPECT_LE(q, c.high) << c.score << " " << c.sharpness;
    }
}

TEST(FaceFinderModel, AMissingOrWrongModelSaysWhy) {
    testsupport::TempDir dir;
    std::string why;
    EXPECT_EQ(FaceFinder::open(dir.path() / "none.dat", &why), nullptr);
    EXPECT_NE(why.find("no landmark model"), std::string::npos) << why;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // open reads it. The reason must differ from that for a missing file.
    std::ofstream(dir.path() / "junk.dat") << "not a model";
    EXPECT_EQ(FaceFinder::open(dir.path() / "junk.dat", &why), nullptr);
    EXPECT_NE(why.find("could not be read"), std::string::npos) << why;
}

TEST_F(FaceFinderTest, TheAstronautIsOneFaceMarkedWhereHerFaceIs) {
    const auto picture = need("one");
    ASSERT_GT(picture.width, 0);
    const auto faces = finder->find(frameOf(picture));
    ASSERT_TRUE(faces);
    ASSERT_EQ(faces->size(), 1u);
    const FoundFace& f = faces->front();
    // Her face: in the upper middle of the 512 × 512 picture.
    EXPECT_GT(f.box.midX(), 180);
    EXPECT_LT(f.box.midX(), 280);
    EXPECT_GT(f.box.midY(), 80);
    EXPECT_LT(f.box.midY(), 200);
    EXPECT_GT(f.box.width(), 60);
    // The marks make a face: eyes above the nose tip above the mouth, the image-left eye left.
    const auto centre = [&](int first, int last) {
        // The mean of the landmarks first to last, both included, so 36 to 41 divides by 6.
        platform::Point sum;
        for (int i = first; i <= last; ++i) sum = sum + f.points[i];
        return platform::Point{sum.x / (last - first + 1), sum.y / (last - first + 1)};
    };
    const auto leftEye = centre(36, 41), rightEye = centre(42, 47), mouth = centre(48, 59);
    EXPECT_LT(leftEye.x, rightEye.x);
    // y grows downwards, so higher up in the picture means a smaller y. Point 30 is the nose tip.
    EXPECT_LT(leftEye.y, f.points[30].y);
    EXPECT_LT(f.points[30].y, mouth.y);
    EXPECT_TRUE(f.box.contains(mouth));
    EXPECT_GT(f.score, 0);
    EXPECT_GE(f.quality, 0.2) << "score " << f.score << ", sharpness " << f.sharpness;
    // Looking nearly at the camera.
    EXPECT_LT(std::abs(f.yaw), 0.5);
    EXPECT_LT(std::abs(f.pitch), 0.5);
}

TEST_F(FaceFinderTest, TwoCopiesAreTwoFacesAMirroredOneTurnsTheOtherWayAndABlurredOneIsPoor) {
    const auto one = need("one"), two = need("two"), blurred = need("blurred"), mirrored = need("mirrored");
    ASSERT_GT(two.width, 0);
    const auto pair = finder->find(frameOf(two));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->size(), 2u);
    const auto sharp = finder->find(frameOf(one));
    const auto flipped = finder->find(frameOf(mirrored));
    ASSERT_TRUE(sharp && flipped);
    ASSERT_EQ(flipped->size(), 1u);
    ASSERT_EQ(sharp->size(), 1u);
    // Mirroring swaps left and right only: the yaw changes sign and the pitch stays.
    EXPECT_NEAR(flipped->front().yaw, -sharp->front().yaw, 0.05);
    EXPECT_NEAR(flipped->front().pitch, sharp->front().pitch, 0.05);
    const auto soft = finder->find(frameOf(blurred));
    ASSERT_TRUE(soft);
    // Blurred, she may still be found, but never as a face good enough to learn or match.
    EXPECT_GE(sharp->front().quality, 0.5);
    // The blurred picture may give no face, one or several; the best-scored one is judged, and
    // with none there is nothing to check.
    const FoundFace* best = nullptr;
    for (const auto& f : *soft)
        if (!best || f.score > best->score) best = &f;
    if (best) {
        EXPECT_LT(best->sharpness, sharp->front().sharpness / 3);
        EXPECT_LT(best->quality, 0.2);
    }
}

// The AVX2 build of the detector's scan against the build every processor runs: the same faces,
// the same boxes, the same margins (to rounding), weak ones included.
TEST_F(FaceFinderTest, BothBuildsOfTheScanFindTheSameFaces) {
    namespace detail = platform::faces::detail;
    std::string detector;
    const auto portable = detail::portableScan(detector);
    const auto wide = detail::wideScan(detector);
    if (!wide) GTEST_SKIP() << "this processor has no AVX2";
    // Her two copies as they are (1024 wide: scanned as they stand) and on a camera frame.
    std::vector<testsupport::FacePicture> pictures{need("two")};
    ASSERT_GT(pictures[0].width, 0);
    // A flat grey frame of camera size, with the same value in all four channels.
    testsupport::FacePicture camera{1280, 720, std::vector<std::uint8_t>(1280 * 720 * 4, 0x60)};
    // Copies row by row, as the two pictures differ in row length. The 1024 pixels start at column
    // 128, which centres them in 1280, and at row 100; the factor 4 turns pixels into bytes.
    for (int y = 0; y < pictures[0].height; ++y)
        std::copy_n(pictures[0].bgra.begin() + y * pictures[0].stride(), pictures[0].stride(),
                    camera.bgra.begin() + ((y + 100) * camera.width + 128) * 4);
    pictures.push_back(camera);
    std::size_t found = 0;
    for (const auto& p : pictures) {
        SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
        std::vector<unsigned char> grey(std::size_t(p.width) * p.height);
        // The green byte stands in for grey. Any grey would do, as long as both scans get the same
        // one.
        for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = p.bgra[i * 4 + 1];
        // Height comes before width here, the other way round from Frame.
        const detail::GreyFrame g{grey.data(), p.height, p.width, p.width};
        std::vector<detail::Detection> a, b;
        ASSERT_TRUE(portable->run(g, FaceFinder::detectionWidth, 0, a));
        ASSERT_TRUE(wide->run(g, FaceFinder::detectionWidth, 0, b));
        found += a.size();
        // This must stop the test on a mismatch, because the loop reads b by a's indices. Faces
        // are compared in order, so both scans must also list them alike.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(std::tie(a[i].left, a[i].top, a[i].right, a[i].bottom),
                      std::tie(b[i].left, b[i].top, b[i].right, b[i].bottom));
            EXPECT_NEAR(a[i].score, b[i].score, 1e-4);
        }
    }
    // Two faces in each of two pictures. Without this, two scans that found nothing would agree
    // and pass.
    EXPECT_GE(found, 4u);
}

TEST_F(FaceFinderTest, FramesItCannotReadGiveNothingAndAnEmptyOneNoFaces) {
    std::vector<std::uint8_t> grey(1280 * 720 * 4, 0x80);
    // A readable frame without a face gives an empty list, while a frame that cannot be read gives
    // no value at all.
    const auto none = finder->find({1280, 720, 1280 * 4, grey.data()});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(finder->find({1280, 720, 100, grey.data()}));  // rows shorter than the width
    EXPECT_FALSE(finder->find({0, 0, 0, grey.data()}));
    // The row length is right for four pixels and the buffer is large enough, so it is the tiny
    // size that is refused.
    EXPECT_FALSE(finder->find({4, 4, 16, grey.data()}));
    EXPECT_FALSE(finder->find({1280, 720, 1280 * 4, nullptr}));
}

}  // namespace
