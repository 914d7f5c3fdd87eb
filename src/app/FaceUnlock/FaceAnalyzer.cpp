/*
 * Turns a camera frame into a reading by a chain that analyse() drives: detect faces, reduce the
 * landmarks of a single face to a few points, derive the liveness values from them and, when
 * asked, warp the face into an upright chip for the embedder. Where a stage yields nothing, the
 * reading goes back with what was filled in so far. Landmark geometry has y pointing up while
 * image rows run down, so the code flips y at both ends. The chip buffer is shared between calls,
 * so one analyzer handles one frame at a time.
 */
#include "app/FaceUnlock/FaceAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "platform/faces/FaceFinder.h"
#include "platform/foundation/Logger.h"

namespace tolvin {

using platform::Point;

namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Absent, infinite and NaN values all become 0; std::clamp would let a NaN through.
double finiteOr0(std::optional<double> v) { return v && std::isfinite(*v) ? *v : 0; }

// Needs at least one point, since an empty span would give 0/0. Both callers check for that first.
Point mean(std::span<const Point> points) {
    Point sum;
    for (auto p : points) sum = sum + p;
    const double n = static_cast<double>(points.size());
    return {sum.x / n, sum.y / n};
}

// Found faces in the analysis' coordinates: the box normalised and the landmarks in pixels, both
// with the origin at the lower left. The eye the detector calls left is the person's left, which
// is the one on the image's right.
class SystemFaceDetector final : public FaceDetector {
public:
    explicit SystemFaceDetector(std::shared_ptr<platform::faces::FaceFinder> finder) : finder_(std::move(finder)) {}

    std::optional<std::vector<DetectedFace>> faces(const FaceImage& frame) override {
        namespace mark = platform::faces::mark;
        auto found = finder_->find({frame.width, frame.height, frame.stride, frame.pixels});
        if (!found) return std::nullopt;
        const double w = frame.width, h = frame.height;
        std::vector<DetectedFace> out;
        out.reserve(found->size());
        for (const auto& f : *found) {
            DetectedFace d;
            // The finder's y runs down, so the box's bottom edge maxY becomes its origin. With h =
            // 480 and a box from y 120 to 240, the origin is 1 − 240/480 = 0.5 and the height
            // 0.25.
            d.box = {f.box.minX() / w, 1 - f.box.maxY() / h, f.box.width() / w, f.box.height() / h};
            d.yaw = f.yaw;
            d.pitch = f.pitch;
            d.quality = f.quality;
            const auto region = [&](int first, int last) {
                std::vector<Point> points;
                for (int i = first; i <= last; ++i) points.push_back({f.points[i].x, h - f.points[i].y});
                return points;
            };
            d.leftEye = region(mark::imageRightEyeFirst, mark::imageRightEyeLast);
            d.rightEye = region(mark::imageLeftEyeFirst, mark::imageLeftEyeLast);
            d.outerLips = region(mark::outerLipsFirst, mark::outerLipsLast);
            d.innerLips = region(mark::innerLipsFirst, mark::innerLipsLast);
            d.nose = region(mark::noseFirst, mark::noseLast);
            d.noseCrest = region(mark::noseCrestFirst, mark::noseCrestLast);
            out.push_back(std::move(d));
        }
        return out;
    }

private:
    std::shared_ptr<platform::faces::FaceFinder> finder_;
};

}  // namespace

std::shared_ptr<FaceDetector> FaceDetector::system() {
    std::string why;
    auto finder = platform::faces::FaceFinder::open(platform::faces::FaceFinder::defaultModel(), &why);
    if (!finder) {
        static const platform::Logger log("dev.tolvin", "face-unlock");
        log.error("no face detector: ", why);
        return nullptr;
    }
    return std::make_shared<SystemFaceDetector>(std::move(finder));
}

std::shared_ptr<FaceEmbedder> FaceEmbedder::load() { throw NotFound(); }

std::optional<FaceEmbedding> FaceEmbedder::embedding(const FaceImage& chip) {
    auto values = run(chip);
    if (!values || values->size() != FaceEmbedding::dimension) return std::nullopt;
    return FaceEmbedding::make(*values);  // refuses values that are not finite
}

