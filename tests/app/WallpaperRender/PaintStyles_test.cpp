// The swirl, watercolour and chrome painters on the CPU driver: the bands their tables give, their
// passes and records through the pass recorder, their failures, and their pictures beside oil's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "WallpaperRenderSupport.h"
#include "app/Wallpaper/PaintStyles.h"
#include "platform/foundation/Logger.h"
#include "support/GpuFaults.h"
#include "support/TempDir.h"

namespace paint_styles_test {
namespace {

using namespace wallpaper_render_support;
using tolvin::OilPaintFraming;
using tolvin::PaintCanvas;
using tolvin::WallpaperJob;
using tolvin::WallpaperRenderError;
namespace paint = tolvin::paint;

// Builds the job for one cover style. The function name is the prefix plus the style, so "swirl"
// asks for wallpaper_cover_swirl. Seed and grain are fixed, so every picture here differs by style
// and source alone. A null cover leaves artwork empty, which is how the photo jobs below begin.
WallpaperJob coverJob(const std::string& style, ImageRef cover) {
    WallpaperJob j;
    j.function = "wallpaper_cover_" + style;
    j.seed = 11;
    j.grain = 0.006f;
    j.artwork = std::move(cover);
    return j;
}

// Cuts a pass with the canvas's own rows() and bands() and keeps the row counts. The pass's extent
// picks the height to cut: canvas.height for an output pass, paintHeight for the others.
std::vector<int> bandRows(const PaintCanvas& canvas, const paint::Pass& pass) {
    const bool full = pass.extent == paint::Extent::output;
    const int total = full ? canvas.height : canvas.paintHeight;
    std::vector<int> rows;
    // A budget of 0 means no cutting: the total itself is taken as the band height, so one band
    // holds it all.
    for (const auto& band : PaintCanvas::bands(total, pass.budget > 0 ? canvas.rows(pass.budget, full) : total))
        rows.push_back(band.count);
    return rows;
}

// Every pass's bands at 3024 x 1964 under the cover square, from each style's own tables.
TEST(PaintStyleTables, BandsFromTheCanvas) {
    using R = std::vector<int>;
    // Round brackets matter: R(3, 378) is three bands of 378 rows, while R{3, 378} would be those
    // two numbers. with() adds the shorter last band, so source becomes 378, 378, 378, 66, which
    // sums to 1200.
    const R source(3, 378), flow(5, 216);
    struct Row {
        std::string pass;
        const paint::Style& style;
        PaintCanvas canvas;
        std::size_t index;
        R rows;
    };
    const auto swirl = tolvin::SwirlPaintLook::standard.canvas(3024, 1964, OilPaintFraming::coverSquare);
    const auto wcol = tolvin::WatercolourLook::standard.canvas(3024, 1964, OilPaintFraming::coverSquare);
    const auto chrome = tolvin::ChromeLook::standard.canvas(3024, 1964, OilPaintFraming::coverSquare);
    auto with = [](R r, std::initializer_list<int> tail) { r.insert(r.end(), tail); return r; };
    // The counts in a row add up to the height its pass covers. Output passes give the picture's
    // 1964 rows: swirl strokes 19 x 99 + 83, pigment 6 x 297 + 182, chrome light 7 x 264 + 116.
    // Paint passes give the paint height: 1200 for swirl and chrome, 1000 for watercolour (389 +
    // 389 + 222).
    const Row rows[] = {
        {"swirl source", paint::swirl(), swirl, 0, with(source, {66})},
        {"swirl tensor", paint::swirl(), swirl, 1, {1200}},
        {"swirl blur", paint::swirl(), swirl, 3, with(source, {66})},
        {"swirl flow", paint::swirl(), swirl, 4, with(flow, {120})},
        {"swirl strokes", paint::swirl(), swirl, 5, with(R(19, 99), {83})},
        {"swirl light", paint::swirl(), swirl, 6, {661, 661, 642}},
        {"watercolour bilateral", paint::watercolour(), wcol, 4, {389, 389, 222}},
        {"watercolour blur", paint::watercolour(), wcol, 7, {389, 389, 222}},
        {"watercolour paper", paint::watercolour(), wcol, 8, {661, 661, 642}},
        {"watercolour pigment", paint::watercolour(), wcol, 9, with(R(6, 297), {182})},
        {"chrome shape", paint::chrome(), chrome, 1, with(source, {66})},
        {"chrome light", paint::chrome(), chrome, 4, with(R(7, 264), {116})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pass);
        // at() throws on an index past the end of the table, so a style that loses a pass fails
        // here.
        EXPECT_EQ(bandRows(r.canvas, r.style.passes.at(r.index)), r.rows);
    }
    // These sizes pin the indices used above. A pass that runs several times has an entry per run:
    // swirl's blur is at 2 and 3, watercolour's bilateral at 1 to 4. Mipmap blits have no entry.
    // Adding or dropping a pass shifts the later ones, and the rows above must follow.
    EXPECT_EQ(paint::swirl().passes.size(), 7u);
    EXPECT_EQ(paint::watercolour().passes.size(), 10u);
    EXPECT_EQ(paint::chrome().passes.size(), 5u);
}

using PaintStylesTest = WallpaperRenderTest;

// One recorded command, reduced to what the tests compare. row and run are copied straight from
// the record and hold small whole numbers, so the defaulted operator== can compare the floats
// exactly.
struct Seen {
    std::string buffer, function;
    unsigned rows;
    float row, run;
    std::vector<std::string> textures;
    bool operator==(const Seen&) const = default;
};
// gtest prints a failed EXPECT_EQ through this operator, so a mismatch shows labels and rows in
// place of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    os << s.buffer << " " << s.function << " rows " << s.rows << " row " << s.row << " run " << s.run;
    for (const auto& t : s.textures) os << " [" << t << "]";
    return os;
}

// The style's commands, in order: dispatches with their record's moving entries, and blits.
std::vector<Seen> seenOf(const gpu::PassRecorder& recorder, const std::string& style) {
    std::vector<Seen> seen;
    for (const auto& c : recorder.commands()) {
        // rfind at position 0 is a starts-with test. The space belongs to the prefix, so "Swirl"
        // has to be the label's whole first word.
        if (c.commandBuffer.rfind(style + " ", 0) != 0) continue;
        // A blit goes in with zero counts and no textures, its label standing where a dispatch has
        // its function. The next test then skips it along with everything else that is not a
        // dispatch.
        if (c.kind == gpu::RecordedCommand::Kind::blit) seen.push_back({c.commandBuffer, c.label, 0, 0, 0, {}});
        if (c.kind != gpu::RecordedCommand::Kind::dispatch) continue;
        // 208 bytes are exactly the 52 floats copied below. A change to the record's layout can
        // move the two entries read from it, so the indices must be checked whenever this size
        // changes.
        EXPECT_EQ(c.bytes.at(0).size(), 208u);
        float values[52];
        std::memcpy(values, c.bytes.at(0).data(), sizeof values);
        // Entry 13 is the band's first row and entry 14 the run, at byte offsets 52 and 56 of the
        // record.
        Seen s{c.commandBuffer, c.computeFunction, c.grid.y, values[13], values[14], {}};
        for (const auto& [slot, label] : c.textures) s.textures.push_back(label);
        seen.push_back(s);
    }
    return seen;
}

// The passes at 640 x 400, where every pass is one band: order, labels, runs, bound textures and
// the mipmap blits. Oil has its own.
std::vector<Seen> passesAt640x400(const std::string& kind) {
    const std::string art = "Wallpaper art", aura = "Wallpaper aura";
    struct Style {
        std::string name, kind;
        std::vector<Seen> expected;
    };
    // Repeated runs bounce between two textures. Swirl's blur goes from tensor to scratch and
    // back, so its result lies where the flow pass reads it. Watercolour uses its work textures
    // twice: four bilateral runs end in work B, the wash reads that, then the blur overwrites A
    // and B, so the work B bound by the pigment pass is the blurred wash. An odd number of runs
    // would leave the result in the other texture.
    const std::vector<Style> styles = {
        {"Swirl",
         "swirl",
         {{"Swirl source", "wallpaper_swirl_source", 400, 0, 0, {art, aura, "Swirl source"}},
          {"Swirl mipmaps", "mipmaps", 0, 0, 0, {}},
          {"Swirl tensor", "wallpaper_swirl_tensor", 400, 0, 0, {"Swirl source", "Swirl tensor"}},
          {"Swirl blur", "wallpaper_swirl_blur", 400, 0, 0, {"Swirl tensor", "Swirl scratch"}},
          {"Swirl blur", "wallpaper_swirl_blur", 400, 0, 1, {"Swirl scratch", "Swirl tensor"}},
          {"Swirl flow", "wallpaper_swirl_flow", 400, 0, 0, {"Swirl tensor", "Swirl source", "Swirl flow"}},
          {"Swirl strokes", "wallpaper_swirl_strokes", 400, 0, 0, {"Swirl source", "Swirl flow", "Swirl strokes"}},
          {"Swirl light", "wallpaper_cover_swirl", 400, 0, 0, {"Swirl strokes", "Swirl output"}}}},
        {"Watercolour",
         "watercolour",
         {{"Watercolour source", "wallpaper_wcol_source", 400, 0, 0, {art, aura, "Watercolour source"}},
          {"Watercolour bilateral", "wallpaper_wcol_bilateral", 400, 0, 0, {"Watercolour source", "Watercolour work A"}},
          {"Watercolour bilateral", "wallpaper_wcol_bilateral", 400, 0, 1, {"Watercolour work A", "Watercolour work B"}},
          {"Watercolour bilateral", "wallpaper_wcol_bilateral", 400, 0, 2, {"Watercolour work B", "Watercolour work A"}},
          {"Watercolour bilateral", "wallpaper_wcol_bilateral", 400, 0, 3, {"Watercolour work A", "Watercolour work B"}},
          {"Watercolour wash", "wallpaper_wcol_wash", 400, 0, 0, {"Watercolour work B", "Watercolour wash"}},
          {"Watercolour blur", "wallpaper_wcol_blur", 400, 0, 0, {"Watercolour wash", "Watercolour work A"}},
          {"Watercolour blur", "wallpaper_wcol_blur", 400, 0, 1, {"Watercolour work A", "Watercolour work B"}},
          {"Watercolour paper", "wallpaper_wcol_paper", 400, 0, 0, {"Watercolour paper"}},
          {"Watercolour pigment",
           "wallpaper_cover_watercolour",
           400,
           0,
           0,
           {"Watercolour source", "Watercolour wash", "Watercolour work B", "Watercolour paper", "Watercolour output"}}}},
        {"Chrome",
         "chrome",
         {{"Chrome source", "wallpaper_chrome_source", 400, 0, 0, {art, aura, "Chrome source"}},
          {"Chrome mipmaps", "mipmaps", 0, 0, 0, {}},
          {"Chrome shape", "wallpaper_chrome_shape", 400, 0, 0, {"Chrome source", "Chrome shape"}},
          {"Chrome blur", "wallpaper_chrome_blur", 400, 0, 0, {"Chrome shape", "Chrome scratch"}},
          {"Chrome blur", "wallpaper_chrome_blur", 400, 0, 1, {"Chrome scratch", "Chrome shape"}},
          {"Chrome light", "wallpaper_cover_chrome", 400, 0, 0, {"Chrome source", "Chrome shape", "Chrome output"}}}},
    };
    for (const Style& style : styles)
        if (style.kind == kind) return style.expected;
    // An unknown kind gives an empty list, which the caller's size check turns into a failure.
    return {};
}

// Two passes of the paint routine cut into bands: each band sees its first row and the run, and
// the banded picture is the one-band picture, pixel for pixel.
TEST_F(PaintStylesTest, BandsCarryTheirRowAndMeetWithoutSeams) {
    auto queue = device->makeCommandQueue("bands test");
    // The name given here begins the command buffer labels, and seenOf finds the passes by it
    // below.
    tolvin::PaintPasses passes("Bands", device, queue, library);
    auto texture = [&](const ImageRef& picture) {
        auto t = device->makeTexture(
            gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, picture->width(), picture->height()));
        t->replaceRegion(gpu::Region::make2D(0, 0, picture->width(), picture->height()), 0, picture->pixels(),
                         picture->stride());
        return t;
    };
    const auto art = texture(quadrantCover(64)), aura = texture(quadrantCover(16));
    const auto canvas = tolvin::SwirlPaintLook::standard.canvas(160, 100, OilPaintFraming::coverSquare);
    const auto uniforms = tolvin::SwirlPaintLook::standard.uniforms(canvas, 3, 0, 64, 64);
    // Three passes with the budget left open. The numbers in a pass's list are indices into the
    // textures above, beside paint::art and paint::aura for the two inputs: blur reads 0 (source)
    // and writes 1 (scratch), light reads 1 and writes 2 (output). The 1 after the blur's list is
    // its run.
    auto style = [](int budget) {
        return paint::Style{{{"source", gpu::PixelFormat::rgba16Float, paint::Extent::paint},
                             {"scratch", gpu::PixelFormat::rgba16Float, paint::Extent::paint},
                             {"output", gpu::PixelFormat::rgba8Unorm, paint::Extent::output}},
                            {{"wallpaper_swirl_source", "source", {paint::art, paint::aura, 0}, 0, budget, paint::Extent::paint},
                             {"wallpaper_swirl_blur", "blur", {0, 1}, 1, budget, paint::Extent::paint},
                             {"wallpaper_cover_swirl", "light", {1, 2}, 0, budget, paint::Extent::output}}};
    };
    auto readBack = [&](const std::shared_ptr<gpu::Texture>& t) {
        std::vector<std::uint8_t> px;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                const auto c = t->readPixel(x, y);
                // Rounds to 8 bits, the depth of the output texture, and leaves alpha out of the
                // comparison.
                for (float v : {c.x, c.y, c.z}) px.push_back(std::uint8_t(std::lround(v * 255)));
            }
        return px;
    };
    // Budget 0 paints every pass in one band. This runs before record(), so the recorder holds the
    // banded commands alone.
    const auto whole = readBack(paint::run(passes, style(0), canvas, uniforms, art, aura));
    auto recorder = record();
    // A budget of 160 x 40 pixels at a width of 160 is 40 rows, so 100 rows are cut into 40, 40
    // and 20, starting at 0, 40 and 80.
    const auto banded = readBack(paint::run(passes, style(160 * 40), canvas, uniforms, art, aura));
    std::vector<std::pair<float, float>> rowsAndRuns;
    for (const auto& s : seenOf(*recorder, "Bands")) rowsAndRuns.push_back({s.row, s.run});
    // Source, then blur with run 1, then light, three bands each. The row starts again at 0 with
    // each pass, while the run stays the same across a pass's bands. seenOf would list a blit too,
    // so nine entries also mean there was none.
    const std::vector<std::pair<float, float>> expected = {{0, 0}, {40, 0}, {80, 0}, {0, 1}, {40, 1}, {80, 1},
                                                           {0, 0}, {40, 0}, {80, 0}};
    EXPECT_EQ(rowsAndRuns, expected);
    EXPECT_EQ(whole, banded);
}

