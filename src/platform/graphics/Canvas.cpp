#include "platform/graphics/Canvas.h"
#include "platform/graphics/Symbols.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include <sys/mman.h>

#include "platform/graphics/Blur.h"
#include "platform/graphics/Text.h"

namespace platform {

namespace {


cairo_operator_t toCairo(BlendMode m) {
    switch (m) {
    case BlendMode::normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::colorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::colorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::softLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::hardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    // Sum of premultiplied values, saturating: the "plus lighter" compositing.
    case BlendMode::plusLighter: return CAIRO_OPERATOR_ADD;
    case BlendMode::sourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::destinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::destinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::destinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::sourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::sourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::xor_: return CAIRO_OPERATOR_XOR;
    }
    return CAIRO_OPERATOR_OVER;
}

double unitOrZero(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

void setPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    Point cur{};
    for (const auto& e : path.elements()) {
        switch (e.verb) {
        case Path::Verb::move: cairo_move_to(cr, e.points[0].x, e.points[0].y); cur = e.points[0]; break;
        case Path::Verb::line: cairo_line_to(cr, e.points[0].x, e.points[0].y); cur = e.points[0]; break;
        case Path::Verb::quad: {
            Point c = e.points[0], p = e.points[1];
            cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y),
                           p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
            cur = p;
            break;
        }
        case Path::Verb::cubic:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            cur = e.points[2];
            break;
        case Path::Verb::close: {
            cairo_close_path(cr);
            double x, y;
            cairo_get_current_point(cr, &x, &y);
            cur = {x, y};
            break;
        }
        }
    }
}

// Sorted, clamped stops; a gradient without stops is clear.
std::vector<GradientStop> normalizedStops(const Gradient& g) {
    std::vector<GradientStop> s = g.stops;
    for (auto& st : s) st.location = unitOrZero(st.location);
    std::stable_sort(s.begin(), s.end(), [](auto& a, auto& b) { return a.location < b.location; });
    if (s.empty()) s.push_back({Color::clear(), 0});
    return s;
}

void addStops(cairo_pattern_t* p, const Gradient& g) {
    for (const auto& st : normalizedStops(g)) {
        Color c = st.color.clamped();
        cairo_pattern_add_color_stop_rgba(p, st.location, c.r, c.g, c.b, c.a);
    }
}

// A linear or radial gradient's pattern, padded past its ends.
cairo_pattern_t* gradientPattern(const Paint& paint) {
    cairo_pattern_t* p = nullptr;
    if (auto* l = std::get_if<LinearGradient>(&paint)) {
        p = cairo_pattern_create_linear(l->start.x, l->start.y, l->end.x, l->end.y);
        addStops(p, l->gradient);
    } else if (auto* r = std::get_if<RadialGradient>(&paint)) {
        double r0 = std::max(0.0, r->startRadius), r1 = std::max(0.0, r->endRadius);
        p = cairo_pattern_create_radial(r->center.x, r->center.y, r0, r->center.x, r->center.y, r1);
        addStops(p, r->gradient);
    }
    if (p) cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    return p;
}

Color colorAt(const std::vector<GradientStop>& s, double t) {
    if (t <= s.front().location) return s.front().color;
    if (t >= s.back().location) return s.back().color;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (t <= s[i].location) {
            double span = s[i].location - s[i - 1].location;
            double f = span > 0 ? (t - s[i - 1].location) / span : 1;
            // Interpolate premultiplied so a fade to clear does not darken.
            auto a = s[i - 1].color.premultiplied(), b = s[i].color.premultiplied();
            return Color::fromPremultiplied(
                {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f});
        }
    return s.back().color;
}

// A conic gradient as a mesh of thin wedges reaching past `reach` from the centre.
cairo_pattern_t* angularPattern(const AngularGradient& g, double reach) {
    auto stops = normalizedStops(g.gradient);
    double a0 = std::isfinite(g.startAngle) ? g.startAngle : 0;
    double a1 = std::isfinite(g.endAngle) ? g.endAngle : a0 + 2 * kPi;
    double span = a1 - a0;
    if (span > 2 * kPi) span = 2 * kPi;
    if (span < -2 * kPi) span = -2 * kPi;
    if (std::abs(span) < 1e-9) span = 2 * kPi;
    const double step = kPi / 90;  // 2 degrees
    double R = reach / std::cos(step / 2) + 2;
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    Point c = g.center;
    auto wedge = [&](double from, double to, Color cf, Color ct) {
        Color f = cf.clamped(), t = ct.clamped();
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, c.x, c.y);
        cairo_mesh_pattern_line_to(mesh, c.x + R * std::cos(from), c.y + R * std::sin(from));
        cairo_mesh_pattern_line_to(mesh, c.x + R * std::cos(to), c.y + R * std::sin(to));
        cairo_mesh_pattern_line_to(mesh, c.x, c.y);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 0, f.r, f.g, f.b, f.a);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 1, f.r, f.g, f.b, f.a);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 2, t.r, t.g, t.b, t.a);
        cairo_mesh_pattern_set_corner_color_rgba(mesh, 3, t.r, t.g, t.b, t.a);
        cairo_mesh_pattern_end_patch(mesh);
    };
    double dir = span > 0 ? 1 : -1;
    int n = std::max(1, int(std::ceil(std::abs(span) / step)));
    for (int i = 0; i < n; ++i) {
        double t0 = double(i) / n, t1 = double(i + 1) / n;
        wedge(a0 + span * t0, a0 + span * t1, colorAt(stops, t0), colorAt(stops, t1));
    }
    // Outside a partial sweep: the end colour past the end, the start colour before the start.
    double gap = 2 * kPi - std::abs(span);
    if (gap > 1e-6) {
        double mid = a1 + dir * gap / 2;
        int m = std::max(1, int(std::ceil(gap / 2 / step)));
        Color last = stops.back().color, first = stops.front().color;
        for (int i = 0; i < m; ++i) {
            wedge(a1 + dir * gap / 2 * i / m, a1 + dir * gap / 2 * (i + 1) / m, last, last);
            wedge(mid + dir * gap / 2 * i / m, mid + dir * gap / 2 * (i + 1) / m, first, first);
        }
    }
    return mesh;
}


// A box of device pixels, half-open.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Box grown(int r, int w, int h) const {
        return {std::max(0, x0 - r), std::max(0, y0 - r), std::min(w, x1 + r), std::min(h, y1 + r)};
    }
};

