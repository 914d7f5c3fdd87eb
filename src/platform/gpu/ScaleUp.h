#pragma once
// Linear scaling of a BGRA8 picture (premultiplied or not: each byte is scaled on its own) to a
// larger one on the host, sampled as a linear-filtered blit samples: pixel x of the larger picture
// reads the source at (x + 0.5) * from / to - 0.5, edges clamped. Only the rectangles asked for
// are worked out; a frame allocates nothing once the room for its widest row is taken.
//
//   ScaleUp up;
//   auto [x0, x1] = ScaleUp::sourceSpan(out.x, out.x + out.width, 960, 1920);  // columns to read
//   auto [y0, y1] = ScaleUp::sourceSpan(out.y, out.y + out.height, 540, 1080);  // rows to read
//   up.scale(pixels, {x0, y0, x1 - x0, y1 - y0}, {960, 540}, {1920, 1080}, out, into);
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gpu/Layer.h"

namespace platform::gpu {

class ScaleUp {
public:
    // The source pixels [first, last) that pixels [x0, x1) of the scaled picture read along one
    // axis, `from` source pixels scaled to `to`. Empty when the range is.
    static std::pair<int, int> sourceSpan(int x0, int x1, int from, int to);
    // The pixels of the scaled picture that may read source pixels [a, b): where a change there
    // shows. Clamped to [0, to).
    static std::pair<int, int> scaledSpan(int a, int b, int from, int to);

    // Pixels `out` of the picture scaled from `from` to `to`, written into `into` (rows of
    // out.width pixels, packed). `source` holds `sourceRect` of the source picture, rows of
    // sourceRect.width pixels packed, and must cover the spans `sourceSpan` gives for `out`.
    // False, with nothing written, when it does not or the sizes make no picture.
    bool scale(const std::uint8_t* source, PixelRect sourceRect, std::pair<int, int> from, std::pair<int, int> to,
               PixelRect out, std::uint8_t* into);

private:
    struct Tap {
        std::int32_t first = 0;   // source pixel, from the start of the source rectangle
        std::int32_t second = 0;  // the next one (the same at an edge)
        std::uint32_t weight = 0; // of the second, in 256ths
    };
    // One axis's taps for pixels [x0, x1), the source starting at `origin`.
    static void taps(std::vector<Tap>& out, int x0, int x1, int from, int to, int origin);
    std::vector<Tap> columns_, rows_;
    // Source rows scaled across, two at a time, and which rows they hold.
    std::vector<std::uint32_t> across_[2];
    int held_[2] = {-1, -1};
    // A row's gathered source pixels and their weights, byte by byte.
    std::vector<std::uint32_t> firsts_, seconds_;
    std::vector<std::uint16_t> firstWeights_, secondWeights_;
};

}  // namespace platform::gpu
