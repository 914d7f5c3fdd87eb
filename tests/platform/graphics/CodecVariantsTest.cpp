// PNG and JPEG colour types other than the ones our own encoders write, made with
// libpng/libjpeg directly at test time.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <thread>

#include "platform/graphics/Image.h"

namespace codecvariantstest {

using namespace platform;

namespace {

// Gathers what libpng writes. Its address goes to libpng as the io pointer, so it has to stay in
// place until the write struct is destroyed.
struct PngOut {
    std::vector<std::uint8_t> bytes;
};
// libpng hands over the file piece by piece and in order, so each piece is appended to what came
// before.
void writeFn(png_structp p, png_bytep d, png_size_t n) {
    auto* o = static_cast<PngOut*>(png_get_io_ptr(p));
    o->bytes.insert(o->bytes.end(), d, d + n);
}
// There is nothing to flush into a vector, but the callback is still supplied: given null, libpng
// falls back to its own flush, which takes the io pointer for a FILE*.
void flushFn(png_structp) {}

// rows: raw bytes per row for the given colour type and depth.
std::vector<std::uint8_t> makePNG(int w, int h, int colorType, int depth, const std::vector<std::vector<std::uint8_t>>& rows,
                                  bool interlaced = false, const std::vector<png_color>& palette = {},
                                  const std::vector<png_byte>& trns = {}) {
    PngOut out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng reports an error in the calls below by jumping back here, and the caller then gets an
    // empty vector.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return {};
    }
    png_set_write_fn(p, &out, writeFn, flushFn);
    png_set_IHDR(p, info, w, h, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette and its alphas have to be set before png_write_info, which writes the chunks
    // that come ahead of the pixels. In trns, entry i is the alpha of palette entry i.
    if (!palette.empty()) png_set_PLTE(p, info, palette.data(), int(palette.size()));
    if (!trns.empty()) png_set_tRNS(p, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(p, info);
    std::vector<png_bytep> ptrs;
    // png_write_image wants non-const row pointers. Full-width rows are enough for interlaced
    // output too, since it picks out the pixels of each pass itself.
    for (auto& r : rows) ptrs.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(p, ptrs.data());
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return out.bytes;
}

std::vector<std::uint8_t> makeGreyJPEG(int w, int h, std::uint8_t value) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer of size zero makes jpeg_mem_dest allocate its own with malloc, and grow it as
    // needed. That is why it is released with free() below.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // The defaults are chosen from the input colour space, so that field has to be filled in
    // first.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(w, value);
    // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row is sent every
    // time.
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes out the remaining bytes and settles buf and size, so the copy into the
    // result must come after it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> out(buf, buf + size);
    free(buf);
    return out;
}

}  // namespace

// Rows are given in the file's own sample layout, and the checks are made on the RGBA picture that
// decodeImage returns.
TEST(ImageCodecs, PngColourTypes) {
    // Grey 8-bit.
    auto grey = makePNG(2, 1, PNG_COLOR_TYPE_GRAY, 8, {{0, 200}});
    auto r = decodeImage(grey);
    ASSERT_TRUE(r) << r.message;
    EXPECT_TRUE(r.image->pixel(1, 0).isClose(Color::rgba8(200, 200, 200)));

    // Grey 1-bit, interlaced.
    auto bits = makePNG(8, 8, PNG_COLOR_TYPE_GRAY, 1, std::vector<std::vector<std::uint8_t>>(8, {0xF0}), true);
    // 0xF0 is 11110000, one bit a pixel from the left: x 0 to 3 are white and 4 to 7 black. At 8 x
    // 8 each of the seven interlace passes has pixels to carry.
    r = decodeImage(bits);
    ASSERT_TRUE(r) << r.message;
    EXPECT_TRUE(r.image->pixel(0, 3).isClose(Color::white()));
    EXPECT_TRUE(r.image->pixel(7, 3).isClose(Color::black()));

    // Grey + alpha: premultiplied on decode.
    auto ga = makePNG(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{255, 128}});
    // White at alpha 128 is stored as 255 * 128 / 255 = 128 in the colour bytes, equal to the
    // alpha byte.
    r = decodeImage(ga);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.image->pixels()[0], 128);
    EXPECT_EQ(r.image->pixels()[3], 128);

    // Palette with a transparent entry.
    auto pal = makePNG(2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}}, false, {{255, 0, 0}, {0, 0, 255}}, {255, 0});
    // The row holds palette indices: pixel 0 is opaque red, and pixel 1 is the blue entry whose
    // alpha is 0.
    r = decodeImage(pal);
    ASSERT_TRUE(r) << r.message;
    EXPECT_TRUE(r.image->pixel(0, 0).isClose(Color(1, 0, 0)));
    EXPECT_EQ(r.image->pixel(1, 0).a, 0);

    // 16-bit RGB.
    auto deep = makePNG(1, 1, PNG_COLOR_TYPE_RGB, 16, {{0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}});
    // 16-bit samples are big-endian, so green is 0x8000, or 32768 / 65535, about 0.5; the
    // tolerance covers the reduction to 8 bits.
    r = decodeImage(deep);
    ASSERT_TRUE(r) << r.message;
    EXPECT_TRUE(r.image->pixel(0, 0).isClose(Color(1, 0.5, 0), 2.0 / 255));
}

