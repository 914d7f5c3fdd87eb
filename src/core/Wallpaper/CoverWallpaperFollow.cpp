/*
 * Tracks whether the wallpaper follows the song's cover and decides when a changed cover has
 * lasted long enough to be rendered. The caller starts with didSet, reports covers through
 * coverChanged, asks due from the returned time on, and calls didFollow with the new files. due
 * changes nothing itself, so the change stays pending until didFollow clears it. The covers map
 * lets isBehind tell which files still show another cover, and save and load carry the state
 * through the user defaults.
 */
#include "core/Wallpaper/CoverWallpaperFollow.h"

#include <nlohmann/json.hpp>

#include <set>

namespace tolvin {

namespace {
std::string standardisedPath(const platform::URL& file) { return file.standardizedPath(); }
}  // namespace

void CoverWallpaperFollow::didSet(std::optional<CoverWallpaperKind> cover, const std::optional<std::string>& key,
                                  const std::vector<platform::URL>& files) {
    kind = cover;
    shownKey = cover ? key : std::nullopt;
    covers.clear();
    // With a kind but no key, following is on with nothing shown, so the next key reported starts
    // a change.
    if (cover && key)
        for (const auto& f : files) covers[standardisedPath(f)] = *key;
    pending.reset();
}

void CoverWallpaperFollow::stop() {
    kind.reset();
    shownKey.reset();
    covers.clear();
    pending.reset();
}

std::optional<double> CoverWallpaperFollow::coverChanged(const std::optional<std::string>& key, double now) {
    if (!key) {
        pending.reset();
        return std::nullopt;
    }
    if (isFollowing() && shownKey != key) {
        // Reporting the same key again keeps its start time, while another key starts the wait
        // anew. Key A at 10 gives 12.5, A again at 11 still gives 12.5, and B at 12 gives 14.5.
        if (!pending || pending->key != *key) pending = Pending{*key, now};
        return pending->since + settle;
    }
    if (shownKey == key) pending.reset();
    return std::nullopt;
}

std::optional<CoverWallpaperKind> CoverWallpaperFollow::due(const std::optional<std::string>& currentKey,
                                                            double now) const {
    // The current key is compared again, so a cover that has changed without a call to
    // coverChanged does not get the older one rendered.
    if (!isFollowing() || !pending || !currentKey || *currentKey != pending->key) return std::nullopt;
    // The negated form also treats a NaN time as not due.
    if (!(now - pending->since >= dueAfter)) return std::nullopt;
    return kind;
}

void CoverWallpaperFollow::didFollow(const std::string& key, const std::vector<platform::URL>& files) {
    // A follow that ends after stop must not fill the cleared state again.
    if (!isFollowing()) return;
    shownKey = key;
    for (const auto& f : files) covers[standardisedPath(f)] = key;
    // A change to another key that came in meanwhile stays pending with its own start time.
    if (pending && pending->key == key) pending.reset();
}

bool CoverWallpaperFollow::isBehind(const platform::URL& file) const {
    // With no files recorded there is nothing to compare, so none is behind; once some are, an
    // unknown file counts as behind.
    if (!isFollowing() || !shownKey || covers.empty()) return false;
    const auto it = covers.find(standardisedPath(file));
    return it == covers.end() || it->second != *shownKey;
}

void CoverWallpaperFollow::keepCovers(const std::vector<platform::URL>& files) {
    std::set<std::string> keep;
    for (const auto& f : files) keep.insert(standardisedPath(f));
    for (auto it = covers.begin(); it != covers.end();) it = keep.count(it->first) ? std::next(it) : covers.erase(it);
}

std::string CoverWallpaperFollow::encoded() const {
    nlohmann::json j = nlohmann::json::object();
    if (kind) j["kind"] = *kind;
    if (shownKey) j["shownKey"] = *shownKey;
    j["covers"] = covers;
    // Keys and paths come from our files and the song: replace what is not UTF-8 rather than throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<CoverWallpaperFollow> CoverWallpaperFollow::decoded(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    CoverWallpaperFollow state;
    if (auto it = j.find("kind"); it != j.end() && !it->is_null()) {
        // The pointer is null when the value is not a string, which rejects the whole state just
        // as an unknown id does.
        const auto* id = it->get_ptr<const std::string*>();
        const auto k = id ? CoverWallpaperKinds::fromRawValue(*id) : std::nullopt;
        if (!k) return std::nullopt;
        state.kind = k;
    }
    if (auto it = j.find("shownKey"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        state.shownKey = it->get<std::string>();
    }
    if (auto it = j.find("covers"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        for (const auto& [path, cover] : it->items()) {
            if (!cover.is_string()) return std::nullopt;
            state.covers[path] = cover.get<std::string>();
        }
    }
    return state;
}

CoverWallpaperFollow CoverWallpaperFollow::load(const platform::UserDefaults& defaults, const std::string& key) {
    const auto bytes = defaults.data(key);
    if (!bytes) return {};
    return decoded(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())).value_or(CoverWallpaperFollow{});
}

void CoverWallpaperFollow::save(platform::UserDefaults& defaults, const std::string& key) const {
    if (!kind) {
        defaults.removeObject(key);
        return;
    }
    const std::string text = encoded();
    defaults.set(key, platform::PlistValue(platform::Data(text.begin(), text.end())));
}

}  // namespace tolvin