// Gives the text of a WallpaperRenderError, or "no error" when f returns. Other exception types
// pass through and fail the test, so the failures below have to arrive as this type.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const WallpaperRenderError& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(PaintStylesTest, FailuresStopThePainting) {
    auto queue = device->makeCommandQueue("failures test");
    tolvin::PaintStyleRenderers styles(device, queue, library);
    auto art = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 32, 32, true));
    auto aura = device->makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 8, 8));
    auto recorder = record();
    // Lists the command buffers since the last call, folding neighbours with the same label, so
    // four bilateral runs show as one entry. Clearing the recorder gives the next block an empty
    // start.
    auto buffers = [&] {
        std::vector<std::string> seen;
        for (const auto& c : recorder->commands())
            if (seen.empty() || seen.back() != c.commandBuffer) seen.push_back(c.commandBuffer);
        recorder->clear();
        return seen;
    };
    {
        // A missing kernel: the passes before it ran, it and those after did not.
        gpu::ScopedFaults faults({.missingFunctions = {"wallpaper_wcol_wash"}});
        // A kernel is looked up when its pass comes, not before the painting starts. The wash is
        // the sixth entry of the table, so the source and the bilateral runs are already recorded
        // when the lookup fails.
        EXPECT_EQ(errorOf([&] { styles.watercolour.paint(art, aura, 64, 40, 1, 0); }),
                  "shader wallpaper_wcol_wash is missing");
        EXPECT_EQ(buffers(), (std::vector<std::string>{"Watercolour source", "Watercolour bilateral"}));
    }
    {
        // The strokes texture, the first of the output size, cannot be made: its size is named and
        // nothing is drawn.
        gpu::ScopedFaults faults({.textureAllocationFailures = 1, .texturesBeforeFailures = 4});
        // Four textures are let through: source, tensor, scratch and flow. The fifth, the strokes,
        // is refused, and its 3024 x 1964 goes into the message. The empty list afterwards shows
        // that textures are made before the first dispatch.
        EXPECT_EQ(errorOf([&] { styles.swirl.paint(art, aura, 3024, 1964, 1, 0); }),
                  "the GPU failed: out of memory for 3024\u00d71964");
        EXPECT_TRUE(buffers().empty());
    }
    {
        // A GPU fault in the first blur run: the pass is named and nothing after it runs.
        gpu::ScopedFaults faults({.executionFailures = 1, .executionsBeforeFailures = 3});
        // Source, mipmaps and shape are the three executions let through, so the fourth, the first
        // blur run, fails. More text follows the pass label, hence the starts-with test.
        const std::string error = errorOf([&] { styles.chrome.paint(art, aura, 64, 40, 1, 0); });
        EXPECT_EQ(error.rfind("the GPU failed: blur: ", 0), 0u) << error;
        EXPECT_EQ(buffers(), (std::vector<std::string>{"Chrome source", "Chrome mipmaps", "Chrome shape", "Chrome blur"}));
    }
    {
        // A device that cannot write full floats from shaders has no shape texture for chrome,
        // and says which format it lacks.
        gpu::ScopedFaults faults({.noStorageFormats = {gpu::PixelFormat::rgba32Float}});
        platform::LogCapture log;
        // The refused format gives the same out-of-memory text as a failed allocation, so the log
        // is what tells the two apart. The capture has to exist before paint() runs.
        EXPECT_EQ(errorOf([&] { styles.chrome.paint(art, aura, 64, 40, 1, 0); }),
                  "the GPU failed: out of memory for 64\u00d740");
        EXPECT_TRUE(log.contains("the device cannot write rgba32Float textures from shaders"));
        EXPECT_TRUE(buffers().empty());
    }
}

