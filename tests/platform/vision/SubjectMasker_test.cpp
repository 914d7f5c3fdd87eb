// The system masker on generated covers: the figure of every cover that has one is found with
// an IoU of at least 0.9; text, a line drawing, textures, a glow, a bare gradient and figures too
// small or too large give "no subject"; odd pictures are answered without a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/vision/SubjectMasker.h"
#include "support/SubjectCovers.h"

namespace subject_masker_test {

using namespace platform::vision;
using subject_covers::Cover;

// Runs the subject masker over generated covers and compares its answers with what is known about
// each one. Covers with a figure come with a true mask, and the result is unpacked by floats(),
// saved as a picture by save() and scored by overlap. Covers without one must be refused with the
// expected reason. The remaining tests try unusual picture sizes and call one masker from two
// threads at once.
constexpr double iouTarget = 0.9;

// Packs the rows tightly, since bytesPerRow may be larger than width * 4. The bytes are read as
// floats, so the buffer has to be in the oneComponentFloat32 format.
std::vector<float> floats(const MaskBuffer& b) {
    std::vector<float> out(std::size_t(b.width) * std::size_t(b.height));
    for (int y = 0; y < b.height; ++y)
        std::memcpy(&out[std::size_t(y) * std::size_t(b.width)], b.bytes.data() + std::size_t(y) * b.bytesPerRow,
                    std::size_t(b.width) * sizeof(float));
    return out;
}

// The cover with the found subject tinted, for a look at what was found.
void save(const Cover& cover, const std::vector<float>& mask) {
    // The mask needs one value per pixel of the cover, in the same row order, because a single
    // index i addresses both.
    const int w = cover.image->width(), h = cover.image->height();
    std::vector<std::uint8_t> px(cover.image->bytes().begin(), cover.image->bytes().end());
    // Pixels below one half are background and drop to a quarter of their brightness, 200 to 50
    // for example. Alpha is left alone, so the found figure stands out at full strength.
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] < 0.5f)
            for (int c = 0; c < 3; ++c) px[i * 4 + std::size_t(c)] = std::uint8_t(px[i * 4 + std::size_t(c)] / 4);
    const auto dir = std::filesystem::path(VANTOR_BINARY_DIR) / "screenshots" / "vision";
    std::filesystem::create_directories(dir);
    // A copy, as the cover is const; "wood grain" would become wood-grain.png. Names that differ
    // only in a space or a dash would share a file.
    std::string name = cover.name;
    for (char& c : name)
        if (c == ' ') c = '-';
    platform::writeSnapshotPNG(*platform::Image::make(w, h, std::move(px)), (dir / (name + ".png")).string());
}

TEST(SubjectMasker, FindsTheFigureOfEveryCoverThatHasOne) {
    const auto masker = makeSubjectMasker();
    EXPECT_TRUE(masker->available());
    for (const Cover& cover : subject_covers::withSubject(512)) {
        SCOPED_TRACE(cover.name);
        const MaskResult r = masker->foregroundMask(*cover.image);
        ASSERT_EQ(r.status, MaskResult::Status::mask) << r.message;
        ASSERT_TRUE(r.buffer);
        EXPECT_EQ(r.buffer->format, oneComponentFloat32);
        // The size is asserted before the mask is unpacked, because save() and the overlap score
        // pair it with the cover pixel by pixel.
        ASSERT_EQ(r.buffer->width, 512);
        ASSERT_EQ(r.buffer->height, 512);
        const auto mask = floats(*r.buffer);
        // Written before the score is checked, so a cover that falls short still leaves a picture
        // to look at. A low score does not stop the loop, and the covers after it are still tried.
        save(cover, mask);
        const double iou = subject_covers::iou(mask, cover.truth);
        RecordProperty(cover.name, std::to_string(iou));
        EXPECT_GE(iou, iouTarget);
    }
}