// Bounds of the non-transparent pixels within `within`.
Box alphaBounds(cairo_surface_t* s, Box within) {
    cairo_surface_flush(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    Box b{within.x1, within.y1, within.x0, within.y0};
    for (int y = within.y0; y < within.y1; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(d + std::size_t(y) * stride);
        int first = -1, last = -1;
        for (int x = within.x0; x < within.x1; ++x)
            if (row[x] >> 24) {
                first = x;
                break;
            }
        if (first < 0) continue;
        for (int x = within.x1 - 1; x >= first; --x)
            if (row[x] >> 24) {
                last = x;
                break;
            }
        b.x0 = std::min(b.x0, first);
        b.x1 = std::max(b.x1, last + 1);
        b.y0 = std::min(b.y0, y);
        b.y1 = y + 1;
    }
    return b.empty() ? Box{} : b;
}

// How far a blur of this sigma carries (the three boxes' combined radius, with a margin).
int blurReach(double sigma) { return int(std::ceil(sigma * 3.5)) + 4; }

void blurBox(cairo_surface_t* s, Box b, double sigma, bool clampEdges) {
    if (b.empty()) return;
    int w = b.x1 - b.x0, h = b.y1 - b.y0;
    // Wide blurs run at a half or quarter resolution: the result is smooth at that scale
    // anyway, and the work falls by 4 or 16. The resampling's own spread is taken off sigma.
    int f = sigma >= 24 ? 4 : sigma >= 8 ? 2 : 1;
    if (f > 1 && w >= 4 * f && h >= 4 * f) {
        int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
        cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
        {
            // Block average (rounded), which keeps the layer's total ink; rows streamed in order.
            cairo_surface_flush(s);
            const unsigned char* src = cairo_image_surface_get_data(s);
            int sstride = cairo_image_surface_get_stride(s);
            unsigned char* dst = cairo_image_surface_get_data(small);
            int dstride = cairo_image_surface_get_stride(small);
            std::vector<std::uint32_t> acc(std::size_t(sw) * 4);
            std::vector<std::uint32_t> colCount(sw);
            for (int x = 0; x < sw; ++x) colCount[x] = std::uint32_t(std::min(w, x * f + f) - x * f);
            for (int y = 0; y < sh; ++y) {
                std::fill(acc.begin(), acc.end(), 0u);
                int rows = std::min(h, y * f + f) - y * f;
                for (int yy = y * f; yy < y * f + rows; ++yy) {
                    const unsigned char* p = src + std::size_t(b.y0 + yy) * sstride + std::size_t(b.x0) * 4;
                    for (int x = 0; x < w; ++x, p += 4) {
                        std::uint32_t* q = &acc[std::size_t(x / f) * 4];
                        q[0] += p[0]; q[1] += p[1]; q[2] += p[2]; q[3] += p[3];
                    }
                }
                unsigned char* o = dst + std::size_t(y) * dstride;
                for (int x = 0; x < sw; ++x) {
                    std::uint32_t n = colCount[x] * std::uint32_t(rows);
                    for (int k = 0; k < 4; ++k) o[x * 4 + k] = static_cast<unsigned char>((acc[std::size_t(x) * 4 + k] + n / 2) / n);
                }
            }
            cairo_surface_mark_dirty(small);
        }
        double extra = (double(f) * f - 1) / 12 + double(f) * f / 6;  // block down + linear up
        double reduced = std::sqrt(std::max(sigma * sigma - extra, 0.25)) / f;
        gaussianBlur(cairo_image_surface_get_data(small), sw, sh, std::size_t(cairo_image_surface_get_stride(small)),
                     reduced, {clampEdges, 0});
        // Linear interpolation back up (rounded; Cairo's own filter truncates and loses ink).
        // Each small row is widened once (8 fractional bits), then rows are mixed.
        cairo_surface_flush(s);
        const unsigned char* sm = cairo_image_surface_get_data(small);
        int smStride = cairo_image_surface_get_stride(small);
        unsigned char* dst = cairo_image_surface_get_data(s);
        int dstride = cairo_image_surface_get_stride(s);
        std::vector<int> x0s(w), x1s(w);
        std::vector<std::uint32_t> fx(w);
        for (int x = 0; x < w; ++x) {
            double u = std::clamp((x + 0.5) / f - 0.5, 0.0, double(sw - 1));
            x0s[x] = int(u);
            x1s[x] = std::min(sw - 1, x0s[x] + 1);
            fx[x] = std::uint32_t(std::lround((u - x0s[x]) * 256));
        }
        std::vector<std::uint32_t> wideA(std::size_t(w) * 4), wideB(std::size_t(w) * 4);
        int haveA = -1, haveB = -1;
        auto widen = [&](int row, std::vector<std::uint32_t>& out) {
            const unsigned char* r = sm + std::size_t(row) * smStride;
            for (int x = 0; x < w; ++x) {
                const unsigned char *a0 = r + x0s[x] * 4, *a1 = r + x1s[x] * 4;
                std::uint32_t wx = fx[x];
                for (int k = 0; k < 4; ++k) out[std::size_t(x) * 4 + k] = a0[k] * (256 - wx) + a1[k] * wx;
            }
        };
        for (int y = 0; y < h; ++y) {
            double v = std::clamp((y + 0.5) / f - 0.5, 0.0, double(sh - 1));
            int y0 = int(v), y1 = std::min(sh - 1, y0 + 1);
            std::uint32_t fy = std::uint32_t(std::lround((v - y0) * 256));
            if (haveA != y0) {
                if (haveB == y0) { std::swap(wideA, wideB); std::swap(haveA, haveB); }
                else { widen(y0, wideA); haveA = y0; }
            }
            if (haveB != y1) { widen(y1, wideB); haveB = y1; }
            unsigned char* out = dst + std::size_t(b.y0 + y) * dstride + std::size_t(b.x0) * 4;
            const std::uint32_t* ta = wideA.data();
            const std::uint32_t* tb = wideB.data();
            for (std::size_t i = 0, n = std::size_t(w) * 4; i < n; ++i)
                out[i] = static_cast<unsigned char>((ta[i] * (256 - fy) + tb[i] * fy + 32768) >> 16);
        }
        cairo_surface_mark_dirty(s);
        cairo_surface_destroy(small);
        return;
    }
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    unsigned char* d = cairo_image_surface_get_data(s) + std::size_t(b.y0) * stride + std::size_t(b.x0) * 4;
    gaussianBlur(d, w, h, std::size_t(stride), sigma, {clampEdges, 0});
    cairo_surface_mark_dirty(s);
}

// Mean device pixels per user unit of a matrix (for blur radii under a transform).
double matrixScale(const cairo_matrix_t& m) { return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx)); }

}  // namespace

Gradient Gradient::evenly(const std::vector<Color>& colors) {
    Gradient g;
    for (std::size_t i = 0; i < colors.size(); ++i)
        g.stops.push_back({colors[i], colors.size() > 1 ? double(i) / (colors.size() - 1) : 0});
    return g;
}

Canvas::Canvas(Size size, double scale)
    : Canvas(int(std::ceil(std::clamp(size.width * (scale > 0 ? scale : 1), 1.0, 32768.0))),
             int(std::ceil(std::clamp(size.height * (scale > 0 ? scale : 1), 1.0, 32768.0))), scale) {}

namespace {

// Frame-sized pixel buffers go back to a small per-thread pool when their canvas ends. Freed
// to malloc, megabyte buffers are often returned to the system and come back as fresh zeroed
// pages on the next frame, which costs more than drawing the frame.
class SurfacePool {
public:
    ~SurfacePool() {
        for (auto* s : free_) cairo_surface_destroy(s);
    }
    // A transparent ARGB32 surface of the size, reused when one is free.
    cairo_surface_t* take(int w, int h) {
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            cairo_surface_t* s = *it;
            if (cairo_image_surface_get_width(s) != w || cairo_image_surface_get_height(s) != h) continue;
            free_.erase(it);
            bytes_ -= size(s);
            cairo_surface_flush(s);
            std::memset(cairo_image_surface_get_data(s), 0, size(s));
            cairo_surface_mark_dirty(s);
            return s;
        }
        return fresh(w, h);
    }
    // Keeps `s` (one reference, given up by the caller) unless someone else still holds it or
    // the pool is full; the oldest buffer leaves first.
    void give(cairo_surface_t* s) {
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_surface_get_reference_count(s) != 1 ||
            size(s) > kMaxBytes) {
            cairo_surface_destroy(s);
            return;
        }
        free_.push_back(s);
        bytes_ += size(s);
        while (free_.size() > kMaxCount || bytes_ > kMaxBytes) {
            bytes_ -= size(free_.front());
            cairo_surface_destroy(free_.front());
            free_.erase(free_.begin());
        }
    }

