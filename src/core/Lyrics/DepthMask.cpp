/*
 * Cuts a raw subject mask down to size, rejects it when the subject covers too little or too much,
 * and packs the rest into interleaved matte and halo bytes. make drives the work: downsample, then
 * coverage as the gate, then two branches from the same reduced values, one clamped and lightly
 * blurred, the other dilated and blurred more widely. The run helpers take a stride, so one
 * routine serves rows and columns. The functions keep no state between calls; plan turns the
 * result, or its absence, into one of two constant looks.
 */
#include "core/Lyrics/DepthMask.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvin {

const DepthMask::Plan DepthMask::Plan::fallback{0, DepthMask::fallbackVignette};
const DepthMask::Plan DepthMask::Plan::depth{1, 0};

namespace {

// Divides the count rather than multiplying the sides, so a huge size cannot overflow; the width
// test comes first because the division needs it non-zero. Seven values for 3 by 2 pass the
// quotient and fail on the remainder.
bool matches(const std::vector<float>& values, int width, int height) {
    return width >= 1 && height >= 1 &&
           values.size() / static_cast<std::size_t>(width) == static_cast<std::size_t>(height) &&
           values.size() % static_cast<std::size_t>(width) == 0;
}

// NaN and both infinities become 0, so a positive infinity counts as background, not as 1.
float finite01(float v) { return std::isfinite(v) && v > 0 ? (v < 1 ? v : 1) : 0; }

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround((v > 0 ? std::min(v, 1.0) : 0.0) * 255)); }

bool usable(double coverage) {
    return std::isfinite(coverage) && coverage >= DepthMask::minCoverage && coverage <= DepthMask::maxCoverage;
}

// One sliding-sum pass over `count` values `stride` apart, edges clamped.
void blurRun(const float* in, float* out, int count, std::ptrdiff_t stride, int r) {
    // The input and output must be separate buffers: the window still reads the value at x - r
    // after the output there has been written.
    const auto at = [&](long long i) { return in[std::clamp<long long>(i, 0, count - 1) * stride]; };
    // Start: r + 1 copies of the first value, then values 1...r (clamped at the last).
    const long long inside = std::min<long long>(r, count - 1);
    double sum = static_cast<double>(at(0)) * (r + 1);
    for (long long k = 1; k <= inside; ++k) sum += at(k);
    // A radius longer than the run repeats the last value for the missing places. With values a,
    // b, c and r = 5 the sum is 6a + b + c + 3c, eleven terms to match n = 11.
    sum += static_cast<double>(r - inside) * at(count - 1);
    const double n = 2.0 * r + 1;
    for (long long x = 0; x < count; ++x) {
        out[x * stride] = static_cast<float>(sum / n);
        sum += static_cast<double>(at(x + r + 1)) - at(x - r);
    }
}

// Writes 1 where a value above 0.5 lies within r positions, else 0.
void dilateRun(const float* in, float* out, int count, std::ptrdiff_t stride, int r, std::vector<long long>& left) {
    // Stands for no set value on that side. It is farther away than an int radius can reach, so
    // both distance tests fail without a special case, yet small enough that the subtractions
    // cannot overflow.
    constexpr long long never = -(1ll << 40);
    long long last = never;
    for (int i = 0; i < count; ++i) {
        if (in[i * stride] > 0.5f) last = i;
        left[static_cast<std::size_t>(i)] = last;
    }
    long long next = -never;
    for (int i = count - 1; i >= 0; --i) {
        if (in[i * stride] > 0.5f) next = i;
        const bool near = i - left[static_cast<std::size_t>(i)] <= r || next - i <= r;
        out[i * stride] = near ? 1.0f : 0.0f;
    }
}

}  // namespace

DepthMask::Values DepthMask::downsample(const std::vector<float>& values, int width, int height, int side) {
    if (!matches(values, width, height)) return {};
    const long long m = std::max(width, height);
    if (m <= side || side < 1) return {values, width, height};
    // Scales both sides by side / m in 64 bits, rounding down: 2000 by 1000 with side 512 gives
    // 512 by 256. The floor of 1 keeps a very thin image from losing a whole dimension, as 4000 by
    // 2 would.
    const long long w2 = std::max<long long>(width * static_cast<long long>(side) / m, 1);
    const long long h2 = std::max<long long>(height * static_cast<long long>(side) / m, 1);
    Values out{std::vector<float>(static_cast<std::size_t>(w2 * h2)), static_cast<int>(w2), static_cast<int>(h2)};
    for (long long y = 0; y < h2; ++y) {
        const long long y0 = height * y / h2;
        const long long y1 = std::max(y0 + 1, height * (y + 1) / h2);
        for (long long x = 0; x < w2; ++x) {
            const long long x0 = width * x / w2;
            // The boxes tile the source without gaps or overlap, since each ends where the next
            // begins. Shrinking 1000 columns to 512 makes boxes one or two columns wide: the first
            // covers column 0, the second columns 1 and 2.
            const long long x1 = std::max(x0 + 1, width * (x + 1) / w2);
            double sum = 0;
            for (long long yy = y0; yy < y1; ++yy)
                for (long long xx = x0; xx < x1; ++xx) {
                    const float v = values[static_cast<std::size_t>(yy * width + xx)];
                    if (std::isfinite(v)) sum += v;
                }
            // Divides by the full box, so a non-finite value weighs in as 0: a box of NaN and 1
            // averages 0.5.
            out.values[static_cast<std::size_t>(y * w2 + x)] =
                static_cast<float>(sum / static_cast<double>((y1 - y0) * (x1 - x0)));
        }
    }
    return out;
}

