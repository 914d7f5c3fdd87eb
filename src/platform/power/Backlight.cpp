/*
 * Turns the small text files of a backlight folder into a brightness fraction. `system()` scans
 * the root once and keeps the best ranked folder; the object it returns holds just that path, so
 * each `level()` reads both files afresh.
 */
#include "platform/power/Backlight.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The whole first line must be an integer once trailing spaces and carriage returns are cut: "120
// " gives 120, while "12a" and an empty line give nullopt.
std::optional<long long> number(const fs::path& file) {
    auto line = firstLine(file);
    if (!line) return std::nullopt;
    long long v = 0;
    const char* end = line->data() + line->size();
    while (end > line->data() && (end[-1] == ' ' || end[-1] == '\r')) --end;
    auto [ptr, ec] = std::from_chars(line->data(), end, v);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

int rank(const std::string& type) {
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

}  // namespace

std::optional<double> SysfsBacklight::level() const {
    const auto now = number(device_ / "brightness");
    const auto max = number(device_ / "max_brightness");
    if (!now || !max || *max <= 0 || *now < 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(*now) / static_cast<double>(*max));
}

std::shared_ptr<Backlight> Backlight::system(const fs::path& root) {
    std::error_code ec;
    std::vector<std::pair<int, fs::path>> found;
    // The error_code overloads keep a missing root from throwing; the loop simply does not run.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& dir = it->path();
        if (!number(dir / "max_brightness")) continue;
        found.emplace_back(rank(firstLine(dir / "type").value_or("")), dir);
    }
    if (found.empty()) return nullptr;
    // Pairs compare by rank, then by path, so equal ranks do not depend on directory order.
    std::sort(found.begin(), found.end());
    return std::make_shared<SysfsBacklight>(found.front().second);
}

}  // namespace platform