private:
    // A new transparent surface. A large one lies on huge pages where the kernel gives them:
    // the first drawing into small pages took a fault (often two, a read and then a copy of the
    // zero page) per 4 KB, about a fifth of a page-sized canvas's first drawing. Even so, the
    // kernel's zeroing of those pages at the first drawing took a page-sized canvas's first show
    // about 20 ms on the drawing thread, so a thread of its own faults them in meanwhile (a
    // canvas is made before its views are laid out), one huge page a call: faulting in the whole
    // buffer in one call held the process's memory map for as long, and the drawing thread's
    // own mappings waited behind it.
    static cairo_surface_t* fresh(int w, int h) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
        const std::size_t bytes = stride > 0 ? std::size_t(stride) * std::size_t(h) : 0;
        if (bytes < kMappedFrom) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        // Aligned to a huge page inside a mapping one huge page longer, so every 2 MB can be one.
        const std::size_t capacity = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        const std::size_t length = capacity + kHugePage;
        void* m = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        const auto start = (reinterpret_cast<std::uintptr_t>(m) + kHugePage - 1) / kHugePage * kHugePage;
        // The kernel may decline (its huge page setting); the memory is the same either way.
        (void)::madvise(reinterpret_cast<void*>(start), capacity, MADV_HUGEPAGE);
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(start), CAIRO_FORMAT_ARGB32, w, h, stride);
        // Unmapped by whichever lets go last: the surface, or the thread faulting it in.
        struct Mapping {
            void* at;
            std::size_t length;
            std::atomic<int> holders{1};
            void release() {
                if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
                ::munmap(at, length);
                delete this;
            }
        };
        static const cairo_user_data_key_t key{};
        auto* mapping = new Mapping{m, length};
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_set_user_data(s, &key, mapping, [](void* p) { static_cast<Mapping*>(p)->release(); }) !=
                CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            ::munmap(m, length);
            delete mapping;
            return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        }
        mapping->holders.fetch_add(1, std::memory_order_relaxed);
        try {
            std::thread([mapping, start, capacity] {
                // Where the kernel lacks it, the first drawing takes the faults as before.
                for (std::size_t at = 0; at < capacity; at += kHugePage)
                    if (::madvise(reinterpret_cast<void*>(start + at), kHugePage, kPopulateWrite) != 0) break;
                mapping->release();
            }).detach();
        } catch (const std::system_error&) {
            mapping->release();  // no thread to spare: the drawing faults them in
        }
        return s;
    }
    // MADV_POPULATE_WRITE (Linux 5.14), which older headers lack.
    static constexpr int kPopulateWrite = 23;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static constexpr std::size_t kMappedFrom = std::size_t(4) << 20;
    static std::size_t size(cairo_surface_t* s) {
        return std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(cairo_image_surface_get_height(s));
    }
    static constexpr std::size_t kMaxCount = 6;
    static constexpr std::size_t kMaxBytes = 64u << 20;
    std::vector<cairo_surface_t*> free_;
    std::size_t bytes_ = 0;
};

SurfacePool& surfacePool() {
    thread_local SurfacePool pool;
    return pool;
}

}  // namespace

Canvas::Canvas(int pw, int ph, double scale) : scale_(std::isfinite(scale) && scale > 0 ? scale : 1) {
    pw = std::clamp(pw, 1, 32767);
    ph = std::clamp(ph, 1, 32767);
    cairo_surface_t* s = surfacePool().take(pw, ph);
    cr_ = cairo_create(s);
    cairo_surface_destroy(s);
    cairo_scale(cr_, scale_, scale_);
    states_.push_back({});
}

Canvas::~Canvas() {
    if (!cr_) return;
    settle();  // whoever else holds the surface sees it as drawn
    cairo_surface_t* s = cairo_surface_reference(cairo_get_target(cr_));
    cairo_destroy(cr_);
    if (cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE) surfacePool().give(s);
    else cairo_surface_destroy(s);
}

int Canvas::pixelWidth() const { return cairo_image_surface_get_width(cairo_get_target(cr_)); }
int Canvas::pixelHeight() const { return cairo_image_surface_get_height(cairo_get_target(cr_)); }

void Canvas::save() {
    cairo_save(cr_);
    states_.push_back(states_.back());
}

void Canvas::restore() {
    // Never pops past the state the current layer began with.
    std::size_t floor = layers_.empty() ? 1 : layers_.back().stateDepth;
    if (states_.size() <= floor) return;
    cairo_restore(cr_);
    states_.pop_back();
}

void Canvas::translate(double dx, double dy) {
    if (std::isfinite(dx) && std::isfinite(dy)) cairo_translate(cr_, dx, dy);
}
void Canvas::scaleBy(double sx, double sy) {
    // A zero scale would make the matrix singular and put Cairo in an error state.
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::abs(sx) < 1e-9 || std::abs(sy) < 1e-9) return;
    cairo_scale(cr_, sx, sy);
}
void Canvas::rotate(double r) {
    if (std::isfinite(r)) cairo_rotate(cr_, r);
}
void Canvas::concat(const AffineTransform& t) {
    double det = t.determinant();
    if (!std::isfinite(det) || std::abs(det) < 1e-18 || !std::isfinite(t.tx) || !std::isfinite(t.ty)) return;
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr_, &m);
}
AffineTransform Canvas::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Cairo's matrix maps to pixels; report in the canvas' points.
    return {m.xx / scale_, m.yx / scale_, m.xy / scale_, m.yy / scale_, m.x0 / scale_, m.y0 / scale_};
}
void Canvas::setTransform(const AffineTransform& t) {
    double det = t.determinant();
    if (!std::isfinite(det) || std::abs(det) < 1e-18) return;
    cairo_matrix_t m{t.a * scale_, t.b * scale_, t.c * scale_, t.d * scale_, t.tx * scale_, t.ty * scale_};
    cairo_set_matrix(cr_, &m);
}

void Canvas::clip(const Path& path, FillRule rule) {
    setPath(cr_, path);
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    states_.back().clipBox = false;
}
void Canvas::clipToRect(const Rect& r) {
    State& st = states_.back();
    const bool box = st.clipBox;
    clip(Path::rect(r));
    if (!box) return;
    // Still one rectangle of whole pixels where this one lies on them, axis-aligned.
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (m.xy != 0 || m.yx != 0) return;
    const double ax = m.xx * r.minX() + m.x0, bx = m.xx * r.maxX() + m.x0;
    const double ay = m.yy * r.minY() + m.y0, by = m.yy * r.maxY() + m.y0;
    const double x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
    constexpr double most = 1 << 30;
    for (const double v : {x0, x1, y0, y1})
        if (!(std::abs(v) < most) || v != std::floor(v)) return;
    st.clipBox = true;
    st.clipX0 = std::max(st.clipX0, int(x0)), st.clipY0 = std::max(st.clipY0, int(y0));
    st.clipX1 = std::min(st.clipX1, int(x1)), st.clipY1 = std::min(st.clipY1, int(y1));
}
Rect Canvas::clipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return {x0, y0, x1 - x0, y1 - y0};
}

void Canvas::setAlpha(double a) { states_.back().alpha = unitOrZero(a); }
void Canvas::setBlendMode(BlendMode m) { states_.back().blend = m; }
void Canvas::setShadow(std::optional<Shadow> s) { states_.back().shadow = std::move(s); }