TEST(ImageCodecs, GreyJpegAndThumbnailOfIt) {
    auto jpeg = makeGreyJPEG(64, 32, 100);
    auto r = decodeImage(jpeg);
    ASSERT_TRUE(r) << r.message;
    EXPECT_TRUE(r.image->pixel(10, 10).isClose(Color::rgba8(100, 100, 100), 2.0 / 255));
    ImageDecodeOptions o;
    // The longer side, 64, comes down to 16, a quarter, so the height goes from 32 to 8.
    o.maxPixelSize = 16;
    r = decodeImage(jpeg, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.image->width(), 16);
    EXPECT_EQ(r.image->height(), 8);
}

TEST(ImageCodecs, DecodesOnSeveralThreadsAtOnce) {
    std::vector<std::uint8_t> png = encodePNG(*Image::filled(64, 64, Color::teal()));
    std::vector<std::uint8_t> bad(png.begin(), png.begin() + png.size() / 2);
    // Atomic because six threads add to them. With 30 rounds each, both must end at 6 * 30 = 180;
    // the encoded inputs are shared but only read.
    std::atomic<int> good{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                if (decodeImage(png)) ++good;
                if (!decodeImage(bad)) ++failed;
            }
        });
    // The threads use these locals by reference, so all have to finish before the counts are read
    // and the locals go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 180);
    EXPECT_EQ(failed, 180);
}

}  // namespace codecvariantstest

namespace codecvariants_header_test {

// A PNG that opens with another chunk and has its IHDR further on: libpng would decode it, but
// its size could not be checked before decoding, so it is refused.
TEST(ImageCodecs, PngWithoutLeadingHeaderIsRefused) {
    const std::vector<std::uint8_t> file = {
        0x89, 0x50, 0x4e, 0x47, 0xd, 0xa, 0x1a, 0xa, 0x0, 0x0, 0x0, 0xd, 0x69, 0x69, 0x69, 0x69, 0x0, 0x0, 0x0,
        0x1, 0x0, 0x0, 0x0, 0x1, 0x0, 0x89, 0x50, 0x4e, 0x47, 0xd, 0xa, 0x1a, 0xa, 0x0, 0x0, 0x0, 0xd, 0x49,
        0x48, 0x44, 0x52, 0x0, 0x0, 0x0, 0x1, 0x0, 0x0, 0x0, 0x1, 0x8, 0x2, 0x0, 0x0, 0x1, 0xe7, 0x70, 0x63,
        0x48, 0x0, 0x0, 0x0, 0xc, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x10, 0x50, 0x30, 0x0, 0x0, 0x0,
        0xa4, 0x0, 0x61, 0x34, 0x66, 0x7d, 0x72, 0x0, 0x0, 0x0, 0x0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
        0x82};
    EXPECT_FALSE(platform::probeImage(file));
    // The refusal has to be reported as corrupt, not as an unsupported format, and with no picture
    // attached.
    const auto r = platform::decodeImage(file);
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.error, platform::ImageError::corrupt);
}

}  // namespace codecvariants_header_test
