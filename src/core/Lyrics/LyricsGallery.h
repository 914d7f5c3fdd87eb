#pragma once
// What the look pickers are built from: the order styles are offered in, short lists that keep
// the current choice visible, the fine-tune controls that fit a look, and the six presets with
// the classification of the current look against them.
#include <optional>
#include <string>
#include <vector>

#include "core/Lyrics/LyricsEffects.h"
#include "core/Lyrics/LyricsLook.h"

namespace tolvin {

struct LyricsPreset {
    std::string id;
    std::string title;
    std::string mood;
    LyricsStyle style = LyricsStyle::constellation;
    LyricsBackdrop backdrop = LyricsBackdrop::cover;
    double lens = 0;
    double scatter = 0;
    double lean = 0;
    LyricsGlyphs glyphs = LyricsGlyphs::off;
    bool plate = false;
    bool coverInWords = false;
    LyricsFont font = LyricsFont::system;
    double textScale = 1;
    bool sliceTear = false;
    bool frameGlow = false;

    static const std::vector<LyricsPreset>& all();

    // The preset over the look; the user's colour choices stay.
    LyricsStyleSettings applied(const LyricsStyleSettings& to) const;
    LyricsEffectsSettings applied(const LyricsEffectsSettings& to) const;
    bool matches(const LyricsStyleSettings& settings, const LyricsEffectsSettings& effects) const;

    bool operator==(const LyricsPreset&) const = default;
};

struct LyricsPresetState {
    enum class Kind { preset, modified, custom };
    Kind kind = Kind::custom;
    std::string id;  // for preset and modified

    static LyricsPresetState resolve(const std::optional<std::string>& applied, const LyricsStyleSettings& settings,
                                     const LyricsEffectsSettings& effects);
    std::optional<std::string> presetID() const {
        if (kind == Kind::custom) return std::nullopt;
        return id;
    }
    bool isModified() const { return kind == Kind::modified; }
    bool operator==(const LyricsPresetState&) const = default;
};

enum class LyricsFineTune { lens, scatter, lean, glyphs, coverInWords, sliceTear, plate, frameGlow };

namespace lyrics_fine_tune {
const std::vector<LyricsFineTune>& allCases();
std::string rawValue(LyricsFineTune f);
bool isTearStyle(LyricsStyle s);
bool applies(LyricsFineTune f, LyricsStyle style, LyricsBackdrop backdrop);
std::vector<LyricsFineTune> visible(LyricsStyle style, LyricsBackdrop backdrop);
}  // namespace lyrics_fine_tune

namespace LyricsGallery {
inline constexpr int featuredCount = 5;
const std::vector<LyricsStyle>& styleOrder();
const std::vector<LyricsBackdrop>& mainBackdrops();
std::vector<LyricsStyle> collapsedStyles(LyricsStyle current);
std::vector<LyricsStyle> switcherStyles(LyricsStyle current, int count);
std::vector<LyricsPreset> switcherPresets(const std::optional<std::string>& current, int count);
std::vector<LyricsBackdrop> backdropSwatches(LyricsBackdrop current);
}  // namespace LyricsGallery

}  // namespace tolvin
