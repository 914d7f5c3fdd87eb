#include "core/Lyrics/LyricsNudges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace tolvin {

double LyricsNudges::offset(std::optional<std::string_view> key) const {
    if (!key) return 0;
    const auto it = offsets_.find(*key);
    return it == offsets_.end() ? 0 : it->second;
}

double LyricsNudges::set(std::string_view key, double value) {
    if (key.empty()) return 0;
    if (!std::isfinite(value)) value = 0;
    value = std::clamp(value, -limit, limit);
    if (const auto it = std::find(order_.begin(), order_.end(), key); it != order_.end()) order_.erase(it);
    const double snapped = std::round(value / step) * step;
    if (std::fabs(snapped) < 0.05) {
        if (const auto it = offsets_.find(key); it != offsets_.end()) offsets_.erase(it);
        return 0;
    }
    if (const auto it = offsets_.find(key); it != offsets_.end()) {
        it->second = snapped;
    } else {
        offsets_.emplace(std::string(key), snapped);
    }
    order_.emplace_back(key);
    while (order_.size() > capacity) {
        offsets_.erase(order_.front());
        order_.erase(order_.begin());
    }
    return snapped;
}

double LyricsNudges::nudge(std::string_view key, int steps) {
    return set(key, offset(key) + steps * step);
}

void LyricsNudges::reset(std::string_view key) { set(key, 0); }

std::string LyricsNudges::label(double offset) {
    if (std::isnan(offset) || std::fabs(offset) < 0.05) return "In sync";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.1f s", offset > 0 ? "+" : "\u2212", std::fabs(offset));
    return buf;
}

std::vector<std::uint8_t> LyricsNudges::data() const {
    try {
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const std::string& key : order_) {
            entries.push_back({{"id", key}, {"offset", offsets_.at(key)}});
        }
        const nlohmann::ordered_json root = {{"version", 1}, {"entries", std::move(entries)}};
        const std::string text = root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception&) {
        return {};
    }
}

LyricsNudges::LyricsNudges(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data || data->empty()) return;
    const nlohmann::json root = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!root.is_object()) return;
    const auto entries = root.find("entries");
    if (entries == root.end() || !entries->is_array()) return;
    for (const nlohmann::json& entry : *entries) {
        // One bad entry costs only itself.
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        const auto offset = entry.find("offset");
        if (id == entry.end() || !id->is_string() || offset == entry.end() || !offset->is_number()) continue;
        set(id->get_ref<const std::string&>(), offset->get<double>());
    }
}

}  // namespace tolvin
