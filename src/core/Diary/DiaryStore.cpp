#include "core/Diary/DiaryStore.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/JSON.h"

namespace tolvin {

namespace json = platform::json;

namespace {

constexpr const char* appFolder = "Vantor";

bool startsBefore(const DiaryPlay& a, const DiaryPlay& b) { return a.startedAt < b.startedAt; }

// ---- Writing ------------------------------------------------------------------------------

std::string dateText(platform::Date date) {
    auto text = date.iso8601String();
    if (!text) throw json::JSONError("a date outside the years 1 to 9999 cannot be written");
    return *text;
}

json::OrderedJson colourJSON(const CoverColour& c) {
    json::OrderedJson o = json::OrderedJson::object();
    o["blue"] = c.blue;
    o["green"] = c.green;
    o["red"] = c.red;
    return o;
}

// ---- Reading ------------------------------------------------------------------------------

[[noreturn]] void unreadable(const std::string& what) { throw DiaryDecodingError("diary file: " + what); }

const json::OrderedJson& required(const json::OrderedJson& object, std::string_view key) {
    const auto* m = json::member(object, key);
    if (!m) unreadable("missing \"" + std::string(key) + "\"");
    return *m;
}

std::string text(const json::OrderedJson& object, std::string_view key) {
    const auto& m = required(object, key);
    if (!m.is_string()) unreadable("\"" + std::string(key) + "\" is not a string");
    return m.get<std::string>();
}

double number(const json::OrderedJson& object, std::string_view key) {
    const auto& m = required(object, key);
    if (!m.is_number()) unreadable("\"" + std::string(key) + "\" is not a number");
    return m.get<double>();
}

platform::Date date(const json::OrderedJson& object, std::string_view key) {
    auto d = platform::Date::fromISO8601(text(object, key));
    if (!d) unreadable("\"" + std::string(key) + "\" is not a date");
    return *d;
}

CoverColour colour(const json::OrderedJson& object) {
    const auto& c = required(object, "colour");
    if (!c.is_object()) unreadable("\"colour\" is not an object");
    return CoverColour::unclamped(number(c, "red"), number(c, "green"), number(c, "blue"));
}

const json::OrderedJson& array(const json::OrderedJson& object, std::string_view key) {
    const auto& m = required(object, key);
    if (!m.is_array()) unreadable("\"" + std::string(key) + "\" is not an array");
    return m;
}

DiaryPlay playFrom(const json::OrderedJson& o) {
    if (!o.is_object()) unreadable("a play is not an object");
    auto id = platform::UUID::parse(text(o, "id"));
    if (!id) unreadable("a play's id is not a UUID");
    return DiaryPlay(*id, text(o, "trackID"), text(o, "title"), text(o, "artist"), text(o, "album"),
                     number(o, "duration"), date(o, "startedAt"), colour(o));
}

LikedSong likedFrom(const json::OrderedJson& o) {
    if (!o.is_object()) unreadable("a liked song is not an object");
    LikedSong s;
    s.trackID = text(o, "trackID");
    s.title = text(o, "title");
    s.artist = text(o, "artist");
    if (json::member(o, "album")) s.album = text(o, "album");
    s.colour = colour(o);
    s.likedAt = date(o, "likedAt");
    return s;
}

// ---- Folders ------------------------------------------------------------------------------

// Narrows a folder found wider than 0700 through a descriptor opened without following a
// symlink (relative to `parent` when that is open). Its descriptor, or -1 when it is no folder.
int narrow(int parent, const std::filesystem::path& path) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    const int fd = parent >= 0 ? ::openat(parent, path.filename().c_str(), flags) : ::open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700) (void)::fchmod(fd, 0700);
    return fd;
}

}  // namespace

void prepareDiaryFolder(const std::filesystem::path& folder, const platform::FileManager& fileManager) {
    fileManager.createDirectory(folder, true, 0700);
    // From the application's folder down, each opened from the one above it.
    std::vector<std::filesystem::path> chain;
    const auto normal = folder.lexically_normal();
    for (auto p = normal; !p.empty() && p.has_relative_path(); p = p.parent_path()) {
        if (p.filename().empty()) continue;
        chain.push_back(p);
        if (p.filename() == appFolder) break;
    }
    if (chain.empty() || chain.back().filename() != appFolder) chain.resize(std::min<std::size_t>(chain.size(), 1));
    int fd = -1;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int next = narrow(fd, *it);
        if (fd >= 0) ::close(fd);
        fd = next;
        if (fd < 0) return;
    }
    if (fd >= 0) ::close(fd);
}

DiaryStore::DiaryStore(std::vector<DiaryPlay> plays, std::vector<LikedSong> liked)
    : plays_(std::move(plays)), liked_(std::move(liked)) {
    std::stable_sort(plays_.begin(), plays_.end(), startsBefore);
}