// Each cover is turned away by the rule meant for it (the reason goes to the log).
TEST(SubjectMasker, FindsNoSubjectInTextTextureOrAFigureOutOfBounds) {
    // Keyed by cover name, with a fragment of the expected message. A figure that fills the cover
    // is refused because nothing stands out, not by a size rule.
    const std::map<std::string, std::string> why = {
        {"title on plain", "too small"},
        {"title on gradient", "too small"},
        {"dense type", "scattered"},
        {"line drawing", "thin strokes"},
        {"colour clouds", "nothing stands out"},
        {"wood grain", "nothing stands out"},
        {"gravel", "nothing stands out"},
        {"radial glow", "no clear outline"},
        {"bare gradient", "nothing stands out"},
        {"figure too small", "too small"},
        {"figure filling the cover", "nothing stands out"},
    };
    const auto masker = makeSubjectMasker();
    const auto covers = subject_covers::withoutSubject(512);
    // Together with the name check in the loop this ties covers and reasons one to one, so a new
    // cover needs an entry here.
    EXPECT_EQ(covers.size(), why.size());
    for (const Cover& cover : covers) {
        SCOPED_TRACE(cover.name);
        const MaskResult r = masker->foregroundMask(*cover.image);
        EXPECT_EQ(r.status, MaskResult::Status::noSubject);
        EXPECT_FALSE(r.buffer);
        // Asserted first because at() throws for a name that is not in the map.
        ASSERT_TRUE(why.count(cover.name));
        EXPECT_NE(r.message.find(why.at(cover.name)), std::string::npos) << r.message;
    }
}

TEST(SubjectMasker, OddPicturesAreAnsweredWithoutASubjectOrAtTheirOwnSize) {
    const auto masker = makeSubjectMasker();
    // The same disc on a plain ground at any size, so what differs between these cases is the
    // shape and size of the picture. At 512 by 256 the disc must be found; at 512 by 6 it must
    // not.
    const auto onPlain = [](int w, int h) {
        return subject_covers::make("", w, h, subject_covers::plain(platform::Color(0.12, 0.14, 0.2)),
                                    subject_covers::disc(0.5, 0.5, 0.3, platform::Color(0.9, 0.55, 0.2)))
            .image;
    };
    struct Case {
        const char* name;
        platform::ImageRef image;
        bool subject;
    };
    const Case cases[] = {
        {"a single pixel", platform::Image::filled(1, 1, platform::Color(1, 0, 0)), false},
        {"a thin strip", onPlain(512, 6), false},
        {"fully transparent", platform::Image::filled(300, 300, platform::Color(0, 0, 0, 0)), false},
        {"one flat colour", platform::Image::filled(300, 300, platform::Color(0.5, 0.5, 0.5)), false},
        {"a wide cover", onPlain(512, 256), true},
        {"a small cover, not scaled up", onPlain(40, 40), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image);
        const MaskResult r = masker->foregroundMask(*c.image);
        ASSERT_EQ(r.status, c.subject ? MaskResult::Status::mask : MaskResult::Status::noSubject) << r.message;
        // A refusal carries no buffer, so there is nothing further to compare.
        if (!c.subject) continue;
        // The mask comes back at the picture's own size, 512 by 256 or 40 by 40, whatever size the
        // masker works at inside.
        EXPECT_EQ(r.buffer->width, c.image->width());
        EXPECT_EQ(r.buffer->height, c.image->height());
        // The buffer holds whole rows, including any padding at their ends.
        EXPECT_EQ(r.buffer->bytes.size(), r.buffer->bytesPerRow * std::size_t(r.buffer->height));
    }
}

// One masker serves every thread, and the same cover always gives the same mask.
TEST(SubjectMasker, SameMaskFromAnyThread) {
    const auto masker = systemForegroundMasker();
    // Copied out of the list, so the cover outlives the temporary it came from. Index 3 needs at
    // least four covers with a subject.
    const auto cover = subject_covers::withSubject(256)[3];
    // Each thread writes its own result and both only read the cover, so no lock is needed; the
    // results are read after both joins.
    MaskResult first, second;
    std::thread a([&] { first = masker->foregroundMask(*cover.image); });
    std::thread b([&] { second = masker->foregroundMask(*cover.image); });
    a.join();
    b.join();
    ASSERT_TRUE(first.buffer && second.buffer);
    // Compared byte for byte with no tolerance, so even a rounding difference between threads
    // would fail. The third call, made after the other two have finished, must match as well.
    EXPECT_EQ(first.buffer->bytes, second.buffer->bytes);
    EXPECT_EQ(masker->foregroundMask(*cover.image).buffer->bytes, first.buffer->bytes);
}

}  // namespace subject_masker_test
