// Covers and tints: the loader on real PNG and JPEG bytes made here, and the service's cover
// requests (one per key, stale answers dropped, waiting for an address).
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include "NowPlayingFixture.h"
#include "platform/graphics/Image.h"

namespace artwork_test {

using namespace tolvin;
using tolvin::testing::kMusic;
using tolvin::testing::kSpotify;
using Fixture = tolvin::testing::NowPlayingFixture;

namespace {

// Both helpers dereference the filled image directly, so they need a size for which an image can
// be made.
platform::Data solidPNG(int w, int h, platform::Color c) { return platform::encodePNG(*platform::Image::filled(w, h, c)); }
// JPEG is lossy, so colours made this way come back slightly changed and have to be compared with
// a tolerance.
platform::Data solidJPEG(int w, int h, platform::Color c) { return platform::encodeJPEG(*platform::Image::filled(w, h, c)); }

// The same JPEG with an Exif block whose orientation is `orientation`.
platform::Data withOrientation(const platform::Data& jpeg, int orientation) {
    // 'MM' makes the block big-endian. The orientation therefore goes in the second, low byte of
    // its 16-bit value, and two bytes of padding fill the rest of the field.
    const std::uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,                       // header, IFD at 8
                                 0, 1,                                               // one entry
                                 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, std::uint8_t(orientation), 0, 0,
                                 0, 0, 0, 0};                                        // no next IFD
    // A JPEG segment length counts its own two bytes and the payload, but not the marker before
    // it: 2 + 6 for the Exif identifier + 26 for the TIFF part = 34, stored high byte first as
    // 0x00, 0x22.
    const std::size_t length = 2 + 6 + sizeof(tiff);
    const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF),
                                 'E', 'x', 'i', 'f', 0, 0};
    platform::Data out;
    out.reserve(jpeg.size() + sizeof(head) + sizeof(tiff));
    out.insert(out.end(), std::begin(head), std::end(head));  // SOI, then the Exif block
    out.insert(out.end(), std::begin(tiff), std::end(tiff));
    // Skips the source's own two-byte start marker, since `head` has already written one. The
    // input must be at least those two bytes long.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A CMYK JPEG as print tools write it (Adobe marker, inverted values), every pixel `cmyk` (0...255).
platform::Data cmykJPEG(int w, int h, const std::uint8_t cmyk[4]) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // libjpeg needs its error manager in place before the compressor is created, because creation
    // itself may report through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed.
    // The memory then belongs to the caller.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Chooses its defaults from the input colour space, so that must be set first. It also
    // overwrites earlier settings, so the colour space, marker and quality calls have to follow
    // it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // One row of four samples per pixel, written again for every scanline, as the image has a
    // single colour. Values are stored inverted: C M Y K of 0, 255, 255, 0 becomes 255, 0, 0, 255.
    std::vector<JSAMPLE> row(std::size_t(w) * 4);
    for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) row[std::size_t(x) * 4 + k] = JSAMPLE(255 - cmyk[k]);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied only after jpeg_finish_compress, which writes the remaining bytes and sets the final
    // buffer address and size.
    platform::Data out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not release the memory destination's buffer. It came from
    // malloc, hence free and not delete.
    std::free(buffer);
    return out;
}

// Output callbacks that make libpng write to memory. The pointer given to png_set_write_fn comes
// back through png_get_io_ptr and must be a platform::Data that lives until writing ends.
struct PNGWriter {
    static void write(png_structp png, png_bytep data, png_size_t length) {
        auto* out = static_cast<platform::Data*>(png_get_io_ptr(png));
        out->insert(out->end(), data, data + length);
    }
    // Nothing is buffered, so there is nothing to do, but the function has to exist: given a null
    // flush callback, libpng falls back on one that treats the pointer as a FILE.
    static void flush(png_structp) {}
};