// A landscape to paint as a photo: sky, a sun, hills and a lake.
ImageRef landscape(int w, int h) {
    return generated(w, h, [&](int x, int y) {
        // Pixel centres scaled to 0...1. The first test that holds wins: lake, hills, sun, then
        // sky. The hills' edge moves between v = 0.47 and 0.63, so it stays clear of the lake
        // below and the sun above.
        const double u = (x + 0.5) / w, v = (y + 0.5) / h;
        if (v > 0.8) return RGB{0.15, 0.35 + 0.1 * std::sin(u * 40), 0.6};
        if (v > 0.55 + 0.08 * std::sin(u * 9)) return RGB{0.2 + 0.2 * u, 0.5 - 0.1 * v, 0.2};
        // The radius is the root of 0.006, about 0.077 of each side, so at 800 x 500 the sun is an
        // ellipse reaching about 62 pixels sideways and 39 up and down.
        if ((u - 0.7) * (u - 0.7) + (v - 0.3) * (v - 0.3) < 0.006) return RGB{1.0, 0.85, 0.4};
        return RGB{0.35 + 0.4 * v, 0.55 + 0.3 * v, 0.9 - 0.1 * v};  // sky
    });
}

// Pixels that are black, or stand alone against all eight neighbours.
int strayPixels(const Image& image) {
    int stray = 0;
    // The outermost pixels are skipped because they lack some of the eight neighbours.
    for (int y = 1; y + 1 < image.height(); ++y)
        for (int x = 1; x + 1 < image.width(); ++x) {
            const RGB c = at(image, x, y);
            // Starts above the largest distance two colours can have, the root of 3, about 1.73.
            double nearest = 2;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    if (i != 0 || j != 0) nearest = std::min(nearest, distance(c, at(image, x + i, y + j)));
            // Black means a brightest channel of 7/255 or less. Alone means that even the closest
            // neighbour is more than 0.4 away.
            if (std::max({c.r, c.g, c.b}) < 0.03 || nearest > 0.4) ++stray;
        }
    return stray;
}

