// Every symbol name the island, the settings window, the lyrics looks and the lyric cards draw: which resolve
// to a picture, and which stay absent so their callers' fallbacks run.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/Audio/OutputDevice.h"
#include "core/Extras/LyricCard.h"
#include "core/Headphones/Headphones.h"
#include "core/Island/PageCatalog.h"
#include "core/Lyrics/WordPictureTables.h"
#include "core/Settings/SettingsPage.h"
#include "core/System/Focus.h"
#include "platform/graphics/Symbols.h"

namespace symbolnames_test {

using namespace tolvin;

namespace {

// Names the views use directly (transport row, header buttons, peeks, wings, settings rows,
// status lines, the lyrics stage's buttons, the lyric card window).
const char* const kViewNames[] = {
    "arrow.down.right.and.arrow.up.left", "arrow.up.left.and.arrow.down.right", "arrow.up.right", "backward.fill",
    "bolt.fill", "book", "book.closed", "calendar", "capsule.fill", "character.bubble", "checkmark", "checkmark.circle.fill",
    "chevron.down", "chevron.left", "chevron.right", "chevron.up", "circle", "circle.dashed", "cloud.sun", "cursorarrow.click",
    "display", "doc.on.doc", "drop", "exclamationmark.circle.fill", "forward.fill", "gearshape", "gearshape.fill", "gobackward.15",
    "goforward.15", "hand.raised.fill", "heart", "heart.fill", "hourglass", "info.circle", "keyboard", "lock.fill", "lock.open",
    "menubar.dock.rectangle", "minus", "music.note", "pause.fill", "photo", "photo.on.rectangle", "play.fill", "plus",
    "powerplug.fill", "quote.bubble", "quote.bubble.fill", "rectangle.on.rectangle", "rectangle.topthird.inset.filled",
    "speaker.slash.fill", "speaker.wave.2", "speaker.wave.2.fill", "speaker.wave.3.fill", "square", "square.and.arrow.down",
    "square.and.arrow.up", "sun.max.fill",
    "text.below.photo", "text.quote", "textformat", "thermometer.medium", "timer", "trash", "tray",
    "tray.and.arrow.down", "tray.and.arrow.down.fill", "video.fill", "waveform", "wrench.and.screwdriver", "xmark",
    "xmark.circle.fill",
    // The Lyrics settings page's rows and its stage card.
    "capsule", "drop.halffull", "eye", "laptopcomputer", "lock.rectangle", "lock.rectangle.stack", "macwindow",
    "macwindow.on.rectangle", "music.mic", "square.stack", "sun.max", "textformat.size.larger", "textformat.size.smaller",
};

// Whether a mask has some ink and is not a solid block.
bool drawsSomething(const std::string& name) {
    auto mask = platform::symbolMask(name, 16, 2);
    if (!mask) return false;
    int covered = 0;
    for (int y = 0; y < mask->height(); ++y)
        for (int x = 0; x < mask->width(); ++x) covered += mask->pixel(x, y).a > 0.25;
    return covered > 12 && covered < mask->width() * mask->height() * 9 / 10;
}

}  // namespace

TEST(SymbolNames, EveryNameTheSubsystemsDrawIsSurveyed) {
    std::set<std::string> names(std::begin(kViewNames), std::end(kViewNames));
    for (const auto& page : PageCatalog::all()) names.insert(page.symbol());
    for (auto page : allSettingsPages) names.insert(std::string(symbol(page)));
    for (auto transport : OutputTransports::allCases) names.insert(OutputTransports::symbol(transport));
    for (auto kind : HeadphoneKinds::allCases) {
        auto candidates = HeadphoneKinds::symbols(kind);
        names.insert(candidates.begin(), candidates.end());
        // Each kind finds a picture somewhere in its list.
        EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(), [](const std::string& n) { return platform::hasSymbol(n); }))
            << HeadphoneKinds::rawValue(kind);
    }
    for (const char* mode : {"default", "sleep", "workout", "driving", "gaming", "mindfulness", "reading", "personal", "work",
                             "reduce-interruptions", "someone-else"})
        names.insert(FocusMode{std::string("com.apple.focus.") + mode}.symbol());
    for (auto style : lyric_card_style::allCases) names.insert(std::string(lyric_card_style::symbol(style)));
    std::set<std::string> words;
    for (const auto& [word, name] : word_picture_tables::symbols()) words.insert(name);
    EXPECT_EQ(words.size(), 125u);
    names.insert(words.begin(), words.end());

    std::vector<std::string> absent;
    for (const auto& n : names) {
        if (!platform::hasSymbol(n)) {
            absent.push_back(n);
            continue;
        }
        EXPECT_TRUE(drawsSomething(n)) << n;
    }
    // No fitting picture in the icon themes or our shapes: these stay absent.
    const std::vector<std::string> expectedAbsent = {
        "airpodsmax", "airpodspro", "bird.fill", "brain.head.profile", "door.left.hand.open", "ear.fill", "earbuds",
        "figure.boxing", "figure.dance", "figure.run", "figure.walk", "guitars.fill", "lamp.desk.fill", "mouth.fill",
        "party.popper.fill", "shoeprints.fill", "theatermasks.fill",
    };
    EXPECT_EQ(absent, expectedAbsent);
    std::size_t wordsResolved = 0;
    for (const auto& n : words) wordsResolved += platform::hasSymbol(n);
    EXPECT_EQ(wordsResolved, 111u);
    EXPECT_EQ(names.size(), 209u);
    EXPECT_EQ(names.size() - absent.size(), 192u);
}

}  // namespace symbolnames_test