void Canvas::applyPaint(const Paint& paint) {
    if (auto* c = std::get_if<Color>(&paint)) {
        Color k = c->clamped();
        cairo_set_source_rgba(cr_, k.r, k.g, k.b, k.a);
    } else if (std::holds_alternative<LinearGradient>(paint) || std::holds_alternative<RadialGradient>(paint)) {
        cairo_pattern_t* p = gradientPattern(paint);
        cairo_set_source(cr_, p);
        cairo_pattern_destroy(p);
    } else if (auto* a = std::get_if<AngularGradient>(&paint)) {
        double x0, y0, x1, y1;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        double reach = 0;
        for (Point p : {Point{x0, y0}, Point{x1, y0}, Point{x0, y1}, Point{x1, y1}})
            reach = std::max(reach, p.distance(a->center));
        if (!std::isfinite(reach)) reach = 1e5;
        cairo_pattern_t* p = angularPattern(*a, std::min(reach, 1e5));
        cairo_set_source(cr_, p);
        cairo_pattern_destroy(p);
    } else if (auto* ip = std::get_if<ImagePaint>(&paint)) {
        if (!ip->image || ip->rect.isEmpty()) {
            cairo_set_source_rgba(cr_, 0, 0, 0, 0);
            return;
        }
        cairo_pattern_t* p = cairo_pattern_create_for_surface(ip->image->cairoSurface());
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, ip->image->width() / ip->rect.width(), ip->image->height() / ip->rect.height());
        cairo_matrix_translate(&m, -ip->rect.minX(), -ip->rect.minY());
        cairo_pattern_set_matrix(p, &m);
        cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
        cairo_set_source(cr_, p);
        cairo_pattern_destroy(p);
    }
}

// Runs a draw honouring the state's alpha, blend mode and shadow.
void Canvas::drawWithEffects(const std::function<void()>& draw) {
    settle();
    const State st = states_.back();
    if (st.shadow && st.shadow->color.a > 0) {
        LayerOptions o;
        o.opacity = st.alpha;
        o.blendMode = st.blend;
        o.shadow = st.shadow;
        beginLayer(o);
        draw();
        endLayer();
        return;
    }
    if (st.alpha >= 1) {
        cairo_save(cr_);
        cairo_set_operator(cr_, toCairo(st.blend));
        draw();
        cairo_restore(cr_);
        return;
    }
    if (st.alpha <= 0) return;
    cairo_push_group(cr_);
    draw();
    cairo_pop_group_to_source(cr_);
    cairo_save(cr_);
    cairo_set_operator(cr_, toCairo(st.blend));
    cairo_paint_with_alpha(cr_, st.alpha);
    cairo_restore(cr_);
}

namespace {

// A large linear or radial gradient costs a floating-point colour per pixel each time it is
// drawn (a window's backdrop: tens of milliseconds). Its pixels depend only on the gradient,
// the transform and where it lands, so a fill that repeats draws them from a picture made
// once. Pixel-aligned and sampled nearest, the picture gives the same values the gradient
// would; only the compositing through the outline and the clip happens each time.
// A new `format` surface of w x h with `pattern` painted through `m` (device to pattern space,
// already shifted to the surface's origin); takes the pattern. Null when no surface could be made.
cairo_surface_t* paintedPicture(cairo_format_t format, int w, int h, const cairo_matrix_t& m, cairo_pattern_t* pattern) {
    cairo_surface_t* s = cairo_image_surface_create(format, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        cairo_pattern_destroy(pattern);
        return nullptr;
    }
    cairo_t* g = cairo_create(s);
    cairo_set_matrix(g, &m);
    cairo_set_source(g, pattern);
    cairo_pattern_destroy(pattern);
    cairo_set_operator(g, CAIRO_OPERATOR_SOURCE);
    cairo_paint(g);
    cairo_destroy(g);
    cairo_surface_flush(s);
    return s;
}

// Drops the least recently used of kept pictures until one of `adding` bytes fits the limits.
template <class Entry>
void makeRoom(std::vector<Entry>& entries, std::size_t& bytes, std::size_t adding, std::size_t maxCount,
              std::size_t maxBytes) {
    while (!entries.empty() && (entries.size() >= maxCount || bytes + adding > maxBytes)) {
        auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.used < b.used; });
        bytes -= oldest->bytes;
        cairo_surface_destroy(oldest->surface);
        entries.erase(oldest);
    }
}

struct GradientPicture {
    bool radial = false;
    std::vector<GradientStop> stops;
    double geometry[6] = {};
    cairo_matrix_t matrix{};
    int x = 0, y = 0, width = 0, height = 0;
    cairo_surface_t* surface = nullptr;
    std::size_t bytes = 0;
    std::uint64_t used = 0;
};

class GradientPictures {
public:
    ~GradientPictures() {
        for (auto& p : pictures_) cairo_surface_destroy(p.surface);
    }
    // The picture for the gradient filling device pixels [x, x+w) x [y, y+h), made when missing.
    cairo_surface_t* picture(const Paint& paint, const cairo_matrix_t& m, int x, int y, int w, int h) {
        GradientPicture key;
        if (auto* l = std::get_if<LinearGradient>(&paint)) {
            key.stops = l->gradient.stops;
            double g[6] = {l->start.x, l->start.y, l->end.x, l->end.y, 0, 0};
            std::copy(g, g + 6, key.geometry);
        } else if (auto* r = std::get_if<RadialGradient>(&paint)) {
            key.radial = true;
            key.stops = r->gradient.stops;
            double g[6] = {r->center.x, r->center.y, r->startRadius, r->endRadius, 0, 0};
            std::copy(g, g + 6, key.geometry);
        } else {
            return nullptr;
        }
        key.matrix = m;
        key.x = x, key.y = y, key.width = w, key.height = h;
        for (auto& p : pictures_)
            if (same(p, key)) {
                p.used = ++clock_;
                return p.surface;
            }
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        if (bytes > kMaxBytes) return nullptr;
        cairo_matrix_t shifted = m;
        shifted.x0 -= x;
        shifted.y0 -= y;
        cairo_surface_t* s = paintedPicture(CAIRO_FORMAT_ARGB32, w, h, shifted, gradientPattern(paint));
        if (!s) return nullptr;
        makeRoom(pictures_, bytes_, bytes, kMaxCount, kMaxBytes);
        key.surface = s;
        key.bytes = bytes;
        key.used = ++clock_;
        pictures_.push_back(std::move(key));
        bytes_ += bytes;
        return s;
    }

private:
    static bool same(const GradientPicture& a, const GradientPicture& b) {
        auto sameStop = [](const GradientStop& s, const GradientStop& t) { return s.location == t.location && s.color == t.color; };
        return a.radial == b.radial && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
               std::equal(a.geometry, a.geometry + 6, b.geometry) && a.matrix.xx == b.matrix.xx && a.matrix.yx == b.matrix.yx &&
               a.matrix.xy == b.matrix.xy && a.matrix.yy == b.matrix.yy && a.matrix.x0 == b.matrix.x0 && a.matrix.y0 == b.matrix.y0 &&
               std::equal(a.stops.begin(), a.stops.end(), b.stops.begin(), b.stops.end(), sameStop);
    }
    // A page holds a few gradient swatches side by side, each drawn once a piece of its
    // curved clip: they stay together.
    static constexpr std::size_t kMaxCount = 16;
    static constexpr std::size_t kMaxBytes = 48u << 20;
    std::vector<GradientPicture> pictures_;
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
};

// Large enough that drawing a picture beats computing the gradient again. A swatch of a few
// hundred pixels across pays already: under a curved clip it is filled once for each piece
// (ViewHost's drawInPieces), and a page redrawn fills it again at the same place.
constexpr double kGradientPictureMinPixels = 128.0 * 128.0;

