#include "platform/vision/SubjectMasker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace platform::vision {
namespace {

constexpr int kSurfaceTerms = 6;  // 1, u, v, u², uv, v²
constexpr int kClusters = 5;

struct BorderSample {
    int x, y, side;  // side: 0 top, 1 bottom, 2 left, 3 right
    cv::Vec3f lab;
};

std::array<float, kSurfaceTerms> terms(int x, int y, int w, int h) {
    const float u = w > 1 ? 2.f * float(x) / float(w - 1) - 1.f : 0.f;
    const float v = h > 1 ? 2.f * float(y) / float(h - 1) - 1.f : 0.f;
    return {1.f, u, v, u * u, u * v, v * v};
}

float median(std::vector<float> v, double q = 0.5) {
    if (v.empty()) return 0;
    const auto k = std::size_t(std::clamp(q, 0.0, 1.0) * double(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// What the border says the background is: a smooth colour surface over the picture (a plain
// colour or a gradient), fitted while ignoring what does not fit it, and the border's colours
// that show on at least two sides (a subject crossing one edge shows on one side only).
class Background {
public:
    Background(const std::vector<BorderSample>& samples, int w, int h) : w_(w), h_(h) {
        fitSurface(samples);
        findColours(samples);
    }

    // Colour distance of a pixel to the background it should be.
    float distance(int x, int y, const cv::Vec3f& lab) const {
        float best = float(cv::norm(lab - surfaceAt(x, y)));
        for (const auto& colour : colours_) best = std::min(best, float(cv::norm(lab - colour)));
        return best;
    }

private:
    cv::Vec3f surfaceAt(int x, int y) const {
        const auto t = terms(x, y, w_, h_);
        cv::Vec3f s(0, 0, 0);
        for (int k = 0; k < kSurfaceTerms; ++k)
            for (int c = 0; c < 3; ++c) s[c] += t[std::size_t(k)] * surface_.at<float>(k, c);
        return s;
    }

    void fitSurface(const std::vector<BorderSample>& samples) {
        std::vector<char> use(samples.size(), 1);
        surface_ = cv::Mat::zeros(kSurfaceTerms, 3, CV_32F);
        for (int round = 0; round < 3; ++round) {
            const int n = int(std::count(use.begin(), use.end(), 1));
            if (n < kSurfaceTerms * 4) break;
            cv::Mat a(n, kSurfaceTerms, CV_32F), b(n, 3, CV_32F);
            int row = 0;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                if (!use[i]) continue;
                const auto t = terms(samples[i].x, samples[i].y, w_, h_);
                for (int k = 0; k < kSurfaceTerms; ++k) a.at<float>(row, k) = t[std::size_t(k)];
                for (int c = 0; c < 3; ++c) b.at<float>(row, c) = samples[i].lab[c];
                ++row;
            }
            cv::solve(a, b, surface_, cv::DECOMP_SVD);
            // Leave out the samples the surface explains worst (a subject at an edge, a logo).
            std::vector<float> residual(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                residual[i] = float(cv::norm(samples[i].lab - surfaceAt(samples[i].x, samples[i].y)));
            const float limit = std::max(2.5f * median(residual), 3.f);
            for (std::size_t i = 0; i < samples.size(); ++i) use[i] = residual[i] <= limit;
        }
    }

    void findColours(const std::vector<BorderSample>& samples) {
        if (int(samples.size()) < kClusters * 4) return;
        cv::Mat points(int(samples.size()), 3, CV_32F);
        for (std::size_t i = 0; i < samples.size(); ++i)
            for (int c = 0; c < 3; ++c) points.at<float>(int(i), c) = samples[i].lab[c];
        cv::Mat labels, centres;
        cv::kmeans(points, kClusters, labels, cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 10, 0.5),
                   2, cv::KMEANS_PP_CENTERS, centres);
        std::array<std::array<int, 4>, kClusters> perSide{};
        std::array<int, 4> sideTotal{};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int k = labels.at<int>(int(i));
            if (k < 0 || k >= kClusters) continue;
            ++perSide[std::size_t(k)][std::size_t(samples[i].side)];
            ++sideTotal[std::size_t(samples[i].side)];
        }
        for (int k = 0; k < kClusters; ++k) {
            int sides = 0;
            for (int s = 0; s < 4; ++s)
                if (sideTotal[std::size_t(s)] > 0 && perSide[std::size_t(k)][std::size_t(s)] >= 0.05 * sideTotal[std::size_t(s)]) ++sides;
            if (sides >= 2)
                colours_.emplace_back(centres.at<float>(k, 0), centres.at<float>(k, 1), centres.at<float>(k, 2));
        }
    }

    int w_, h_;
    cv::Mat surface_;
    std::vector<cv::Vec3f> colours_;
};

// CIE Lab (D65) of 8-bit RGBA pixels: L 0 to 100, a and b about -128 to 127. Written here, as
// OpenCV's conversion spends half a second on its tables the first time it runs.
cv::Mat toLab(const cv::Mat& rgba) {
    static const std::array<float, 256> linear = [] {
        std::array<float, 256> out{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            out[std::size_t(i)] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return out;
    }();
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29;
        return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29;
    };
    cv::Mat lab(rgba.rows, rgba.cols, CV_32FC3);
    for (int y = 0; y < rgba.rows; ++y)
        for (int x = 0; x < rgba.cols; ++x) {
            const cv::Vec4b p = rgba.at<cv::Vec4b>(y, x);
            const double r = linear[p[0]], g = linear[p[1]], b = linear[p[2]];
            const double fx = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047);
            const double fy = f(0.2126 * r + 0.7152 * g + 0.0722 * b);
            const double fz = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
            lab.at<cv::Vec3f>(y, x) = cv::Vec3f(float(116 * fy - 16), float(500 * (fx - fy)), float(200 * (fy - fz)));
        }
    return lab;
}

MaskResult noSubject(std::string why) { return {MaskResult::Status::noSubject, std::nullopt, std::move(why)}; }

cv::Mat disc(int radius) { return cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * radius + 1, 2 * radius + 1}); }

