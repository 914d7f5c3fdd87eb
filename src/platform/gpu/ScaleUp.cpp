#include "platform/gpu/ScaleUp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gpu {

namespace {

// Where pixel x of the scaled picture reads the source.
double sourceAt(int x, int from, int to) { return (double(x) + 0.5) * double(from) / double(to) - 0.5; }

// Two rows mixed byte by byte, each byte with its own weights (256ths, adding up to 256): 16-bit
// products (255 * 256 + 128 stays under 2^16), a loop the compiler runs on vectors.
// Both mixes are built twice, for the wider vectors where the processor has them.
[[gnu::target_clones("avx2", "default")]] void mixRows(const std::uint8_t* a, const std::uint8_t* b,
                                                      const std::uint16_t* wa, const std::uint16_t* wb,
                                                      std::uint8_t* out, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = std::uint8_t(std::uint16_t(std::uint16_t(a[i] * wa[i]) + std::uint16_t(b[i] * wb[i]) + 128) >> 8);
}

// Two rows mixed byte by byte, `w` 256ths of the second: a loop the compiler runs on vectors.
[[gnu::target_clones("avx2", "default")]] void mixRows(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t w,
                                                      std::uint8_t* out, std::size_t bytes) {
    const std::uint16_t wb = std::uint16_t(w), wa = std::uint16_t(256 - w);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = std::uint8_t(std::uint16_t(std::uint16_t(a[i] * wa) + std::uint16_t(b[i] * wb) + 128) >> 8);
}

}  // namespace

void ScaleUp::taps(std::vector<Tap>& out, int x0, int x1, int from, int to, int origin) {
    out.clear();
    for (int x = x0; x < x1; ++x) {
        const double u = sourceAt(x, from, to);
        Tap t;
        if (u <= 0) {
            t = {0, 0, 0};
        } else {
            const double i = std::floor(u);
            if (i >= from - 1) {
                t = {from - 1, from - 1, 0};
            } else {
                t.first = std::int32_t(i);
                t.weight = std::uint32_t(std::lround((u - i) * 256));
                t.second = t.weight ? t.first + 1 : t.first;
            }
        }
        t.first -= origin;
        t.second -= origin;
        out.push_back(t);
    }
}

std::pair<int, int> ScaleUp::sourceSpan(int x0, int x1, int from, int to) {
    if (x1 <= x0 || from <= 0 || to <= 0) return {0, 0};
    auto first = [&](int x) {
        const double u = sourceAt(x, from, to);
        return u <= 0 ? 0 : std::min(int(std::floor(u)), from - 1);
    };
    return {first(x0), std::min(first(x1 - 1) + 1, from - 1) + 1};
}

std::pair<int, int> ScaleUp::scaledSpan(int a, int b, int from, int to) {
    if (b <= a || from <= 0 || to <= 0) return {0, 0};
    const double k = double(to) / double(from);
    const double lo = std::floor((double(a) - 0.5) * k - 0.5), hi = std::ceil((double(b) + 0.5) * k - 0.5) + 1;
    return {int(std::clamp(lo, 0.0, double(to))), int(std::clamp(hi, 0.0, double(to)))};
}

bool ScaleUp::scale(const std::uint8_t* source, PixelRect sourceRect, std::pair<int, int> from, std::pair<int, int> to,
                    PixelRect out, std::uint8_t* into) {
    if (!source || !into || from.first <= 0 || from.second <= 0 || to.first <= 0 || to.second <= 0) return false;
    if (out.width <= 0 || out.height <= 0 || out.x < 0 || out.y < 0 || out.x + out.width > to.first ||
        out.y + out.height > to.second)
        return false;
    const auto [cx0, cx1] = sourceSpan(out.x, out.x + out.width, from.first, to.first);
    const auto [ry0, ry1] = sourceSpan(out.y, out.y + out.height, from.second, to.second);
    if (cx0 < sourceRect.x || ry0 < sourceRect.y || cx1 > sourceRect.x + sourceRect.width ||
        ry1 > sourceRect.y + sourceRect.height)
        return false;
    taps(columns_, out.x, out.x + out.width, from.first, to.first, sourceRect.x);
    taps(rows_, out.y, out.y + out.height, from.second, to.second, sourceRect.y);
    const std::size_t width = std::size_t(out.width);
    for (auto& row : across_) row.resize(width);
    // Across a row each pixel's two source pixels are gathered first and then mixed with their
    // weights byte by byte, so the mixing runs on vectors.
    firsts_.resize(width);
    seconds_.resize(width);
    firstWeights_.resize(width * 4);
    secondWeights_.resize(width * 4);
    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t c = 0; c < 4; ++c) {
            firstWeights_[x * 4 + c] = std::uint16_t(256 - columns_[x].weight);
            secondWeights_[x * 4 + c] = std::uint16_t(columns_[x].weight);
        }
    held_[0] = held_[1] = -1;
    const std::size_t sourceStride = std::size_t(sourceRect.width) * 4;
    // Source row `j` scaled across, into whichever buffer does not hold `keep`.
    auto across = [&](int j, int keep) -> const std::uint32_t* {
        for (int i = 0; i < 2; ++i)
            if (held_[i] == j) return across_[i].data();
        const int slot = held_[0] == keep ? 1 : 0;
        held_[slot] = j;
        std::uint32_t* row = across_[slot].data();
        const std::uint8_t* s = source + std::size_t(j) * sourceStride;
        for (std::size_t x = 0; x < width; ++x) {
            const Tap& t = columns_[x];
            std::memcpy(&firsts_[x], s + std::size_t(t.first) * 4, 4);
            std::memcpy(&seconds_[x], s + std::size_t(t.second) * 4, 4);
        }
        mixRows(reinterpret_cast<const std::uint8_t*>(firsts_.data()), reinterpret_cast<const std::uint8_t*>(seconds_.data()),
                firstWeights_.data(), secondWeights_.data(), reinterpret_cast<std::uint8_t*>(row), width * 4);
        return row;
    };
    for (std::size_t y = 0; y < std::size_t(out.height); ++y) {
        const Tap& t = rows_[y];
        std::uint8_t* line = into + y * width * 4;
        const std::uint32_t* a = across(t.first, t.second);
        if (!t.weight) {
            std::memcpy(line, a, width * 4);
            continue;
        }
        const std::uint32_t* b = across(t.second, t.first);
        mixRows(reinterpret_cast<const std::uint8_t*>(a), reinterpret_cast<const std::uint8_t*>(b), t.weight, line,
                width * 4);
    }
    return true;
}

}  // namespace platform::gpu