// Height of the eye outline over its width, measured against the line between its corners so that
// a moderately tilted head reads the same. The corners are the points with the smallest and
// largest x. Corners at (0, 0) and (10, 0) with lids at y = 2 and y = −1 give (2 + 1) / 10 = 0.3.
// Fewer than four points, a point that is not finite or a zero width give 0.
double FaceAnalyzer::openness(std::span<const Point> eye) {
    if (eye.size() <= 3) return 0;
    if (!std::all_of(eye.begin(), eye.end(), finite)) return 0;
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 1; i < eye.size(); ++i) {
        if (eye[i].x < eye[lo].x) lo = i;
        if (eye[i].x > eye[hi].x) hi = i;
    }
    const double dx = eye[hi].x - eye[lo].x, dy = eye[hi].y - eye[lo].y;
    const double width = std::hypot(dx, dy);
    if (!(width > 0)) return 0;
    const double ux = dx / width, uy = dy / width;
    double most = -INFINITY, least = INFINITY;
    for (auto p : eye) {
        // Signed distance from the corner line, positive above it. The corner lo gives exactly 0,
        // so the spread includes the line even when the other points lie on one side.
        const double d = ux * (p.y - eye[lo].y) - uy * (p.x - eye[lo].x);
        most = std::max(most, d);
        least = std::min(least, d);
    }
    const double result = (most - least) / width;
    return std::isfinite(result) ? result : 0;
}

// Least-squares turn, uniform scale and shift that carry one point set onto the other, paired by
// index; extra points in the longer span are ignored. Around the centroids, dot products over the
// source's squared spread n give a, and cross products give b. From (0, 0), (2, 0) to (0, 0), (4,
// 0): sxx = 4, n = 2, so a = 2 and b = 0. Empty, coincident or non-finite input gives the
// identity.
FaceAnalyzer::Similarity FaceAnalyzer::similarity(std::span<const Point> from, std::span<const Point> to) {
    const std::size_t k = std::min(from.size(), to.size());
    if (k == 0) return {};
    const Point cs = mean(from.first(k)), cd = mean(to.first(k));
    double sxx = 0, sxy = 0, n = 0;
    for (std::size_t i = 0; i < k; ++i) {
        const Point s = from[i] - cs, d = to[i] - cd;
        sxx += s.x * d.x + s.y * d.y;
        sxy += s.x * d.y - s.y * d.x;
        n += s.x * s.x + s.y * s.y;
    }
    if (n == 0 || !std::isfinite(n) || !std::isfinite(sxx) || !std::isfinite(sxy)) return {};
    Similarity t{sxx / n, sxy / n, 0, 0};
    // The shift is still 0 here, so this is the centroid turned and scaled only; what separates it
    // from the target centroid is the shift.
    const Point moved = t.apply(cs);
    t.tx = cd.x - moved.x;
    t.ty = cd.y - moved.y;
    return t;
}

std::optional<FaceAnalyzer::FacePoints> FaceAnalyzer::points(const DetectedFace& face) {
    const auto& lips = !face.outerLips.empty() ? face.outerLips : face.innerLips;
    const auto& nose = !face.nose.empty() ? face.nose : face.noseCrest;
    if (face.leftEye.empty() || face.rightEye.empty() || lips.empty() || nose.empty()) return std::nullopt;
    const Point a = mean(face.leftEye), b = mean(face.rightEye);
    // The eye further left in the image is the left eye, whatever the detector called it.
    const bool swap = b.x < a.x;
    const auto& leftRegion = swap ? face.rightEye : face.leftEye;
    const auto& rightRegion = swap ? face.leftEye : face.rightEye;
    FacePoints p;
    p.leftEye = swap ? b : a;
    p.rightEye = swap ? a : b;
    p.mouth = mean(lips);
    const Point noseCentre = mean(nose);
    const Point axis = p.rightEye - p.leftEye;
    const double distance = std::hypot(axis.x, axis.y);
    // The negated test also rejects a NaN distance. It must come before the division by the
    // squared distance below.
    if (!(distance > 1)) return std::nullopt;
    p.eyeOpenness = (openness(leftRegion) + openness(rightRegion)) / 2;
    const Point mid{(p.leftEye.x + p.rightEye.x) / 2, (p.leftEye.y + p.rightEye.y) / 2};
    const Point offset = noseCentre - mid;
    // The nose's offset from the midpoint between the eyes, projected on the eye axis in units of
    // the eye distance, so size and tilt cancel out. Eyes at (100, 200) and (160, 200) with the
    // nose at (142, 170) give 60 · 12 / 3600 = 0.2; positive leans towards the eye on the image's
    // right.
    p.noseOffset = (axis.x * offset.x + axis.y * offset.y) / (distance * distance);
    if (!finite(p.leftEye) || !finite(p.rightEye) || !finite(p.mouth) || !std::isfinite(p.eyeOpenness) ||
        !std::isfinite(p.noseOffset))
        return std::nullopt;
    return p;
}

