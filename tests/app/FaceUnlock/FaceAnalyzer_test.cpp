/*
 * Tests how a frame becomes a FaceReading. The detector lists the faces; a lone face gives its
 * points, the points place a square chip on a template, and the embedder turns that chip into 128
 * numbers. The geometric helpers are tried on shapes whose answers can be worked out by hand,
 * analyse() on a detector and an embedder whose answers the test sets. The last test runs dlib's
 * detector on a photograph and skips itself where the landmark model is not installed. Points have
 * their origin at the lower left, while pixel rows run from the top.
 */
#include "app/FaceUnlock/FaceAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/FacePictures.h"

using namespace tolvin;
using platform::Point;

namespace {

// Returns the list a test last put in `answer`; left unset, it returns nullopt, which means that
// detection failed.
struct ListDetector final : FaceDetector {
    std::optional<std::vector<DetectedFace>> answer;
    std::optional<std::vector<DetectedFace>> faces(const FaceImage&) override { return answer; }
};

// Counts its runs so that a test can show a frame did not reach the embedder at all, not only that
// the reading lacks an embedding.
struct CountEmbedder final : FaceEmbedder {
    std::optional<std::vector<float>> values;
    int runs = 0;
    std::optional<std::vector<float>> run(const FaceImage& chip) override {
        ++runs;
        EXPECT_EQ(chip.width, 150);
        return values;
    }
};

// An eye of six points, `height` tall and 20 wide, centred at c.
std::vector<Point> eye(Point c, double height) {
    // The order is corner, two upper points, corner, two lower points, with y growing upwards. The
    // offsets cancel out, so the mean of the six is c itself, and a height of 6 gives an openness
    // of 6 / 20 = 0.3.
    return {{c.x - 10, c.y}, {c.x - 4, c.y + height / 2}, {c.x + 4, c.y + height / 2},
            {c.x + 10, c.y}, {c.x + 4, c.y - height / 2}, {c.x - 4, c.y - height / 2}};
}

// The defaults give numbers the tests rely on: eyes 60 px apart with their midpoint at x = 130,
// and a nose at x = 133. The box is in fractions of the frame, the landmarks in pixels.
DetectedFace face(Point left = {100, 200}, Point right = {160, 200}) {
    DetectedFace f;
    f.box = platform::Rect(0.2, 0.3, 0.25, 0.4);
    f.yaw = 0.1, f.pitch = -0.05, f.quality = 0.6;
    f.leftEye = eye(left, 6);
    f.rightEye = eye(right, 6);
    f.outerLips = {{115, 120}, {145, 120}, {130, 110}};
    f.nose = {{133, 160}, {133, 150}};
    return f;
}

}  // namespace

// Three points are too few and give 0 although they span a height. Zero width must give 0 too, not
// a division by zero.
TEST(FaceAnalyzer, EyeOpenness) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        double expected;
    };
    for (const auto& c : std::vector<Case>{
             {"three points", {{0, 0}, {5, 3}, {10, 0}}, 0},
             {"open eye: height over width", eye({50, 50}, 6), 0.3},
             {"flat eye on the corner line", {{0, 0}, {3, 0}, {6, 0}, {10, 0}}, 0},
             {"all at one spot", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 0},
             {"a tilted eye keeps its ratio",
              [] {
                  std::vector<Point> p = eye({0, 0}, 8);
                  const double a = 0.4;
                  // Both sums read the old q, because the new Point is complete before it is
                  // assigned. The turned eye still measures 8 / 20 = 0.4 along its own corner
                  // line; an upright bounding box would give about 0.57.
                  for (auto& q : p) q = {q.x * std::cos(a) - q.y * std::sin(a), q.x * std::sin(a) + q.y * std::cos(a)};
                  return p;
              }(),
              0.4},
             {"NaN point", {{0, 0}, {std::nan(""), 2}, {10, 0}, {5, -2}}, 0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(FaceAnalyzer::openness(c.points), c.expected, 1e-9);
    }
}

TEST(FaceAnalyzer, SimilarityFitsScaleRotationAndShift) {
    const std::array<Point, 3> from{Point{10, 10}, Point{30, 10}, Point{20, -5}};
    const double scale = 2.5, angle = 0.3;
    std::array<Point, 3> to{};
    for (std::size_t i = 0; i < 3; ++i)
        to[i] = {scale * (from[i].x * std::cos(angle) - from[i].y * std::sin(angle)) + 7,
                 scale * (from[i].x * std::sin(angle) + from[i].y * std::cos(angle)) - 4};
    // The targets are an exact scaled, turned and shifted copy, so the fit must leave no error.
    // The transform stores a = scale · cos(angle) and b = scale · sin(angle), which is why atan2
    // and hypot recover the two.
    const auto t = FaceAnalyzer::similarity(from, to);
    EXPECT_NEAR(std::atan2(t.b, t.a), angle, 1e-9);
    EXPECT_NEAR(std::hypot(t.a, t.b), scale, 1e-9);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(t.apply(from[i]).x, to[i].x, 1e-9);
        EXPECT_NEAR(t.apply(from[i]).y, to[i].y, 1e-9);
    }
    // Points without any spread define neither a scale nor an angle.
    const std::array<Point, 2> same{Point{4, 4}, Point{4, 4}};
    EXPECT_EQ(FaceAnalyzer::similarity(same, to), FaceAnalyzer::Similarity{});  // coincident: identity
    EXPECT_EQ(FaceAnalyzer::similarity({}, to), FaceAnalyzer::Similarity{});
}

