#include "platform/graphics/Blur.h"
#include "platform/runtime/ConcurrentPerform.h"
#include "platform/runtime/Processors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

void blurBoxSizes(double sigma, int sizes[3]) {
    // Three odd box widths whose repeated convolution has variance sigma^2
    // (boxes of two neighbouring odd widths, mixed to hit the variance).
    const int n = 3;
    double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(wIdeal));
    if (wl % 2 == 0) --wl;
    if (wl < 1) wl = 1;
    int wu = wl + 2;
    double mIdeal = (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    int m = int(std::lround(mIdeal));
    for (int i = 0; i < n; ++i) sizes[i] = i < m ? wl : wu;
}

namespace {

// One box pass over a line of n RGBA pixels held with 8 extra bits of precision,
// so the three passes do not pile up rounding errors.
void boxLine(const std::uint32_t* in, std::uint32_t* out, int n, int r, bool clampEdges) {
    if (r <= 0) {
        std::copy(in, in + std::size_t(n) * 4, out);
        return;
    }
    const std::uint64_t w = std::uint64_t(2 * r + 1);
    // Division by the width as a multiply: sums stay below 2^16 * w, so 64 bits hold the product.
    const std::uint64_t inv = ((std::uint64_t(1) << 32) + w - 1) / w;
    const std::uint32_t zero[4] = {0, 0, 0, 0};
    auto px = [&](long k) -> const std::uint32_t* {
        if (k < 0) return clampEdges ? in : zero;
        if (k >= n) return clampEdges ? in + std::size_t(n - 1) * 4 : zero;
        return in + std::size_t(k) * 4;
    };
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (long k = -r; k <= r; ++k) {
        const std::uint32_t* p = px(k);
        s0 += p[0]; s1 += p[1]; s2 += p[2]; s3 += p[3];
    }
    const std::uint64_t half = w / 2;
    auto emit = [&](long i) {
        std::uint32_t* o = out + std::size_t(i) * 4;
        o[0] = std::uint32_t(((s0 + half) * inv) >> 32);
        o[1] = std::uint32_t(((s1 + half) * inv) >> 32);
        o[2] = std::uint32_t(((s2 + half) * inv) >> 32);
        o[3] = std::uint32_t(((s3 + half) * inv) >> 32);
    };
    auto step = [&](const std::uint32_t* add, const std::uint32_t* sub) {
        s0 += add[0]; s0 -= sub[0];
        s1 += add[1]; s1 -= sub[1];
        s2 += add[2]; s2 -= sub[2];
        s3 += add[3]; s3 -= sub[3];
    };
    // Edges need the bounds checks; the middle does not.
    long lo = std::min<long>(n, r), hi = std::max<long>(lo, n - r - 1);
    long i = 0;
    for (; i < lo; ++i) { emit(i); step(px(i + r + 1), px(i - r)); }
    for (; i < hi; ++i) { emit(i); step(in + std::size_t(i + r + 1) * 4, in + std::size_t(i - r) * 4); }
    for (; i < n; ++i) { emit(i); step(px(i + r + 1), px(i - r)); }
}

// Sampled Gaussian weights in 16.16 fixed point summing to exactly 1.
std::vector<std::uint32_t> gaussianKernel(double sigma) {
    int r = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<double> w(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += w[std::size_t(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
    std::vector<std::uint32_t> k(w.size());
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < w.size(); ++i) total += k[i] = std::uint32_t(std::lround(w[i] / sum * 65536));
    k[std::size_t(r)] += 65536 - total;  // rounding remainder to the centre keeps it symmetric
    return k;
}

void kernelLine(const std::uint8_t* in, std::uint8_t* out, int n, const std::vector<std::uint32_t>& k, bool clampEdges) {
    const int r = int(k.size() / 2);
    const std::uint32_t* kw = k.data() + r;
    for (int i = 0; i < n; ++i) {
        std::uint32_t a0 = 1u << 15, a1 = 1u << 15, a2 = 1u << 15, a3 = 1u << 15;
        if (i >= r && i + r < n) {
            const std::uint8_t* p = in + std::size_t(i - r) * 4;
            for (int j = -r; j <= r; ++j, p += 4) {
                std::uint32_t w = kw[j];
                a0 += p[0] * w; a1 += p[1] * w; a2 += p[2] * w; a3 += p[3] * w;
            }
        } else {
            for (int j = -r; j <= r; ++j) {
                int s = i + j;
                if (s < 0 || s >= n) {
                    if (!clampEdges) continue;
                    s = std::clamp(s, 0, n - 1);
                }
                const std::uint8_t* p = in + std::size_t(s) * 4;
                std::uint32_t w = kw[j];
                a0 += p[0] * w; a1 += p[1] * w; a2 += p[2] * w; a3 += p[3] * w;
            }
        }
        std::uint8_t* o = out + std::size_t(i) * 4;
        o[0] = std::uint8_t(std::min<std::uint32_t>(255, a0 >> 16));
        o[1] = std::uint8_t(std::min<std::uint32_t>(255, a1 >> 16));
        o[2] = std::uint8_t(std::min<std::uint32_t>(255, a2 >> 16));
        o[3] = std::uint8_t(std::min<std::uint32_t>(255, a3 >> 16));
    }
}

// Bytes to values with 8 extra bits and back (rounded, at most 255), in fixed blocks the
// compiler turns into vector code.
void widen(const std::uint8_t* in, std::uint32_t* out, std::size_t n) {
    constexpr std::size_t B = 16;
    std::size_t i = 0;
    for (; i + B <= n; i += B)
        for (std::size_t k = 0; k < B; ++k) out[i + k] = std::uint32_t(in[i + k]) << 8;
    for (; i < n; ++i) out[i] = std::uint32_t(in[i]) << 8;
}
void narrow(const std::uint32_t* in, std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // After the shift every value is below 2^24, so the signed packs saturate exactly as min(255, v).
    const __m128i round = _mm_set1_epi32(128);
    for (; i + 16 <= n; i += 16) {
        __m128i v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_srli_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4 * k)), round), 8);
        __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < n; ++i) out[i] = std::uint8_t(std::min<std::uint32_t>(255, (in[i] + 128) >> 8));
}