// Sets the gradient's kept picture as the source for filling the current path; false when the
// gradient is drawn directly (small, an angular gradient, inside a layer, not an image).
bool sourceFromGradientPicture(cairo_t* cr, const Path& path, const Paint& paint) {
    if (!std::holds_alternative<LinearGradient>(paint) && !std::holds_alternative<RadialGradient>(paint)) return false;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    // The box of the outline's points and control points (the curves stay inside it), taken
    // through the transform: no flattening or tessellation for every fill.
    double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    for (const auto& e : path.elements()) {
        const int n = e.verb == Path::Verb::cubic ? 3 : e.verb == Path::Verb::quad ? 2 : e.verb == Path::Verb::close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            bx0 = std::min(bx0, e.points[i].x), bx1 = std::max(bx1, e.points[i].x);
            by0 = std::min(by0, e.points[i].y), by1 = std::max(by1, e.points[i].y);
        }
    }
    if (!(bx1 >= bx0 && by1 >= by0) || !std::isfinite(bx1 - bx0) || !std::isfinite(by1 - by0)) return false;
    double xs[4] = {bx0, bx1, bx0, bx1}, ys[4] = {by0, by0, by1, by1};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
    }
    const double w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    minX = std::max(0.0, std::floor(minX)), minY = std::max(0.0, std::floor(minY));
    maxX = std::min(w, std::ceil(maxX)), maxY = std::min(h, std::ceil(maxY));
    if (!(maxX > minX && maxY > minY) || (maxX - minX) * (maxY - minY) < kGradientPictureMinPixels) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    thread_local GradientPictures pictures;
    cairo_surface_t* picture = pictures.picture(paint, m, int(minX), int(minY), int(maxX - minX), int(maxY - minY));
    if (!picture) return false;
    // User space -> picture pixels: through the device, less the picture's origin.
    cairo_matrix_t toPicture = m;
    toPicture.x0 -= minX;
    toPicture.y0 -= minY;
    cairo_pattern_t* p = cairo_pattern_create_for_surface(picture);
    cairo_pattern_set_matrix(p, &toPicture);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return true;
}

}  // namespace

namespace {

// A band of device rows (or columns) of a gradient fill: one colour all through, or the gradient.
struct GradientBand {
    int from = 0, to = 0;
    std::optional<Color> flat;
};

// The rows (columns) of a straight up-down (left-right) linear gradient fill, split where the
// gradient holds one colour over whole pixels: before its first stop, after its last and between
// two equal stops. Empty when it does not pay (turned, no flat part, a flat part under a row).
std::vector<GradientBand> gradientBands(cairo_t* cr, const Path& path, const LinearGradient& l, bool& vertical) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return {};
    vertical = l.start.x == l.end.x;
    if (!vertical && l.start.y != l.end.y) return {};
    const double u0 = vertical ? m.yy * l.start.y + m.y0 : m.xx * l.start.x + m.x0;
    const double u1 = vertical ? m.yy * l.end.y + m.y0 : m.xx * l.end.x + m.x0;
    if (!std::isfinite(u0) || !std::isfinite(u1) || std::abs(u1 - u0) < 1e-9) return {};
    // The rows the outline can touch: its points' box, within the clip.
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& e : path.elements()) {
        const int n = e.verb == Path::Verb::cubic ? 3 : e.verb == Path::Verb::quad ? 2 : e.verb == Path::Verb::close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            const double v = vertical ? m.yy * e.points[i].y + m.y0 : m.xx * e.points[i].x + m.x0;
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    }
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_user_to_device(cr, &cx0, &cy0);
    cairo_user_to_device(cr, &cx1, &cy1);
    lo = std::max(lo, vertical ? std::min(cy0, cy1) : std::min(cx0, cx1));
    hi = std::min(hi, vertical ? std::max(cy0, cy1) : std::max(cx0, cx1));
    if (!(hi > lo) || !std::isfinite(hi - lo) || hi - lo > 65536) return {};
    const auto stops = normalizedStops(l.gradient);
    // The colour that holds over [ta, tb] of the gradient, if one does.
    auto flatOver = [&](double ta, double tb) -> std::optional<Color> {
        if (ta > tb) std::swap(ta, tb);
        if (tb <= stops.front().location) return stops.front().color;
        if (ta >= stops.back().location) return stops.back().color;
        for (std::size_t i = 1; i < stops.size(); ++i)
            if (ta >= stops[i - 1].location && tb <= stops[i].location && stops[i - 1].color == stops[i].color)
                return stops[i].color;
        return std::nullopt;
    };
    std::vector<GradientBand> bands;
    bool anyFlat = false;
    for (int p = int(std::floor(lo)), end = int(std::ceil(hi)); p < end; ++p) {
        // A pixel is flat when the gradient is over its whole width, not only at its centre.
        const std::optional<Color> flat = flatOver((p - u0) / (u1 - u0), (p + 1 - u0) / (u1 - u0));
        if (!bands.empty() && bands.back().flat == flat) {
            bands.back().to = p + 1;
            continue;
        }
        if (bands.size() > 2 * stops.size() + 2) return {};
        bands.push_back({p, p + 1, flat});
        anyFlat = anyFlat || flat;
    }
    if (!anyFlat) return {};
    return bands;
}

}  // namespace

void Canvas::fill(const Path& path, const Paint& paint, FillRule rule) {
    settle();
    if (path.isEmpty()) return;
    const cairo_fill_rule_t cairoRule = rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    // Where a straight gradient is flat, a plain colour fills those rows: the compositor's fast
    // paths instead of a gradient computed and blended pixel by pixel (a card's tall backdrop).
    if (auto* l = std::get_if<LinearGradient>(&paint)) {
        bool vertical = true;
        const std::vector<GradientBand> bands = gradientBands(cr_, path, *l, vertical);
        if (!bands.empty()) {
            drawWithEffects([&] {
                const int w = pixelWidth(), h = pixelHeight();
                for (const GradientBand& b : bands) {
                    cairo_save(cr_);
                    cairo_matrix_t m;
                    cairo_get_matrix(cr_, &m);
                    cairo_identity_matrix(cr_);
                    if (vertical) cairo_rectangle(cr_, 0, b.from, w, b.to - b.from);
                    else cairo_rectangle(cr_, b.from, 0, b.to - b.from, h);
                    cairo_clip(cr_);
                    cairo_set_matrix(cr_, &m);
                    setPath(cr_, path);
                    cairo_set_fill_rule(cr_, cairoRule);
                    applyPaint(b.flat ? Paint(*b.flat) : paint);
                    cairo_fill(cr_);
                    cairo_restore(cr_);
                }
            });
            return;
        }
    }
    drawWithEffects([&] {
        setPath(cr_, path);
        cairo_set_fill_rule(cr_, cairoRule);
        if (!sourceFromGradientPicture(cr_, path, paint)) applyPaint(paint);
        cairo_fill(cr_);
    });
}

namespace {
void applyStroke(cairo_t* cr, const StrokeStyle& s, double widthFactor) {
    double w = std::isfinite(s.lineWidth) ? std::max(0.0, s.lineWidth) : 1;
    cairo_set_line_width(cr, w * widthFactor);
    cairo_set_line_cap(cr, s.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : s.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : s.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, std::isfinite(s.miterLimit) ? std::max(1.0, s.miterLimit) : 10);
    // Cairo rejects negative or all-zero dashes; such a pattern draws solid.
    std::vector<double> dash;
    bool anyPositive = false, valid = true;
    for (double d : s.dash) {
        if (!std::isfinite(d) || d < 0) valid = false;
        if (d > 0) anyPositive = true;
        dash.push_back(d);
    }
    if (valid && anyPositive) cairo_set_dash(cr, dash.data(), int(dash.size()), std::isfinite(s.dashPhase) ? s.dashPhase : 0);
    else cairo_set_dash(cr, nullptr, 0, 0);
}
}  // namespace