std::filesystem::path DiaryStore::defaultURL(const platform::FileManager& fileManager) {
    std::filesystem::path support;
    if (auto dir = fileManager.applicationSupportDirectory()) support = *dir;
    else support = fileManager.homeDirectory() / "Library" / "Application Support";
    return support / appFolder / "Diary" / "diary.json";
}

platform::Data DiaryStore::encoded() const {
    json::OrderedJson root = json::OrderedJson::object();
    json::OrderedJson liked = json::OrderedJson::array();
    for (const LikedSong& s : liked_) {
        json::OrderedJson o = json::OrderedJson::object();
        if (s.album) o["album"] = *s.album;
        o["artist"] = s.artist;
        o["colour"] = colourJSON(s.colour);
        o["likedAt"] = dateText(s.likedAt);
        o["title"] = s.title;
        o["trackID"] = s.trackID;
        liked.push_back(std::move(o));
    }
    json::OrderedJson plays = json::OrderedJson::array();
    plays.get_ref<json::OrderedJson::array_t&>().reserve(plays_.size());
    for (const DiaryPlay& p : plays_) {
        json::OrderedJson o = json::OrderedJson::object();
        o["album"] = p.album;
        o["artist"] = p.artist;
        o["colour"] = colourJSON(p.colour);
        o["duration"] = p.duration;
        o["id"] = p.id.uuidString();
        o["startedAt"] = dateText(p.startedAt);
        o["title"] = p.title;
        o["trackID"] = p.trackID;
        plays.push_back(std::move(o));
    }
    root["liked"] = std::move(liked);
    root["plays"] = std::move(plays);
    root["version"] = currentVersion;
    json::WriteOptions options;
    options.sortedKeys = true;
    return json::writeData(root, options);
}

DiaryStore DiaryStore::decode(const platform::Data& bytes) {
    std::string reason;
    auto root = json::parse(bytes, &reason);
    if (!root) unreadable(reason);
    if (!root->is_object()) unreadable("not an object");
    const auto& plays = array(*root, "plays");
    const auto& liked = array(*root, "liked");
    const auto* version = json::member(*root, "version");
    if (!version) unreadable("missing \"version\"");
    auto v = json::integer(*root, "version");
    if (!v) unreadable("\"version\" is not an integer");
    std::vector<DiaryPlay> readPlays;
    readPlays.reserve(plays.size());
    for (const auto& p : plays) readPlays.push_back(playFrom(p));
    std::vector<LikedSong> readLiked;
    readLiked.reserve(liked.size());
    for (const auto& s : liked) readLiked.push_back(likedFrom(s));
    // Only a file that reads whole is judged by its version.
    if (*v > currentVersion) throw DiaryError::newerVersion(*v);
    return DiaryStore(std::move(readPlays), std::move(readLiked));
}

DiaryStore DiaryStore::load(const std::filesystem::path& url, const platform::FileManager& fileManager) {
    if (fileManager.itemKind(url) == platform::ItemKind::absent) return DiaryStore();
    return decode(fileManager.readFile(url));
}

void DiaryStore::save(const std::filesystem::path& url, const platform::FileManager& fileManager) const {
    prepareDiaryFolder(url.parent_path(), fileManager);
    const platform::Data bytes = encoded();
    fileManager.atomicWrite(url, bytes, 0600);
}

void DiaryStore::add(DiaryPlay play) {
    if (!plays_.empty() && plays_.back().startedAt > play.startedAt) {
        auto at = std::upper_bound(plays_.begin(), plays_.end(), play, startsBefore);
        plays_.insert(at, std::move(play));
        return;
    }
    plays_.push_back(std::move(play));
}

void DiaryStore::setLiked(const LikedSong& song, bool liked) {
    auto it = std::find_if(liked_.begin(), liked_.end(), [&](const LikedSong& s) { return s.trackID == song.trackID; });
    if (it != liked_.end()) {
        if (!liked) liked_.erase(it);
        return;
    }
    if (liked) liked_.push_back(song);
}

bool DiaryStore::isLiked(const std::string& trackID) const {
    return std::any_of(liked_.begin(), liked_.end(), [&](const LikedSong& s) { return s.trackID == trackID; });
}

std::pair<std::size_t, std::size_t> DiaryStore::range(platform::Date start, platform::Date end) const {
    auto first = std::partition_point(plays_.begin(), plays_.end(), [&](const DiaryPlay& p) { return p.startedAt < start; });
    auto last = std::partition_point(first, plays_.end(), [&](const DiaryPlay& p) { return p.startedAt < end; });
    return {static_cast<std::size_t>(first - plays_.begin()), static_cast<std::size_t>(last - plays_.begin())};
}

std::vector<DiaryPlay> DiaryStore::plays(const platform::text::DateInterval& span) const {
    auto [first, last] = range(span.start, span.end());
    return {plays_.begin() + static_cast<std::ptrdiff_t>(first), plays_.begin() + static_cast<std::ptrdiff_t>(last)};
}

