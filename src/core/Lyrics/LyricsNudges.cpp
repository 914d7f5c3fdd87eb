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

namespace {

// Structural reading of a JSON text: where values begin and end, without reading them, so one
// value the reader cannot take does not sink the document around it.
struct Cursor {
    const char* p;
    const char* end;

    void skipSpace() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    bool at(char c) const { return p < end && *p == c; }

    // At a quotation mark: past the closing one. False when the text ends first.
    bool skipString() {
        for (++p; p < end; ++p) {
            if (*p == '\\') {
                ++p;
            } else if (*p == '"') {
                ++p;
                return true;
            }
        }
        return false;
    }

    // Past one value: a string, an object or array with everything inside it, or a bare token.
    // False when the text ends inside it.
    bool skipValue() {
        if (p >= end) return false;
        if (*p == '"') return skipString();
        if (*p == '{' || *p == '[') {
            int depth = 0;
            while (p < end) {
                const char c = *p;
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                ++p;
                if (c == '{' || c == '[') ++depth;
                if ((c == '}' || c == ']') && --depth == 0) return true;
            }
            return false;
        }
        const char* start = p;
        while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\t' && *p != '\n' &&
               *p != '\r') {
            ++p;
        }
        return p > start;
    }
};

// The text of the top-level object's last "entries" member, or none.
std::optional<std::string_view> entriesText(std::string_view text) {
    Cursor c{text.data(), text.data() + text.size()};
    c.skipSpace();
    if (!c.at('{')) return std::nullopt;
    ++c.p;
    std::optional<std::string_view> entries;
    while (true) {
        c.skipSpace();
        if (!c.at('"')) break;
        const char* keyStart = c.p;
        if (!c.skipString()) break;
        const auto key = nlohmann::json::parse(keyStart, c.p, nullptr, false);
        c.skipSpace();
        if (!c.at(':')) break;
        ++c.p;
        c.skipSpace();
        const char* valueStart = c.p;
        const bool whole = c.skipValue();
        if (key.is_string() && key.get_ref<const std::string&>() == "entries") {
            // A document cut short inside the entries keeps those before the cut.
            entries = std::string_view(valueStart, static_cast<std::size_t>((whole ? c.p : c.end) - valueStart));
        }
        if (!whole) break;
        c.skipSpace();
        if (!c.at(',')) break;
        ++c.p;
    }
    return entries;
}

}  // namespace

LyricsNudges::LyricsNudges(const std::optional<std::vector<std::uint8_t>>& data, bool* cleaned) {
    if (cleaned) *cleaned = false;
    if (!data || data->empty()) return;
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    const auto entries = entriesText(text);
    if (!entries || entries->empty() || entries->front() != '[') return;

    bool skipped = false;
    std::vector<std::pair<std::string, double>> read;
    Cursor c{entries->data() + 1, entries->data() + entries->size()};
    while (true) {
        c.skipSpace();
        if (c.at(']')) break;
        const char* start = c.p;
        if (!c.skipValue()) {
            skipped = true;  // cut short
            break;
        }
        // One entry the reader cannot take, or of the wrong shape, costs only itself.
        const nlohmann::json entry = nlohmann::json::parse(start, c.p, nullptr, false);
        const auto id = entry.is_object() ? entry.find("id") : entry.end();
        const auto offset = entry.is_object() ? entry.find("offset") : entry.end();
        if (!entry.is_object() || id == entry.end() || !id->is_string() || offset == entry.end() ||
            !offset->is_number()) {
            skipped = true;
        } else {
            read.emplace_back(id->get<std::string>(), offset->get<double>());
            set(read.back().first, read.back().second);
        }
        c.skipSpace();
        if (c.at(',')) {
            ++c.p;
            continue;
        }
        if (!c.at(']')) skipped = true;
        break;
    }
    if (!cleaned) return;
    bool same = !skipped && read.size() == order_.size();
    for (std::size_t i = 0; same && i < read.size(); ++i) {
        same = read[i].first == order_[i] && read[i].second == offsets_.at(order_[i]);
    }
    *cleaned = !same;
}

}  // namespace tolvin