double DepthMask::coverage(const std::vector<float>& values) {
    if (values.empty()) return 0;
    double sum = 0;
    for (float v : values) sum += finite01(v);
    return sum / static_cast<double>(values.size());
}

DepthMask::Verdict DepthMask::verdict(std::optional<double> c) {
    if (!c || !std::isfinite(*c)) return Verdict::none;
    // Both limits are inclusive, as in usable, so a coverage of exactly 0.03 is a subject here and
    // passes make too.
    if (*c < minCoverage) return Verdict::tooSmall;
    if (*c > maxCoverage) return Verdict::tooLarge;
    return Verdict::subject;
}

DepthMask::Plan DepthMask::plan(const std::optional<Image>& image) {
    // Image is a plain struct that can be filled without make, so the coverage is tested again
    // here.
    return image && usable(image->coverage) ? Plan::depth : Plan::fallback;
}

std::vector<float> DepthMask::boxBlur(const std::vector<float>& values, int width, int height, int radius) {
    if (radius < 1 || !matches(values, width, height)) return values;
    std::vector<float> across(values.size()), out(values.size());
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        blurRun(values.data() + row, across.data() + row, width, 1, radius);
    }
    for (int x = 0; x < width; ++x) blurRun(across.data() + x, out.data() + x, height, width, radius);
    return out;
}

std::vector<float> DepthMask::dilate(const std::vector<float>& values, int width, int height, int radius) {
    if (radius <= 0 || !matches(values, width, height)) return values;
    std::vector<float> across(values.size()), out(values.size());
    // Sized for the longer side because the row pass and the column pass share it.
    std::vector<long long> scratch(static_cast<std::size_t>(std::max(width, height)));
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        dilateRun(values.data() + row, across.data() + row, width, 1, radius, scratch);
    }
    // Growing the row result down the columns makes the reach a square: a single set pixel with
    // radius 1 becomes a 3 by 3 block.
    for (int x = 0; x < width; ++x) dilateRun(across.data() + x, out.data() + x, height, width, radius, scratch);
    return out;
}

std::optional<DepthMask::Image> DepthMask::make(const std::vector<float>& values, int width, int height) {
    if (!matches(values, width, height)) return std::nullopt;
    const Values small = downsample(values, width, height, maxSide);
    const double c = coverage(small.values);
    if (!usable(c)) return std::nullopt;
    const int w = small.width, h = small.height;
    const double m = std::max(w, h);
    std::vector<float> clamped(small.values.size());
    std::transform(small.values.begin(), small.values.end(), clamped.begin(), finite01);
    const std::vector<float> soft = boxBlur(boxBlur(clamped, w, h, 1), w, h, 1);
    // Radii follow the reduced size, so the halo keeps its proportion to the cover. At a longest
    // side of 512, grow is 12.8 rounded to 13 and each of the three feather blurs gets 5.12
    // rounded to 5; tiny images still get 1.
    const int grow = std::max(static_cast<int>(std::round(holeGrow * m)), 1);
    const int feather = std::max(static_cast<int>(std::round(holeSoft * m / 3)), 1);
    std::vector<float> halo = dilate(small.values, w, h, grow);
    for (int i = 0; i < 3; ++i) halo = boxBlur(halo, w, h, feather);
    Image image{w, h, std::vector<std::uint8_t>(soft.size() * 2), c};
    for (std::size_t i = 0; i < soft.size(); ++i) {
        const double s = std::min(static_cast<double>(soft[i]), 1.0);
        image.bytes[2 * i] = toByte(s);
        // Keeps the halo at least as strong as the matte. A broad area of 0.4 is below the dilate
        // threshold and makes no halo of its own, yet its matte byte is 102, so the halo byte is
        // raised to 102 as well.
        image.bytes[2 * i + 1] = toByte(std::max(static_cast<double>(halo[i]), s));
    }
    return image;
}

DepthParallax::Drift DepthParallax::drift(double clock, double height, bool motion) {
    if (!motion || !std::isfinite(clock) || !std::isfinite(height) || !(height > 0)) return {};
    const double a = amplitude * height;
    // Periods of 11 and 7 make the path repeat only after 77 units of the clock. The phase of 1
    // keeps the axes from passing zero together at the start: for a height of 1000, clock 0 gives
    // x = 0 and y of about 3.03.
    return {static_cast<float>(a * std::sin(2 * std::numbers::pi * clock / 11)),
            static_cast<float>(0.6 * a * std::sin(2 * std::numbers::pi * clock / 7 + 1))};
}

}  // namespace tolvin