struct Plan {
    int radii[3] = {0, 0, 0};
    std::vector<std::uint32_t> kernel;  // used instead of the boxes when not empty
};

// One blur direction over rows [y0, y1) of a packed buffer.
void blurRows(std::uint8_t* px, int width, std::size_t stride, int y0, int y1, const Plan& plan, bool clampEdges) {
    std::vector<std::uint8_t> line(std::size_t(width) * 4);
    std::vector<std::uint32_t> a(std::size_t(width) * 4), b(std::size_t(width) * 4);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = px + std::size_t(y) * stride;
        if (!plan.kernel.empty()) {
            kernelLine(row, line.data(), width, plan.kernel, clampEdges);
            std::copy(line.begin(), line.end(), row);
        } else {
            widen(row, a.data(), a.size());
            boxLine(a.data(), b.data(), width, plan.radii[0], clampEdges);
            boxLine(b.data(), a.data(), width, plan.radii[1], clampEdges);
            boxLine(a.data(), b.data(), width, plan.radii[2], clampEdges);
            narrow(b.data(), row, b.size());
        }
        // Rounding may leave a colour a hair above its alpha; keep the premultiplied invariant.
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + x * 4;
            for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
        }
    }
}

// ---- Columns without transposing -------------------------------------------------------------
// The same three box passes down the columns, with the running sums of a whole row at a time
// (the sums boxLine keeps along each column, hence the same result), in 32-bit lanes: a window
// of w values of at most 255 << 8 fits while w < 65793.

// sums += row (values already widened), or row << 8 from bytes.
void addRow(std::uint32_t* __restrict sums, const std::uint32_t* __restrict row, std::size_t n, bool subtract) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), subtract ? _mm_sub_epi32(s, v) : _mm_add_epi32(s, v));
    }