// A 16-bit RGB PNG of one colour (components 0...65535).
platform::Data png16(int w, int h, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    platform::Data out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PNGWriter::write, PNGWriter::flush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Six bytes per pixel: three components of two bytes each.
    std::vector<png_byte> row(std::size_t(w) * 6);
    for (int x = 0; x < w; ++x) {
        const std::uint16_t v[3] = {r, g, b};
        for (int k = 0; k < 3; ++k) {
            // PNG stores the high byte first whatever the machine's own order: 40000 is 0x9C40 and
            // is written as 0x9C, then 0x40.
            row[std::size_t(x) * 6 + k * 2] = png_byte(v[k] >> 8);  // big-endian samples
            row[std::size_t(x) * 6 + k * 2 + 1] = png_byte(v[k] & 0xFF);
        }
    }
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A palette PNG: two entries, every pixel the first.
platform::Data palettePNG(int w, int h, png_color first) {
    platform::Data out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PNGWriter::write, PNGWriter::flush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {first, {255, 255, 255}};
    // The palette must be set before png_write_info, which writes it ahead of the pixel data.
    png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    // One byte per pixel, holding a palette index and not a colour. All are 0, so the second entry
    // is in the file but no pixel uses it.
    std::vector<png_byte> row(std::size_t(w), 0);
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

TEST(ArtworkLoaderTest, TintsAreReadable) {
    struct Case {
        ArtworkLoader::RGB average;
        platform::Color tint;
    };
    // Saturation is kept between 0.45 and 0.85 and brightness is at least 0.85. The first case has
    // saturation 0.45/0.5 = 0.9, lowered to 0.85, and brightness 0.5, raised to 0.85. The third
    // has 0.3/0.95 = 0.32, raised to 0.45, with brightness 0.95 left alone. Near-grey and black
    // averages get a fixed light grey instead of a hue.
    const Case cases[] = {
        {{0.5, 0.05, 0.05}, platform::Color::hsb(0, 0.85, 0.85)},         // dark saturated red
        {{0.5, 0.47, 0.45}, platform::Color::white(0.92)},                // saturation 0.1: grey
        {{0.95, 0.8, 0.65}, platform::Color::hsb(30.0 / 360, 0.45, 0.95)}, // pale: saturation raised
        {{0.0, 0.0, 0.0}, platform::Color::white(0.92)},
    };
    for (const auto& c : cases) {
        const auto tint = ArtworkLoader::readableTint(c.average);
        EXPECT_TRUE(tint.isClose(c.tint, 1e-3)) << c.average.r << "," << c.average.g << "," << c.average.b;
    }
}

// Takes each file through the whole chain of decode, average colour and readable tint, so a
// mistake in channel order, inversion or sample depth shows up as a wrong hue.
TEST(ArtworkLoaderTest, DecodesRealFilesIntoBoundedOrientedCovers) {
    struct Case {
        const char* name;
        platform::Data bytes;
        int width, height;   // of the decoded cover
        double hue;          // of the tint, in turns; negative: grey tint
    };
    const std::uint8_t red[4] = {0, 255, 255, 0};  // C M Y K
    // The large PNG is scaled by 1024/3000, which turns 2000 into 682.7, so 683. The rotated JPEG
    // is stored as 80 by 40; orientation 6 is a quarter turn, so its cover is 40 by 80.
    const Case cases[] = {
        {"png", solidPNG(300, 200, platform::Color(0.6, 0.1, 0.1)), 300, 200, 0},
        {"large png", solidPNG(3000, 2000, platform::Color(0.1, 0.1, 0.6)), 1024, 683, 2.0 / 3},
        {"jpeg", solidJPEG(64, 64, platform::Color(0.1, 0.5, 0.1)), 64, 64, 1.0 / 3},
        {"exif rotated jpeg", withOrientation(solidJPEG(80, 40, platform::Color(0.1, 0.5, 0.1)), 6), 40, 80, 1.0 / 3},
        {"cmyk jpeg", cmykJPEG(48, 32, red), 48, 32, 0},
        {"16-bit png", png16(40, 30, 0, 40000, 0), 40, 30, 1.0 / 3},
        {"palette png", palettePNG(20, 20, {0, 0, 200}), 20, 20, 2.0 / 3},
        {"grey png", solidPNG(20, 20, platform::Color(0.5, 0.47, 0.45)), 20, 20, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = ArtworkLoader::decode(c.bytes, ArtworkLoader::maxSide);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->image->width(), c.width);
        // The shorter side may be rounded either way when scaling, so one pixel of difference is
        // accepted.
        EXPECT_NEAR(bitmap->image->height(), c.height, 1);
        EXPECT_EQ(bitmap->image->scale(), 1);
        auto average = ArtworkLoader::averageColor(*bitmap->image);
        ASSERT_TRUE(average);
        const auto tint = ArtworkLoader::readableTint(*average);
        if (c.hue < 0) {
            EXPECT_TRUE(tint.isClose(platform::Color::white(0.92), 1e-3));
        } else {
            const auto hsb = tint.hsbComponents();
            // Hue is a circle, so the shorter way round counts: for an expected red at 0, a
            // measured 0.98 is 0.02 away, not 0.98.
            const double dh = std::min(std::abs(hsb.hue - c.hue), 1 - std::abs(hsb.hue - c.hue));
            EXPECT_LT(dh, 0.03);
            // The limits are those of readableTint, loosened slightly for rounding in the
            // conversion from RGB back to hue, saturation and brightness.
            EXPECT_GE(hsb.brightness, 0.85 - 1e-6);
            EXPECT_GE(hsb.saturation, 0.45 - 1e-6);
            EXPECT_LE(hsb.saturation, 0.85 + 1e-6);
        }
    }
    const platform::Data garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(ArtworkLoader::decode(garbage, ArtworkLoader::maxSide));
    // Empty input is refused in the same way as bytes that are no image.
    EXPECT_FALSE(ArtworkLoader::decode({}, ArtworkLoader::maxSide));
    // Header claims more pixels than the image layer allows: refused before decoding.
    auto huge = solidPNG(4, 4, platform::Color::white());
    // Width and height sit at offsets 16 and 20, after the 8-byte signature and the 8 bytes of
    // chunk length and type. Together they claim 65536 x 65536 = 2^32 pixels, a product that no
    // longer fits in 32 bits.
    huge[16] = 0x00; huge[17] = 0x01; huge[18] = 0x00; huge[19] = 0x00;  // width 65536
    huge[20] = 0x00; huge[21] = 0x01; huge[22] = 0x00; huge[23] = 0x00;  // height 65536
    EXPECT_FALSE(ArtworkLoader::decode(huge, ArtworkLoader::maxSide));
}

TEST(ArtworkLoaderTest, AwaitsAnAddressOnlyWhereOneIsExpected) {
    // One snapshot is changed step by step, so each expectation differs from the one before in a
    // single field.
    PlaybackSnapshot s;
    s.app = PlayerApp::music;
    EXPECT_FALSE(ArtworkLoader::awaitsURL(s));
    s.track = Track{"m1", "Song", "", "", 100, std::nullopt};
    EXPECT_FALSE(ArtworkLoader::awaitsURL(s));
    s.app = PlayerApp::spotify;
    // The same track without an address now counts as waiting: the answer depends on the player as
    // well as on the track.
    EXPECT_TRUE(ArtworkLoader::awaitsURL(s));
    s.track->artworkURL = platform::URL::parse("https://i.scdn.co/image/x");
    EXPECT_FALSE(ArtworkLoader::awaitsURL(s));
    s.app = PlayerApp::browser;
    EXPECT_FALSE(ArtworkLoader::awaitsURL(s));
    s.track.reset();
    // A browser without a track is still waiting, whereas Music without a track was not.
    EXPECT_TRUE(ArtworkLoader::awaitsURL(s));
}

// Follows a Music cover from the artwork script to the published image and tint, through repeated
// polls, and to the clearing when the player quits.
TEST_F(Fixture, MusicCoversComeThroughTheScript) {
    auto p = playing("m1");
    p.artwork = solidPNG(32, 32, platform::Color(0.6, 0.1, 0.1));
    run(kMusic, p);
    makeService();
    service->start();
    settle();
    ASSERT_TRUE(service->artwork());
    EXPECT_EQ(service->artwork()->width(), 32);
    EXPECT_EQ(service->artworkTrack(), std::string("m1"));
    EXPECT_FALSE(service->artworkPending());
    EXPECT_EQ(runsOf("artwork").size(), 1u);
    // The average is near 0.6, 0.1, 0.1: saturation 0.5/0.6 = 0.83 already lies in range and only
    // brightness is raised to 0.85. The tolerance covers the gap between 0.83 and 0.85.
    EXPECT_TRUE(service->tint().isClose(platform::Color::hsb(0, 0.85, 0.85), 0.02));
    EXPECT_EQ(service->tintAnimation(), platform::ui::Animation::easeInOut(0.6));
    // The cover came from the script alone; no address was fetched.
    EXPECT_TRUE(fetched.empty());

    // Polls of the same track ask for nothing again.
    update(kMusic, [](auto& q) { q.position = 40; });
    service->refresh();
    settle();
    // Still one run in total, so the second poll, where only the position changed, did not ask for
    // the artwork again.
    EXPECT_EQ(runsOf("artwork").size(), 1u);

    // Nothing playing: cleared at once, without animation.
    workspace->terminate(kMusic, false);
    service->refresh();
    settle();
    EXPECT_FALSE(service->artwork());
    EXPECT_FALSE(service->artworkTrack());
    EXPECT_EQ(service->tint(), platform::Color::white());
    EXPECT_FALSE(service->tintAnimation());
}

TEST_F(Fixture, SpotifyWaitsForItsAddressThenLoads) {
    covers["https://i.scdn.co/image/a"] = solidJPEG(64, 64, platform::Color(0.1, 0.1, 0.6));
    auto p = playing("t1", 10);
    // Holds back the first status reading so that the notification below can deliver the song
    // before any address is known.
    p.hangs = true;
    run(kSpotify, p);
    makeService();
    service->start();
    vt.runPending();
    // Confirms that the reading is stuck before the notification is posted; without this the order
    // of the two would be open.
    ASSERT_TRUE(engine->waitForHanging(1, 20));
    // A notification brings the song first, without an address: nothing to fetch yet.
    platform::PlistDictionary info;
    info["Player State"] = platform::PlistValue(std::string("Playing"));
    info["Track ID"] = platform::PlistValue(std::string("t1"));
    info["Name"] = platform::PlistValue(std::string("Song"));
    info["Playback Position"] = platform::PlistValue(10.0);
    info["Duration"] = platform::PlistValue(200000.0);
    centre->post(NowPlayingService::spotifyNotification, info);
    vt.runPending();
    vt.runPending();
    ASSERT_TRUE(service->current());
    // Pending is already true although no fetch has begun: it also covers the wait for an address.
    EXPECT_TRUE(service->artworkPending());
    EXPECT_TRUE(fetched.empty());
    EXPECT_FALSE(service->artwork());
    // The status reading brings the address.
    update(kSpotify, [](auto& q) { q.hangs = false; q.artworkURL = "https://i.scdn.co/image/a"; });
    // The player is updated before the release, so the reading that was held back answers with the
    // address.
    engine->releaseHung();
    settle();
    EXPECT_EQ(fetched, std::vector<std::string>{"https://i.scdn.co/image/a"});
    ASSERT_TRUE(service->artwork());
    EXPECT_FALSE(service->artworkPending());

    // A new address for the shown track keeps the cover, not pending, until the new one lands;
    // a failed fetch then clears it with the fade.
    coverDelay["https://i.scdn.co/image/b"] = 1;
    update(kSpotify, [](auto& q) { q.artworkURL = "https://i.scdn.co/image/b"; q.position = 30; });
    service->refresh();
    settle();
    // The second fetch has started, yet the cover from address a stays visible, because the track
    // is still the same.
    EXPECT_EQ(fetched.size(), 2u);
    EXPECT_TRUE(service->artwork());
    EXPECT_FALSE(service->artworkPending());
    // Just past the delay of 1, so the failed answer has arrived.
    advance(1.1);
    EXPECT_FALSE(service->artwork());
    EXPECT_EQ(service->tint(), platform::Color::white());
    // Unlike the case where nothing plays, which clears without animation, a failed cover fades
    // out.
    EXPECT_EQ(service->tintAnimation(), platform::ui::Animation::easeInOut(0.6));
}

// Track a's cover is slow and track b's is immediate, so a's answer lands after b is shown. The
// widths 10 and 20 tell which cover is on display.
TEST_F(Fixture, StaleCoverAnswersAreDropped) {
    covers["https://i.scdn.co/image/a"] = solidPNG(10, 10, platform::Color(0.6, 0.1, 0.1));
    covers["https://i.scdn.co/image/b"] = solidPNG(20, 20, platform::Color(0.1, 0.1, 0.6));
    coverDelay["https://i.scdn.co/image/a"] = 1;
    auto p = playing("a", 10);
    p.artworkURL = "https://i.scdn.co/image/a";
    run(kSpotify, p);
    makeService();
    service->start();
    settle();
    EXPECT_TRUE(service->artworkPending());
    update(kSpotify, [](auto& q) { q.trackID = "b"; q.artworkURL = "https://i.scdn.co/image/b"; });
    service->refresh();
    settle();
    ASSERT_TRUE(service->artwork());
    EXPECT_EQ(service->artwork()->width(), 20);
    EXPECT_EQ(service->artworkTrack(), std::string("b"));
    // Kept so the check after the delay can show that the image was not replaced, not merely that
    // some cover is present.
    const auto shown = service->artwork();
    advance(1.1);  // A's answer arrives now
    EXPECT_EQ(service->artwork(), shown);
    EXPECT_EQ(service->artworkTrack(), std::string("b"));
    // The late answer must not disturb the pending state either, since b's request was already
    // complete.
    EXPECT_FALSE(service->artworkPending());
}

TEST_F(Fixture, UndecodableCoversClearTheTint) {
    covers["https://i.scdn.co/image/a"] = solidPNG(10, 10, platform::Color(0.6, 0.1, 0.1));
    // The fetch itself succeeds here, but the bytes are HTML and cannot be decoded. The result has
    // to match that of a failed fetch.
    covers["https://i.scdn.co/image/bad"] = platform::Data{'<', 'h', 't', 'm', 'l', '>'};
    auto p = playing("a", 10);
    p.artworkURL = "https://i.scdn.co/image/a";
    run(kSpotify, p);
    makeService();
    service->start();
    settle();
    // A cover must be showing first; otherwise the empty artwork and white tint at the end would
    // not prove that anything was cleared.
    ASSERT_TRUE(service->artwork());
    update(kSpotify, [](auto& q) { q.trackID = "b"; q.artworkURL = "https://i.scdn.co/image/bad"; });
    service->refresh();
    settle();
    EXPECT_FALSE(service->artwork());
    EXPECT_FALSE(service->artworkPending());
    EXPECT_EQ(service->tint(), platform::Color::white());
}

}  // namespace artwork_test
