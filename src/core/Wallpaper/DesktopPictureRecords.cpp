/*
 * Writes and reads the JSON records that tell which picture state each screen has, one kind tied
 * to a pixmap and the other to a picture's name. Both share screensJSON for writing and
 * readScreens for reading, and differ in the field that ties them to their picture. Reading is
 * strict about the record as a whole but lenient about single screens, so one bad entry does not
 * cost the others.
 */
#include "core/Wallpaper/DesktopPictureRecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/foundation/JSON.h"

namespace tolvin::DesktopPictureRecords {

std::string colourText(const WallpaperFill& fill) {
    // Non-finite values become 0 before lround, which has no defined result for them. 0.5 gives
    // 127.5, rounded to 128 and written as 80.
    auto byte = [](double v) { return std::isfinite(v) ? int(std::lround(std::clamp(v, 0.0, 1.0) * 255)) : 0; };
    // Seven characters and the closing zero; the clamp above keeps each part to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(fill.r), byte(fill.g), byte(fill.b));
    return text;
}

std::optional<WallpaperFill> colour(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        int byte = 0;
        for (int k = 0; k < 2; ++k) {
            // The pairs start at 1, 3 and 5. In "#ff8000" the second is 8 * 16 + 0 = 128.
            const char c = text[1 + i * 2 + k];
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
            if (d < 0) return std::nullopt;
            byte = byte * 16 + d;
        }
        v[i] = byte;
    }
    // The text holds no fourth value, so whatever the fill had there comes back as 1.
    return WallpaperFill{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, 1};
}

namespace {

// Each screen's state in our records (the root's and the spanned picture's).
platform::json::Json screensJSON(const std::map<std::string, WallpaperState>& screens) {
    platform::json::Json all = platform::json::Json::object();
    for (const auto& [id, state] : screens) {
        platform::json::Json entry = {{"url", state.url.absoluteString()},
                                      {"scaling", int(state.scaling)},
                                      {"allowClipping", state.allowClipping}};
        if (state.fillColor) entry["fill"] = colourText(*state.fillColor);
        all[id] = std::move(entry);
    }
    return all;
}

// Any client or program may have written the record: a screen that does not read is left out.
std::map<std::string, WallpaperState> readScreens(const platform::json::Json& screens) {
    namespace json = platform::json;
    std::map<std::string, WallpaperState> out;
    for (const auto& [id, entry] : screens.items()) {
        const auto address = json::string(entry, "url");
        const auto url = address ? platform::URL::parse(*address) : std::nullopt;
        const auto raw = json::integer(entry, "scaling");
        const auto scaling = raw ? wallpaperScalingFromRawValue(*raw) : std::nullopt;
        const auto clipping = json::boolean(entry, "allowClipping");
        // An address that is not a file URL is refused here, so a record cannot point a screen at
        // another scheme.
        if (!url || !url->isFileURL() || !scaling || !clipping) continue;
        WallpaperState state{*url, *scaling, *clipping, std::nullopt};
        if (const auto fill = json::string(entry, "fill")) {
            state.fillColor = colour(*fill);
            // A fill text that is no colour leaves the whole screen out, while a screen without a
            // fill text is kept without a colour.
            if (!state.fillColor) continue;
        }
        out[id] = std::move(state);
    }
    return out;
}

}  // namespace

std::string rootRecord(std::uint32_t pixmap, const std::map<std::string, WallpaperState>& screens) {
    return platform::json::write(platform::json::Json{{"pixmap", pixmap}, {"screens", screensJSON(screens)}},
                                 {.sortedKeys = true, .escapeSlashes = false});
}

std::optional<std::pair<std::uint32_t, std::map<std::string, WallpaperState>>>
parseRootRecord(std::string_view text) {
    namespace json = platform::json;
    const auto root = json::parseSorted(text);
    if (!root) return std::nullopt;
    const auto pixmap = json::integer(*root, "pixmap");
    const auto* screens = json::member(*root, "screens");
    // The range is checked before the cast to 32 bits: 4294967296 would otherwise turn into 0 and
    // name another pixmap.
    if (!pixmap || *pixmap <= 0 || *pixmap > INT64_C(0xffffffff) || !screens || !screens->is_object()) return std::nullopt;
    // When no screen reads, the result is still a record, with an empty map, and not none.
    return std::pair{std::uint32_t(*pixmap), readScreens(*screens)};
}

std::string spannedRecord(const std::string& pictureName,
                                                 const std::map<std::string, WallpaperState>& screens) {
    return platform::json::write(platform::json::Json{{"picture", pictureName}, {"screens", screensJSON(screens)}},
                                 {.sortedKeys = true, .escapeSlashes = false});
}

std::optional<std::map<std::string, WallpaperState>> parseSpannedRecord(std::string_view text,
                                                                                               std::string_view pictureName) {
    namespace json = platform::json;
    const auto root = json::parseSorted(text);
    if (!root) return std::nullopt;
    const auto picture = json::string(*root, "picture");
    const auto* screens = json::member(*root, "screens");
    // The name inside must equal the one asked for, so a record left beside a different picture is
    // not taken as that picture's.
    if (!picture || *picture != pictureName || !screens || !screens->is_object()) return std::nullopt;
    return readScreens(*screens);
}

}  // namespace tolvin::DesktopPictureRecords