std::vector<DiaryPlay> DiaryStore::plays(const DayKey& day, const platform::text::Calendar& calendar) const {
    // A day is one span of start times; the key of its first moment confirms the calendar
    // formed the very day asked for (month 13 rolls over, and then no play matches).
    if (auto start = day.date(calendar); start && DayKey(*start, calendar) == day) {
        if (auto span = calendar.dateInterval(platform::text::CalendarUnit::day, *start)) return plays(*span);
    }
    std::vector<DiaryPlay> out;
    for (const DiaryPlay& p : plays_)
        if (DayKey(p.startedAt, calendar) == day) out.push_back(p);
    return out;
}

std::vector<LikedSong> DiaryStore::liked(const DayKey& day, const platform::text::Calendar& calendar) const {
    std::vector<LikedSong> out;
    for (const LikedSong& s : liked_)
        if (DayKey(s.likedAt, calendar) == day) out.push_back(s);
    return out;
}

std::unordered_map<DayKey, DaySummary> DiaryStore::summaries(std::int64_t year,
                                                             const platform::text::Calendar& calendar) const {
    std::unordered_map<DayKey, std::vector<DiaryPlay>> groups;
    std::vector<DayKey> order;
    // Plays are in start order: one calendar look-up per day, not per play.
    std::optional<platform::text::DateInterval> known;
    DayKey knownKey;
    for (const DiaryPlay& p : plays_) {
        if (!known || !known->contains(p.startedAt)) {
            knownKey = DayKey(p.startedAt, calendar);
            known = calendar.dateInterval(platform::text::CalendarUnit::day, p.startedAt);
        }
        if (knownKey.year != year) continue;
        groups[knownKey].push_back(p);
    }
    std::unordered_map<DayKey, DaySummary> out;
    for (auto& [key, list] : groups) {
        DaySummary s = summary(list);
        s.day = key;
        out.emplace(key, std::move(s));
    }
    return out;
}

DaySummary DiaryStore::summary(std::span<const DiaryPlay> plays) {
    DaySummary s;
    s.plays = static_cast<std::int64_t>(plays.size());
    double seconds = 0;
    std::unordered_map<CoverColour, std::int64_t> colourCounts;
    std::unordered_map<std::string, std::int64_t> coverCounts;
    for (const DiaryPlay& p : plays) {
        if (p.duration > 0) seconds += p.duration;
        ++colourCounts[p.colour];
        ++coverCounts[p.coverKey()];
    }
    s.minutes = seconds / 60;
    std::vector<std::pair<CoverColour, std::int64_t>> colours(colourCounts.begin(), colourCounts.end());
    std::vector<std::string> hexes;
    std::sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first.hex() < b.first.hex();
    });
    for (std::size_t i = 0; i < colours.size() && i < 3; ++i) s.colours.push_back(colours[i].first);
    std::vector<std::pair<std::string, std::int64_t>> covers(coverCounts.begin(), coverCounts.end());
    std::sort(covers.begin(), covers.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    for (std::size_t i = 0; i < covers.size() && i < 4; ++i) s.covers.push_back(covers[i].first);
    return s;
}

std::string DiaryStore::coverKey(const LikedSong& song) const {
    if (song.album) return DiaryCovers::key(song.artist, *song.album, song.trackID);
    for (auto it = plays_.rbegin(); it != plays_.rend(); ++it)
        if (it->trackID == song.trackID) return it->coverKey();
    return DiaryCovers::key(song.artist, "", song.trackID);
}

DiaryCovers::UseMap DiaryStore::coverUse() const {
    DiaryCovers::UseMap use;
    auto note = [&](std::string key, platform::Date at) {
        auto [it, added] = use.emplace(std::move(key), at);
        if (!added && at > it->second) it->second = at;
    };
    for (const DiaryPlay& p : plays_) note(p.coverKey(), p.startedAt);
    for (const LikedSong& s : liked_) note(coverKey(s), s.likedAt);
    return use;
}

bool DiaryStore::references(const std::string& cover) const {
    for (const DiaryPlay& p : plays_)
        if (p.coverKey() == cover) return true;
    for (const LikedSong& s : liked_)
        if (coverKey(s) == cover) return true;
    return false;
}

bool DiaryStore::recolour(const std::string& cover, const CoverColour& colour) {
    bool changed = false;
    for (DiaryPlay& p : plays_) {
        if (p.colour != colour && p.coverKey() == cover) {
            p.colour = colour;
            changed = true;
        }
    }
    for (LikedSong& s : liked_) {
        if (s.colour != colour && coverKey(s) == cover) {
            s.colour = colour;
            changed = true;
        }
    }
    return changed;
}

}  // namespace tolvin
