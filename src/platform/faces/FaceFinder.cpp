#include "platform/faces/FaceFinder.h"

#include "platform/faces/FaceScan.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace platform::faces {

namespace {

// A generic head, y up and z towards the camera, in units of 1/450 of the distance between the eyes'
// outer corners: the nose tip, the chin, those corners and the mouth's corners, by their landmark
// numbers. Seen straight on it lies where the landmark model puts a frontal face's points.
struct TemplatePoint {
    int mark;
    double x, y, z;
};
constexpr std::array<TemplatePoint, 6> head{{
    {30, 0, 0, 0},
    {8, 0, -298, -65},
    {36, -225, 207, -135},
    {45, 225, 207, -135},
    {48, -129, -119, -125},
    {54, 129, -119, -125},
}};

using Matrix3 = std::array<std::array<double, 3>, 3>;

std::optional<Matrix3> inverse(const Matrix3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    Matrix3 r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

}  // namespace
}  // namespace platform::faces

#include "platform/faces/FaceScanBody.h"

namespace platform::faces {

namespace detail {

std::unique_ptr<FaceScan> portableScan(std::string& serialisedDetector) {
    auto detector = dlib::get_frontal_face_detector();
    std::ostringstream out;
    dlib::serialize(detector, out);
    serialisedDetector = std::move(out).str();
    return std::make_unique<DlibScan>(std::move(detector));
}

}  // namespace detail

struct FaceFinder::Impl {
    std::unique_ptr<detail::FaceScan> scan;
    dlib::shape_predictor marks;
    dlib::array2d<unsigned char> grey;
    std::vector<detail::Detection> found;
};

FaceFinder::FaceFinder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FaceFinder::~FaceFinder() = default;

std::shared_ptr<FaceFinder> FaceFinder::open(const std::filesystem::path& model, std::string* why, Build build) {
    auto impl = std::make_unique<Impl>();
    std::string detector;
    impl->scan = detail::portableScan(detector);
    if (build == Build::fastest)
        if (auto wide = detail::wideScan(detector)) impl->scan = std::move(wide);
    std::ifstream in(model, std::ios::binary);
    if (!in) {
        if (why) *why = "no landmark model at " + model.string();
        return nullptr;
    }
    try {
        dlib::deserialize(impl->marks, in);
    } catch (const std::exception& e) {
        if (why) *why = std::string("the landmark model could not be read: ") + e.what();
        return nullptr;
    }
    if (impl->marks.num_parts() != 68) {
        if (why) *why = "the landmark model does not mark 68 points";
        return nullptr;
    }
    return std::shared_ptr<FaceFinder>(new FaceFinder(std::move(impl)));
}

double FaceFinder::quality(double score, double sharpness) {
    // A clear frontal face scores about 1 and a sharp one shows a mean Laplacian of 14 or more;
    // either falling off lowers it: a face found only just, or a blurred one, falls towards 0.
    return clamp01(clamp01(score) * clamp01(sharpness / 14.0));
}

std::pair<double, double> FaceFinder::headAngles(const std::array<Point, 68>& imagePoints) {
    // Centred template and image points (image y turned upwards), then the 2 × 3 map between
    // them by least squares: M = (x Xᵀ)(X Xᵀ)⁻¹.
    double mx = 0, my = 0, mz = 0, ix = 0, iy = 0;
    for (const auto& p : head) {
        mx += p.x, my += p.y, mz += p.z;
        ix += imagePoints[p.mark].x, iy += -imagePoints[p.mark].y;
    }
    const double n = double(head.size());
    mx /= n, my /= n, mz /= n, ix /= n, iy /= n;
    Matrix3 xx{};
    std::array<std::array<double, 3>, 2> bx{};
    for (const auto& p : head) {
        const double v[3] = {p.x - mx, p.y - my, p.z - mz};
        const double u[2] = {imagePoints[p.mark].x - ix, -imagePoints[p.mark].y - iy};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) xx[r][c] += v[r] * v[c];
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) bx[r][c] += u[r] * v[c];
    }
    const auto inv = inverse(xx);
    if (!inv) return {0, 0};
    double m[2][3];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = bx[r][0] * (*inv)[0][c] + bx[r][1] * (*inv)[1][c] + bx[r][2] * (*inv)[2][c];
    // The two rows made orthonormal; the third is their cross product.
    double r1[3] = {m[0][0], m[0][1], m[0][2]}, r2[3] = {m[1][0], m[1][1], m[1][2]};
    const double l1 = std::hypot(r1[0], r1[1], r1[2]);
    if (!(l1 > 0)) return {0, 0};
    for (double& v : r1) v /= l1;
    const double d = r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2];
    for (int i = 0; i < 3; ++i) r2[i] -= d * r1[i];
    const double l2 = std::hypot(r2[0], r2[1], r2[2]);
    if (!(l2 > 0)) return {0, 0};
    for (double& v : r2) v /= l2;
    const double r3x = r1[1] * r2[2] - r1[2] * r2[1];
    // The rotation is a turn about the vertical after a tilt about the horizontal: R = Ry·Rx.
    const double yaw = std::atan2(-r3x, r1[0]);
    const double pitch = std::atan2(-r2[2], r2[1]);
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) return {0, 0};
    return {yaw, pitch};
}

