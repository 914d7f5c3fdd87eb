#pragma once
// Picture files made at test time: two-tone images, PNG headers that promise any size, JPEGs with
// an EXIF orientation, HEICs whose header claims another size, a GIF header.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/graphics/Image.h"

namespace imagefixtures {

using namespace platform;

// Left half `left`, right half `right`, opaque.
inline ImageRef twoTone(int w, int h, Color left, Color right) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) (x < w / 2 ? left : right).toPremultipliedRGBA8(&px[(std::size_t(y) * w + x) * 4]);
    return Image::make(w, h, std::move(px));
}

inline std::uint32_t crc32(const std::uint8_t* d, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= d[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
}

// A PNG signature and a valid IHDR announcing w x h, followed by nothing else.
inline std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
    put32(chunk, w);
    put32(chunk, h);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    put32(v, 13);
    v.insert(v.end(), chunk.begin(), chunk.end());
    put32(v, crc32(chunk.data(), chunk.size()));
    return v;
}

// Inserts an APP1 EXIF segment with the given orientation right after SOI.
inline std::vector<std::uint8_t> withOrientation(const std::vector<std::uint8_t>& jpeg, int orientation, bool littleEndian) {
    std::vector<std::uint8_t> tiff;
    auto p16 = [&](unsigned v) {
        if (littleEndian) tiff.insert(tiff.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        else tiff.insert(tiff.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    };
    auto p32 = [&](std::uint32_t v) {
        if (littleEndian) { p16(v & 0xFFFF); p16(v >> 16); }
        else { p16(v >> 16); p16(v & 0xFFFF); }
    };
    tiff.insert(tiff.end(), littleEndian ? std::initializer_list<std::uint8_t>{'I', 'I'} : std::initializer_list<std::uint8_t>{'M', 'M'});
    p16(42);
    p32(8);
    p16(1);        // one entry
    p16(0x0112);   // orientation
    p16(3);        // SHORT
    p32(1);
    p16(unsigned(orientation));
    p16(0);
    p32(0);        // no next IFD
    std::vector<std::uint8_t> seg = {'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1};
    std::size_t len = seg.size() + 2;
    out.push_back(std::uint8_t(len >> 8));
    out.push_back(std::uint8_t(len));
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}


// A small real HEIC whose "ispe" box then claims width x height (nothing decodes that large).
inline std::vector<std::uint8_t> heicClaiming(std::uint32_t width, std::uint32_t height) {
    auto heic = encodeHEIC(*Image::filled(64, 64, Color::rgba8(30, 120, 200)), 0.5);
    for (std::size_t i = 4; i + 16 <= heic.size(); ++i)
        if (std::memcmp(&heic[i], "ispe", 4) == 0) {
            for (int k = 0; k < 4; ++k) {
                heic[i + 8 + k] = std::uint8_t(width >> (24 - 8 * k));
                heic[i + 12 + k] = std::uint8_t(height >> (24 - 8 * k));
            }
            break;
        }
    return heic;
}

inline std::vector<std::uint8_t> gifHeader(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> v = {'G', 'I', 'F', '8', '9', 'a', std::uint8_t(width), std::uint8_t(width >> 8),
                                   std::uint8_t(height), std::uint8_t(height >> 8), 0, 0, 0, ';'};
    return v;
}

}  // namespace imagefixtures
