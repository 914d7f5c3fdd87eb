/*
 * Sets desktop pictures through a WallpaperSetting and keeps one record of what each screen showed
 * before and what was set last. apply starts a new record, follow only moves its applied files on,
 * and undo uses it up. The record lives in memory until save writes it as JSON, and load brings it
 * back. Ownership and pruning compare standardised paths rather than URLs. The property-list
 * search at the end collects file URLs from the desktop's own store.
 */
#include "core/Wallpaper/WallpaperHistory.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "platform/foundation/PropertyList.h"

namespace tolvin {

using Json = nlohmann::json;

namespace {

std::string standardPath(const platform::URL& url) { return WallpaperOwnership::standardPath(url); }

// The screen's state when it is attached; none otherwise (not asked for a screen not attached).
std::optional<WallpaperState> attachedState(WallpaperSetting& setter, const std::vector<std::string>& ids,
                                            const std::string& screen) {
    // An attached screen whose state cannot be read also gives none, so follow reports both cases
    // as not attached.
    if (std::find(ids.begin(), ids.end(), screen) == ids.end()) return std::nullopt;
    return setter.state(screen);
}

// Sets the engine's form of `url` on the screen; a failure goes into the result under the screen.
bool setFilling(WallpaperSetting& setter, const platform::URL& url, const std::optional<WallpaperState>& current,
                const std::string& screen, WallpaperApplyResult& result) {
    // On false the caller must leave the screen out of its record, since the record should name
    // only pictures that were really set.
    try {
        setter.set(WallpaperState::filling(url, current), screen);
        return true;
    } catch (const std::exception& e) {
        result.failed[screen] = e.what();
        return false;
    }
}

std::optional<platform::URL> previousURL(const WallpaperUndoRecord& record, const std::string& screen) {
    const auto it = record.previous.find(screen);
    if (it == record.previous.end()) return std::nullopt;
    return it->second.url;
}

// The keys and types here must match what stateFrom reads. A missing fill is left out rather than
// written as null, though stateFrom takes either.
Json stateJSON(const WallpaperState& s) {
    Json j{{"url", s.url.absoluteString()}, {"scaling", static_cast<int>(s.scaling)}, {"allowClipping", s.allowClipping}};
    if (s.fillColor) j["fillColor"] = {{"r", s.fillColor->r}, {"g", s.fillColor->g}, {"b", s.fillColor->b}, {"a", s.fillColor->a}};
    return j;
}

std::optional<platform::URL> urlFrom(const Json& j) {
    if (!j.is_string()) return std::nullopt;
    return platform::URL::parse(j.get<std::string>());
}

// One missing or mistyped field refuses the whole state, so an undo never puts back a half-read
// picture. Extra keys are ignored.
std::optional<WallpaperState> stateFrom(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto url = j.find("url"), scaling = j.find("scaling"), clipping = j.find("allowClipping");
    if (url == j.end() || scaling == j.end() || clipping == j.end()) return std::nullopt;
    WallpaperState s;
    const auto u = urlFrom(*url);
    // The types are checked before the get calls below, which throw on a mismatch. A scaling
    // written as 2.0 is a float and is refused too.
    if (!u || !scaling->is_number_integer() || !clipping->is_boolean()) return std::nullopt;
    const auto sc = wallpaperScalingFromRawValue(scaling->get<long long>());
    if (!sc) return std::nullopt;
    s.url = *u;
    s.scaling = *sc;
    s.allowClipping = clipping->get<bool>();
    if (const auto fill = j.find("fillColor"); fill != j.end() && !fill->is_null()) {
        if (!fill->is_object()) return std::nullopt;
        WallpaperFill f;
        // A fill needs all four channels as numbers; the defaults in WallpaperFill do not stand in
        // for a missing one.
        for (auto [key, into] : {std::pair{"r", &f.r}, {"g", &f.g}, {"b", &f.b}, {"a", &f.a}}) {
            const auto v = fill->find(key);
            if (v == fill->end() || !v->is_number()) return std::nullopt;
            *into = v->get<double>();
        }
        s.fillColor = f;
    }
    return s;
}

void collect(const platform::PlistValue& value, int depth, std::set<platform::URL>& out) {
    // The top value is depth 0, and each dictionary, array or nested list adds one. The limit
    // bounds the recursion on deeply nested input.
    if (depth >= 32) return;
    if (const auto* d = value.dictionaryPtr()) {
        for (const auto& [key, v] : *d) collect(v, depth + 1, out);
    } else if (const auto* a = value.arrayPtr()) {
        for (const auto& v : *a) collect(v, depth + 1, out);
    } else if (const auto* data = value.dataPtr()) {
        // Data that is not JSON is ordinary here and is passed over; the false argument makes the
        // parser return a discarded value instead of throwing.
        const auto j = Json::parse(data->begin(), data->end(), nullptr, false);
        if (j.is_discarded()) return;
        // A nested list that cannot be converted costs only its own URLs; the search goes on with
        // its neighbours.
        try {
            collect(platform::PlistValue::fromTypedJSON(j), depth + 1, out);
        } catch (const std::exception&) {
        }
    } else if (const auto* s = value.stringPtr()) {
        // Searching backwards from position 0 tests the prefix alone.
        if (s->rfind("file://", 0) != 0) return;
        if (const auto url = platform::URL::parse(*s); url && url->isFileURL()) out.insert(url->standardized());
    }
}

}  // namespace

std::optional<WallpaperScaling> wallpaperScalingFromRawValue(long long raw) {
    // These bounds must follow the enum: the cast itself would accept a number that has no name.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<WallpaperScaling>(raw);
}

WallpaperState WallpaperState::filling(const platform::URL& url, const std::optional<WallpaperState>& keeping) {
    // Only the fill colour is taken from the state to keep; its scaling and clipping are not
    // carried over.
    return {url, WallpaperScaling::proportionallyUpOrDown, true, keeping ? keeping->fillColor : std::nullopt};
}

// Both maps count: undo needs the earlier pictures, while follow and the display plan compare
// against the applied ones.
std::set<platform::URL> WallpaperUndoRecord::referencedURLs() const {
    std::set<platform::URL> out;
    for (const auto& [id, s] : previous) out.insert(s.url);
    for (const auto& [id, u] : applied) out.insert(u);
    return out;
}

WallpaperOwnership::WallpaperOwnership(const std::vector<platform::URL>& folderURLs,
                                       std::function<bool(const platform::URL&)> fileExists)
    : fileExists(std::move(fileExists)) {
    // isOurs looks up a file's path cut before its last slash, so the entries must have that same
    // form to match.
    for (const auto& f : folderURLs) folders.insert(standardPath(f));
}

std::vector<platform::URL> WallpaperOwnership::foldersIn(const std::filesystem::path& support) {
    return {platform::URL::fileURL(support / "Vantor" / "Wallpapers", true),
            platform::URL::fileURL(support / "Tolvin" / "Wallpapers", true)};
}

// Only the direct parent counts: "/w/sub/a.png" has the parent "/w/sub" and is not ours when the
// folder is "/w".
bool WallpaperOwnership::isOurs(const platform::URL& file) const {
    const std::string path = standardPath(file);
    const auto slash = path.rfind('/');
    return slash != std::string::npos && folders.count(path.substr(0, slash)) > 0;
}

bool WallpaperOwnership::mayReplace(const platform::URL& current, const std::optional<platform::URL>& applied,
                                    const std::optional<platform::URL>& previous) const {
    // A missing applied or previous file stays none, which matches no picture, rather than
    // becoming an empty path.
    return mayReplacePath(standardPath(current), applied ? std::optional(standardPath(*applied)) : std::nullopt,
                          previous ? std::optional(standardPath(*previous)) : std::nullopt);
}

bool WallpaperOwnership::mayReplacePath(const std::string& current, const std::optional<std::string>& applied,
                                        const std::optional<std::string>& previous) const {
    // Any one of the three matches is enough. The folder test also covers engine files that this
    // record does not name, such as one set for another screen.
    if (applied && *applied == current) return true;
    const auto slash = current.rfind('/');
    if (slash != std::string::npos && folders.count(current.substr(0, slash))) return true;
    return previous && *previous == current;
}

// Each screen is handled on its own, so one failure does not stop the rest. With A showing,
// applying B and then C leaves B as the previous picture, and an undo goes back to B, not A.
WallpaperApplyResult WallpaperHistory::apply(const std::map<std::string, platform::URL>& pictures, WallpaperSetting& setter,
                                             platform::Date now) {
    const auto ids = setter.screenIDs();
    WallpaperApplyResult result;
    WallpaperUndoRecord made;
    for (const auto& [screen, url] : pictures) {  // a map: in screen id order
        if (std::find(ids.begin(), ids.end(), screen) == ids.end()) {
            result.failed[screen] = std::string(notAttached);
            continue;
        }
        // An attached screen whose picture cannot be read (a bare X root, no picture yet) still
        // takes the new one; there is just nothing of it for an undo to put back.
        const auto current = setter.state(screen);
        if (!setFilling(setter, url, current, screen, result)) continue;
        // The state was read before the set; read now, it would be the new picture and undo would
        // have nothing to return to.
        if (current) made.previous[screen] = *current;
        made.applied[screen] = url;
        result.applied.push_back(screen);
    }
    // When no screen took a picture the old record stays, so the earlier undo is still possible.
    // Otherwise the new record replaces it whole, including screens not asked for this time.
    if (!made.applied.empty()) {
        made.date = now;
        record = std::move(made);
    }
    return result;
}

// The previous pictures are left as they are: after A was replaced by B and the cover moved on to
// C, an undo still returns to A.
WallpaperApplyResult WallpaperHistory::follow(const std::map<std::string, platform::URL>& pictures, WallpaperSetting& setter,
                                              const WallpaperOwnership& ownership, platform::Date now) {
    WallpaperApplyResult result;
    if (!record) {
        // Without a record nothing shows that the engine set these screens, so every one is
        // refused.
        for (const auto& [screen, url] : pictures) result.failed[screen] = std::string(changedSince);
        return result;
    }
    const auto ids = setter.screenIDs();
    // Changes go into a copy, which keeps the record as it was when no screen takes its picture.
    auto applied = record->applied;
    for (const auto& [screen, url] : pictures) {
        const auto current = attachedState(setter, ids, screen);
        if (!current) {
            result.failed[screen] = std::string(notAttached);
            continue;
        }
        const auto was = record->applied.find(screen);
        // A screen the last apply did not set is refused as well; the end test must come first, as
        // was is read after it.
        if (was == record->applied.end() || !ownership.mayReplace(current->url, was->second, previousURL(*record, screen))) {
            result.failed[screen] = std::string(changedSince);
            continue;
        }
        if (!setFilling(setter, url, *current, screen, result)) continue;
        applied[screen] = url;
        result.applied.push_back(screen);
    }
    // Screens not asked for, or refused, keep the applied file they had.
    if (!result.applied.empty()) {
        record->applied = std::move(applied);
        record->date = now;
    }
    return result;
}

// Walks the previous pictures, so a screen whose picture could not be read at apply time is in
// none of the result's lists.
WallpaperUndoResult WallpaperHistory::undo(WallpaperSetting& setter, const WallpaperOwnership& ownership) {
    WallpaperUndoResult result;
    if (!record) return result;
    const auto ids = setter.screenIDs();
    for (const auto& [screen, before] : record->previous) {
        if (std::find(ids.begin(), ids.end(), screen) == ids.end()) {
            result.missing.push_back(screen);
            continue;
        }
        // A decoded record may name a screen in previous but not in applied; such a screen is put
        // back without the ownership check.
        if (const auto was = record->applied.find(screen); was != record->applied.end()) {
            const auto current = setter.state(screen);
            // An unreadable current picture does not block the undo; only one known to be foreign
            // does.
            if (current && !ownership.mayReplace(current->url, was->second, before.url)) {
                result.changedSince.push_back(screen);
                continue;
            }
        }
        try {
            // The earlier state goes back whole, with its own scaling, clipping and fill, not in
            // the form filling gives.
            setter.set(before, screen);
            result.restored.push_back(screen);
        } catch (const std::exception& e) {
            result.failed[screen] = e.what();
        }
    }
    // The record goes even when screens were missing, changed or failed, so a second undo does
    // nothing.
    record.reset();
    return result;
}

std::optional<std::string> WallpaperHistory::encoded() const {
    // Without a record this gives "{}", which decoded reads back as a history without one.
    Json j = Json::object();
    if (record) {
        Json previous = Json::object(), applied = Json::object();
        for (const auto& [id, s] : record->previous) previous[id] = stateJSON(s);
        for (const auto& [id, u] : record->applied) applied[id] = u.absoluteString();
        j["record"] = {{"previous", previous}, {"applied", applied}, {"date", record->date.sinceReferenceDate()}};
    }
    try {
        return j.dump();
    } catch (const Json::exception&) {
        return std::nullopt;  // a screen id that is not UTF-8
    }
}

// None means the text is unreadable; a history without a record means it was read and holds none.
// load treats both alike.
std::optional<WallpaperHistory> WallpaperHistory::decoded(std::string_view text) {
    const auto j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    WallpaperHistory history;
    const auto r = j.find("record");
    if (r == j.end() || r->is_null()) return history;
    if (!r->is_object()) return std::nullopt;
    const auto previous = r->find("previous"), applied = r->find("applied"), date = r->find("date");
    if (previous == r->end() || applied == r->end() || date == r->end() || !previous->is_object() || !applied->is_object() ||
        !date->is_number())
        return std::nullopt;
    const double seconds = date->get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    WallpaperUndoRecord record;
    record.date = platform::Date::fromReferenceDate(seconds);
    // One bad entry refuses the whole text, and the record is handed over only after both maps
    // have been read.
    for (const auto& [id, s] : previous->items()) {
        const auto state = stateFrom(s);
        if (!state) return std::nullopt;
        record.previous[id] = *state;
    }
    for (const auto& [id, u] : applied->items()) {
        const auto url = urlFrom(u);
        if (!url) return std::nullopt;
        record.applied[id] = *url;
    }
    history.record = std::move(record);
    return history;
}

WallpaperHistory WallpaperHistory::load(const platform::UserDefaults& defaults, const std::string& key) {
    const auto bytes = defaults.data(key);
    if (!bytes) return {};
    return decoded(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())).value_or(WallpaperHistory{});
}

