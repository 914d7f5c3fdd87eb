// The settings window's Lyrics page in the built application under Xvfb with openbox: a click on
// a style tile and one on a preset tile change the look saved in the defaults file, and the live
// preview above them shows the new look. The tiles are found by their selection rings in a
// screenshot (the page's own layout), not by walking its large accessibility tree.
#include "AppUnderXvfb.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace lyrics_page_e2e {

using namespace std::chrono_literals;
using e2e::readFile;
using e2e::waitFor;
using Json = nlohmann::json;

// The ring round a selected tile (LyricsTileLook::ring).
bool ringInk(std::uint32_t c) {
    const int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
    return std::abs(r - 244) < 28 && std::abs(g - 145) < 28 && std::abs(b - 42) < 28;
}

// The boxes of ring ink in `area` shaped like the ring of a preset tile (80 x 48 points and 3
// outside) or a style tile (106 x 63): pixels up to 4 from a box join it. The sample's sung word
// in the stills and the preview has the ring's warm colour too, but not its shape.
std::vector<e2e::Region> ringBoxes(const testsupport::Shot& s, e2e::Region area) {
    std::vector<e2e::Region> boxes;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.h, s.height); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.w, s.width); ++x) {
            if (!ringInk(s.at(x, y))) continue;
            auto near = std::find_if(boxes.begin(), boxes.end(), [&](const e2e::Region& b) {
                return x >= b.x - 4 && x < b.x + b.w + 4 && y >= b.y - 4 && y < b.y + b.h + 4;
            });
            if (near == boxes.end()) {
                boxes.push_back({x, y, 1, 1});
                continue;
            }
            const int x0 = std::min(near->x, x), y0 = std::min(near->y, y);
            near->w = std::max(near->x + near->w, x + 1) - x0;
            near->h = std::max(near->y + near->h, y + 1) - y0;
            near->x = x0;
            near->y = y0;
        }
    std::erase_if(boxes, [&](const e2e::Region& b) {
        const double aspect = double(b.w) / std::max(1, b.h);
        const bool shaped = std::abs(aspect - 88.0 / 56) < 0.1 || std::abs(aspect - 114.0 / 71) < 0.1;
        return b.w < 80 || !shaped || ringInk(s.at(b.x + b.w / 2, b.y + b.h / 2));
    });
    return boxes;
}

// The look saved in the defaults file, or null while there is none.
Json savedLook(const std::filesystem::path& file) {
    const Json doc = Json::parse(readFile(file), nullptr, false);
    if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object()) return nullptr;
    const Json& look = doc["values"].value("lyrics.look", Json());
    if (!look.is_object() || !look.contains("$data") || !look["$data"].is_string()) return nullptr;
    const auto bytes = platform::base64Decode(look["$data"].get<std::string>());
    if (!bytes) return nullptr;
    return Json::parse(std::string(bytes->begin(), bytes->end()), nullptr, false);
}

// The share of bright pixels in `r`.
double brightShare(const testsupport::Shot& s, e2e::Region r) {
    return double(e2e::countPixels(s, r, e2e::isBright)) / double(std::max(1, r.w * r.h));
}

class LyricsPageApp : public e2e::AppOnPrivateBus {};

