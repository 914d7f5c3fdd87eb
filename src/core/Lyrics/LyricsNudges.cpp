/*
 * Keeps two structures in step: a map from key to offset, and a list of the same keys ordered by
 * when they were last set. Each change goes through set, which clamps, snaps and evicts, so nudge,
 * reset and the decoding constructor follow the same rules. A key is in the list exactly when it
 * is in the map, and a zero offset is not stored. data writes the list's order out, and the
 * constructor replays it through set.
 */
#include "core/Lyrics/LyricsNudges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/Lyrics/LenientJson.h"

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
    // The key leaves the list first, so setting it again moves it to the newest end, and setting
    // it to zero needs no second removal.
    if (const auto it = std::find(order_.begin(), order_.end(), key); it != order_.end()) order_.erase(it);
    // Rounds to whole steps: 0.26 is 2.6 steps, so 3, and about 0.3 is stored.
    const double snapped = std::round(value / step) * step;
    // The snapped value is a multiple of 0.1, so less than 0.05 means zero steps; the comparison
    // avoids testing a double for equality.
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
    // Starts from 0 for an unknown key; from 4.9, three steps ask for 5.2 and set clamps that to
    // 5.
    return set(key, offset(key) + steps * step);
}

void LyricsNudges::reset(std::string_view key) { set(key, 0); }

std::string LyricsNudges::label(double offset) {
    // A value under 0.05 would print as 0.0, so it gets the wording instead of a signed zero.
    if (std::isnan(offset) || std::fabs(offset) < 0.05) return "In sync";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%.1f s", offset > 0 ? "+" : "\u2212", std::fabs(offset));
    return buf;
}

std::vector<std::uint8_t> LyricsNudges::data() const {
    try {
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        // Walks the list, not the map, since the map would give the keys alphabetically and lose
        // the eviction order.
        for (const std::string& key : order_) {
            entries.push_back({{"id", key}, {"offset", offsets_.at(key)}});
        }
        const nlohmann::ordered_json root = {{"version", 1}, {"entries", std::move(entries)}};
        // The replace handler puts a substitute character where a key is not valid UTF-8; the
        // default handler would throw and the result would be empty.
        const std::string text = root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// The text of the top-level object's last "entries" member, or none. A document cut short
// inside the entries keeps those before the cut.
std::optional<std::string_view> entriesText(std::string_view text) {
    std::optional<std::string_view> entries;
    lenient_json::forEachMember(text, [&](const lenient_json::Member& m) {
        if (m.key.is_string() && m.key.get_ref<const std::string&>() == "entries") entries = m.value;
    });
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
    lenient_json::Cursor c{entries->data() + 1, entries->data() + entries->size()};
    while (true) {
        c.skipSpace();
        if (c.at(']')) break;
        // skipValue moves the cursor past the value, so the start is kept to parse exactly that
        // stretch.
        const char* start = c.p;
        if (!c.skipValue()) {
            skipped = true;  // cut short
            break;
        }
        // One entry the reader cannot take, or of the wrong shape, costs only itself.
        const nlohmann::json entry = nlohmann::json::parse(start, c.p, nullptr, false);
        const auto id = entry.is_object() ? entry.find("id") : entry.end();
        const auto offset = entry.is_object() ? entry.find("offset") : entry.end();
        // The object check comes first, so neither iterator is followed for a discarded or
        // non-object value.
        if (!entry.is_object() || id == entry.end() || !id->is_string() || offset == entry.end() ||
            !offset->is_number()) {
            skipped = true;
        } else {
            // Keeps the pair as the text gave it, before set changes it, for the comparison at the
            // end.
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
    // The sizes differ when a key was repeated, an offset snapped to zero, or old keys were
    // evicted.
    bool same = !skipped && read.size() == order_.size();
    for (std::size_t i = 0; same && i < read.size(); ++i) {
        // The comparison is exact: a text saying 0.3 counts as changed, because 3 * 0.1 is
        // 0.30000000000000004 in doubles. That value, once written, reads back unchanged.
        same = read[i].first == order_[i] && read[i].second == offsets_.at(order_[i]);
    }
    *cleaned = !same;
}

}  // namespace tolvin
