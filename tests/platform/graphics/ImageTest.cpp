/*
 * Checks pictures from raw pixels to files and back. Inputs are premultiplied RGBA bytes or
 * two-colour fixtures, which are encoded, then sniffed, probed and decoded, and the result is
 * judged by size, pixels or error code. Damaged and oversized inputs come from cutting or patching
 * encoded bytes, or from fixtures that only claim a size. Noise is computed from fixed seeds and
 * formulas, so a failure repeats with the same pixels. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/Image.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace imagetest {

using namespace platform;

namespace {

using namespace imagefixtures;

}  // namespace

TEST(Image, IdentitiesAreUniqueAndNeverZero) {
    std::set<std::uint64_t> ids;
    auto a = Image::filled(2, 2, Color::red());
    // Each picture in the loop dies at once while a lives on, so an identity reused after a
    // picture is freed would show as a duplicate. The set drops duplicates: 100 here, a itself and
    // its rescaled copy make 102.
    for (int i = 0; i < 100; ++i) ids.insert(Image::filled(1, 1, Color::red())->identity());
    ids.insert(a->identity());
    ids.insert(a->withScale(2)->identity());
    EXPECT_EQ(ids.size(), 102u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(Image, MakeRejectsBadSizes) {
    EXPECT_EQ(Image::make(0, 1, {}), nullptr);
    // 2 x 2 pixels need 16 bytes, so 15 is one short.
    EXPECT_EQ(Image::make(2, 2, std::vector<std::uint8_t>(15)), nullptr);
    // The product -1 * -1 * 4 matches the four bytes given, so a check of the byte count alone
    // would let this through; the sign has to be checked as well.
    EXPECT_EQ(Image::make(-1, -1, std::vector<std::uint8_t>(4)), nullptr);
    // 70000 * 70000 is 4.9 billion pixels, more than 32 bits can count, and must give null.
    EXPECT_EQ(Image::filled(70000, 70000, Color::red()), nullptr);
    auto img = Image::make(1, 1, {10, 20, 30, 255}, 2);
    ASSERT_TRUE(img);
    // size() is in points: one pixel at scale 2 is half a point. Reading a pixel outside the
    // picture gives clear and touches no memory beyond it.
    EXPECT_EQ(img->size(), Size(0.5, 0.5));
    EXPECT_EQ(img->pixel(5, 5), Color::clear());
}

TEST(Image, PngRoundTripIsExact) {
    // Opaque and partly transparent pixels; partly transparent values survive
    // premultiply/unpremultiply within one step.
    std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255,
                                    40, 40, 40, 64, 1, 2, 3, 255};
    auto img = Image::make(3, 2, px);
    ASSERT_TRUE(img);
    auto png = encodePNG(*img);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(sniffImageFormat(png), ImageFormat::png);
    auto back = decodeImage(png);
    ASSERT_TRUE(back) << back.message;
    ASSERT_EQ(back.image->width(), 3);
    ASSERT_EQ(back.image->height(), 2);
    // PNG stores colour without premultiplying, so each value is divided by alpha and multiplied
    // back, rounding both times. For 40 at alpha 64 that is 159 in the file and 40 again on
    // return; one step either way is allowed.
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(back.image->pixels()[i], px[i], 1) << i;
    auto info = probeImage(png);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 3);
    EXPECT_EQ(info->height, 2);
}

// Rows deflated in pieces at once must read back as the one-stream writer's rows do, whatever
// the cut: opaque (written as RGB) and translucent, levels 1 and 6, more
// pieces asked than the rows allow, too few rows to cut, and a stream past one 1 MiB chunk.
TEST(Image, PngRowsDeflatedInPiecesReadBackAsOneStream) {
    struct Case {
        int width, height, pieces;
        bool opaque;
        int level;
    };
    const Case cases[] = {
        {37, 200, 3, true, 1},  {37, 200, 3, false, 1}, {16, 130, 8, true, 6},
        {16, 63, 4, true, 1},   {700, 600, 2, true, 1}, {33, 257, 4, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.pieces));
        std::vector<std::uint8_t> px(std::size_t(c.width) * std::size_t(c.height) * 4);
        // A fixed seed, so the noise is the same on every run. Translucent cases draw alpha from
        // 64 to 255.
        std::uint32_t z = 12345;
        for (std::size_t i = 0; i < px.size(); i += 4) {
            z = z * 1664525u + 1013904223u;
            // Grain over flat bands, so both repeats and noise occur.
            const std::uint8_t a = c.opaque ? 255 : std::uint8_t(64 + (z >> 24) % 192);
            // Colour is capped at alpha because a premultiplied channel cannot exceed it: a raw
            // 215 at alpha 100 is stored as 100.
            for (int k = 0; k < 3; ++k)
                px[i + std::size_t(k)] = std::uint8_t(std::min<unsigned>(a, ((i / 4 / 97) * 40 + (k * 70) + ((z >> (8 * k)) & 15)) & 255));
            px[i + 3] = a;
        }
        const ImageRef picture = Image::make(c.width, c.height, std::move(px));
        PNGEncodeOptions whole{.compressionLevel = c.level, .upFilterOnly = true, .opaque = c.opaque, .pieces = 1};
        // Copied from whole so that the number of pieces is the only difference between the two
        // files.
        PNGEncodeOptions cut = whole;
        cut.pieces = c.pieces;
        const auto one = encodePNG(*picture, whole), many = encodePNG(*picture, cut);
        ASSERT_FALSE(many.empty());
        const auto a = decodeImage(one), b = decodeImage(many);
        ASSERT_TRUE(a) << a.message;
        ASSERT_TRUE(b) << b.message;
        ASSERT_EQ(b.image->width(), c.width);
        ASSERT_EQ(b.image->height(), c.height);
        // Exact equality, not a tolerance: the cut changes how rows are deflated, not the samples
        // in them, so even the rounding of translucent pixels has to agree.
        EXPECT_TRUE(std::equal(a.image->bytes().begin(), a.image->bytes().end(), b.image->bytes().begin(),
                               b.image->bytes().end()));
        // A cut costs a block's code tables and the repeats across it: little beside the picture.
        EXPECT_LT(double(many.size()), double(one.size()) * 1.01 + 256.0 * c.pieces);
    }
}

TEST(Image, JpegRoundTripIsClose) {
    auto img = twoTone(32, 16, Color::rgba8(200, 30, 30), Color::rgba8(20, 40, 220));
    auto jpeg = encodeJPEG(*img, 0.95);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(sniffImageFormat(jpeg), ImageFormat::jpeg);
    auto back = decodeImage(jpeg);
    ASSERT_TRUE(back) << back.message;
    EXPECT_EQ(back.image->width(), 32);
    // Both samples lie well away from the line where the colours meet, as JPEG smears colour
    // across a sharp edge.
    EXPECT_TRUE(back.image->pixel(4, 8).isClose(Color::rgba8(200, 30, 30), 0.06));
    EXPECT_TRUE(back.image->pixel(28, 8).isClose(Color::rgba8(20, 40, 220), 0.06));
}

TEST(Image, JpegComposesTransparencyOverBackground) {
    auto img = Image::filled(16, 16, Color::clear());
    // The clear pixels hold zero colour bytes, so an encoder that dropped alpha without composing
    // would give black here, not white.
    auto back = decodeImage(encodeJPEG(*img, 0.9, Color::white()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back.image->pixel(8, 8).isClose(Color::white(), 0.02));
}

TEST(Image, ExifOrientationIsApplied) {
    auto img = twoTone(32, 16, Color::rgba8(255, 0, 0), Color::rgba8(0, 0, 255));
    auto jpeg = encodeJPEG(*img, 0.95);
    // w and h are the size after turning, and redAt and blueAt are where each colour should land.
    // For orientation 6 a stored (x, y) goes to (15 - y, x), so red at (4, 8) arrives at (7, 4),
    // next to the sample at (8, 4).
    struct Case {
        int orientation;
        int w, h;
        Point redAt, blueAt;
    };
    // Stored: red left, blue right. 6 turns it clockwise (red on top), 8 anticlockwise,
    // 3 half a turn, 2 mirrors.
    const Case cases[] = {
        {1, 32, 16, {4, 8}, {28, 8}},  {2, 32, 16, {28, 8}, {4, 8}}, {3, 32, 16, {28, 8}, {4, 8}},
        {6, 16, 32, {8, 4}, {8, 28}},  {8, 16, 32, {8, 28}, {8, 4}}, {5, 16, 32, {8, 4}, {8, 28}},
    };
    // Exif may be written in either byte order, so each case is tried as little-endian and as
    // big-endian.
    for (bool le : {true, false})
        for (const auto& c : cases) {
            auto data = withOrientation(jpeg, c.orientation, le);
            auto info = probeImage(data);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->orientation, c.orientation);
            auto r = decodeImage(data);
            ASSERT_TRUE(r) << r.message;
            EXPECT_EQ(r.image->width(), c.w) << c.orientation;
            EXPECT_EQ(r.image->height(), c.h) << c.orientation;
            EXPECT_GT(r.image->pixel(int(c.redAt.x), int(c.redAt.y)).r, 0.8) << c.orientation;
            EXPECT_GT(r.image->pixel(int(c.blueAt.x), int(c.blueAt.y)).b, 0.8) << c.orientation;
            ImageDecodeOptions raw;
            // With turning switched off the stored width of 32 must come back, whatever the tag
            // says.
            raw.applyOrientation = false;
            EXPECT_EQ(decodeImage(data, raw).image->width(), 32);
        }
}

TEST(Image, MalformedExifIsIgnored) {
    auto jpeg = encodeJPEG(*Image::filled(8, 8, Color::red()), 0.9);
    auto data = withOrientation(jpeg, 6, true);
    // Point the IFD far outside the segment.
    // SOI(2) + marker(2) + length(2) + "Exif\0\0"(6) + "II*\0"(4): the little-endian offset.
    data[16] = 0xFF;
    // This is the offset's highest byte, which puts it above two billion while leaving the sign
    // bit clear, so reading it as a signed number would not turn it negative. The broken tag must
    // cost only the orientation, not the picture.
    data[19] = 0x7F;
    auto r = decodeImage(data);
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(r.image->width(), 8);
}

TEST(Image, DecompressionBombsAreRefusedFromTheHeader) {
    // Ten billion pixels would take 40 GB as RGBA. Probing still reports the claimed size, because
    // it reads only the header; it is decoding that refuses.
    auto bomb = pngHeaderOnly(100000, 100000);
    auto info = probeImage(bomb);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 100000);
    auto r = decodeImage(bomb);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, ImageError::tooLarge);

    // A JPEG whose frame header claims 60000 x 60000.
    auto jpeg = encodeJPEG(*Image::filled(16, 16, Color::red()), 0.9);
    // Looks for the baseline frame header, marker FF C0. After the marker come a two-byte length
    // and one byte of precision, so height starts at i + 5 and width at i + 7, both big-endian:
    // 0xEA60 is 60000. The loop bound keeps all the patched bytes inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xEA; jpeg[i + 6] = 0x60;  // height
            jpeg[i + 7] = 0xEA; jpeg[i + 8] = 0x60;  // width
            break;
        }
    r = decodeImage(jpeg);
    EXPECT_EQ(r.error, ImageError::tooLarge);

    // The caller's own limit counts too.
    ImageDecodeOptions small;
    // 20 x 20 is 400 pixels, over the limit of 100. The same file decodes under the default limit,
    // which shows that the limit is the reason and not the file.
    small.maxPixels = 100;
    auto png = encodePNG(*Image::filled(20, 20, Color::red()));
    EXPECT_EQ(decodeImage(png, small).error, ImageError::tooLarge);
    EXPECT_TRUE(decodeImage(png));
}

TEST(Image, TruncatedAndCorruptFilesFailCleanly) {
    auto img = twoTone(64, 64, Color::red(), Color::green());
    for (auto data : {encodePNG(*img), encodeJPEG(*img, 0.9)}) {
        // The cuts run from inside the signature to three bytes short of the end. That last one
        // removes only part of the closing PNG chunk, or the JPEG end marker and one byte before
        // it, and still counts as a failure: a file without its end is not accepted.
        for (std::size_t cut : {std::size_t(4), std::size_t(20), data.size() / 2, data.size() - 3}) {
            std::vector<std::uint8_t> part(data.begin(), data.begin() + std::ptrdiff_t(cut));
            auto r = decodeImage(part);
            EXPECT_FALSE(r) << "cut at " << cut;
            EXPECT_NE(r.error, ImageError::none);
        }
        // Scrambled bodies: must never crash; any result is a whole image or an error.
        for (int seed = 0; seed < 20; ++seed) {
            auto bad = data;
            // Start and stride both grow with the seed, so each round hits other bytes: seed 0
            // changes bytes 30, 47, 64 and so on. The mask is never zero, so each byte touched
            // does change, and the first 30 stay whole so that the format is still recognised.
            for (std::size_t i = 30 + seed; i < bad.size(); i += 17 + seed) bad[i] ^= std::uint8_t(0x5A + seed);
            auto r = decodeImage(bad);
            if (r) EXPECT_EQ(r.image->width(), 64);
            else EXPECT_NE(r.error, ImageError::none);
        }
    }
    EXPECT_EQ(decodeImage(std::vector<std::uint8_t>{'G', 'I', 'F', '8'}).error, ImageError::unsupportedFormat);
    // Empty input has no signature to go by, so it counts as an unsupported format, not as a
    // corrupt file.
    EXPECT_EQ(decodeImage(std::vector<std::uint8_t>{}).error, ImageError::unsupportedFormat);
}

TEST(Image, ThumbnailsKeepAspectAndAverage) {
    // A fine checkerboard shrinks to its average grey, not to aliasing.
    std::vector<std::uint8_t> px(400 * 200 * 4);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) ((x + y) % 2 ? Color::white() : Color::black()).toPremultipliedRGBA8(&px[(y * 400 + x) * 4]);
    auto img = Image::make(400, 200, std::move(px));
    // At a quarter of the size each output pixel covers 4 x 4 source pixels, eight white and eight
    // black, which average to 0.5. Picking single pixels would give pure black or white.
    auto t = thumbnail(*img, 100);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 100);
    EXPECT_EQ(t->height(), 50);
    EXPECT_NEAR(t->pixel(50, 25).r, 0.5, 0.02);
    // Never enlarged.
    EXPECT_EQ(thumbnail(*img, 1000)->width(), 400);

    // Decoding straight to a thumbnail (JPEG uses the decoder's own scaling).
    auto jpeg = encodeJPEG(*twoTone(640, 320, Color::red(), Color::blue()), 0.9);
    ImageDecodeOptions o;
    // 100 cannot be reached by the JPEG decoder's scaling alone: it works in eighths, and eighths
    // of 640 are steps of 80. Landing on exactly 100 x 50 shows that a further resize follows.
    o.maxPixelSize = 100;
    auto r = decodeImage(jpeg, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.image->width(), 100);
    EXPECT_EQ(r.image->height(), 50);
    EXPECT_GT(r.image->pixel(10, 25).r, 0.8);
}

TEST(Image, CropAndResize) {
    auto img = twoTone(10, 10, Color::red(), Color::blue());
    // The width asked for runs past the right edge and is cut to 10 - 5 = 5. Only a rectangle that
    // starts wholly outside gives null.
    auto c = cropped(*img, 5, 0, 100, 3);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->width(), 5);
    EXPECT_EQ(c->height(), 3);
    EXPECT_GT(c->pixel(0, 0).b, 0.9);
    EXPECT_EQ(cropped(*img, 20, 20, 5, 5), nullptr);
    // Unlike thumbnail(), this enlarges, and it scales each axis on its own: four times across and
    // twice down.
    auto big = resized(*img, 40, 20);
    ASSERT_TRUE(big);
    EXPECT_GT(big->pixel(2, 10).r, 0.9);
    EXPECT_GT(big->pixel(38, 10).b, 0.9);
}

TEST(Image, WriteAndLoadFiles) {
    testsupport::TempDir dir;
    auto img = twoTone(8, 4, Color::red(), Color::blue());
    std::string path = (dir / "out.png").string();
    ASSERT_TRUE(writePNG(*img, path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file is readable and writable by its owner only; the mask drops the file-type bits that
    // st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto r = loadImage(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.image->width(), 8);
    EXPECT_EQ(loadImage((dir / "missing.png").string()).error, ImageError::ioError);
    // Missing parent directories are not created, and the failure comes back as false.
    EXPECT_FALSE(writePNG(*img, (dir / "no" / "such" / "dir.png").string()));
}

TEST(Image, SaturationAndAverage) {
    auto img = twoTone(4, 2, Color(0.8, 0.2, 0.2), Color(0.2, 0.2, 0.8));
    auto grey = saturated(*img, 0);
    Color g = grey->pixel(0, 0);
    EXPECT_NEAR(g.r, g.g, 0.01);
    EXPECT_NEAR(g.g, g.b, 0.01);
    // A factor above 1 pushes channels away from grey in both directions, so red rises above 0.8
    // while green falls below 0.2. A factor of 1 must return the pixel unchanged.
    auto vivid = saturated(*img, 1.25);
    EXPECT_GT(vivid->pixel(0, 0).r, 0.83);
    EXPECT_LT(vivid->pixel(0, 0).g, 0.17);
    EXPECT_EQ(saturated(*img, 1)->pixel(3, 1), img->pixel(3, 1));
    // An area average to one pixel.
    auto one = resized(*img, 1, 1);
    // Half the pixels have red 0.8 and half 0.2, so red averages 0.5; blue does the same the other
    // way round, and green stays at 0.2.
    EXPECT_TRUE(one->pixel(0, 0).isClose(Color(0.5, 0.2, 0.5), 0.01));
    auto hsb = Color(0.5, 0.25, 0.25).hsbComponents();
    // Red is the largest channel and the other two are equal, so hue is 0. Saturation is (0.5 -
    // 0.25) / 0.5, and brightness is the largest channel.
    EXPECT_NEAR(hsb.hue, 0, 1e-9);
    EXPECT_NEAR(hsb.saturation, 0.5, 1e-9);
    EXPECT_NEAR(hsb.brightness, 0.5, 1e-9);
    EXPECT_NEAR(Color(0, 1, 0).hsbComponents().hue, 1.0 / 3, 1e-9);
    EXPECT_NEAR(Color(0, 0, 1).hsbComponents().hue, 2.0 / 3, 1e-9);
    // Grey has no hue, as its largest and smallest channels are equal; 0 is returned instead of
    // the result of a division by zero.
    EXPECT_EQ(Color::white(0.4).hsbComponents().hue, 0);
}

// Shrinking averages each output pixel's footprint, whether by whole halvings, a fractional
// ratio or both; a misplaced tap or channel shows as more than a rounding step off. A photo-sized
// picture is shrunk in bands on several threads: a row lost or doubled at a band's edge shows too.
TEST(Image, ShrinkingAveragesTheFootprint) {
    struct Case { int sw, sh, dw, dh; };
    const Case cases[] = {{64, 32, 16, 8}, {64, 64, 32, 32}, {96, 48, 24, 12}, {60, 30, 20, 10}, {2400, 1800, 800, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw));
        std::vector<std::uint8_t> px(std::size_t(c.sw) * c.sh * 4);
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < px.size(); i += 4) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t a = std::uint8_t(seed >> 24);
            px[i + 3] = a;
            // Scaled by alpha so that the input is valid premultiplied colour: 200 at alpha 128
            // becomes 100.
            for (int k = 0; k < 3; ++k) px[i + k] = std::uint8_t(((seed >> (8 * k)) & 0xff) * a / 255);
        }
        // px is copied in, not moved, because the expected averages are worked out from it below.
        auto img = Image::make(c.sw, c.sh, px);
        ASSERT_TRUE(img);
        auto small = resized(*img, c.dw, c.dh);
        ASSERT_TRUE(small);
        int fx = c.sw / c.dw, fy = c.sh / c.dh;  // the cases use whole ratios
        // Every row; of a large picture, every 37th column.
        const int step = c.dw > 100 ? 37 : 1;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; x += step)
                for (int ch = 0; ch < 4; ++ch) {
                    // The expected value is worked out the slow way: output pixel (x, y) covers
                    // the fx by fy source block starting at (x * fx, y * fy), and its bytes are
                    // averaged per channel. At 60 to 20 that is a mean of nine pixels.
                    double sum = 0;
                    for (int v = 0; v < fy; ++v)
                        for (int u = 0; u < fx; ++u) sum += px[((std::size_t(y * fy + v) * c.sw) + x * fx + u) * 4 + ch];
                    const std::uint8_t* p = small->pixels() + (std::size_t(y) * c.dw + x) * 4;
                    ASSERT_NEAR(p[ch], sum / (fx * fy), 1.5) << x << "," << y << " channel " << ch;
                    if (ch < 3) {
                        // Rounding each channel separately must not lift a colour above its alpha,
                        // or the pixel would no longer be valid premultiplied colour.
                        ASSERT_LE(p[ch], p[3]);
                    }
                }
    }
}

TEST(Image, HeicRoundTripsAndIsKnownByItsBytes) {
    auto heic = encodeHEIC(*twoTone(96, 64, Color::rgba8(200, 30, 30), Color::rgba8(20, 40, 220)), 0.9);
    ASSERT_FALSE(heic.empty());
    EXPECT_EQ(sniffImageFormat(heic), ImageFormat::heic);
    auto info = probeImage(heic);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, ImageFormat::heic);
    EXPECT_EQ(info->width, 96);
    EXPECT_EQ(info->height, 64);
    auto back = decodeImage(heic);
    ASSERT_TRUE(back) << back.message;
    EXPECT_EQ(back.image->width(), 96);
    EXPECT_TRUE(back.image->pixel(10, 32).isClose(Color::rgba8(200, 30, 30), 0.08));
    EXPECT_TRUE(back.image->pixel(86, 32).isClose(Color::rgba8(20, 40, 220), 0.08));
    // The longer side, 96, comes down to 24, so the height goes from 64 to 16.
    auto small = decodeImage(heic, {.maxPixelSize = 24});
    ASSERT_TRUE(small);
    EXPECT_EQ(small.image->width(), 24);
    EXPECT_EQ(small.image->height(), 16);

    // Cut anywhere, a HEIC is refused, never half decoded.
    for (std::size_t keep : {std::size_t(12), heic.size() / 3, heic.size() - 40}) {
        std::vector<std::uint8_t> cut(heic.begin(), heic.begin() + std::ptrdiff_t(keep));
        EXPECT_FALSE(decodeImage(cut)) << keep;
    }
}

// HEVC is decoded on several threads by a decoder of our own: it must give the very pixels
// libheif's own gives, at an odd size and at one with many rows of coding units. And the fast
// encoder keeps a grainy photo's detail (PSNR over the colour channels).
TEST(Image, HeicDecodesAsLibheifsOwnDecoderAndKeepsThePhoto) {
    for (const auto& [w, h] : {std::pair{97, 61}, std::pair{640, 360}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    const unsigned grain = ((unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u) ^ unsigned(c)) % 9;
                    // The waves span 0 to 240 and the grain adds -4 to 4, so the sum can fall
                    // below zero; it is clamped before the cast to a byte.
                    const double v = 120 + 80 * std::sin(x * 0.01 + c) + 40 * std::cos(y * 0.013) + grain - 4.0;
                    px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] =
                        c == 3 ? 255 : std::uint8_t(std::clamp(v, 0.0, 255.0));
                }
        const auto source = Image::make(w, h, px);
        const auto heic = encodeHEIC(*source, 0.9);
        ASSERT_FALSE(heic.empty());
        const auto ours = decodeImage(heic);
        ASSERT_TRUE(ours) << ours.message;

        heif_context* context = heif_context_alloc();
        // The context reads straight from heic's bytes, so that vector has to outlive it.
        ASSERT_EQ(heif_context_read_from_memory_without_copy(context, heic.data(), heic.size(), nullptr).code,
                  heif_error_Ok);
        heif_image_handle* handle = nullptr;
        ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
        heif_decoding_options* options = heif_decoding_options_alloc();
        // Names the decoder to use, so that the reference picture does not come from the one under
        // test.
        options->decoder_id = "libde265";
        heif_image* theirs = nullptr;
        ASSERT_EQ(heif_decode_image(handle, &theirs, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options).code,
                  heif_error_Ok);
        heif_decoding_options_free(options);
        int stride = 0;
        // Rows in the plane may be padded, so its rows are stepped by stride and ours by w * 4.
        const std::uint8_t* plane = heif_image_get_plane_readonly(theirs, heif_channel_interleaved, &stride);
        int differing = 0;
        double squares = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(w) * 4 + std::size_t(x);
                if (ours.image->pixels()[i] != plane[std::size_t(y) * std::size_t(stride) + std::size_t(x)]) ++differing;
                // Measured against the source, not against the other decode. Alpha is 255 in the
                // source, so an opaque result adds nothing for it, and the sum is divided by three
                // channels below.
                const double d = double(ours.image->pixels()[i]) - px[i];
                squares += d * d;
            }
        heif_image_release(theirs);
        heif_image_handle_release(handle);
        heif_context_free(context);
        EXPECT_EQ(differing, 0);
        // 38 dB is a mean squared error of about 10, or roughly three steps in 255 per channel.
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (double(w) * h * 3)));
        EXPECT_GT(psnr, 38) << "the stored copy lost the photo's detail";
    }
}

// The encoder's workers would move onto every core of the machine; on a thread given one core
// (as a container or taskset gives) it is asked for one worker and still writes the whole photo.
TEST(Image, HeicEncodesOnTheCoresGiven) {
    const int w = 320, h = 200;
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    // The waves stay within 0 to 240, so no clamping is needed before the cast.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] =
                    c == 3 ? 255 : std::uint8_t(120 + 80 * std::sin(x * 0.02 + c) + 40 * std::cos(y * 0.03));
    const auto source = Image::make(w, h, px);
    cpu_set_t all;
    CPU_ZERO(&all);
    // The cores this thread may use are read first, because it may itself be barred from core 0;
    // the first permitted one is then picked.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    std::vector<std::uint8_t> heic;
    int given = 0;
    // The narrowing is done on a thread of its own, so it ends with that thread and later tests
    // keep all their cores. Threads started from it inherit the single core. Joining at once makes
    // heic and given ready to read.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // On failure given stays 0, and the check after the join stops the test; an ASSERT in here
        // would only leave this lambda.
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return;
        cpu_set_t now;
        CPU_ZERO(&now);
        sched_getaffinity(0, sizeof now, &now);
        given = CPU_COUNT(&now);
        heic = encodeHEIC(*source, 0.9);
    }).join();
    ASSERT_EQ(given, 1);
    ASSERT_FALSE(heic.empty());
    const auto back = decodeImage(heic);
    ASSERT_TRUE(back) << back.message;
    ASSERT_EQ(back.image->width(), w);
    double squares = 0;
    // Every fourth byte is alpha and is skipped, which matches the division by three channels
    // below.
    for (std::size_t i = 0; i < px.size(); ++i)
        if (i % 4 != 3) {
            const double d = double(back.image->pixels()[i]) - px[i];
            squares += d * d;
        }
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / (squares / (double(w) * h * 3))), 38);
}

TEST(Image, HeicOverItsPixelLimitIsRefusedFromTheHeader) {
    // 15000 x 15000 is 225 million pixels, over the 200 million passed in. 10240 x 6840 is about
    // 70 million, under it, and must be refused all the same, so HEIC has a lower ceiling of its
    // own. 4000 x 3000 is 12 million against a caller's limit of one million.
    struct Case {
        std::uint32_t w, h;
        std::uint64_t maxPixels;
    };
    // 15000 x 15000 and 70 MP pass the photo import's 200 MP, but libheif would decode them whole.
    for (const Case c : {Case{15000, 15000, 200'000'000}, Case{10240, 6840, 200'000'000}, Case{4000, 3000, 1'000'000}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto bomb = heicClaiming(c.w, c.h);
        auto info = probeImage(bomb);
        ASSERT_TRUE(info);
        EXPECT_EQ(std::uint32_t(info->width), c.w);
        // Asking for a small result does not help: the limit applies to the size the file claims,
        // not to the size wanted.
        auto r = decodeImage(bomb, {.maxPixels = c.maxPixels, .maxPixelSize = 3840});
        EXPECT_EQ(r.error, ImageError::tooLarge);
    }
}

// The format is recognised and the size read, yet decoding gives the same error as unknown bytes
// do. A caller can therefore show a GIF's size without having its pixels.
TEST(Image, GifIsMeasuredButNotDecoded) {
    auto gif = gifHeader(320, 200);
    EXPECT_EQ(sniffImageFormat(gif), ImageFormat::gif);
    auto info = probeImage(gif);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 320);
    EXPECT_EQ(info->height, 200);
    EXPECT_EQ(decodeImage(gif).error, ImageError::unsupportedFormat);
}

TEST(Image, PngShrinksWhileReadingToTheSameColours) {
    // Four quarters, odd sizes so the last blocks are partial; a half-transparent band.
    const int w = 1001, h = 603;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Color c = y < h / 2 ? (x < w / 2 ? Color::rgba8(255, 0, 0) : Color::rgba8(0, 255, 0))
                                : (x < w / 2 ? Color::rgba8(0, 0, 255) : Color::rgba8(255, 255, 255));
            // The last 20 rows become half-transparent yellow. Each output row covers about ten
            // source rows, so row 59 starts near 593 and lies wholly inside the band, which begins
            // at 583.
            if (y >= h - 20) c = Color(1, 1, 0, 0.5);
            c.toPremultipliedRGBA8(&px[(std::size_t(y) * w + x) * 4]);
        }
    auto png = encodePNG(*Image::make(w, h, std::move(px)));
    auto whole = decodeImage(png);
    // 1001 comes down to 100, a ratio of 10.01 and not a whole number, and 603 / 10.01 is about
    // 60.2, giving a height of 60.
    auto shrunk = decodeImage(png, {.maxPixelSize = 100});
    ASSERT_TRUE(whole);
    ASSERT_TRUE(shrunk) << shrunk.message;
    EXPECT_EQ(shrunk.image->width(), 100);
    EXPECT_EQ(shrunk.image->height(), 60);
    // The reference is decoded whole and shrunk afterwards, so the two routes to the same size can
    // be compared.
    auto reference = thumbnail(*whole.image, 100);
    // One point in each quarter, then one in the translucent band, where averaging colours without
    // regard to alpha would show.
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{10, 10}, {90, 10}, {10, 45}, {90, 45}, {50, 59}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_TRUE(shrunk.image->pixel(x, y).isClose(reference->pixel(x, y), 0.03));
    }
}

}  // namespace imagetest