TEST_F(LyricsPageApp, AStyleTileAndAPresetChangeTheSavedLookAndThePreview) {
    ASSERT_NO_FATAL_FAILURE(startDesktop(false));
    // Stars on the Night backdrop: the "Starlight" look, so a preset tile is selected as well.
    const std::string start = R"({"style":"constellation","backdrop":"black"})";
    writeDefaults({{"lyrics.look", {{"$data", platform::base64Encode(platform::Data(start.begin(), start.end()))}}}});
    const auto defaultsFile = dir.path() / "config" / "vantor" / "app.vantor.mac.json";
    const auto log = dir.path() / "vantor.log";
    ASSERT_GT(launchAndWait(log), 0);
    const auto title = openSettingsWindow();
    ASSERT_TRUE(title) << readFile(log);
    // Seen mapped is not yet listed by the manager: on a busy machine the list came later.
    std::optional<e2e::WindowInfo> opened;
    ASSERT_TRUE(waitFor([&] { return (opened = e2e::managedWindow(dpy, *title)).has_value(); }, 10s)) << *title;
    // The sidebar's sixth row, Lyrics: rows start below its header and field, 24 high and 2 apart.
    click(opened->x + 70, opened->y + 78 + 5 * 26 + 12);
    std::optional<e2e::WindowInfo> w;
    ASSERT_TRUE(waitFor([&] { return (w = e2e::managedWindow(dpy, "Lyrics")).has_value(); }, 10s)) << readFile(log);
    const e2e::Region page{w->x + 200, w->y, w->width - 200, w->height};

    // The selected preset (80 points wide) and the selected style (106), found twice alike.
    std::vector<e2e::Region> found;
    auto twoRings = [&](const testsupport::Shot& s) {
        auto boxes = ringBoxes(s, page);
        std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
        const bool same = boxes.size() == 2 && found.size() == 2 && boxes[0].x == found[0].x && boxes[0].y == found[0].y &&
                          boxes[1].x == found[1].x && boxes[1].y == found[1].y;
        found = boxes;
        return same;
    };
    const auto first = shotWhen(twoRings);
    ASSERT_TRUE(first) << found.size() << " rings\n" << readFile(log);
    e2e::saveShot(*first, "lyrics-page-e2e", "before");
    const e2e::Region preset = found[0], style = found[1];
    const double scale = double(style.w - preset.w) / (106 - 80);
    ASSERT_GT(scale, 0.5);
    // The preview card sits above the looks: its header, the card's padding and the page's gap.
    const e2e::Region preview{preset.x + int(20 * scale), preset.y - int(150 * scale), int(400 * scale), int(90 * scale)};

    // "Lines", two tiles right of "Stars" (106 wide, 10 apart).
    const auto before = savedLook(defaultsFile);
    click(style.x + style.w / 2 + int(2 * 116 * scale), style.y + style.h / 2);
    ASSERT_TRUE(waitFor([&] { const Json l = savedLook(defaultsFile); return l.is_object() && l.value("style", "") == "lines"; }, 10s))
        << readFile(defaultsFile);
    EXPECT_EQ(savedLook(defaultsFile).value("backdrop", ""), "black");
    // The page follows: the ring moves to "Lines", and the preview shows words on the dark Night
    // backdrop.
    const int linesX = style.x + int(2 * 116 * scale);
    const auto night = shotWhen([&](const testsupport::Shot& s) {
        const auto rings = ringBoxes(s, page);
        const bool moved = std::any_of(rings.begin(), rings.end(), [&](const e2e::Region& r) { return std::abs(r.x - linesX) <= 2 && std::abs(r.y - style.y) <= 2; });
        const int words = e2e::countPixels(s, preview, [](std::uint32_t c) { return (c >> 16 & 0xff) + (c >> 8 & 0xff) + (c & 0xff) > 3 * 100; });
        return moved && words > 40 && brightShare(s, preview) < 0.2;
    });
    ASSERT_TRUE(night) << "the page did not follow to Lines on the Night backdrop";
    e2e::saveShot(*night, "lyrics-page-e2e", "lines-on-night");

    // "Highlighter", the preset right of "Starlight" (80 wide, 8 apart): marker on Day.
    click(preset.x + preset.w / 2 + int(88 * scale), preset.y + preset.h / 2);
    ASSERT_TRUE(waitFor([&] { const Json l = savedLook(defaultsFile); return l.is_object() && l.value("style", "") == "marker"; }, 10s))
        << readFile(defaultsFile);
    const Json saved = savedLook(defaultsFile);
    EXPECT_EQ(saved.value("backdrop", ""), "white");
    EXPECT_EQ(saved.value("font", ""), "gill-sans");
    EXPECT_NE(saved, before);
    // The preview follows: its pixels turn to the bright Day backdrop.
    const auto day = shotWhen([&](const testsupport::Shot& s) { return brightShare(s, preview) > 0.6; });
    ASSERT_TRUE(day) << "the preview did not change to the Day backdrop";
    e2e::saveShot(*day, "lyrics-page-e2e", "highlighter-on-day");
    int changed = 0;
    for (int y = preview.y; y < preview.y + preview.h; ++y)
        for (int x = preview.x; x < preview.x + preview.w; ++x) changed += night->at(x, y) != day->at(x, y);
    EXPECT_GT(changed, preview.w * preview.h / 2);
}

}  // namespace lyrics_page_e2e
