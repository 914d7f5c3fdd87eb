// The depth look drawn on the CPU driver over a generated cover with a figure, its subject found
// by the system masker: the words pass behind the figure and show beside it; with the fallback
// plan they cross it. Saved under the build folder as depth-subject.png.
#include <gtest/gtest.h>

#include <algorithm>

#include "LyricsRendererSupport.h"
#include "app/Lyrics/AtlasTextures.h"
#include "app/Lyrics/DepthSubject.h"
#include "app/Lyrics/GlyphAtlasBuild.h"
#include "core/Lyrics/StyleScenes.h"
#include "support/SubjectCovers.h"

namespace depth_look_test {

using namespace tolvin;
using namespace lyrics_renderer_support;

constexpr int side = 480;

class DepthLook : public RendererTest {
protected:
    std::vector<SceneInstance> words() {
        const std::vector<std::string> line = {"Hold", "me", "closer", "never", "let", "go"};
        std::vector<ScriptWord> timed;
        AtlasKeySet keys;
        for (std::size_t w = 0; w < line.size(); ++w) {
            timed.push_back({line[w], 0.6 * double(w), 0.6 * double(w) + 0.5, 0, true});
            keys.insert(AtlasKey::word(line[w]));
        }
        StyleFrame f;
        f.timeline = std::make_shared<const LyricsTimeline>(std::vector<std::vector<ScriptWord>>{timed});
        for (const auto& k : StyleScenes::extraWords(LyricsStyle::depth, *f.timeline)) keys.insert(k);
        auto atlas = std::make_shared<GlyphAtlas>(glyph_atlas::build(keys, GlyphAtlas::Face::text, LyricsFont::system));
        renderer->setAtlas(atlas_textures::make(*device, *atlas), float(GlyphAtlas::spread));
        f.atlas = atlas;
        f.size = {side, side};
        f.scale = 2;
        f.look.style = LyricsStyle::depth;
        f.colours.text = {0.95f, 0.95f, 0.95f};
        f.colours.line = {0.9f, 0.9f, 0.9f};
        f.colours.accent = {1.0f, 0.85f, 0.3f};
        f.time = 2.0;
        f.clock = 3;
        StyleMotion motion;
        return StyleScenes::instances(f, motion, 0);
    }
    Picture draw(const std::vector<SceneInstance>& list, float subject, const char* name = nullptr) {
        FrameLook look;
        look.mode = 0;  // over the cover
        look.time = 2;
        look.pointScale = 2;
        look.depth = {subject, 0, 0, subject > 0 ? 0.f : DepthMask::fallbackVignette};
        auto out = output(side, side);
        EXPECT_TRUE(frame(list, look, out));
        Picture p(*out);
        if (name) p.save(name);
        return p;
    }
};

TEST_F(DepthLook, TheFoundFigureStandsInFrontOfTheWords) {
    const auto cover = subject_covers::withSubject(512)[4];  // head and shoulders on a gradient
    const auto mask = DepthSubject::mask(*cover.image, *platform::vision::systemForegroundMasker());
    ASSERT_TRUE(mask);
    // A cover of 220 pixels, drawn at more than twice its size: the half-size backdrop, which
    // carries the subject layer, is in use.
    const auto pixels = LyricsRenderer::pixels(*cover.image, 220);
    ASSERT_TRUE(pixels);
    const auto texture = renderer->texture(*pixels);
    renderer->setCover(texture, texture, false);
    renderer->setSubject(&*mask);
    const auto list = words();
    FrameLook look;
    look.mode = 0;
    ASSERT_TRUE(renderer->usesBackdrop(look, side, side));

    // Word pixels are where a picture differs from the same frame without words.
    const Picture bare = draw({}, 1);
    const Picture front = draw(list, 1, "depth-subject");
    const Picture across = draw(list, 0, "depth-fallback");
    const Picture bareFallback = draw({}, 0);
    const auto inQuad = [&](int x, int y) {
        return std::any_of(list.begin(), list.end(), [&](const SceneInstance& q) {
            return q.basis.z == SceneKind::glyph && std::abs(x - q.frame.x) <= q.frame.z && std::abs(y - q.frame.y) <= q.frame.w;
        });
    };
    const auto differ = [](float4 a, float4 b) {
        return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)}) > 0.25f;
    };
    int underWords = 0, shownOnFigure = 0, crossingFigure = 0, besideFigure = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::size_t m = (std::size_t(y * mask->height / side) * std::size_t(mask->width) + std::size_t(x * mask->width / side)) * 2;
            const std::uint8_t soft = mask->bytes[m], halo = mask->bytes[m + 1];
            if (soft == 255 && inQuad(x, y)) {
                ++underWords;
                shownOnFigure += differ(front.at(x, y), bare.at(x, y));
                crossingFigure += differ(across.at(x, y), bareFallback.at(x, y));
            }
            if (halo == 0) besideFigure += differ(front.at(x, y), bare.at(x, y));
        }
    EXPECT_GT(underWords, 3000);          // the line does cross the figure
    EXPECT_LT(shownOnFigure, underWords / 100);
    EXPECT_GT(crossingFigure, underWords / 10);  // without the subject layer the ink is there
    EXPECT_GT(besideFigure, 2000);        // and beside the figure the words show
}

}  // namespace depth_look_test
