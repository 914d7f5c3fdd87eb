#include "platform/graphics/Image.h"

#include <cairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/runtime/ConcurrentPerform.h"

namespace platform {

namespace {
std::atomic<std::uint64_t> gNextIdentity{1};
}

struct Image::Native {
    std::once_flag once;
    cairo_surface_t* surface = nullptr;
    std::vector<std::uint8_t> argb;
    std::once_flag alphaOnce;
    cairo_surface_t* alphaSurface = nullptr;
    std::vector<std::uint8_t> alpha;
    ~Native() {
        if (surface) cairo_surface_destroy(surface);
        if (alphaSurface) cairo_surface_destroy(alphaSurface);
    }
};

Image::Image(int w, int h, std::vector<std::uint8_t> px, double scale)
    : width_(w), height_(h), scale_(scale), pixels_(std::move(px)),
      identity_(gNextIdentity.fetch_add(1, std::memory_order_relaxed)), native_(std::make_unique<Native>()) {}

Image::~Image() = default;

void Image::renew() {
    // Only a Cairo copy made from the old pixels has to go: a window's image refreshed a part at
    // a time, never drawn from, keeps its empty one (no allocation a part).
    if (native_->surface || native_->alphaSurface) native_ = std::make_unique<Native>();
    identity_ = gNextIdentity.fetch_add(1, std::memory_order_relaxed);
}

ImageRef Image::make(int width, int height, std::vector<std::uint8_t> pixels, double scale) {
    if (width <= 0 || height <= 0) return nullptr;
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxPixels) return nullptr;
    if (pixels.size() != std::size_t(width) * std::size_t(height) * 4) return nullptr;
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    return ImageRef(new Image(width, height, std::move(pixels), scale));
}

ImageRef Image::filled(int width, int height, Color color, double scale) {
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kMaxPixels) return nullptr;
    std::uint8_t px[4];
    color.toPremultipliedRGBA8(px);
    std::vector<std::uint8_t> buf(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < buf.size(); i += 4) std::memcpy(&buf[i], px, 4);
    return make(width, height, std::move(buf), scale);
}

Color Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    return Color::fromPremultipliedRGBA8(&pixels_[(std::size_t(y) * width_ + x) * 4]);
}

ImageRef Image::withScale(double scale) const { return make(width_, height_, pixels_, scale); }

cairo_surface_t* Image::cairoSurface() const {
    std::call_once(native_->once, [this] {
        int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width_);
        native_->argb.assign(std::size_t(stride) * height_, 0);
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* s = &pixels_[std::size_t(y) * width_ * 4];
            auto* d = reinterpret_cast<std::uint32_t*>(&native_->argb[std::size_t(y) * stride]);
            for (int x = 0; x < width_; ++x, s += 4)
                d[x] = (std::uint32_t(s[3]) << 24) | (std::uint32_t(s[0]) << 16) | (std::uint32_t(s[1]) << 8) | s[2];
        }
        native_->surface = cairo_image_surface_create_for_data(native_->argb.data(), CAIRO_FORMAT_ARGB32, width_,
                                                               height_, stride);
    });
    return native_->surface;
}

cairo_surface_t* Image::cairoAlphaSurface() const {
    std::call_once(native_->alphaOnce, [this] {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width_);
        native_->alpha.assign(std::size_t(stride) * height_, 0);
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* s = &pixels_[std::size_t(y) * width_ * 4 + 3];
            std::uint8_t* d = &native_->alpha[std::size_t(y) * stride];
            for (int x = 0; x < width_; ++x, s += 4) d[x] = *s;
        }
        native_->alphaSurface = cairo_image_surface_create_for_data(native_->alpha.data(), CAIRO_FORMAT_A8, width_, height_, stride);
    });
    return native_->alphaSurface;
}

// ---- Resampling (premultiplied, so colours of transparent pixels never bleed in) ----