TEST(FaceAnalyzer, PointsOfOneFace) {
    auto p = FaceAnalyzer::points(face());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->leftEye, Point(100, 200));
    EXPECT_NEAR(p->eyeOpenness, 0.3, 1e-9);
    EXPECT_NEAR(p->noseOffset, 3.0 / 60, 1e-9);  // 3 px right of the midpoint, eyes 60 px apart

    auto swapped = face({160, 200}, {100, 200});  // the detector's "left" lies right in the image
    EXPECT_EQ(FaceAnalyzer::points(swapped)->leftEye, Point(100, 200));

    // Eyes 1 px apart are refused. The nose offset is divided by the eye distance, so here it
    // would come out as (133 - 100.5) / 1 = 32.5.
    auto close = face({100, 200}, {101, 200});
    EXPECT_FALSE(FaceAnalyzer::points(close));
    auto noLips = face();
    noLips.outerLips.clear();
    EXPECT_FALSE(FaceAnalyzer::points(noLips));
    // Inner lips are enough when the outer ones are missing; only a face with neither is refused.
    noLips.innerLips = {{120, 115}, {140, 115}};
    EXPECT_TRUE(FaceAnalyzer::points(noLips));
}

TEST(FaceAnalyzer, ChipPutsTheEyesOnTheTemplate) {
    // A 320×240 frame, black but for a red left eye and a green right eye (BGRA, rows from the top).
    const int w = 320, h = 240;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0);
    auto paint = [&](Point lowerLeft, std::array<std::uint8_t, 4> bgra) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                // Turns the lower-left y into a row from the top: y = 150 lies at row 240 - 150 =
                // 90, so the square covers rows 87 to 93.
                const int x = static_cast<int>(lowerLeft.x) + dx, row = h - static_cast<int>(lowerLeft.y) + dy;
                std::copy(bgra.begin(), bgra.end(), pixels.begin() + (static_cast<std::ptrdiff_t>(row) * w + x) * 4);
            }
    };
    paint({100, 150}, {0, 0, 255, 255});
    paint({160, 150}, {0, 255, 0, 255});
    // chip() works from the frame and the points alone, so neither a detector nor an embedder is
    // needed.
    FaceAnalyzer analyzer(nullptr, nullptr);
    FaceAnalyzer::FacePoints points{{100, 150}, {160, 150}, {130, 80}, 0.3, 0};
    auto chip = analyzer.chip(FaceImage{w, h, w * 4, pixels.data()}, points);
    ASSERT_TRUE(chip);
    auto at = [&](Point p) {
        // Row 0 is the top of the chip, so y = 0 is its last row. The pointer is to the pixel's
        // first byte in BGRA order: [1] is green and [2] is red.
        const int col = static_cast<int>(p.x), row = FaceAnalyzer::chipSize - 1 - static_cast<int>(p.y);
        return chip->pixels + (static_cast<std::ptrdiff_t>(row) * FaceAnalyzer::chipSize + col) * 4;
    };
    // The limit is below 255 because resampling may blend the small square with the black around
    // it.
    EXPECT_GT(at(FaceAnalyzer::chipTemplate[0])[2], 200);  // red at the left eye's place
    EXPECT_GT(at(FaceAnalyzer::chipTemplate[1])[1], 200);  // green at the right eye's
    EXPECT_EQ(at({10, 10})[2], 0);
    EXPECT_FALSE(analyzer.chip(FaceImage{0, 0, 0, nullptr}, points));  // an empty frame
}

