#include "core/Wallpaper/WallpaperFiles.h"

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

}  // namespace tolvin
