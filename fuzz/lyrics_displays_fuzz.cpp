// libFuzzer target for the stored lyrics display choice (the JSON under "lyrics.displays"): any
// bytes read without a crash, either as the stored value or as every display; what is written
// back reads as the same value; and picking on the displays the entries name never hides the last
// display that shows the words.
// fuzz-libs: tolvin_core_Lyrics
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Lyrics/LyricsDisplays.h"

namespace lyrics_displays_fuzz {

using fuzzinput::check;

VANTOR_FUZZ_TARGET(lyrics_displays_fuzz) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    tolvin::LyricsDisplayChoice choice(bytes);
    check(tolvin::LyricsDisplayChoice(choice.data()) == choice);

    // Displays named after the entries, some carrying an entry's id, the first one main; ids stay
    // unique, as connected displays' ids are.
    std::vector<tolvin::DisplayInfo> screens;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < choice.entries.size() && i < 8; ++i) {
        tolvin::DisplayInfo d;
        d.id = i % 2 ? choice.entries[i].id : "uuid:fuzz-" + std::to_string(i);
        if (!ids.insert(d.id).second) continue;
        d.name = choice.entries[i].name;
        d.isMain = screens.empty();
        d.frame = {double(i) * 100, 0, 100, 100};
        screens.push_back(d);
    }
    const auto targets = tolvin::LyricsDisplayPlanner::targets(screens, choice, false);
    check(screens.empty() == targets.ids.empty());
    tolvin::LyricsDisplayPlanner::note(targets, choice, screens);
    check(tolvin::LyricsDisplayPlanner::report(targets, choice, screens).size() == 5);

    const auto shownCount = [&] {
        std::size_t n = 0;
        for (const auto& s : screens) n += choice.shows(s, screens) ? 1 : 0;
        return n;
    };
    for (const auto& d : screens) {
        const std::size_t before = shownCount();
        choice.set(d, false, screens);
        // Hiding never takes the words off the last display that showed them.
        check(before == 0 || shownCount() > 0);
    }
    choice.setAll(false, screens);
    bool any = screens.empty();
    for (const auto& s : screens) any = any || choice.shows(s, screens);
    check(any);
    return 0;
}

}  // namespace lyrics_displays_fuzz
