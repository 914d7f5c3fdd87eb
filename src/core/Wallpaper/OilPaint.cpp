/*
 * Plans a painting made from a cover picture and carries a plain CPU form of its smoothing filter.
 * OilPaintPlan::make turns the output size and the look into a paint grid, brush and light
 * measures and row counts for work in bands; uniforms packs them into a fixed float array, and
 * bands cuts a height into runs of rows. The static helpers hold the filter's mathematics:
 * kuwahara uses etaFor and sectorWeights to average eight sectors around each pixel and favour the
 * even ones.
 */
#include "core/Wallpaper/OilPaint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin {

namespace {
constexpr double pi = std::numbers::pi;
// Halves away from zero.
long long rounded(double v) { return std::llround(v); }
}  // namespace

const OilPaintLook OilPaintLook::standard{};

std::optional<OilPaintFraming> oilPaintFramingFromRawValue(std::string_view raw) {
    if (raw == "coverSquare") return OilPaintFraming::coverSquare;
    if (raw == "fill") return OilPaintFraming::fill;
    return std::nullopt;
}

std::string_view rawValue(OilPaintFraming framing) { return framing == OilPaintFraming::fill ? "fill" : "coverSquare"; }

OilPaintPlan OilPaintPlan::make(int width, int height, const OilPaintLook& look, OilPaintFraming framing) {
    OilPaintPlan p;
    // Both sizes are divisors further down, so the floor of 16 also keeps zero and negative input
    // out.
    const int W = std::max(width, 16), H = std::max(height, 16);
    p.width = W;
    p.height = H;
    p.framing = framing;
    p.look = look;
    // The paint grid never exceeds the output. A 3840 by 2160 output with a maxPaintHeight of 1080
    // gives f = 0.5, a grid of 1920 by 1080 and a scale of 2.
    const double f = std::min(double(std::max(look.maxPaintHeight, 64)) / H, 1.0);
    p.paintHeight = int(std::max<long long>(rounded(f * H), 16));
    p.paintWidth = int(std::max<long long>(rounded(f * W), 16));
    p.scale = double(H) / p.paintHeight;

    const int m = std::min(p.paintWidth, p.paintHeight);
    if (framing == OilPaintFraming::coverSquare) {
        // The square is centred on the grid: at 1920 by 1080 its side is 1080 and coverX is 420.
        p.coverX = double(rounded((p.paintWidth - m) * 0.5));
        p.coverY = double(rounded((p.paintHeight - m) * 0.5));
        p.coverSide = m;
        // Zero marks the square framing in the uniforms, which have no framing entry of their own;
        // fill gives a positive ratio.
        p.coverAspect = 0;
    } else {
        p.coverX = p.coverY = 0;
        p.coverSide = p.paintHeight;
        p.coverAspect = double(p.paintWidth) / p.paintHeight;
    }
    p.feather = 0.42 * m;

    p.radius = std::max(look.brush * p.paintHeight, 2.5);
    const double b = std::max(look.backgroundBrush, 1.0);
    p.backgroundRadius = b * p.radius;
    p.tensorSigma = std::max(0.32 * p.radius, 1.2);
    // A radius of 10 gives 0.2. The floor on the radius keeps this divisor above zero.
    p.zeta = std::clamp(2 / p.radius, 0.12, 0.35);
    p.eta = etaFor(p.zeta, sectors);
    p.strokeWidth = std::max(p.scale * look.strokeWidth * p.radius, 4.0);
    p.backgroundStrokeWidth = b * p.strokeWidth;
    p.bristleWidth = std::max(look.bristle * H, 0.9);
    p.canvasPeriod = look.canvasPeriod * H;
    // Fades the canvas out when its threads get too fine: no depth up to a period of 1.6, full
    // depth from 3.2, and half of it at 2.4, where s is 0.5.
    const double s = std::clamp((p.canvasPeriod - 1.6) / 1.6, 0.0, 1.0);
    p.canvasDepth = look.canvasDepth * s * s * (3 - 2 * s);
    const double azimuth = look.lightAzimuth * pi / 180, elevation = look.lightElevation * pi / 180;
    // A unit vector whose second part is negated: azimuth 90 at elevation 0 gives (0, -1, 0).
    p.light = {std::cos(elevation) * std::cos(azimuth), -std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};

    // Each band gets the rows its pixel budget allows, but at least 8 (16 for the output) and at
    // most the whole height. A budget of 1000000 at width 1920 would give 520 rows.
    p.kuwaharaRows = std::min(std::max(kuwaharaPixelsPerBand / p.paintWidth, 8), p.paintHeight);
    p.sourceRows = std::min(std::max(sourcePixelsPerBand / p.paintWidth, 8), p.paintHeight);
    p.strokeRows = std::min(std::max(strokePixelsPerBand / W, 8), H);
    p.outputRows = std::min(std::max(outputPixelsPerBand / W, 16), H);
    return p;
}