// Walks the chip's pixels and looks up where each one comes from in the frame, which leaves no
// holes when the face is enlarged. The result points into chipBuffer_, so it must be used before
// the next call overwrites it.
std::optional<FaceImage> FaceAnalyzer::chip(const FaceImage& frame, const FacePoints& points) {
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4) return std::nullopt;
    const std::array<Point, 3> from{points.leftEye, points.rightEye, points.mouth};
    const Similarity t = similarity(from, chipTemplate);
    const double s2 = t.a * t.a + t.b * t.b;
    if (!(s2 > 0)) return std::nullopt;
    // Cleared on each call because pixels whose source lies outside the frame are skipped below;
    // they stay 0 in all four channels instead of showing the previous face.
    chipBuffer_.assign(static_cast<std::size_t>(chipSize) * chipSize * 4, 0);
    for (int row = 0; row < chipSize; ++row) {
        for (int col = 0; col < chipSize; ++col) {
            // Chip pixel centre (origin lower left) back into the frame.
            const double X = col + 0.5 - t.tx, Y = chipSize - row - 0.5 - t.ty;
            // Inverse of the similarity: the opposite turn, divided by the squared scale. With a =
            // 0.5 and b = 0, X = 10 comes from x = 0.5 · 10 / 0.25 = 20.
            const double x = (t.a * X + t.b * Y) / s2, y = (-t.b * X + t.a * Y) / s2;
            const double fx = x - 0.5, fy = frame.height - y - 0.5;  // frame column and row (from the top)
            // Tested before the casts, and NaN fails it too, so x0 and y0 are valid indices. On
            // the last column or row the neighbour is clamped to the same pixel and its weight is
            // 0.
            if (!(fx >= 0 && fy >= 0 && fx <= frame.width - 1 && fy <= frame.height - 1)) continue;
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const int x1 = std::min(x0 + 1, frame.width - 1), y1 = std::min(y0 + 1, frame.height - 1);
            const double wx = fx - x0, wy = fy - y0;
            std::uint8_t* out = chipBuffer_.data() + (static_cast<std::size_t>(row) * chipSize + col) * 4;
            for (int c = 0; c < 4; ++c) {
                auto px = [&](int xx, int yy) {
                    return static_cast<double>(frame.pixels[static_cast<std::size_t>(yy) * frame.stride + xx * 4 + c]);
                };
                const double v = (px(x0, y0) * (1 - wx) + px(x1, y0) * wx) * (1 - wy) +
                                 (px(x0, y1) * (1 - wx) + px(x1, y1) * wx) * wy;
                out[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return FaceImage{chipSize, chipSize, chipSize * 4, chipBuffer_.data()};
}

FaceReading FaceAnalyzer::analyse(const FaceImage& frame, double time, bool embed) {
    FaceReading reading;
    if (!detector_) return reading;
    auto faces = detector_->faces(frame);
    if (!faces) return reading;
    reading.faceCount = static_cast<int>(faces->size());
    // With no face or several, only the count is reported and the other fields keep their
    // defaults.
    if (faces->size() != 1) return reading;
    const DetectedFace& face = faces->front();
    reading.yaw = finiteOr0(face.yaw);
    reading.pitch = finiteOr0(face.pitch);
    reading.quality = std::clamp(finiteOr0(face.quality), 0.0, 1.0);
    reading.faceSize = std::isfinite(face.box.size.width) ? std::max(0.0, face.box.size.width) : 0;
    auto p = points(face);
    // Size, quality and angles are still returned when the landmarks are unusable, but without a
    // sample or an embedding.
    if (!p) return reading;
    const double cx = face.box.origin.x + face.box.size.width / 2, cy = face.box.origin.y + face.box.size.height / 2;
    reading.sample = LivenessSample{time, p->eyeOpenness, reading.yaw, reading.pitch, p->noseOffset,
                                    std::isfinite(cx) ? cx : 0, std::isfinite(cy) ? cy : 0};
    if (embed && embedder_) {
        if (auto c = chip(frame, *p)) {
            // Times the embedder alone, not the warp before it; without a clock the time is 0.
            const double start = mediaTime ? mediaTime() : 0;
            reading.embedding = embedder_->embedding(*c);
            reading.embedTime = mediaTime ? mediaTime() - start : 0;
        }
    }
    return reading;
}

}  // namespace tolvin
