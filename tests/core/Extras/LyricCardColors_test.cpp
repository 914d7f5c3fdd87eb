#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Extras/LyricCardColors.h"

namespace lyriccardcolors_test {

using namespace tolvin;

const PaletteColor ink{0.07, 0.065, 0.07};

// The WCAG formulas written out again, to check what the colours report.
double lin(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double lum(const PaletteColor& c) { return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b); }
double ratio(const PaletteColor& a, const PaletteColor& b) {
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
// Contrast against the 5 % and 95 % entries of the backgrounds sorted darkest first.
double against(const PaletteColor& c, std::vector<PaletteColor> bg) {
    std::stable_sort(bg.begin(), bg.end(), [](auto& a, auto& b) { return lum(a) < lum(b); });
    const std::size_t n = bg.size();
    return std::min(ratio(c, bg[std::size_t(double(n - 1) * 0.05)]), ratio(c, bg[std::size_t(double(n - 1) * 0.95)]));
}

// A cover: a field of `base` with a corner of `vivid`.
std::vector<PaletteColor> cover(PaletteColor base, PaletteColor vivid) {
    std::vector<PaletteColor> s(576, base);
    for (int i = 0; i < 60; ++i) s[std::size_t(i * 9)] = vivid;
    return s;
}

struct Cover {
    const char* name;
    std::vector<PaletteColor> samples;
};
std::vector<Cover> covers() {
    std::vector<PaletteColor> gradient;
    for (int i = 0; i < 576; ++i) gradient.emplace_back(i / 575.0, i / 575.0, i / 575.0);
    return {
        {"none", {}},
        {"light", cover({0.92, 0.88, 0.8}, {0.9, 0.3, 0.2})},
        {"mid grey", cover({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5})},
        {"dark blue", cover({0.05, 0.08, 0.2}, {0.2, 0.5, 1.0})},
        {"yellow", cover({1, 0.9, 0.1}, {1, 1, 0})},
        {"black to white", gradient},
    };
}

TEST(LyricCardColors, EnsureSteps) {
    const PaletteColor grey{0.5, 0.5, 0.5}, white = PaletteColor::white, black = PaletteColor::black;
    // No backgrounds: unchanged, 21.
    EXPECT_EQ(LyricCardColors::ensure(grey, {}, 4.5, white), std::make_pair(grey, 21.0));
    // Already readable: unchanged, with its contrast.
    auto [same, c1] = LyricCardColors::ensure(white, {black}, 4.5, black);
    EXPECT_EQ(same, white);
    EXPECT_NEAR(c1, 21, 1e-12);
    // Unreachable: exactly the target after the last step.
    auto [target, c2] = LyricCardColors::ensure(grey, {grey}, 21, white);
    EXPECT_EQ(target, white);
    EXPECT_NEAR(c2, ratio(white, grey), 1e-12);
    // Reachable: the first 5 % step that reads.
    auto [moved, c3] = LyricCardColors::ensure(grey, {PaletteColor(0.2, 0.2, 0.2)}, 4.5, white);
    EXPECT_GE(c3, 4.5);
    EXPECT_NEAR(c3, ratio(moved, PaletteColor(0.2, 0.2, 0.2)), 1e-12);
    const double t = moved.r - 0.5;  // (1 − 0.5)·t per channel
    EXPECT_LT(ratio(PaletteColor(0.5 + t - 0.025, 0.5 + t - 0.025, 0.5 + t - 0.025), PaletteColor(0.2, 0.2, 0.2)), 4.5);
    // Two backgrounds: measured against the darker only.
    const PaletteColor light{0.85, 0.85, 0.85};
    auto [two, c4] = LyricCardColors::ensure(PaletteColor(0.3, 0.3, 0.3), {light, PaletteColor(0.1, 0.1, 0.1)}, 6, white);
    EXPECT_NEAR(c4, ratio(two, PaletteColor(0.1, 0.1, 0.1)), 1e-12);
    EXPECT_GE(c4, 6);
    EXPECT_LT(ratio(two, light), 6);
}

TEST(LyricCardColors, KeepingHue) {
    const PaletteColor black = PaletteColor::black;
    EXPECT_EQ(black.keepingHue(0.7, PaletteColor::LuminanceAtMost{0.012}), black);
    // A near-grey keeps its low saturation and only darkens.
    const PaletteColor nearGrey{0.5, 0.48, 0.47};
    const auto dark = nearGrey.keepingHue(0.7, PaletteColor::LuminanceAtMost{0.05});
    EXPECT_NEAR(dark.hsv().s, nearGrey.hsv().s, 1e-9);
    EXPECT_LE(dark.luminance(), 0.05);
    // Yellow asked for 0.18 and at least 0.86: hue 1/6, saturation 0.18, value 1, at once.
    const auto pale = PaletteColor(1, 1, 0).keepingHue(0.18, PaletteColor::LuminanceAtLeast{0.86});
    EXPECT_NEAR(pale.hsv().h, 1.0 / 6, 1e-12);
    EXPECT_NEAR(pale.hsv().s, 0.18, 1e-12);
    EXPECT_EQ(pale.hsv().v, 1);
    EXPECT_EQ(pale, PaletteColor::fromHSV(1.0 / 6, 0.18, 1));
    // Blue cannot be light at saturation 0.9: it loses saturation until it is.
    const auto blue = PaletteColor(0, 0, 1).keepingHue(0.9, PaletteColor::LuminanceAtLeast{0.86});
    EXPECT_GE(blue.luminance(), 0.86);
    EXPECT_EQ(blue.hsv().v, 1);
    // HSV round trips and the six sectors.
    for (auto c : {PaletteColor(1, 0, 0), PaletteColor(0.2, 0.9, 0.4), PaletteColor(0.1, 0.2, 0.9), PaletteColor(0.9, 0.1, 0.7),
                   PaletteColor(0.6, 0.6, 0.1), PaletteColor(0.1, 0.7, 0.7)}) {
        const auto h = c.hsv();
        const auto back = PaletteColor::fromHSV(h.h, h.s, h.v);
        EXPECT_NEAR(back.r, c.r, 1e-12);
        EXPECT_NEAR(back.g, c.g, 1e-12);
        EXPECT_NEAR(back.b, c.b, 1e-12);
    }
    EXPECT_EQ(PaletteColor::fromHSV(1.5, 2, -1), PaletteColor(0, 0, 0));
    EXPECT_EQ(PaletteColor::fromHSV(-0.5, 1, 1), PaletteColor(0, 1, 1));
    EXPECT_EQ(PaletteColor(0.4, 0.4, 0.4).hsv().h, 0);
}

TEST(LyricCardColors, NoCover) {
    const LyricCardColors aura(LyricCardStyle::aura, {}), poster(LyricCardStyle::poster, {}), paper(LyricCardStyle::paper, {});
    EXPECT_FALSE(aura.isDarkText());  // dark branch, white text
    EXPECT_GT(aura.text.luminance(), 0.7);
    EXPECT_GE(aura.textContrast, 6);
    EXPECT_EQ(aura.accent, PaletteColor(0.18, 0.18, 0.2));
    EXPECT_FALSE(poster.isDarkText());
    EXPECT_LE(poster.backgroundTop.luminance(), 0.1);
    EXPECT_EQ(poster.veil, PaletteColor::black);
    EXPECT_EQ(poster.veilOpacity, 0);
    EXPECT_TRUE(paper.isDarkText());
    // The rust accent, darkened by 10 % steps until it reads at 3:1 on the paper.
    const double k = paper.accent.r / 0.62;
    EXPECT_NEAR(paper.accent.g, 0.36 * k, 1e-12);
    EXPECT_NEAR(paper.accent.b, 0.2 * k, 1e-12);
    EXPECT_GE(ratio(paper.accent, paper.backgroundTop), 3);
}

TEST(LyricCardColors, LightAndMidGreyCovers) {
    const auto list = covers();
    const LyricCardColors light(LyricCardStyle::aura, list[1].samples), grey(LyricCardStyle::aura, list[2].samples);
    EXPECT_TRUE(light.isDarkText());  // dark text on a pale veil
    EXPECT_GT(light.veil.luminance(), 0.86);
    EXPECT_FALSE(grey.isDarkText());  // white text on a dark veil
    EXPECT_LE(grey.veil.luminance(), 0.012);
    EXPECT_GE(grey.veilOpacity, 0.32);
    EXPECT_NEAR(grey.backgroundBottom.r, grey.backgroundTop.mixed(grey.veil, 0.3).r, 1e-12);
}

// Every style on every cover: the reported contrasts are the real ones, and they reach the
// targets wherever the steps can.
TEST(LyricCardColors, ContrastsAreTrueAndReachTheirTargets) {
    for (const auto& c : covers()) {
        const std::vector<PaletteColor> samples = c.samples.empty() ? std::vector<PaletteColor>{{0.18, 0.18, 0.2}} : c.samples;
        for (auto style : lyric_card_style::allCases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(lyric_card_style::rawValue(style)));
            const LyricCardColors k(style, c.samples);
            std::vector<PaletteColor> bg{k.backgroundTop, k.backgroundBottom};
            double textTarget = style == LyricCardStyle::paper ? 9 : 6;
            if (style == LyricCardStyle::aura) {
                bg.clear();
                for (auto x : samples) bg.push_back(x.mixed(k.veil, k.veilOpacity));
                EXPECT_GE(k.veilOpacity, 0.3);
                EXPECT_LE(k.veilOpacity, 0.8);
            }
            EXPECT_NEAR(k.textContrast, against(k.text, bg), 1e-9);
            EXPECT_NEAR(k.secondaryContrast, against(k.secondaryText, bg), 1e-9);
            const PaletteColor goal = k.isDarkText() ? ink : PaletteColor::white;
            if (k.textContrast < textTarget)
                EXPECT_EQ(k.text, goal) << "fell short without reaching the target colour";
            EXPECT_GE(k.secondaryContrast, std::min(4.5, k.textContrast - 1e-9));
            if (style == LyricCardStyle::poster) EXPECT_GE(ratio(k.accent, k.backgroundTop), 2.2);
            if (style == LyricCardStyle::paper) EXPECT_GE(ratio(k.accent, k.backgroundTop), 3);
        }
    }
}

}  // namespace lyriccardcolors_test