std::array<Point, 68> FaceFinder::posedTemplate(double yaw, double pitch, double scale, Point centre) {
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // Rows of Ry(yaw)·Rx(pitch).
    const double r1[3] = {cy, sy * sp, sy * cp}, r2[3] = {0, cp, -sp};
    std::array<Point, 68> out;
    out.fill(centre);
    for (const auto& p : head) {
        const double x = r1[0] * p.x + r1[1] * p.y + r1[2] * p.z, y = r2[0] * p.x + r2[1] * p.y + r2[2] * p.z;
        out[p.mark] = {centre.x + scale * x, centre.y - scale * y};
    }
    return out;
}

std::optional<std::vector<FoundFace>> FaceFinder::find(const Frame& frame) {
    if (!frame.pixels || frame.width < 8 || frame.height < 8 || frame.width > 16384 || frame.height > 16384 ||
        frame.stride < frame.width * 4)
        return std::nullopt;
    auto& grey = impl_->grey;
    grey.set_size(frame.height, frame.width);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = frame.pixels + std::size_t(y) * std::size_t(frame.stride);
        for (int x = 0; x < frame.width; ++x) {
            const std::uint8_t* p = row + x * 4;  // B, G, R, A
            grey[y][x] = static_cast<unsigned char>((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
        }
    }
    // Found on a smaller copy, marked on the whole frame.
    auto& found = impl_->found;
    if (!impl_->scan->run({&grey[0][0], frame.height, frame.width, frame.width}, detectionWidth, minimumScore, found))
        return std::nullopt;
    std::vector<FoundFace> faces;
    faces.reserve(found.size());
    for (const auto& d : found) {
        const dlib::rectangle r(d.left, d.top, d.right, d.bottom);
        FoundFace face;
        face.box = Rect{double(r.left()), double(r.top()), double(r.width()), double(r.height())};
        face.score = d.score;
        const dlib::full_object_detection shape = impl_->marks(grey, r);
        if (shape.num_parts() != 68) continue;
        for (unsigned long i = 0; i < 68; ++i) face.points[i] = {double(shape.part(i).x()), double(shape.part(i).y())};
        // Sharpness: the mean |Laplacian| inside the box, clipped to the frame.
        const long left = std::max(1L, r.left()), right = std::min<long>(frame.width - 2, r.right());
        const long top = std::max(1L, r.top()), bottom = std::min<long>(frame.height - 2, r.bottom());
        double sum = 0;
        long count = 0;
        for (long y = top; y <= bottom; y += 2)
            for (long x = left; x <= right; x += 2) {
                sum += std::abs(4 * int(grey[y][x]) - grey[y - 1][x] - grey[y + 1][x] - grey[y][x - 1] - grey[y][x + 1]);
                ++count;
            }
        face.sharpness = count ? sum / count : 0;
        face.quality = quality(face.score, face.sharpness);
        std::tie(face.yaw, face.pitch) = headAngles(face.points);
        faces.push_back(face);
    }
    return faces;
}

}  // namespace platform::faces