TEST(FaceAnalyzer, ReadingsForNoneOneAndSeveralFaces) {
    auto detector = std::make_shared<ListDetector>();
    auto embedder = std::make_shared<CountEmbedder>();
    embedder->values = std::vector<float>(128, 0.25f);
    FaceAnalyzer analyzer(detector, embedder);
    double clock = 10;
    // Each reading of the clock moves it by 4 ms, so the embedTime of 0.004 below shows that its
    // two readings directly follow each other.
    analyzer.mediaTime = [&] { return clock += 0.004; };
    std::vector<std::uint8_t> pixels(320 * 240 * 4, 128);
    const FaceImage frame{320, 240, 320 * 4, pixels.data()};

    EXPECT_EQ(analyzer.analyse(frame, 1, true), FaceReading{});  // detection failed

    detector->answer = std::vector<DetectedFace>{face(), face()};
    // Comparing whole readings shows that nothing but the count is set: no size, quality, sample
    // or embedding.
    FaceReading two;
    two.faceCount = 2;
    EXPECT_EQ(analyzer.analyse(frame, 1, true), two);
    EXPECT_EQ(embedder->runs, 0);

    detector->answer = std::vector<DetectedFace>{face()};
    auto one = analyzer.analyse(frame, 1.5, true);
    EXPECT_EQ(one.faceCount, 1);
    // The box's width as a fraction of the frame. The sample's centerX below is the middle of the
    // same box: 0.2 + 0.25 / 2 = 0.325.
    EXPECT_DOUBLE_EQ(one.faceSize, 0.25);
    EXPECT_DOUBLE_EQ(one.quality, 0.6);
    ASSERT_TRUE(one.sample);
    // The sample carries the time passed to analyse(), not the one from mediaTime.
    EXPECT_DOUBLE_EQ(one.sample->time, 1.5);
    EXPECT_DOUBLE_EQ(one.sample->centerX, 0.325);
    ASSERT_TRUE(one.embedding);
    EXPECT_NEAR(one.embedTime, 0.004, 1e-12);
    EXPECT_FALSE(analyzer.analyse(frame, 2, false).embedding);

    // A model that answers 127 or 129 numbers, or a NaN, gives no embedding.
    for (auto values : {std::vector<float>(127, 0.1f), std::vector<float>(129, 0.1f),
                        [] { auto v = std::vector<float>(128, 0.1f); v[5] = NAN; return v; }()}) {
        embedder->values = values;
        EXPECT_FALSE(analyzer.analyse(frame, 3, true).embedding);
    }

    // Odd detector values: NaN angles and quality read as 0.
    auto odd = face();
    odd.yaw = NAN, odd.quality = INFINITY;
    detector->answer = std::vector<DetectedFace>{odd};
    // No embedding is asked for, so the NaN left in the embedder's values plays no part.
    auto r = analyzer.analyse(frame, 4, false);
    EXPECT_EQ(r.yaw, 0);
    EXPECT_EQ(r.quality, 0);

    // A missing model is reported by an exception of its own type; FaceCamera::start() has to turn
    // it into false.
    EXPECT_THROW(FaceEmbedder::load(), FaceEmbedder::NotFound);
}

// This computer's detector on the astronaut photograph: one face gives a reading with a sample and
// an embedding of a chip that holds her eyes where the template puts them; two copies only a count.
TEST(FaceAnalyzerOnDlib, OneFaceGivesASampleAndTwoCopiesACount) {
    auto detector = FaceDetector::system();
    if (!detector) GTEST_SKIP() << "dlib's landmark model is not installed";
    testsupport::TempDir dir;
    const auto one = testsupport::astronaut(dir, "one"), two = testsupport::astronaut(dir, "two");
    ASSERT_TRUE(one && two) << "the astronaut helper failed (python3-skimage)";
    auto embedder = std::make_shared<CountEmbedder>();
    // Fixed numbers of the accepted length: only the detection and the chip are real here, not the
    // recognition.
    embedder->values = std::vector<float>(128, 0.5f);
    FaceAnalyzer analyzer(detector, embedder);
    analyzer.mediaTime = [] { return 0.0; };

    const auto reading = analyzer.analyse({one->width, one->height, one->stride(), one->bgra.data()}, 2.0, true);
    EXPECT_EQ(reading.faceCount, 1);
    EXPECT_GT(reading.faceSize, 0.12);  // her face is about a fifth of the picture's width
    EXPECT_LT(reading.faceSize, 0.4);
    EXPECT_GE(reading.quality, 0.2);
    EXPECT_LT(std::abs(reading.yaw), 0.3);
    EXPECT_LT(std::abs(reading.pitch), 0.3);
    ASSERT_TRUE(reading.sample);
    EXPECT_DOUBLE_EQ(reading.sample->time, 2.0);
    EXPECT_GT(reading.sample->eyeOpenness, 0.1);  // her eyes are open
    EXPECT_LT(std::abs(reading.sample->noseOffset), 0.2);
    EXPECT_GT(reading.sample->centerY, 0.5);  // the face is in the upper half (origin lower left)
    EXPECT_TRUE(reading.embedding);
    EXPECT_EQ(embedder->runs, 1);

    const auto pair = analyzer.analyse({two->width, two->height, two->stride(), two->bgra.data()}, 3.0, true);
    FaceReading count;
    count.faceCount = 2;
    EXPECT_EQ(pair, count);
    // Still 1: the frame with two faces did not reach the embedder, although an embedding was
    // asked for.
    EXPECT_EQ(embedder->runs, 1);
}