#endif
    for (; i < n; ++i) sums[i] = subtract ? sums[i] - row[i] : sums[i] + row[i];
}
void addRow(std::uint32_t* __restrict sums, const std::uint8_t* __restrict row, std::size_t n, bool subtract) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        __m128i lo = _mm_unpacklo_epi8(zero, bytes), hi = _mm_unpackhi_epi8(zero, bytes);  // byte << 8
        __m128i q[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                        _mm_unpackhi_epi16(hi, zero)};
        for (int k = 0; k < 4; ++k) {
            auto* p = reinterpret_cast<__m128i*>(sums + i + 4 * k);
            __m128i s = _mm_loadu_si128(p);
            _mm_storeu_si128(p, subtract ? _mm_sub_epi32(s, q[k]) : _mm_add_epi32(s, q[k]));
        }
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t v = std::uint32_t(row[i]) << 8;
        sums[i] = subtract ? sums[i] - v : sums[i] + v;
    }
}

// out = (sums + half) / w, as boxLine rounds it: ((s + half) * inv) >> 32.
void divideRow(const std::uint32_t* __restrict sums, std::uint32_t* __restrict out, std::size_t n, std::uint32_t half,
               std::uint32_t inv) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i h = _mm_set1_epi32(int(half)), m = _mm_set1_epi32(int(inv));
    const __m128i high = _mm_set_epi32(-1, 0, -1, 0);
    for (; i + 4 <= n; i += 4) {
        __m128i x = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)), h);
        __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, m), 32);                     // lanes 0 and 2
        __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(x, 32), m), high);  // lanes 1 and 3
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(even, odd));
    }
#endif
    for (; i < n; ++i) out[i] = std::uint32_t((std::uint64_t(sums[i] + half) * inv) >> 32);
}

// One box pass down the columns of `in` (rows of n values, `height` rows) into `out`. A row of
// `in` is given by `rowOf` (null: outside and not clamped, so zero).
template <typename Row>
void boxColumn(const Row& rowOf, int height, std::size_t n, int r, std::uint32_t* sums, std::uint32_t* out,
               std::size_t outStride, bool clampEdges) {
    const std::uint32_t w = std::uint32_t(2 * r + 1);
    const std::uint32_t inv = std::uint32_t(((std::uint64_t(1) << 32) + w - 1) / w);
    const std::uint32_t half = w / 2;
    auto at = [&](long k) -> long {
        if (k < 0) return clampEdges ? 0 : -1;
        if (k >= height) return clampEdges ? height - 1 : -1;
        return k;
    };
    std::fill(sums, sums + n, 0u);
    for (long k = -r; k <= r; ++k)
        if (long j = at(k); j >= 0) addRow(sums, rowOf(j), n, false);
    for (long y = 0; y < height; ++y) {
        divideRow(sums, out + std::size_t(y) * outStride, n, half, inv);
        if (long j = at(y + r + 1); j >= 0) addRow(sums, rowOf(j), n, false);
        if (long j = at(y - r); j >= 0) addRow(sums, rowOf(j), n, true);
    }
}

// The columns pass of the box plan, in place. False when the window is too wide for 32 bits.
bool boxColumns(std::uint8_t* px, int width, int height, std::size_t stride, const int radii[3], bool clampEdges) {
    for (int i = 0; i < 3; ++i)
        if (radii[i] <= 0 || 2 * radii[i] + 1 >= 65793) return false;
    const std::size_t n = std::size_t(width) * 4, values = n * std::size_t(height) * 2 + n;
    // One scratch buffer of up to 16 MiB is kept for the process: fresh buffers of this size
    // cost a page fault per 4 KiB on every call, more than the blur itself. A call that finds it
    // in use (or needs more) takes a buffer of its own.
    constexpr std::size_t keep = std::size_t(4) << 20;
    // Never destroyed: a pool thread may still be blurring while the process exits.
    static std::mutex& keptMutex = *new std::mutex;
    static std::vector<std::uint32_t>& kept = *new std::vector<std::uint32_t>;
    std::unique_lock lock(keptMutex, std::defer_lock);
    std::vector<std::uint32_t> once;
    std::vector<std::uint32_t>& scratch = values <= keep && lock.try_lock() ? kept : once;
    if (scratch.size() < values) scratch.resize(values);
    std::uint32_t *a = scratch.data(), *b = a + n * height, *sums = b + n * height;
    boxColumn([&](long y) { return px + std::size_t(y) * stride; }, height, n, radii[0], sums, a, n, clampEdges);
    boxColumn([&](long y) { return a + std::size_t(y) * n; }, height, n, radii[1], sums, b, n, clampEdges);
    boxColumn([&](long y) { return b + std::size_t(y) * n; }, height, n, radii[2], sums, a, n, clampEdges);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = px + std::size_t(y) * stride;
        narrow(a + std::size_t(y) * n, row, n);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + x * 4;
            for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
        }
    }
    return true;
}