void Canvas::stroke(const Path& path, const Paint& paint, const StrokeStyle& style) {
    settle();
    if (path.isEmpty() || !(style.lineWidth > 0)) return;
    drawWithEffects([&] {
        setPath(cr_, path);
        applyStroke(cr_, style, 1);
        applyPaint(paint);
        cairo_stroke(cr_);
    });
}

void Canvas::strokeInside(const Path& path, const Paint& paint, const StrokeStyle& style) {
    settle();
    if (path.isEmpty() || !(style.lineWidth > 0)) return;
    drawWithEffects([&] {
        // Twice the width, clipped to the fill: the inner half remains.
        cairo_save(cr_);
        setPath(cr_, path);
        cairo_clip(cr_);
        setPath(cr_, path);
        applyStroke(cr_, style, 2);
        applyPaint(paint);
        cairo_stroke(cr_);
        cairo_restore(cr_);
    });
}

void Canvas::paint(const Paint& p) {
    settle();
    drawWithEffects([&] {
        applyPaint(p);
        cairo_paint(cr_);
    });
}

void Canvas::clear() {
    settle();
    int x0, y0, x1, y1;
    if (layers_.empty() && deviceClipRect(x0, y0, x1, y1)) {
        if (x0 >= x1 || y0 >= y1) return;
        clearPending_ = true;
        pendingX0_ = x0, pendingY0_ = y0, pendingX1_ = x1, pendingY1_ = y1;
        return;
    }
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void Canvas::settleClear() const {
    clearPending_ = false;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_reset_clip(cr_);
    cairo_rectangle(cr_, pendingX0_, pendingY0_, pendingX1_ - pendingX0_, pendingY1_ - pendingY0_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

bool Canvas::deviceClipRect(int& x0, int& y0, int& x1, int& y1) const {
    const State& st = states_.back();
    if (!st.clipBox) return false;
    x0 = std::max(st.clipX0, 0), y0 = std::max(st.clipY0, 0);
    x1 = std::min(st.clipX1, pixelWidth()), y1 = std::min(st.clipY1, pixelHeight());
    if (x0 >= x1 || y0 >= y1) {
        x1 = x0, y1 = y0;
        return true;  // nothing inside
    }
    // Cairo's own clip, read back: a clip set past this canvas (through `native()`) shows here.
    double ex0, ey0, ex1, ey1;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &ex0, &ey0, &ex1, &ey1);
    cairo_restore(cr_);
    return ex0 == x0 && ey0 == y0 && ex1 == x1 && ey1 == y1;
}

bool Canvas::takePendingClear(int x0, int y0, int x1, int y1) {
    if (!clearPending_ || !layers_.empty()) return false;
    int cx0, cy0, cx1, cy1;
    if (!deviceClipRect(cx0, cy0, cx1, cy1) || cx0 != pendingX0_ || cy0 != pendingY0_ || cx1 != pendingX1_ ||
        cy1 != pendingY1_)
        return false;
    if (x0 > pendingX0_ || y0 > pendingY0_ || x1 < pendingX1_ || y1 < pendingY1_) return false;
    clearPending_ = false;
    return true;
}

void Canvas::drawImage(const Image& image, const Rect& dest, ImageInterpolation q) {
    drawImage(image, Rect(0, 0, image.width(), image.height()), dest, q);
}

void Canvas::drawImage(const Image& image, const Rect& source, const Rect& dest, ImageInterpolation q) {
    settle();
    if (dest.isEmpty() || source.isEmpty()) return;
    drawWithEffects([&] {
        cairo_save(cr_);
        cairo_rectangle(cr_, dest.minX(), dest.minY(), dest.width(), dest.height());
        cairo_clip(cr_);
        cairo_translate(cr_, dest.minX(), dest.minY());
        cairo_scale(cr_, dest.width() / source.width(), dest.height() / source.height());
        cairo_set_source_surface(cr_, image.cairoSurface(), -source.minX(), -source.minY());
        cairo_pattern_t* p = cairo_get_source(cr_);
        cairo_pattern_set_filter(p, q == ImageInterpolation::none  ? CAIRO_FILTER_NEAREST
                                    : q == ImageInterpolation::low ? CAIRO_FILTER_BILINEAR
                                                                   : CAIRO_FILTER_GOOD);
        // Edge pixels extend instead of fading into transparency at the rect's border.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_paint(cr_);
        cairo_restore(cr_);
    });
}

void Canvas::drawCanvas(const Canvas& source, const Rect& dest) {
    settle();
    source.settle();
    if (dest.isEmpty() || !source.cr_ || source.cr_ == cr_) return;
    cairo_surface_t* s = cairo_get_target(source.cr_);
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0) return;
    drawWithEffects([&] {
        cairo_save(cr_);
        cairo_rectangle(cr_, dest.minX(), dest.minY(), dest.width(), dest.height());
        cairo_clip(cr_);
        cairo_translate(cr_, dest.minX(), dest.minY());
        cairo_scale(cr_, dest.width() / w, dest.height() / h);
        cairo_set_source_surface(cr_, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
        cairo_paint(cr_);
        cairo_restore(cr_);
    });
}

namespace {

cairo_pattern_t* scaledMaskPattern(const Image& mask) {
    cairo_pattern_t* m = cairo_pattern_create_for_surface(mask.cairoAlphaSurface());
    cairo_pattern_set_filter(m, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(m, CAIRO_EXTEND_PAD);
    return m;
}

bool keepsResampledMasks = true;

// A symbol's mask is made a little larger than it shows and scaled down as it is drawn: Cairo's
// filter for that (a convolution, through Pixman's general path) costs more than the rest of the
// draw. What it gives depends only on the mask, the scale and where the mask lands within a
// device pixel, so the resampled mask is kept as device pixels and a page redrawn in the same place
// composites it unscaled. The values are the filter's own: the kept mask is the same pattern
// painted into an alpha surface at the same position within the pixel.
class ResampledMasks {
public:
    ~ResampledMasks() {
        for (auto& e : entries_) cairo_surface_destroy(e.surface);
    }
    // The mask as device pixels [x, x + w) x [y, y + h) drawn through `m` shows it, made when missing.
    cairo_surface_t* picture(const Image& mask, const cairo_matrix_t& m, int x, int y, int w, int h) {
        Entry key;
        key.identity = mask.identity();
        key.xx = m.xx, key.yy = m.yy, key.x0 = m.x0 - x, key.y0 = m.y0 - y;
        key.width = w, key.height = h;
        for (auto& e : entries_)
            if (e.identity == key.identity && e.xx == key.xx && e.yy == key.yy && e.x0 == key.x0 && e.y0 == key.y0 &&
                e.width == key.width && e.height == key.height) {
                e.used = ++clock_;
                return e.surface;
            }
        cairo_matrix_t shifted = m;
        shifted.x0 = key.x0;
        shifted.y0 = key.y0;
        cairo_surface_t* s = paintedPicture(CAIRO_FORMAT_A8, w, h, shifted, scaledMaskPattern(mask));
        if (!s) return nullptr;
        const std::size_t bytes = std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(h);
        makeRoom(entries_, bytes_, bytes, kMaxCount, kMaxBytes);
        key.surface = s;
        key.bytes = bytes;
        key.used = ++clock_;
        entries_.push_back(key);
        bytes_ += bytes;
        return s;
    }

private:
    struct Entry {
        std::uint64_t identity = 0;
        double xx = 0, yy = 0, x0 = 0, y0 = 0;
        int width = 0, height = 0;
        cairo_surface_t* surface = nullptr;
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };
    // A settings page shows a hundred or so symbols; each is at most 256 x 256 pixels, most under
    // 40 x 40. Looked up linearly: a hit costs far less than the filter it saves.
    static constexpr std::size_t kMaxCount = 256;
    static constexpr std::size_t kMaxBytes = 2u << 20;
    std::vector<Entry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t clock_ = 0;
};

// Masks with the kept resampled picture of `mask` under the current transform (mask pixels to
// device); false when it is drawn directly (turned, large, inside a layer, not an image). In a
// layer a few pixels came out otherwise, so layers keep the direct way.
bool maskFromResampledPicture(cairo_t* cr, const Image& mask) {
    if (!keepsResampledMasks) return false;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
    const double x0 = m.x0, y0 = m.y0, x1 = m.x0 + m.xx * mask.width(), y1 = m.y0 + m.yy * mask.height();
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
    // The clip is the mask's own rectangle: nothing outside these pixels is touched.
    const double bx = std::floor(x0), by = std::floor(y0), bw = std::ceil(x1) - bx, bh = std::ceil(y1) - by;
    if (!(bw >= 1 && bh >= 1 && bw <= 256 && bh <= 256) || std::abs(bx) > 1e6 || std::abs(by) > 1e6) return false;
    thread_local ResampledMasks masks;
    cairo_surface_t* picture = masks.picture(mask, m, int(bx), int(by), int(bw), int(bh));
    if (!picture) return false;
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, picture, bx, by);
    return true;
}

}  // namespace

void setKeepsResampledMasks(bool on) { keepsResampledMasks = on; }

void Canvas::drawImageMask(const Image& mask, const Rect& dest, const Paint& paint) {
    settle();
    if (dest.isEmpty()) return;
    drawWithEffects([&] {
        cairo_save(cr_);
        // Padded edges keep the mask's border pixels whole when scaled; the clip stops them spreading.
        cairo_rectangle(cr_, dest.minX(), dest.minY(), dest.width(), dest.height());
        cairo_clip(cr_);
        applyPaint(paint);
        cairo_translate(cr_, dest.minX(), dest.minY());
        cairo_scale(cr_, dest.width() / mask.width(), dest.height() / mask.height());
        if (!maskFromResampledPicture(cr_, mask)) {
            cairo_pattern_t* m = scaledMaskPattern(mask);
            cairo_mask(cr_, m);
            cairo_pattern_destroy(m);
        }
        cairo_restore(cr_);
    });
}

void Canvas::drawText(const TextLayout& layout, Point origin, const Paint& paint) {
    settle();
    PangoLayout* pl = layout.native();
    if (!pl) return;
    drawWithEffects([&] {
        auto fonts = lockFonts();
        cairo_save(cr_);
        PangoRectangle logical;
        pango_layout_get_extents(pl, nullptr, &logical);
        applyPaint(paint);
        cairo_move_to(cr_, origin.x - double(logical.x) / PANGO_SCALE, origin.y - double(logical.y) / PANGO_SCALE);
        pango_cairo_show_layout(cr_, pl);
        cairo_restore(cr_);
    });
    // Inline symbols: Pango left their boxes empty.
    for (const auto& s : layout.placedSymbols())
        drawSymbol(*this, s.name, s.rect.offsetBy(origin.x, origin.y), s.color ? Paint(*s.color) : paint);
}

void Canvas::drawBackdropBlur(const Path& path, double radius, double saturation) {
    settle();
    if (path.isEmpty()) return;
    // Inside a layer the pixels below are the layer's own.
    cairo_surface_t* target = cairo_get_group_target(cr_);
    cairo_surface_flush(target);
    int pw = pixelWidth(), ph = pixelHeight();
    // Only the device-space box of the path (plus the blur's reach) is copied and blurred.
    double x0, y0, x1, y1;
    setPath(cr_, path);
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_new_path(cr_);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    Rect dev = AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}.apply(Rect{x0, y0, x1 - x0, y1 - y0});
    double sigma = std::isfinite(radius) && radius > 0 ? radius * matrixScale(m) : 0;
    double reach = std::ceil(sigma * 3);
    int bx0 = std::clamp(int(std::floor(dev.minX() - reach)), 0, pw), by0 = std::clamp(int(std::floor(dev.minY() - reach)), 0, ph);
    int bx1 = std::clamp(int(std::ceil(dev.maxX() + reach)), 0, pw), by1 = std::clamp(int(std::ceil(dev.maxY() + reach)), 0, ph);
    if (bx1 <= bx0 || by1 <= by0) return;
    int w = bx1 - bx0, h = by1 - by0;
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    {
        cairo_t* c = cairo_create(copy);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(c, target, -bx0, -by0);
        cairo_paint(c);
        cairo_destroy(c);
    }
    if (sigma > 0) blurBox(copy, Box{0, 0, w, h}, sigma, true);
    if (std::isfinite(saturation) && saturation != 1) {
        cairo_surface_flush(copy);
        unsigned char* d = cairo_image_surface_get_data(copy);
        int stride = cairo_image_surface_get_stride(copy);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = d + std::size_t(y) * stride + x * 4;  // B G R A in memory
                double b = p[0], g = p[1], r = p[2], a = p[3];
                double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                p[0] = std::uint8_t(std::lround(std::clamp(l + (b - l) * saturation, 0.0, a)));
                p[1] = std::uint8_t(std::lround(std::clamp(l + (g - l) * saturation, 0.0, a)));
                p[2] = std::uint8_t(std::lround(std::clamp(l + (r - l) * saturation, 0.0, a)));
            }
        cairo_surface_mark_dirty(copy);
    }
    cairo_save(cr_);
    setPath(cr_, path);
    cairo_clip(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr_, copy, bx0, by0);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(copy);
}