// Each style paints the quadrant cover as a cover square (its passes recorded) and as a photo that
// fills, and a landscape photo; the sheet has one row per style (oil, swirl, watercolour, chrome).
TEST_F(PaintStylesTest, PicturesInEveryStyle) {
    testsupport::TempDir dir;
    const auto quadrants = dir.path() / "quadrants.png", view = dir.path() / "landscape.png";
    // Photo jobs name a file, so both pictures go to disk first.
    ASSERT_TRUE(platform::writePNG(*quadrantCover(400), quadrants.string()));
    ASSERT_TRUE(platform::writePNG(*landscape(800, 500), view.string()));
    std::vector<ImageRef> sheet;
    for (const std::string style : {"oil", "swirl", "watercolour", "chrome"}) {
        SCOPED_TRACE(style);
        auto recorder = record();
        // The expected lists hold for 640 x 400; a larger size could cut passes into bands and add
        // entries.
        const ImageRef cover = renderer->renderAndWait(coverJob(style, quadrantCover(256)), 640, 400).image;
        if (style != "oil") {
            const auto seen = seenOf(*recorder, std::string(1, char(std::toupper(style[0]))) + style.substr(1));
            const auto expected = passesAt640x400(style);
            // Fatal on purpose: the loop below indexes both lists by the length of one.
            ASSERT_EQ(seen.size(), expected.size());
            for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << i;
        }
        device->setPassRecorder(nullptr);
        // No artwork, just a path. The same job is painted twice, with the path changed in
        // between.
        WallpaperJob photo = coverJob(style, nullptr);
        photo.photo = quadrants;
        const ImageRef filled = renderer->renderAndWait(photo, 640, 400).image;
        photo.photo = view;
        const ImageRef scene = renderer->renderAndWait(photo, 640, 400).image;
        for (const ImageRef& picture : {cover, filled, scene}) {
            ASSERT_TRUE(picture);
            EXPECT_TRUE(opaque(*picture));
            EXPECT_GT(lumaSpread(*picture, 0, 0, 640, 400), 0.05) << "flat";
        }
        // Beside the cover square the canvas carries the cover's colours, never black.
        const RGB beside = mean(*cover, 10, 120, 90, 280);
        EXPECT_GT(luma(beside), 0.12);
        // The gap between the strongest and weakest channel is 0 for any grey, so this asks for a
        // tint.
        EXPECT_GT(std::max({beside.r, beside.g, beside.b}) - std::min({beside.r, beside.g, beside.b}), 0.04) << "grey";
        // Filling, each quadrant keeps its corner.
        EXPECT_LT(distance(mean(*filled, 40, 30, 120, 90), quadrantColour(0)), 0.35);
        // Filling 640 x 400 enlarges the 400 square 1.6 times, so its white disc has a radius of
        // 128. This patch starts 200 right of and 110 below the middle, about 228 away, and so
        // measures the quadrant's own colour.
        EXPECT_LT(distance(mean(*filled, 520, 310, 600, 370), quadrantColour(3)), 0.35);
        // A flat cover: no black and no lone pixels (a NaN in a kernel shows there).
        const ImageRef plain = renderer->renderAndWait(coverJob(style, Image::filled(64, 64, platform::Color(0.75, 0.35, 0.25, 1))), 320, 200).image;
        EXPECT_EQ(strayPixels(*plain), 0);
        // Three pictures per style, matching the 3 columns given to saveSheet, put each style on
        // its own row.
        sheet.insert(sheet.end(), {cover, filled, scene});
    }
    saveSheet(sheet, 3, "paint-styles");
}

}  // namespace
}  // namespace paint_styles_test