class SubjectMasker final : public ForegroundMasker {
public:
    bool available() const override { return true; }

    MaskResult foregroundMask(const Image& image) override {
        try {
            return find(image);
        } catch (const cv::Exception& e) {
            return {MaskResult::Status::failed, std::nullopt, std::string("subject search failed: ") + e.what()};
        }
    }

private:
    static MaskResult find(const Image& image) {
        const int width = image.width(), height = image.height();
        const int longest = std::max(width, height);
        const double f = std::min(double(subject::workSide) / longest, 1.0);
        const int w = std::max(int(std::lround(width * f)), 1), h = std::max(int(std::lround(height * f)), 1);
        if (std::min(w, h) < 16) return noSubject("picture too small or too narrow to judge");

        // Premultiplied pixels are the picture over black, which is how a cover shows.
        const cv::Mat rgba(height, width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels()), image.stride());
        cv::Mat small, bgr;
        cv::resize(rgba, small, {w, h}, 0, 0, f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        cv::cvtColor(small, bgr, cv::COLOR_RGBA2BGR);
        cv::Mat lab = toLab(small);
        cv::GaussianBlur(lab, lab, {3, 3}, 0);  // grain and JPEG noise are not edges

        // Stable from call to call and thread to thread (k-means and GrabCut draw from it).
        cv::theRNG().state = 0x5eed;

        const int border = std::max(2, int(std::lround(subject::borderShare * std::max(w, h))));
        std::vector<BorderSample> samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int top = y, bottom = h - 1 - y, left = x, right = w - 1 - x;
                const int nearest = std::min({top, bottom, left, right});
                if (nearest >= border) continue;
                const int side = nearest == top ? 0 : nearest == bottom ? 1 : nearest == left ? 2 : 3;
                samples.push_back({x, y, side, lab.at<cv::Vec3f>(y, x)});
            }
        const Background background(samples, w, h);