void Canvas::beginLayer(const LayerOptions& options) {
    settle();
    cairo_save(cr_);
    cairo_push_group(cr_);
    // The group keeps the clip.
    State fresh;
    fresh.clipBox = states_.back().clipBox;
    fresh.clipX0 = states_.back().clipX0, fresh.clipY0 = states_.back().clipY0;
    fresh.clipX1 = states_.back().clipX1, fresh.clipY1 = states_.back().clipY1;
    states_.push_back(std::move(fresh));
    layers_.push_back({options, states_.size()});
}

void Canvas::endLayer() {
    settle();
    if (layers_.empty()) return;
    LayerOptions o = layers_.back().options;
    // Unwind any save() left open inside the layer.
    while (states_.size() > layers_.back().stateDepth) {
        cairo_restore(cr_);
        states_.pop_back();
    }
    layers_.pop_back();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    states_.pop_back();
    cairo_restore(cr_);

    double opacity = unitOrZero(o.opacity);
    bool blur = o.blurRadius > 0 && std::isfinite(o.blurRadius);
    bool shadow = o.shadow && o.shadow->color.a > 0;
    if (!blur && !shadow) {
        cairo_save(cr_);
        cairo_set_source(cr_, group);
        cairo_set_operator(cr_, toCairo(o.blendMode));
        cairo_paint_with_alpha(cr_, opacity);
        cairo_restore(cr_);
        cairo_pattern_destroy(group);
        return;
    }

    // Render the layer into a device-sized surface to blur and cast a shadow from its pixels;
    // only the box its pixels cover (grown by the blur's reach) is processed.
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    double dscale = matrixScale(m);
    int pw = pixelWidth(), ph = pixelHeight();
    Box within{0, 0, pw, ph};
    {
        double x0, y0, x1, y1;
        cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
        Rect dev = AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}.apply(Rect{x0, y0, x1 - x0, y1 - y0});
        if (std::isfinite(dev.minX()) && std::isfinite(dev.maxX()) && std::isfinite(dev.minY()) && std::isfinite(dev.maxY()))
            within = {std::clamp(int(std::floor(dev.minX())), 0, pw), std::clamp(int(std::floor(dev.minY())), 0, ph),
                      std::clamp(int(std::ceil(dev.maxX())), 0, pw), std::clamp(int(std::ceil(dev.maxY())), 0, ph)};
    }
    cairo_surface_t* content = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    {
        cairo_t* c = cairo_create(content);
        cairo_set_matrix(c, &m);
        cairo_set_source(c, group);
        cairo_paint(c);
        cairo_destroy(c);
    }
    cairo_pattern_destroy(group);
    // The layer was drawn under the clip it began with, so its pixels lie inside that clip's box.
    Box box = alphaBounds(content, within);
    // Operators that change what lies outside the source must see the whole surface.
    bool unbounded = o.blendMode == BlendMode::copy || o.blendMode == BlendMode::sourceIn ||
                     o.blendMode == BlendMode::sourceOut || o.blendMode == BlendMode::destinationIn ||
                     o.blendMode == BlendMode::clear;
    if (box.empty() && !unbounded) {
        cairo_surface_destroy(content);
        return;
    }
    if (blur) {
        double sigma = o.blurRadius * dscale;
        if (!o.opaqueBlur) box = box.grown(blurReach(sigma), pw, ph);
        blurBox(content, box, sigma, o.opaqueBlur);
    }

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, toCairo(o.blendMode));
    if (shadow) {
        const Shadow& s = *o.shadow;
        double sigma = s.radius > 0 && std::isfinite(s.radius) ? s.radius * dscale : 0;
        Box sbox = sigma > 0 ? box.grown(blurReach(sigma), pw, ph) : box;
        cairo_surface_t* sh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        cairo_t* c = cairo_create(sh);
        Color k = s.color.clamped();
        cairo_set_source_rgba(c, k.r, k.g, k.b, k.a);
        cairo_rectangle(c, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
        cairo_clip(c);
        cairo_mask_surface(c, content, 0, 0);
        cairo_destroy(c);
        if (sigma > 0) blurBox(sh, sbox, sigma, false);
        // Offset is in user space: map it through the linear part of the transform.
        double dx = std::isfinite(s.offset.x) ? s.offset.x : 0, dy = std::isfinite(s.offset.y) ? s.offset.y : 0;
        cairo_matrix_transform_distance(&m, &dx, &dy);
        cairo_save(cr_);
        if (!unbounded) {
            cairo_rectangle(cr_, sbox.x0 + dx, sbox.y0 + dy, sbox.x1 - sbox.x0, sbox.y1 - sbox.y0);
            cairo_clip(cr_);
        }
        cairo_set_source_surface(cr_, sh, dx, dy);
        cairo_paint_with_alpha(cr_, opacity);
        cairo_restore(cr_);
        cairo_surface_destroy(sh);
    }
    if (!unbounded) {
        cairo_rectangle(cr_, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
        cairo_clip(cr_);
    }
    cairo_set_source_surface(cr_, content, 0, 0);
    cairo_paint_with_alpha(cr_, opacity);
    cairo_restore(cr_);
    cairo_surface_destroy(content);
}

namespace {

// Cairo's native-endian premultiplied ARGB words -> R,G,B,A bytes.
void copyArgbRow(const std::uint32_t* row, std::uint8_t* out, int count) {
    if constexpr (std::endian::native == std::endian::little) {
        // Whole words with red and blue swapped, in blocks of a fixed length so the compiler
        // vectorises them at -O2 (frame-sized pictures go through here every frame).
        auto swap = [](std::uint32_t v) { return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16); };
        constexpr int kBlock = 16;
        int x = 0;
        for (; x + kBlock <= count; x += kBlock) {
            std::uint32_t block[kBlock];
            for (int i = 0; i < kBlock; ++i) block[i] = swap(row[x + i]);
            std::memcpy(out + std::size_t(x) * 4, block, sizeof block);
        }
        for (; x < count; ++x) {
            std::uint32_t o = swap(row[x]);
            std::memcpy(out + std::size_t(x) * 4, &o, 4);
        }
    } else {
        for (int x = 0; x < count; ++x) {
            std::uint32_t v = row[x];
            std::uint8_t* o = out + std::size_t(x) * 4;
            o[0] = std::uint8_t(v >> 16);
            o[1] = std::uint8_t(v >> 8);
            o[2] = std::uint8_t(v);
            o[3] = std::uint8_t(v >> 24);
        }
    }
}

}  // namespace

