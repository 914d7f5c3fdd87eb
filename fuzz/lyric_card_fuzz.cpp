// libFuzzer target for lyric-card rules over lines and song texts of any bytes: the selection,
// the text fit and the file name never fail; a name is valid UTF-8 of at most 255 bytes with
// no "/" or NUL; the fitted size stays within the box's range.
// fuzz-libs: tolvin_core_Extras
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Extras/LyricCardFit.h"
#include "core/Extras/LyricCardSelection.h"
#include "platform/text/Unicode.h"

namespace lyric_card_fuzz {

VANTOR_FUZZ_TARGET(lyric_card_fuzz) {
    fuzzinput::Reader in(data, size);
    const std::string title = in.text(), artist = in.text();
    const std::string name = tolvin::LyricCard::fileName(title, artist);
    fuzzinput::check(platform::unicode::isValidUTF8(name));
    fuzzinput::check(!name.empty() && name.size() <= 255);
    fuzzinput::check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);

    tolvin::Lyrics lyrics;
    lyrics.kind = in.byte() % 2 ? tolvin::LyricsKind::synced : tolvin::LyricsKind::plain;
    const int count = in.byte() % 12;
    double start = 0;
    for (int i = 0; i < count; ++i) {
        tolvin::LyricLine line;
        line.text = in.text();
        start += in.byte() / 8.0;
        line.start = start;
        line.end = start + in.byte() / 8.0;
        lyrics.lines.push_back(line);
    }
    const auto pickable = tolvin::LyricCardSelection::pickable(lyrics);
    auto selection = tolvin::LyricCardSelection::initial(lyrics, in.value<double>());
    for (int i = 0; i < 6; ++i) selection.toggle(int(in.byte() % 14) - 1, pickable);
    fuzzinput::check(selection.count() <= tolvin::LyricCard::maximumLines);
    for (int line : selection.lines) fuzzinput::check(line >= 0 && line < count);

    std::vector<std::string> picked;
    for (int line : selection.lines) picked.push_back(lyrics.lines[std::size_t(line)].text);
    for (auto style : tolvin::lyric_card_style::allCases) {
        const auto& box = tolvin::lyric_card_style::textBox(style);
        const double fit = tolvin::LyricCardFit::fontSize(picked, selection.runStarts(), box);
        fuzzinput::check(fit >= box.minimumSize && fit <= box.maximumSize);
    }
    return 0;
}

}  // namespace lyric_card_fuzz