        cv::Mat distance(h, w, CV_32F);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) distance.at<float>(y, x) = background.distance(x, y, lab.at<cv::Vec3f>(y, x));
        std::vector<float> along;
        along.reserve(samples.size());
        for (const auto& s : samples) along.push_back(distance.at<float>(s.y, s.x));
        const float spread = median(along, 0.75);
        const float threshold = float(std::max(subject::minContrast, subject::spreadFactor * double(spread)));

        const cv::Mat standsOut = distance > threshold;
        const double pixels = double(w) * double(h);
        const double outShare = cv::countNonZero(standsOut) / pixels;
        if (outShare < subject::minCoverage / 2) return noSubject("nothing stands out from the background");
        if (outShare > 0.95) return noSubject("no background to stand out from");

        // GrabCut from the seed: what stands out is probably the subject, the rest probably not,
        // and the border where it matches the background surely not.
        cv::Mat labels(h, w, CV_8U, cv::Scalar(cv::GC_PR_BGD));
        labels.setTo(cv::GC_PR_FGD, standsOut);
        for (const auto& s : samples)
            if (distance.at<float>(s.y, s.x) <= threshold) labels.at<std::uint8_t>(s.y, s.x) = cv::GC_BGD;
        cv::Mat bgModel, fgModel;
        cv::grabCut(bgr, labels, cv::Rect(), bgModel, fgModel, 2, cv::GC_INIT_WITH_MASK);
        cv::Mat found = (labels & 1) != 0;  // GC_FGD and GC_PR_FGD

        cv::morphologyEx(found, found, cv::MORPH_OPEN, disc(1));
        const int parts = keepParts(found, pixels);
        fillHoles(found, pixels);

        const int area = cv::countNonZero(found);
        const double coverage = area / pixels;
        if (coverage < subject::minCoverage) return noSubject("subject too small");
        if (coverage > subject::maxCoverage) return noSubject("subject fills the picture");
        if (parts > subject::maxParts) return noSubject("subject scattered in " + std::to_string(parts) + " parts");
        cv::Mat opened;
        const int radius = std::max(1, int(std::lround(subject::openShare * std::max(w, h))));
        cv::morphologyEx(found, opened, cv::MORPH_OPEN, disc(radius));
        if (cv::countNonZero(opened) < subject::minSolidity * area) return noSubject("subject made of thin strokes");
        if (cv::countNonZero(found & standsOut) < subject::minStandOut * area)
            return noSubject("subject does not stand out from the background");
        // Along a subject's outline the distance to the background jumps within a few pixels; a
        // glow or a vignette changes slowly and has no outline.
        cv::Mat outer, inner, high, low;
        cv::dilate(found, outer, disc(1));
        cv::erode(found, inner, disc(1));
        const cv::Mat window = cv::getStructuringElement(cv::MORPH_RECT, {5, 5});
        cv::dilate(distance, high, window);
        cv::erode(distance, low, window);
        const double edge = cv::mean(high - low, outer & ~inner)[0];
        if (edge < subject::minEdge * threshold) return noSubject("subject has no clear outline");

        // Back at the picture's own size, with edges softened by the resampling.
        cv::Mat soft, full;
        found.convertTo(soft, CV_32F, 1.0 / 255);
        cv::resize(soft, full, {width, height}, 0, 0, cv::INTER_LINEAR);
        MaskBuffer buffer;
        buffer.format = oneComponentFloat32;
        buffer.width = width;
        buffer.height = height;
        buffer.bytesPerRow = std::size_t(width) * sizeof(float);
        buffer.bytes.resize(buffer.bytesPerRow * std::size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(buffer.bytes.data() + std::size_t(y) * buffer.bytesPerRow, full.ptr<float>(y), buffer.bytesPerRow);
        return {MaskResult::Status::mask, std::move(buffer), {}};
    }

    // Drops the specks; returns how many parts are left.
    static int keepParts(cv::Mat& found, double pixels) {
        cv::Mat ids, stats, centroids;
        const int n = cv::connectedComponentsWithStats(found, ids, stats, centroids, 8, CV_32S);
        int kept = 0;
        std::vector<std::uint8_t> keep(std::size_t(std::max(n, 1)), 0);
        for (int i = 1; i < n; ++i)
            if (stats.at<int>(i, cv::CC_STAT_AREA) >= subject::minPart * pixels) {
                keep[std::size_t(i)] = 255;
                ++kept;
            }
        for (int y = 0; y < found.rows; ++y)
            for (int x = 0; x < found.cols; ++x) found.at<std::uint8_t>(y, x) = keep[std::size_t(ids.at<int>(y, x))];
        return kept;
    }

    // Small enclosed holes (an eye, a button) belong to the subject.
    static void fillHoles(cv::Mat& found, double pixels) {
        cv::Mat holes = found == 0;
        cv::Mat ids, stats, centroids;
        const int n = cv::connectedComponentsWithStats(holes, ids, stats, centroids, 4, CV_32S);
        for (int i = 1; i < n; ++i) {
            const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
            const int bw = stats.at<int>(i, cv::CC_STAT_WIDTH), bh = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            const bool edge = x == 0 || y == 0 || x + bw == found.cols || y + bh == found.rows;
            if (edge || stats.at<int>(i, cv::CC_STAT_AREA) > 0.02 * pixels) continue;
            found.setTo(255, ids == i);
        }
    }
};

}  // namespace

std::shared_ptr<ForegroundMasker> makeSubjectMasker() {
    // A cover is analysed in the background, once: one core is enough, and OpenCV's pool of
    // threads would spin beside the lyrics' frames for nothing.
    static const bool oneThread = (cv::setNumThreads(1), true);
    (void)oneThread;
    return std::make_shared<SubjectMasker>();
}

}  // namespace platform::vision