namespace {

struct Tap {
    int index;
    float weight;
};

// For each output index, the source indices and weights: a box of the output pixel's
// footprint when shrinking, a tent (linear) when growing.
std::vector<std::vector<Tap>> filterTaps(int src, int dst) {
    std::vector<std::vector<Tap>> taps(dst);
    double ratio = double(src) / dst;
    for (int o = 0; o < dst; ++o) {
        auto& t = taps[o];
        if (ratio > 1) {
            double x0 = o * ratio, x1 = x0 + ratio;
            for (int i = int(std::floor(x0)); i < int(std::ceil(x1)); ++i) {
                double cover = std::min<double>(x1, i + 1) - std::max<double>(x0, i);
                if (cover > 0 && i >= 0 && i < src) t.push_back({i, float(cover / ratio)});
            }
        } else {
            double c = (o + 0.5) * ratio - 0.5;
            int i0 = int(std::floor(c));
            double f = c - i0;
            int a = std::clamp(i0, 0, src - 1), b = std::clamp(i0 + 1, 0, src - 1);
            t.push_back({a, float(1 - f)});
            t.push_back({b, float(f)});
        }
    }
    return taps;
}

// Output alpha, then colours kept at or below it, from one row of float sums.
void storeRow(const float* acc, int dw, std::uint8_t* out) {
    for (int x = 0; x < dw; ++x) {
        const float* p = acc + std::size_t(x) * 4;
        // Sums of non-negative bytes: clamping first makes adding a half and truncating a
        // rounding, far cheaper than lround.
        std::uint8_t a = std::uint8_t(std::clamp(p[3], 0.0f, 255.0f) + 0.5f);
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = std::uint8_t(std::clamp(p[c], 0.0f, float(a)) + 0.5f);
        out[x * 4 + 3] = a;
    }
}

// acc[i] += in[i] * w over n values; four at a time where the processor has SSE2 (every x86-64).
// With `set`, acc[i] = 0 + in[i] * w (the same sums, without clearing acc first).
void addScaled(float* __restrict acc, const std::uint8_t* __restrict in, std::size_t n, float w, bool set = false) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 wv = _mm_set1_ps(w);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        __m128i q[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                        _mm_unpackhi_epi16(hi, zero)};
        for (int k = 0; k < 4; ++k) {
            float* a = acc + i + 4 * k;
            const __m128 base = set ? _mm_setzero_ps() : _mm_loadu_ps(a);
            _mm_storeu_ps(a, _mm_add_ps(base, _mm_mul_ps(_mm_cvtepi32_ps(q[k]), wv)));
        }
    }
#endif
    for (; i < n; ++i) acc[i] = (set ? 0.0f : acc[i]) + float(in[i]) * w;
}
void addScaled(float* __restrict acc, const float* __restrict in, std::size_t n, float w) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 wv = _mm_set1_ps(w);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(_mm_loadu_ps(in + i), wv)));
#endif
    for (; i < n; ++i) acc[i] += in[i] * w;
}

// Filters one row of float pixels across into `out` (dw pixels).
void filterAcross(const float* row, const std::vector<std::vector<Tap>>& hx, float* out) {
    for (std::size_t x = 0; x < hx.size(); ++x) {
        float acc[4] = {0, 0, 0, 0};
        for (const Tap& t : hx[x])
            for (int c = 0; c < 4; ++c) acc[c] += row[t.index * 4 + c] * t.weight;
        std::memcpy(out + x * 4, acc, sizeof acc);
    }
}