std::array<float, OilPaintPlan::uniformCount> OilPaintPlan::uniforms(std::uint32_t seed, double grain, int artWidth,
                                                                    int artHeight) const {
    // Packing drops the names, so readers of the array depend on this order, and a new value must
    // not shift the others. The remainder keeps the seed small enough for a float to hold exactly:
    // 70000 becomes 4479.
    const std::array<double, uniformCount> u{
        double(width), double(height), double(paintWidth), double(paintHeight), coverX, coverY, coverSide, feather,
        double(std::max(artWidth, 1)), double(std::max(artHeight, 1)), radius, backgroundRadius, tensorSigma,
        look.alpha, look.hardness, look.sharpness, zeta, eta, strokeWidth, bristleWidth, look.impasto, light[0], light[1],
        light[2], look.ambient, look.gloss, canvasPeriod, canvasDepth, look.richness, look.flow, double(seed % 65521u),
        scale, grain, 0, look.vignette, 0, std::max(look.strokeAspect, 1.0), backgroundStrokeWidth,
        std::clamp(look.strokeColour, 0.0, 1.0), coverAspect};
    std::array<float, uniformCount> out{};
    for (std::size_t i = 0; i < u.size(); ++i) out[i] = float(u[i]);
    return out;
}

std::vector<OilPaintPlan::Band> OilPaintPlan::bands(int total, int rows) {
    std::vector<Band> out;
    // Without this, zero rows would never move start forward.
    rows = std::max(rows, 1);
    // A total of 100 in rows of 40 gives the bands 0 to 39, 40 to 79 and 80 to 99; a total of zero
    // or less gives none.
    for (int start = 0; start < total; start += rows) {
        out.push_back({start, std::min(rows, total - start)});
        if (start > total - rows) break;  // no overflow past the last band
    }
    return out;
}

// Solves zeta + u - eta * v * v = 0 for the rim point at the angle pi / sectors from a sector's
// axis, so a sector's weight runs out there. With 8 sectors that is 22.5 degrees, halfway to the
// next axis.
double OilPaintPlan::etaFor(double zeta, int sectors) {
    const double s = std::sin(pi / sectors);
    return (zeta + std::cos(pi / sectors)) / (s * s);
}

OilPaintPlan::Ellipse OilPaintPlan::ellipse(double radius, double anisotropy, double alpha) {
    const double a = alpha >= 0.001 ? alpha : 0.001;  // also when not a number
    const double A = std::clamp(anisotropy, 0.0, 1.0);
    // The product of the two axes stays radius squared, so stretching keeps the area: with alpha
    // 1, an anisotropy of 1 doubles one axis and halves the other, and 0 gives a circle.
    return {radius * (a + A) / a, radius * a / (a + A)};
}

