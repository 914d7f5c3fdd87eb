// The wallpaper renderer on the CPU driver: each painting at 320 x 200, its bands and bindings
// seen through the pass recorder, missing functions and injected faults, and the written file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "WallpaperRenderSupport.h"
#include "platform/foundation/FileManager.h"
#include "support/GpuFaults.h"
#include "platform/runtime/RunLoop.h"
#include "shaders/Wallpaper.h"
#include "support/TempDir.h"

namespace wallpaper_renderer_test {
namespace {

using namespace wallpaper_render_support;
using tolvin::WallpaperJob;
using tolvin::WallpaperRenderer;
using tolvin::WallpaperRenderError;

// A catalogue job with the shared palette. The grain of 0.012 is looked for again in
// TheRecordCarriesSizeSeedAndPalette, so the two values belong together.
WallpaperJob job(std::string function, std::uint32_t seed = 7, std::vector<PaletteColor> colours = palette()) {
    WallpaperJob j;
    j.function = std::move(function);
    j.seed = seed;
    j.colours = std::move(colours);
    j.grain = 0.012f;
    return j;
}

// Catches every std::exception, so the rows below compare texts whatever type carries them.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

using WallpaperRendererTest = WallpaperRenderTest;

// Each painting is opaque, not flat, shows the palette, changes with the seed and is unlike the
// others; the sheet (two seeds of each, side by side) is for a person to look at.
TEST_F(WallpaperRendererTest, EachPaintingIsItsOwnPicture) {
    const std::vector<std::string> functions = {"wallpaper_aurora", "wallpaper_dunes", "wallpaper_silk",
                                                "wallpaper_mesh", "wallpaper_contours", "wallpaper_bloom",
                                                "wallpaper_cover_cover", "wallpaper_cover_aura", "wallpaper_cover_gradient"};
    const ImageRef cover = quadrantCover();
    std::vector<ImageRef> sheet, firsts;
    for (const std::string& f : functions) {
        SCOPED_TRACE(f);
        WallpaperJob a = job(f, 7), b = job(f, 8);
        // Both seeds get the same cover, so a difference between the two pictures comes from the
        // seed. The gradient gets no artwork and is measured against the palette.
        if (f == "wallpaper_cover_cover" || f == "wallpaper_cover_aura") a.artwork = b.artwork = cover;
        const ImageRef one = renderer->renderAndWait(a, 320, 200).image;
        const ImageRef two = renderer->renderAndWait(b, 320, 200).image;
        ASSERT_TRUE(one && two);
        EXPECT_EQ(one->width(), 320);
        EXPECT_EQ(one->height(), 200);
        EXPECT_TRUE(opaque(*one));
        EXPECT_GT(lumaSpread(*one, 0, 0, 320, 200), 0.04) << "flat";
        // The palette shows: most of its colours (the cover's, for the cover kinds) come close
        // somewhere in the picture.
        std::vector<RGB> wanted;
        if (a.artwork) {
            for (int i = 0; i < 4; ++i) wanted.push_back(quadrantColour(i));
        } else {
            for (const PaletteColor& c : palette()) wanted.push_back({c.r, c.g, c.b});
        }
        int shown = 0;
        for (const RGB& c : wanted) {
            // Larger than any distance between two colours (at most about 1.73), so the first
            // sample replaces it.
            double nearest = 9;
            // Every second row and column is enough to find a colour: 16000 of the 64000 pixels.
            for (int y = 0; y < 200; y += 2)
                for (int x = 0; x < 320; x += 2) nearest = std::min(nearest, distance(at(*one, x, y), c));
            shown += nearest < 0.2;
        }
        // Half must show: 3 of the palette's 6 colours, or 2 of the cover's 4.
        EXPECT_GE(shown, int(wanted.size()) / 2) << "palette colours near the picture";
        // The plain cover painting is excused from the seed check but still has to differ from the
        // other paintings below.
        if (f != "wallpaper_cover_cover") EXPECT_GT(difference(*one, *two), 0.01) << "the seed changes nothing";
        // firsts holds the seed 7 picture of each earlier function in the order of functions, so i
        // names the right one in the message.
        for (std::size_t i = 0; i < firsts.size(); ++i)
            EXPECT_GT(difference(*one, *firsts[i]), 0.03) << "like " << functions[i];
        firsts.push_back(one);
        sheet.push_back(one);
        sheet.push_back(two);
    }
    // Nine functions with two seeds make 18 pictures, so 6 columns give 3 rows with each pair side
    // by side.
    saveSheet(sheet, 6, "wallpaper-paintings");
}

TEST_F(WallpaperRendererTest, SizesAreClampedAndTallPicturesDrawInBands) {
    auto recorder = record();
    // A width of 8 is below the smallest allowed and is raised to 16, while a height of 2500
    // passes unchanged.
    const ImageRef narrow = renderer->renderAndWait(job("wallpaper_mesh"), 8, 2500).image;
    EXPECT_EQ(narrow->width(), 16);
    EXPECT_EQ(narrow->height(), 2500);
    std::vector<gpu::ScissorRect> scissors;
    std::vector<gpu::LoadAction> loads;
    for (const auto& c : recorder->commands()) {
        if (c.kind == gpu::RecordedCommand::Kind::renderPass) loads.push_back(c.loadAction);
        if (c.kind == gpu::RecordedCommand::Kind::draw) {
            // A draw without a scissor is entered as an empty rectangle, which matches none of the
            // expected bands.
            scissors.push_back(c.scissor.value_or(gpu::ScissorRect{}));
            EXPECT_EQ(c.vertexCount, 3u);
            EXPECT_EQ(c.commandBuffer, "wallpaper_mesh");
        }
    }
    // Bands are at most 1024 rows high, and the last takes what is left: 1024 + 1024 + 452 = 2500.
    EXPECT_EQ(scissors, (std::vector<gpu::ScissorRect>{{0, 0, 16, 1024}, {0, 1024, 16, 1024}, {0, 2048, 16, 452}}));
    // The first band clears the target and the later ones load it. A second clear would wipe the
    // bands already drawn.
    EXPECT_EQ(loads, (std::vector<gpu::LoadAction>{gpu::LoadAction::clear, gpu::LoadAction::load, gpu::LoadAction::load}));
    // Every band drew: the bottom rows are painted as the top ones.
    EXPECT_GT(luma(at(*narrow, 8, 2499)) + luma(at(*narrow, 8, 1030)), 0.02);

    recorder->clear();
    // Exactly 1024 rows still fit one band, which pins the edge of the cut.
    renderer->renderAndWait(job("wallpaper_mesh"), 40, 1024);
    int draws = 0;
    for (const auto& c : recorder->commands()) draws += c.kind == gpu::RecordedCommand::Kind::draw;
    EXPECT_EQ(draws, 1);
}

TEST_F(WallpaperRendererTest, TheRecordCarriesSizeSeedAndPalette) {
    auto recorder = record();
    std::vector<PaletteColor> eight = palette();
    // Two more than the six slots of the record, to see the surplus dropped.
    eight.push_back(PaletteColor(0.1, 0.2, 0.3));
    eight.push_back(PaletteColor(0.4, 0.5, 0.6));
    renderer->renderAndWait(job("wallpaper_dunes", 123, eight), 64, 40);
    WallpaperJob noColours = job("wallpaper_dunes", 5, {});
    noColours.grain = std::nanf("");  // no number: no grain, not a picture of NaN
    renderer->renderAndWait(noColours, 64, 40);
    std::vector<tolvin::shaders::WallpaperUniforms> records;
    for (const auto& c : recorder->commands()) {
        if (c.kind != gpu::RecordedCommand::Kind::draw) continue;
        EXPECT_TRUE(c.textures.empty()) << "a catalogue painting binds no texture";
        ASSERT_EQ(c.bytes.count(0), 1u);
        // Two vectors of 16 bytes (frame and params) and six colours of 16 make 128. The shader
        // reads the same layout, so a new field changes both sides.
        ASSERT_EQ(c.bytes.at(0).size(), 128u);
        tolvin::shaders::WallpaperUniforms u;
        // Copied out because the recorded bytes are a plain buffer with no promise of the struct's
        // alignment.
        std::memcpy(&u, c.bytes.at(0).data(), sizeof u);
        records.push_back(u);
    }
    // At 64 x 40 each painting is one band, so two renderings give two draws and two records. The
    // assertion guards the indexing below.
    ASSERT_EQ(records.size(), 2u);
    const auto& full = records[0];
    EXPECT_EQ(full.frame.x, 64);
    EXPECT_EQ(full.frame.y, 40);
    EXPECT_EQ(full.frame.z, 1);  // no art
    EXPECT_EQ(full.frame.w, 1);
    EXPECT_EQ(full.params.x, 123);
    EXPECT_EQ(full.params.y, 6);  // eight colours fill six slots
    EXPECT_FLOAT_EQ(full.params.z, 0.012f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(full.colours[i].x, float(eight[std::size_t(i)].r));
        EXPECT_FLOAT_EQ(full.colours[i].z, float(eight[std::size_t(i)].b));
        EXPECT_EQ(full.colours[i].w, 1);
    }
    // An empty palette gives a count of 0 and clears all six slots, so no colours from the earlier
    // painting remain.
    const auto& none = records[1];
    EXPECT_EQ(none.params.x, 5);
    EXPECT_EQ(none.params.y, 0);
    EXPECT_EQ(none.params.z, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(none.colours[i].x + none.colours[i].y + none.colours[i].z + none.colours[i].w, 0);
}

TEST_F(WallpaperRendererTest, MissingFunctionsAndPaintingsWithoutTheirPicture) {
    {
        gpu::ScopedFaults faults({.missingFunctions = {"wallpaper_silk"}});
        EXPECT_EQ(errorOf([&] { renderer->renderAndWait(job("wallpaper_silk"), 32, 32); }),
                  "shader wallpaper_silk is missing");
    }
    // Only compiled pipelines are kept: the next render looks again and finds it.
    EXPECT_TRUE(renderer->renderAndWait(job("wallpaper_silk"), 32, 32).image);
    {
        gpu::ScopedFaults faults({.missingFunctions = {"wallpaper_vertex"}});
        // Another painting than above, as this failure concerns the vertex function and not the
        // fragment function named by the job.
        EXPECT_EQ(errorOf([&] { renderer->renderAndWait(job("wallpaper_bloom"), 32, 32); }),
                  "shader wallpaper_vertex is missing");
    }
    struct Row {
        WallpaperJob job;
        std::string error;
    };
    // The gradient does not take a photo. With one set it is refused as a missing shader, before
    // the file is looked at, although the same function paints from a palette in the first test.
    WallpaperJob photoGradient = job("wallpaper_cover_gradient");
    photoGradient.photo = "/nonexistent/photo.heic";
    WallpaperJob photoOil = job("wallpaper_cover_oil");
    photoOil.photo = "/nonexistent/photo.heic";
    WallpaperJob photoChrome = job("wallpaper_cover_chrome");
    photoChrome.photo = "/nonexistent/photo.heic";
    const std::vector<Row> rows = {
        {job("wallpaper_nothing"), "shader wallpaper_nothing is missing"},
        {job("wallpaper_oil_source"), "shader wallpaper_oil_source: "},  // a kernel is no fragment function
        {job("wallpaper_cover_oil"), "Play something with a cover first"},
        {job("wallpaper_cover_swirl"), "Play something with a cover first"},
        {job("wallpaper_cover_watercolour"), "Play something with a cover first"},
        {job("wallpaper_cover_chrome"), "Play something with a cover first"},
        {photoGradient, "shader wallpaper_cover_gradient is missing"},
        {photoChrome, "That photo can't be read any more"},
        {photoOil, "That photo can't be read any more"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.job.function);
        const std::string got = errorOf([&] { renderer->renderAndWait(r.job, 32, 32); });
        // Compares just the beginning, since the kernel row is followed by text that is not fixed
        // here.
        EXPECT_EQ(got.substr(0, r.error.size()), r.error);
    }
}

TEST_F(WallpaperRendererTest, InjectedFaultsGiveTheirTexts) {
    struct Row {
        gpu::Faults faults;
        int width, height;
        std::string error;
    };
    // Each row breaks a different stage: the target texture, the command buffer, its encoder and
    // the execution. A refused buffer and a refused encoder share one text.
    const std::vector<Row> rows = {
        {{.textureAllocationFailures = 1}, 2560, 1600, "the GPU failed: out of memory for 2560\u00d71600"},
        {{.commandBufferFailures = 1}, 64, 40, "the GPU failed: no command buffer"},
        {{.encoderFailures = 1}, 64, 40, "the GPU failed: no command buffer"},
        {{.executionFailures = 1}, 64, 40, "the GPU failed: "},
    };
    // With the pipeline already built, the counted faults fall on the rendering itself and not on
    // compiling.
    renderer->renderAndWait(job("wallpaper_contours"), 16, 16);  // compiled before the faults
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        // Lives for one turn of the loop, so a row's faults do not add to the next row's.
        gpu::ScopedFaults faults(r.faults);
        const std::string got = errorOf([&] { renderer->renderAndWait(job("wallpaper_contours"), r.width, r.height); });
        EXPECT_EQ(got.substr(0, r.error.size()), r.error);
        // The last row's expected text is just the prefix, so this asks that some reason follows
        // it.
        EXPECT_GT(got.size(), std::string("the GPU failed: ").size());
    }
    EXPECT_EQ(tolvin::WallpaperRenderError::noMetal().what(), std::string("Vulkan is not available"));
}

TEST_F(WallpaperRendererTest, RenderFileWritesAPNGFromTheMainLoop) {
    testsupport::TempDir dir;
    std::filesystem::path written;
    std::string error;
    bool done = false;
    auto self = renderer;
    auto h = platform::spawn([&]() -> platform::Task<void> {
        // Caught inside the task so that the text can be checked after the loop has ended.
        try {
            written = co_await self->renderFile(job("wallpaper_aurora"), 48, 30, dir.path() / "aurora-48x30.heic");
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Set after success and failure alike; otherwise an exception would leave the loop waiting
        // for its timeout.
        done = true;
    });
    // The task continues on the main loop, so the test has to turn that loop itself until done is
    // set. The locals captured by reference must live until then.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, 60));
    EXPECT_EQ(error, "");
    // The returned path is the one really written, with .heic replaced by .png, so callers must
    // use it and not the path they passed.
    EXPECT_EQ(written, dir.path() / "aurora-48x30.png");
    auto back = platform::loadImage(written.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back.image->width(), 48);
    EXPECT_EQ(back.image->height(), 30);
}

TEST(WallpaperWrite, PNGAlwaysAndNoFileOnFailure) {
    testsupport::TempDir dir;
    const ImageRef picture = quadrantCover(32);
    // A foreign extension is replaced, .png is kept, and a name without one gains it.
    EXPECT_EQ(WallpaperRenderer::write(*picture, dir.path() / "a.heic"), dir.path() / "a.png");
    EXPECT_EQ(WallpaperRenderer::write(*picture, dir.path() / "b.png"), dir.path() / "b.png");
    EXPECT_EQ(WallpaperRenderer::write(*picture, dir.path() / "c"), dir.path() / "c.png");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.heic"));
    // Written without alpha, read back pixel for pixel.
    auto back = platform::loadImage((dir.path() / "a.png").string());
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(back.image->bytes().begin(), back.image->bytes().end(), picture->bytes().begin(),
                           picture->bytes().end()));
    // A folder that is not there: the file system's error, and nothing written.
    const auto missing = dir.path() / "gone" / "d.heic";
    EXPECT_THROW(WallpaperRenderer::write(*picture, missing), platform::FileError);
    // The parent folder must not have been created on the way to the error.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    // A read-only folder leaves no file and no temporary one behind.
    std::filesystem::create_directory(dir.path() / "ro");
    // Read and execute let the test list the folder later, while the absent write permission stops
    // new files.
    std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root is not held back by permission bits, so the write would succeed and the check is
    // skipped.
    if (::geteuid() != 0) {
        EXPECT_THROW(WallpaperRenderer::write(*picture, dir.path() / "ro" / "e.heic"), platform::FileError);
        // An empty folder also rules out a temporary file left from the failed write.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "ro"));
    }
    // Runs whether or not the check did, because files in a folder cannot be removed without write
    // permission on it.
    std::filesystem::permissions(dir.path() / "ro", std::filesystem::perms::owner_all);
    // encode still offers both kinds to callers that ask.
    EXPECT_TRUE(WallpaperRenderer::encode(*picture, tolvin::WallpaperImageType::png));
}

TEST(WallpaperSamples, OpaqueGridUnpremultiplied) {
    // A fully transparent picture gives an empty list, so callers must be ready for no samples.
    EXPECT_TRUE(WallpaperRenderer::samples(*Image::filled(40, 30, platform::Color(0, 0, 0, 0))).empty());
    // The 64 square here and the 48 square below both give 576, so the count does not follow the
    // cover's size.
    EXPECT_EQ(WallpaperRenderer::samples(*quadrantCover(64)).size(), 576u);
    // Premultiplied pixels at alpha 0.8 come back as their colour.
    const auto tinted = WallpaperRenderer::samples(*Image::filled(48, 48, platform::Color(0.5, 0.25, 1, 0.8)));
    ASSERT_EQ(tinted.size(), 576u);
    // Red 0.5 at alpha 0.8 is stored as 0.4, which is 102 of 255 beside an alpha of 204, and 102 /
    // 204 gives 0.5 again. The tolerance leaves room for rounding to bytes.
    EXPECT_NEAR(tinted[0].r, 0.5, 0.01);
    EXPECT_NEAR(tinted[0].g, 0.25, 0.01);
    EXPECT_NEAR(tinted[0].b, 1, 0.01);
    // At alpha 0.4 nothing counts.
    EXPECT_TRUE(WallpaperRenderer::samples(*Image::filled(48, 48, platform::Color(0.5, 0.25, 1, 0.4))).empty());
    // The aura is about 512 pixels across, whatever the cover's size.
    const ImageRef aura = WallpaperRenderer::blurred(*quadrantCover(100));
    ASSERT_TRUE(aura);
    // A cover of 100 pixels is smaller than the aura, so this shows that small covers are
    // enlarged.
    EXPECT_EQ(aura->width(), 512);
}

}  // namespace
}  // namespace wallpaper_renderer_test