std::vector<std::uint8_t> resample(const std::uint8_t* src, int sw, int sh, int dw, int dh) {
    auto hx = filterTaps(sw, dw);
    auto vy = filterTaps(sh, dh);
    std::vector<std::uint8_t> dst(std::size_t(dw) * dh * 4);
    const std::size_t srcRow = std::size_t(sw) * 4;
    if (dh <= sh) {
        // Not growing vertically: each output row first sums its source rows (long runs in memory
        // order), then that one row is filtered across. No image-sized scratch buffer.
        auto rows = [&](int from, int to) {
            std::vector<float> column(srcRow), acc(std::size_t(dw) * 4);
            for (int y = from; y < to; ++y) {
                // The first tap sets the sums (the same as adding to zero), so nothing is cleared first.
                bool first = true;
                for (const Tap& t : vy[y]) {
                    addScaled(column.data(), src + std::size_t(t.index) * srcRow, srcRow, t.weight, first);
                    first = false;
                }
                if (first) std::fill(column.begin(), column.end(), 0.0f);
                filterAcross(column.data(), hx, acc.data());
                storeRow(acc.data(), dw, &dst[std::size_t(y) * dw * 4]);
            }
        };
        // Rows are independent: a photo-sized picture is shared out among the cores in bands.
        const std::uint64_t work = std::uint64_t(sw) * std::uint64_t(sh);
        const int bands = work < (4u << 20) ? 1 : 4;
        concurrentPerform(bands, [&](int b) { rows(dh * b / bands, dh * (b + 1) / bands); }, bands);
        return dst;
    }
    // Growing vertically: across first, so each source row is filtered once.
    std::vector<float> mid(std::size_t(dw) * sh * 4), row(srcRow);
    for (int y = 0; y < sh; ++y) {
        const std::uint8_t* in = src + std::size_t(y) * srcRow;
        for (std::size_t i = 0; i < srcRow; ++i) row[i] = in[i];
        filterAcross(row.data(), hx, &mid[std::size_t(y) * dw * 4]);
    }
    std::vector<float> acc(std::size_t(dw) * 4);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (const Tap& t : vy[y]) addScaled(acc.data(), &mid[std::size_t(t.index) * dw * 4], acc.size(), t.weight);
        storeRow(acc.data(), dw, &dst[std::size_t(y) * dw * 4]);
    }
    return dst;
}

}  // namespace

ImageRef resized(const Image& image, int width, int height) {
    if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > Image::kMaxPixels) return nullptr;
    return Image::make(width, height, resample(image.pixels(), image.width(), image.height(), width, height),
                       image.scale());
}

ImageRef thumbnail(const Image& image, int maxPixelSize) {
    int w = image.width(), h = image.height();
    if (maxPixelSize <= 0 || std::max(w, h) <= maxPixelSize) return image.withScale(image.scale());
    double f = double(maxPixelSize) / std::max(w, h);
    int nw = std::max(1, int(std::lround(w * f))), nh = std::max(1, int(std::lround(h * f)));
    return resized(image, std::min(nw, maxPixelSize), std::min(nh, maxPixelSize));
}

ImageRef oriented(const Image& image, int o) {
    if (o < 2 || o > 8) return image.withScale(image.scale());
    int w = image.width(), h = image.height();
    bool swap = o >= 5;
    int nw = swap ? h : w, nh = swap ? w : h;
    std::vector<std::uint8_t> out(std::size_t(nw) * nh * 4);
    const std::uint8_t* src = image.pixels();
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            // Source pixel shown at (x, y) for each EXIF orientation.
            int sx = 0, sy = 0;
            switch (o) {
            case 2: sx = w - 1 - x; sy = y; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sx = x; sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            }
            std::memcpy(&out[(std::size_t(y) * nw + x) * 4], &src[(std::size_t(sy) * w + sx) * 4], 4);
        }
    return Image::make(nw, nh, std::move(out), image.scale());
}

ImageRef saturated(const Image& image, double amount) {
    if (!std::isfinite(amount)) amount = 1;
    std::vector<std::uint8_t> px(image.bytes().begin(), image.bytes().end());
    // Rec. 709 luma weights; premultiplied values scale linearly, so alpha stays the bound.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        double r = px[i], g = px[i + 1], b = px[i + 2], a = px[i + 3];
        double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        double v[3] = {y + (r - y) * amount, y + (g - y) * amount, y + (b - y) * amount};
        // Clamped to 0 first, so adding a half and truncating rounds (lround costs far more).
        for (int c = 0; c < 3; ++c) px[i + c] = std::uint8_t(std::clamp(v[c], 0.0, a) + 0.5);
    }
    return Image::make(image.width(), image.height(), std::move(px), image.scale());
}

ImageRef cropped(const Image& image, int x, int y, int width, int height) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    long long x1 = std::min<long long>(image.width(), (long long)x + width);
    long long y1 = std::min<long long>(image.height(), (long long)y + height);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    int nw = int(x1 - x0), nh = int(y1 - y0);
    std::vector<std::uint8_t> out(std::size_t(nw) * nh * 4);
    for (int r = 0; r < nh; ++r)
        std::memcpy(&out[std::size_t(r) * nw * 4], image.pixels() + (std::size_t(y0 + r) * image.width() + x0) * 4,
                    std::size_t(nw) * 4);
    return Image::make(nw, nh, std::move(out), image.scale());
}

}  // namespace platform
