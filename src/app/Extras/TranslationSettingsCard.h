#pragma once
// The second line's settings: the options of the "Lyrics translation" card (what the second line
// shows, plain letters, a caption, the translator's status) and the section with the language to
// translate into. Both change the settings only through the translator and read the feature's
// switch themselves. Main thread.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace tolvin {

class LyricsTranslator;

namespace TranslationTexts {
inline constexpr const char* switchedOff = "Lyrics translation is off.";
inline constexpr const char* offCaption =
    "A smaller line under the current lyric: the line in Latin letters, or translated on this computer.";
inline constexpr const char* romanizeCaption =
    "Lines in Japanese, Greek, Cyrillic, Korean and other scripts get a line in Latin letters. Plain letters "
    "leaves out accents and long-vowel marks.";
inline constexpr const char* footnote =
    "Uses the Apertium language pairs already on this computer and never downloads one. Add more with your "
    "package manager (packages named apertium-\xE2\x80\xA6).";
inline constexpr const char* footnoteWhenNotTranslating =
    "Used when Lyrics translation is on and its second line is Translate. ";
}  // namespace TranslationTexts

// The key of the lyrics translation feature's switch.
const std::string& translationEnabledKey();

platform::ui::View TranslationSettingsCard(std::shared_ptr<LyricsTranslator> translator);
platform::ui::View LyricsTranslationLanguageSection(std::shared_ptr<LyricsTranslator> translator);

// The symbol and whether it is drawn orange, green or secondary, for the status line.
struct StatusMark {
    std::string symbol;
    enum class Tone { green, orange, secondary } tone;
    bool operator==(const StatusMark&) const = default;
};
struct LyricsTranslationStatus;
StatusMark statusMark(const LyricsTranslationStatus& status);

// The translate caption's text for a resolved target, named in `displayLocale`.
std::string translateCaption(const std::string& target, const std::string& displayLocale);
// The target rows of the picker: `languages`, with a stored target they lack put first.
std::vector<std::string> targetRows(const std::vector<std::string>& languages, const std::string& stored);

}  // namespace tolvin
