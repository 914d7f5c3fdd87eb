#include "core/Wallpaper/WallpaperFiles.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace tolvin {

namespace {
std::vector<std::string_view> parts(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto at = text.find(separator);
        const auto part = text.substr(0, at);
        if (!part.empty()) out.push_back(part);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

// A decimal whole number of at least 1 that fits an int; digits only.
std::optional<int> dimension(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1) return std::nullopt;
    return value;
}
}  // namespace

std::string WallpaperFileName::make(const std::string& choiceID, int width, int height, const std::string& token) {
    return choiceID + "-" + std::to_string(width) + "x" + std::to_string(height) + "-" + token;
}

std::optional<std::pair<int, int>> WallpaperFileName::size(const platform::URL& file) {
    std::string name = file.lastPathComponent();
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    const auto fields = parts(name, '-');
    if (fields.size() < 3) return std::nullopt;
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
    // The applied files, standardised, each once, by path.
    std::map<std::string, platform::URL> byPath;
    for (const auto& [id, url] : record->applied) {
        const auto s = url.standardized();
        byPath.emplace(s.path(), s);
    }
    for (const auto& d : displays) {
        const auto applied = record->applied.find(d.id);
        if (applied == record->applied.end()) continue;
        if (!d.picture) {
            out[d.id] = WallpaperDisplayAction::leave();
            continue;
        }
        const auto usable = [&](const platform::URL& u) {
            return ownership.exists(u) && !follow.isBehind(u) && WallpaperFileName::fits(u, d.width, d.height);
        };
        const bool showsApplied = d.picture->standardized().path() == applied->second.standardized().path();
        if (showsApplied && usable(applied->second)) {
            out[d.id] = WallpaperDisplayAction::upToDate();
            continue;
        }
        const auto previous = record->previous.find(d.id);
        const auto before = previous == record->previous.end() ? std::nullopt : std::optional(previous->second.url);
        if (!ownership.mayReplace(*d.picture, applied->second, before)) {
            out[d.id] = WallpaperDisplayAction::leave();
            continue;
        }
        if (usable(applied->second)) {
            out[d.id] = WallpaperDisplayAction::set(applied->second);
            continue;
        }
        const auto candidate = std::find_if(byPath.begin(), byPath.end(), [&](const auto& c) { return usable(c.second); });
        if (candidate != byPath.end()) {
            out[d.id] = WallpaperDisplayAction::set(candidate->second);
        } else if (canRender) {
            out[d.id] = WallpaperDisplayAction::render();
        } else if (!showsApplied && ownership.exists(applied->second)) {
            out[d.id] = WallpaperDisplayAction::set(applied->second);
        } else {
            out[d.id] = WallpaperDisplayAction::leave();
        }
    }
    return out;
}

}  // namespace tolvin