void WallpaperHistory::save(platform::UserDefaults& defaults, const std::string& key) const {
    if (!record) {
        defaults.removeObject(key);
        return;
    }
    const auto text = encoded();
    // When the record cannot be encoded, the key keeps what it held before.
    if (!text) return;
    defaults.set(key, platform::PlistValue(platform::Data(text->begin(), text->end())));
}

std::vector<platform::URL> WallpaperPruning::removable(const std::vector<platform::URL>& files,
                                                       const std::set<platform::URL>& keeping) {
    // Matching by path keeps a file even when its URL is spelled differently in the two lists.
    // Nothing is deleted here.
    std::set<std::string> kept;
    for (const auto& k : keeping) kept.insert(standardPath(k));
    std::vector<platform::URL> out;
    for (const auto& f : files)
        if (!kept.count(standardPath(f))) out.push_back(f);
    return out;
}

// None and an empty set differ: none means the store could not be read, so a caller must not take
// it as proof that no file is in use.
std::optional<std::set<platform::URL>> WallpaperSystemStore::referencedFileURLs(const platform::Data& index) {
    const auto j = Json::parse(index.begin(), index.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    std::set<platform::URL> out;
    try {
        collect(platform::PlistValue::fromTypedJSON(j), 0, out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

}  // namespace tolvin
