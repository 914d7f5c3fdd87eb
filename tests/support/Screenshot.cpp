#include "support/Screenshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace testsupport {

namespace {
std::uint32_t be32(const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

}  // namespace

std::optional<Shot> screenshot(const Xvfb& xvfb, const std::filesystem::path& file) {
    int rc = xvfb.run({"/usr/bin/xwd", "-root", "-silent"}, {file.string()});
    if (rc != 0) {
        ADD_FAILURE() << "xwd exited with " << rc;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() < 100) {
        ADD_FAILURE() << "short screenshot: " << data.size() << " bytes";
        return std::nullopt;
    }
    std::uint32_t h[25];
    for (int i = 0; i < 25; ++i) h[i] = be32(&data[i * 4]);
    std::uint32_t headerSize = h[0], width = h[4], height = h[5], byteOrder = h[7], bpp = h[11], bpl = h[12];
    std::uint32_t red = h[14], green = h[15], blue = h[16], ncolors = h[19];
    if (bpp != 32 && bpp != 24) {
        ADD_FAILURE() << "screenshot with " << bpp << " bits per pixel";
        return std::nullopt;
    }
    std::size_t offset = headerSize + std::size_t(ncolors) * 12;
    if (data.size() < offset + std::size_t(bpl) * height) {
        ADD_FAILURE() << "truncated screenshot";
        return std::nullopt;
    }
    auto channel = [](std::uint32_t px, std::uint32_t mask) {
        if (!mask) return 0u;
        int shift = __builtin_ctz(mask);
        return (px & mask) >> shift;
    };
    Shot s;
    s.width = int(width);
    s.height = int(height);
    s.rgb.resize(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t bytes = bpp / 8;
            const unsigned char* p = &data[offset + std::size_t(y) * bpl + x * bytes];
            std::uint32_t px = 0;
            for (std::size_t b = 0; b < bytes; ++b)
                px |= std::uint32_t(p[b]) << (8 * (byteOrder == 0 ? b : bytes - 1 - b));
            s.rgb[std::size_t(y) * width + x] = (channel(px, red) << 16) | (channel(px, green) << 8) | channel(px, blue);
        }
    return s;
}

}  // namespace testsupport