// Row bands run as a parallel loop on the worker pool that the caller joins (a blur run from a
// pool thread, or while the pool is busy, does the bands itself).
void parallelRows(int rows, int threads, const std::function<void(int, int)>& fn) {
    if (threads <= 1 || rows < 128) {
        fn(0, rows);
        return;
    }
    int per = (rows + threads - 1) / threads;
    int bands = (rows + per - 1) / per;
    concurrentPerform(bands, [&](int band) {
        try {
            fn(band * per, std::min(rows, band * per + per));
        } catch (...) {
            // A band lost to an allocation failure leaves its rows as they were.
        }
    }, threads);
}

// Scratch row length in bytes: a power-of-two stride maps every row of a column onto the same
// cache sets, so the tiled transpose thrashes at 512 or 1024 px; one extra cache line breaks that.
std::size_t scratchStride(int width) {
    std::size_t bytes = std::size_t(width) * 4;
    if (bytes >= 1024 && (bytes & (bytes - 1)) == 0) bytes += 64;
    return bytes;
}

void transpose(const std::uint8_t* src, int w, int h, std::size_t srcStride, std::uint8_t* dst, std::size_t dstStride) {
    constexpr int B = 32;
    for (int by = 0; by < h; by += B)
        for (int bx = 0; bx < w; bx += B)
            for (int y = by; y < std::min(h, by + B); ++y)
                for (int x = bx; x < std::min(w, bx + B); ++x) {
                    const std::uint8_t* s = src + std::size_t(y) * srcStride + std::size_t(x) * 4;
                    std::uint8_t* d = dst + std::size_t(x) * dstStride + std::size_t(y) * 4;
                    d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = s[3];
                }
}

}  // namespace

void gaussianBlur(std::uint8_t* pixels, int width, int height, std::size_t stride, double sigma,
                  const BlurOptions& options) {
    if (!pixels || width <= 0 || height <= 0 || !(sigma > 0) || !std::isfinite(sigma)) return;
    // Past a few times the image size more blur changes nothing visible but costs time.
    sigma = std::min(sigma, 4.0 * std::max(width, height) + 4);
    Plan plan;
    // Below about 2 px the box approximation is coarse; a sampled kernel is exact and cheap there.
    if (sigma < 2) {
        plan.kernel = gaussianKernel(sigma);
    } else {
        int sizes[3];
        blurBoxSizes(sigma, sizes);
        for (int i = 0; i < 3; ++i) plan.radii[i] = (sizes[i] - 1) / 2;
    }
    int threads = options.threads > 0 ? options.threads : availableProcessors();
    threads = std::min(threads, 8);
    bool clampEdges = options.clampEdges;

    const std::function<void(int, int)> rowsPass = [&](int a, int b) {
        blurRows(pixels, width, stride, a, b, plan, clampEdges);
    };
    parallelRows(height, threads, rowsPass);
    // On one thread the columns go down in whole rows, which costs less than two transposes.
    if (threads <= 1 && plan.kernel.empty() && boxColumns(pixels, width, height, stride, plan.radii, clampEdges)) return;
    std::size_t tStride = scratchStride(height);
    std::vector<std::uint8_t> t(tStride * std::size_t(width));
    transpose(pixels, width, height, stride, t.data(), tStride);
    const std::function<void(int, int)> columnsPass = [&](int a, int b) {
        blurRows(t.data(), height, tStride, a, b, plan, clampEdges);
    };
    parallelRows(width, threads, columnsPass);
    transpose(t.data(), height, width, tStride, pixels, stride);
}

ImageRef gaussianBlur(const Image& image, double sigmaPoints, const BlurOptions& options) {
    std::vector<std::uint8_t> px(image.bytes().begin(), image.bytes().end());
    gaussianBlur(px.data(), image.width(), image.height(), image.stride(), sigmaPoints * image.scale(), options);
    return Image::make(image.width(), image.height(), std::move(px), image.scale());
}

}  // namespace platform
