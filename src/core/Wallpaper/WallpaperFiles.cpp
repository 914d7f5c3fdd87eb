/*
 * Builds and reads file names that carry a pixel size, and decides what each display needs after
 * the displays have changed. plan sets and renders nothing itself: it returns one action per
 * display for its caller to carry out. It first gathers the facts about every applied file, then
 * tries the choices for each display from cheapest to dearest. Files are compared by standardised
 * path, so two spellings of one file count as the same. A name without a readable size passes as
 * fitting everywhere.
 */
#include "core/Wallpaper/WallpaperFiles.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace tolvin {

namespace {
// Empty pieces are dropped, so "a--b" gives "a" and "b". The pieces are views into the caller's
// text, which must outlive them.
std::vector<std::string_view> parts(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto at = text.find(separator);
        const auto part = text.substr(0, at);
        if (!part.empty()) out.push_back(part);
        // After the last piece, at + 1 would wrap round to 0 and the loop would never end.
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

// A decimal whole number of at least 1 that fits an int; digits only.
std::optional<int> dimension(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow comes back as an error, "19a" stops short of the end, and "0" fails the last test.
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1) return std::nullopt;
    return value;
}
}  // namespace

std::string WallpaperFileName::make(const std::string& choiceID, int width, int height, const std::string& token) {
    return choiceID + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + token;
}

std::optional<std::pair<int, int>> WallpaperFileName::size(const platform::URL& file) {
    return sizeInName(file.lastPathComponent());
}

std::optional<std::pair<int, int>> WallpaperFileName::sizeInName(std::string_view name) {
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    const auto fields = parts(name, '-');
    if (fields.size() < 3) return std::nullopt;
    // Counting from the end lets the id hold "-": "sun-set-1920x1080-ab.png" splits into sun, set,
    // 1920x1080 and ab, and the last but one is the size.
    const auto numbers = parts(fields[fields.size() - 2], 'x');
    if (numbers.size() != 2) return std::nullopt;
    const auto w = dimension(numbers[0]), h = dimension(numbers[1]);
    if (!w || !h) return std::nullopt;
    return std::make_pair(*w, *h);
}

bool WallpaperFileName::fits(const platform::URL& file, int width, int height) {
    const auto s = size(file);
    return !s || (s->first == width && s->second == height);
}

std::map<std::string, WallpaperDisplayAction> WallpaperRefresh::plan(const std::optional<WallpaperUndoRecord>& record,
                                                                    const std::vector<WallpaperDisplay>& displays,
                                                                    const CoverWallpaperFollow& follow, bool canRender,
                                                                    const WallpaperOwnership& ownership) {
    std::map<std::string, WallpaperDisplayAction> out;
    if (!record) return out;
    // The applied files, standardised, each once, by path; what makes one usable apart from the
    // display's size is worked out once.
    struct Candidate {
        platform::URL url;
        bool exists, present;  // on disk; on disk and not behind the song
        std::optional<std::pair<int, int>> size;
    };
    std::map<std::string, Candidate> candidates;
    std::map<std::string, std::string> appliedPaths;  // screen id -> its applied file's path
    for (const auto& [id, url] : record->applied) {
        std::string path = url.standardizedPath();
        appliedPaths.emplace(id, path);
        // Screens may share one file; existence and the song check are then asked once for it.
        if (candidates.count(path)) continue;
        const bool exists = ownership.exists(url);
        const bool present = exists && !follow.isBehind(url);
        const auto slash = path.rfind('/');
        auto size = WallpaperFileName::sizeInName(slash == std::string::npos ? std::string_view(path)
                                                                              : std::string_view(path).substr(slash + 1));
        // The size holds numbers, not views into path, so path can be moved here.
        candidates.emplace(std::move(path), Candidate{url.standardized(), exists, present, size});
    }
    const auto fits = [](const Candidate& c, const WallpaperDisplay& d) {
        return !c.size || (c.size->first == d.width && c.size->second == d.height);
    };
    for (const auto& d : displays) {
        const auto applied = record->applied.find(d.id);
        if (applied == record->applied.end()) continue;
        // Without a known picture there is nothing to test ownership against, so the display is
        // not touched.
        if (!d.picture) {
            out[d.id] = WallpaperDisplayAction::leave();
            continue;
        }
        // Neither at() can throw: the id was just found in applied, and the loop above entered
        // every applied id and its path.
        const std::string& appliedPath = appliedPaths.at(d.id);
        const Candidate& own = candidates.at(appliedPath);
        const bool ownUsable = own.present && fits(own, d);
        const std::string picturePath = WallpaperOwnership::standardPath(*d.picture);
        const bool showsApplied = picturePath == appliedPath;
        // Showing the right file is not enough: a 1920x1080 file on a display that is now
        // 2560x1440 goes on to the steps below.
        if (showsApplied && ownUsable) {
            out[d.id] = WallpaperDisplayAction::upToDate();
            continue;
        }
        const auto previous = record->previous.find(d.id);
        const auto before = previous == record->previous.end()
                                ? std::nullopt
                                : std::optional(WallpaperOwnership::standardPath(previous->second.url));
        // This comes before every choice that changes the picture, so one the user picked
        // meanwhile stays.
        if (!ownership.mayReplacePath(picturePath, appliedPath, before)) {
            out[d.id] = WallpaperDisplayAction::leave();
            continue;
        }
        if (ownUsable) {
            out[d.id] = WallpaperDisplayAction::set(applied->second);
            continue;
        }
        // Candidates are walked in path order, so the same files give the same choice each time.
        const auto other = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const auto& c) { return c.second.present && fits(c.second, d); });
        if (other != candidates.end()) {
            out[d.id] = WallpaperDisplayAction::set(other->second.url);
        } else if (canRender) {
            out[d.id] = WallpaperDisplayAction::render();
        } else if (!showsApplied && own.exists) {
            out[d.id] = WallpaperDisplayAction::set(applied->second);
        } else {
            out[d.id] = WallpaperDisplayAction::leave();
        }
    }
    return out;
}

}  // namespace tolvin
