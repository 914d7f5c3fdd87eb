/*
 * Converts between premultiplied RGBA images and TIFF bytes held in memory, with libtiff handling
 * the format. The encoder undoes the premultiplication one row at a time and writes through
 * callbacks into a growing buffer. The decoder copies its input into such a buffer, checks the
 * dimensions, then lets libtiff expand the picture to 32-bit pixels. Both first replace libtiff's
 * error and warning handlers, which are global to the process.
 */
#include "platform/graphics/TIFF.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// A growing byte buffer that libtiff reads and writes through its client callbacks.
struct Memory {
    std::vector<std::uint8_t> bytes;
    toff_t at = 0;
};

tsize_t readProc(thandle_t h, tdata_t data, tsize_t size) {
    auto& m = *static_cast<Memory*>(h);
    // At or past the end the answer is 0, and a read that crosses the end returns the shorter
    // count. libtiff compares it with what it asked for and so notices truncated data.
    if (m.at >= m.bytes.size()) return 0;
    const auto n = std::min<toff_t>(toff_t(size), m.bytes.size() - m.at);
    std::memcpy(data, m.bytes.data() + m.at, n);
    m.at += n;
    return tsize_t(n);
}
tsize_t writeProc(thandle_t h, tdata_t data, tsize_t size) {
    auto& m = *static_cast<Memory*>(h);
    if (size < 0) return -1;
    // Growing to the end of this write also zero-fills a gap left by seeking past the end: with 8
    // bytes held and 4 written at position 12, the size becomes 16 and bytes 8 to 11 are zero.
    if (m.at + toff_t(size) > m.bytes.size()) m.bytes.resize(m.at + toff_t(size));
    std::memcpy(m.bytes.data() + m.at, data, std::size_t(size));
    m.at += toff_t(size);
    return size;
}
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto& m = *static_cast<Memory*>(h);
    toff_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.bytes.size() : 0;
    m.at = base + offset;
    return m.at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
// Returning 0 says the data cannot be mapped, so libtiff uses readProc instead.
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff reports to stderr unless told otherwise; these bytes are ours or checked by the caller.
void quiet(const char*, const char*, va_list) {}
void silence() {
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);
}
}  // namespace

std::vector<std::uint8_t> encodeTIFF(const Image& image) {
    silence();
    Memory m;
    TIFF* tif = TIFFClientOpen("card", "w", &m, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    if (!tif) return {};
    const auto w = std::uint32_t(image.width()), h = std::uint32_t(image.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    bool ok = true;
    for (std::uint32_t y = 0; y < h && ok; ++y) {
        const std::uint8_t* src = image.pixels() + std::size_t(y) * image.stride();
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = src + std::size_t(x) * 4;
            const unsigned a = p[3];
            std::uint8_t* d = row.data() + std::size_t(x) * 4;
            // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128 gives
            // (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and carries no colour, so it
            // becomes black.
            for (int c = 0; c < 3; ++c) d[c] = a == 0 ? 0 : std::uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
            d[3] = std::uint8_t(a);
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    // Closing writes the pending strip and the directory through writeProc, so the buffer is
    // complete only afterwards and must not be moved out earlier.
    TIFFClose(tif);
    if (!ok) return {};
    return std::move(m.bytes);
}

ImageRef decodeTIFF(std::span<const std::uint8_t> data, std::uint64_t maxPixels) {
    silence();
    Memory m;
    m.bytes.assign(data.begin(), data.end());
    TIFF* tif = TIFFClientOpen("pasted", "r", &m, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    if (!tif) return nullptr;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    ImageRef out;
    // The product is taken in 64 bits and checked before the raster is allocated, so dimensions
    // claimed by a tiny file cannot demand huge memory.
    if (w > 0 && h > 0 && std::uint64_t(w) * h <= std::min<std::uint64_t>(maxPixels, Image::kMaxPixels)) {
        std::vector<std::uint32_t> raster(std::size_t(w) * h);
        // Read oriented top-left, as ABGR words (R in the low byte), alpha premultiplied.
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            std::vector<std::uint8_t> px(raster.size() * 4);
            for (std::size_t i = 0; i < raster.size(); ++i) {
                px[i * 4 + 0] = std::uint8_t(TIFFGetR(raster[i]));
                px[i * 4 + 1] = std::uint8_t(TIFFGetG(raster[i]));
                px[i * 4 + 2] = std::uint8_t(TIFFGetB(raster[i]));
                px[i * 4 + 3] = std::uint8_t(TIFFGetA(raster[i]));
            }
            out = Image::make(int(w), int(h), std::move(px));
        }
    }
    TIFFClose(tif);
    return out;
}

}  // namespace platform