ImageRef Canvas::makeImage() const {
    settle();
    cairo_surface_t* s = cairo_get_target(cr_);
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        copyArgbRow(reinterpret_cast<const std::uint32_t*>(d + std::size_t(y) * stride),
                    px.data() + std::size_t(y) * w * 4, w);
    return Image::make(w, h, std::move(px), scale_);
}

void Canvas::shiftPixels(int dx, int dy) {
    settle();
    cairo_surface_t* s = cairo_get_target(cr_);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if ((dx == 0 && dy == 0) || std::abs(dx) >= w || std::abs(dy) >= h) return;
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* d = cairo_image_surface_get_data(s);
    const std::size_t rowBytes = std::size_t(w - std::abs(dx)) * 4;
    const int from = std::max(0, -dx), to = std::max(0, dx);
    // Rows are walked away from where they land, so none is read after it was written over.
    auto moveRow = [&](int y) {
        std::memmove(d + std::size_t(y + dy) * stride + std::size_t(to) * 4, d + std::size_t(y) * stride + std::size_t(from) * 4, rowBytes);
    };
    if (dy > 0) {
        for (int y = h - 1 - dy; y >= 0; --y) moveRow(y);
    } else {
        for (int y = -dy; y < h; ++y) moveRow(y);
    }
    cairo_surface_mark_dirty(s);
}

void Canvas::refreshImage(ImageRef& image, const Rect& area) const {
    settle();
    cairo_surface_t* s = cairo_get_target(cr_);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (!image || image.use_count() != 1 || image->width() != w || image->height() != h ||
        image->scale() != scale_) {
        image = makeImage();
        return;
    }
    if (!(area.width() > 0 && area.height() > 0)) return;
    auto pixel = [&](double v, int limit, bool up) {
        double p = up ? std::ceil(v * scale_) : std::floor(v * scale_);
        if (!std::isfinite(p)) return p > 0 ? limit : 0;
        return int(std::clamp(p, 0.0, double(limit)));
    };
    int x0 = pixel(area.minX(), w, false), x1 = pixel(area.maxX(), w, true);
    int y0 = pixel(area.minY(), h, false), y1 = pixel(area.maxY(), h, true);
    if (x0 >= x1 || y0 >= y1) return;
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* d = cairo_image_surface_get_data(s);
    // Only this canvas' window holds the image (checked above), so rewriting it is unseen.
    auto& target = const_cast<Image&>(*image);
    std::uint8_t* out = target.pixels_.data();
    for (int y = y0; y < y1; ++y)
        copyArgbRow(reinterpret_cast<const std::uint32_t*>(d + std::size_t(y) * stride) + x0,
                    out + (std::size_t(y) * w + x0) * 4, x1 - x0);
    target.renew();
}

Color Canvas::pixelAt(int x, int y) const {
    settle();
    cairo_surface_t* s = cairo_get_target(cr_);
    cairo_surface_flush(s);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s))
        return Color::clear();
    std::uint32_t v;
    std::memcpy(&v, cairo_image_surface_get_data(s) + std::size_t(y) * cairo_image_surface_get_stride(s) + x * 4, 4);
    std::uint8_t px[4] = {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), std::uint8_t(v >> 24)};
    return Color::fromPremultipliedRGBA8(px);
}

bool Canvas::writePNG(const std::string& path) const {
    auto img = makeImage();
    return img && platform::writeSnapshotPNG(*img, path);
}

}  // namespace platform