OilPaintPlan::Orientation OilPaintPlan::orientation(double e, double f, double g) {
    const double root = std::sqrt((e - g) * (e - g) + 4 * f * f);
    // The larger and smaller eigenvalues of the symmetric matrix with rows (e, f) and (f, g). The
    // vector below belongs to the smaller one, the direction of least change.
    const double l1 = (e + g + root) / 2, l2 = (e + g - root) / 2;
    double vx = l1 - e, vy = -f;
    // The vector vanishes when f is 0 and e is at least g. For e = 4, f = 0, g = 0 the direction
    // of least change is indeed (0, 1), and the anisotropy is 1.
    if (vx * vx + vy * vy < 1e-18) {
        vx = 0;
        vy = 1;
    }
    return {std::atan2(vy, vx), l1 + l2 > 1e-12 ? (l1 - l2) / (l1 + l2) : 0};
}

std::array<double, 8> OilPaintPlan::sectorWeights(double x, double y, double zeta, double eta) {
    std::array<double, 8> w{};
    for (int k = 0; k < 8; ++k) {
        const double theta = k * pi / 4;
        // Turns the point into the frame of sector k, with u along its axis and v across it.
        const double u = x * std::cos(theta) + y * std::sin(theta);
        const double v = y * std::cos(theta) - x * std::sin(theta);
        const double c = std::max(zeta + u - eta * v * v, 0.0);
        w[std::size_t(k)] = c * c;
    }
    return w;
}

std::vector<double> OilPaintReference::kuwahara(const std::vector<double>& values, int width, int height, double radius,
                                                double sharpness, double hardness) {
    std::vector<double> out(values.size(), 0.0);
    // Input too short for its size gives zeros of the same length instead of a read past the end.
    if (height <= 0 || width <= 0 || values.size() < std::size_t(width) * std::size_t(height)) return out;
    const int R = int(std::ceil(radius));
    const double zeta = std::clamp(2 / radius, 0.12, 0.35);
    const double eta = OilPaintPlan::etaFor(zeta, 8);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            std::array<double, 8> m{}, s{}, w{};
            for (int dy = -R; dy <= R; ++dy)
                for (int dx = -R; dx <= R; ++dx) {
                    const double y = dy / radius, x = dx / radius, d2 = x * x + y * y;
                    if (d2 > 1) continue;
                    // Samples beyond the border repeat the nearest edge pixel.
                    const int r = std::clamp(i + dy, 0, height - 1), c = std::clamp(j + dx, 0, width - 1);
                    const double v = values[std::size_t(r) * std::size_t(width) + std::size_t(c)];
                    const auto p = OilPaintPlan::sectorWeights(x, y, zeta, eta);
                    double t = 0;
                    for (double pk : p) t += pk;
                    if (!(t > 0)) continue;
                    const double g = std::exp(-3 * d2);
                    for (std::size_t k = 0; k < 8; ++k) {
                        // Dividing by t makes the sample's shares over the eight sectors add up to
                        // g, however many sectors overlap there.
                        const double q = p[k] / t * g;
                        m[k] += v * q;
                        s[k] += v * v * q;
                        w[k] += q;
                    }
                }
            double num = 0, den = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                if (!(w[k] > 0)) continue;
                const double mu = m[k] / w[k];
                // Mean of squares minus squared mean. Rounding can leave it slightly below zero,
                // and pow would then give NaN for a fractional exponent.
                const double var = std::abs(s[k] / w[k] - mu * mu);
                // Even sectors count most: with a positive sharpness, zero variance gives 1, and
                // the weight falls to 0.5 where hardness * var reaches 1, as with 100 and 0.01.
                const double a = 1 / (1 + std::pow(hardness * var, sharpness / 2));
                num += a * mu;
                den += a;
            }
            const std::size_t at = std::size_t(i) * std::size_t(width) + std::size_t(j);
            out[at] = den > 0 ? num / den : values[at];
        }
    return out;
}

}  // namespace tolvin
