/*
 * Holds the listening log in memory, reads and writes it as one JSON file, and answers questions
 * about days, years and covers. Plays are kept sorted by start time: the constructor and add() see
 * to that, and range() and the day look-ups rely on it. decode() lets the JSON layer drive Reader,
 * whose stack of frames tracks the place in the file, and builds a store from the finished
 * records. encoded() sends them back out through Writer, and cover keys are computed from the
 * records whenever they are needed.
 */
#include "core/Diary/DiaryStore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>

#include "platform/foundation/JSON.h"
#include "platform/foundation/JSONEvents.h"
#include "platform/foundation/JSONNumbers.h"

namespace tolvin {

namespace json = platform::json;

namespace {

// Shared by defaultURL() and prepareDiaryFolder(), so that the search for the top folder finds the
// one in the default path.
constexpr const char* appFolder = "Vantor";

// Looks at the start time alone. Plays with equal starts count as equivalent, and the stable sort
// and upper_bound below keep them in the order they came.
bool startsBefore(const DiaryPlay& a, const DiaryPlay& b) { return a.startedAt < b.startedAt; }

[[noreturn]] void unreadable(const std::string& what) { throw DiaryDecodingError("diary file: " + what); }

// ---- Writing ------------------------------------------------------------------------------
// The file is laid out member by member in key order, with the JSON layer's strings and
// numbers: a tree of a hundred thousand plays would cost more to build than to write.

// The years 1 to 9999 in UTC, all the file's dates can hold.
bool writable(platform::Date date) {
    // NaN fails these comparisons as well, which keeps Writer::date() from casting it to an
    // integer.
    return date.secondsSince1970 >= -62135596800.0 && date.secondsSince1970 < 253402300800.0;
}

// The bytes go straight into the file's buffer; each piece first makes room for its longest form.
class Writer {
public:
    explicit Writer(std::size_t estimate) : out_(estimate), p_(out_.data()) {}

    // Growing may move the buffer, so the write position is kept as an offset and p_ is set
    // afresh. The size at least doubles, which keeps resizes rare; `used + n` covers a piece
    // longer than that.
    void room(std::size_t n) {
        const auto used = static_cast<std::size_t>(p_ - out_.data());
        if (out_.size() - used >= n) return;
        out_.resize(std::max(out_.size() * 2, used + n));
        p_ = out_.data() + used;
    }
    // Unchecked: after room().
    void put(char c) { *p_++ = static_cast<std::uint8_t>(c); }
    void put(std::string_view s) {
        // Most texts are short: a copy of two overlapping words, not a call.
        const std::size_t n = s.size();
        // For 11 bytes the first copy writes bytes 0 to 7 and the second bytes 3 to 10. Under 8
        // the copies would read outside the text, and over 16 they would leave a gap in the
        // middle.
        if (n >= 8 && n <= 16) {
            std::memcpy(p_, s.data(), 8);
            std::memcpy(p_ + n - 8, s.data() + n - 8, 8);
        } else {
            std::memcpy(p_, s.data(), n);
        }
        p_ += n;
    }
    void literal(std::string_view s) {
        room(s.size());
        put(s);
    }

    void date(platform::Date date);
    // Text that needs no escaping and no UTF-8 check goes in as it is.
    void text(std::string_view value);
    void member(std::string_view key, std::string_view value) {
        literal(key);
        text(value);
    }
    void number(double v);
    void uuid(const platform::UUID& id);
    void colour(const CoverColour& c);

    // Cuts off the room that was not used and gives the buffer away. p_ is not reset, so nothing
    // may be written afterwards.
    platform::Data take() {
        out_.resize(static_cast<std::size_t>(p_ - out_.data()));
        return std::move(out_);
    }

private:
    // Its size is the room made so far, while p_ marks the end of the bytes written. It must stay
    // declared before p_, which is initialised from it.
    platform::Data out_;
    std::uint8_t* p_;
    std::string scratch_;  // an escaped text, before it is copied in
    // A cover's colour recurs in every play of it: the last colours' texts, by their bits.
    struct Remembered {
        std::uint64_t bits[3] = {};
        std::size_t length = 0;
        // Holds 34 bytes of names and punctuation and three numbers. colour() writes here without
        // a bounds check, so longer member names or number forms must still fit.
        char text[160];
    };
    std::array<Remembered, 64> colours_;
};

// Returns the position after the last character and checks no bounds, so the caller provides the
// room. 180.0 is written as 180. The range test stands before the cast because casting a double
// too large for the integer is undefined; NaN fails it too.
char* writeNumber(char* out, double v) {
    // Whole numbers as integers (the cast is exact below 2^53), but -0 as the real it is.
    if (std::fabs(v) < 9007199254740992.0 && v == static_cast<double>(static_cast<std::int64_t>(v)) &&
        !(v == 0 && std::signbit(v)))
        return std::to_chars(out, out + 20, static_cast<std::int64_t>(v)).ptr;
    return json::writeReal(out, v);
}

void Writer::colour(const CoverColour& c) {
    // Compared by bits and not by value: 0 and -0 are equal as numbers but are written
    // differently.
    const std::uint64_t bits[3] = {std::bit_cast<std::uint64_t>(c.blue), std::bit_cast<std::uint64_t>(c.green),
                                   std::bit_cast<std::uint64_t>(c.red)};
    constexpr std::uint64_t mix = 0x9E3779B97F4A7C15ULL;
    // The top six bits of the product choose one of the 64 slots. Two colours that share a slot
    // replace each other, which costs only writing the text again.
    Remembered& known = colours_[(((bits[0] * mix) ^ bits[1]) * mix ^ bits[2]) * mix >> 58];
    // A length of 0 marks an unused slot. Without that test black, whose bits are all zero, would
    // match a slot that has no text yet.
    if (!known.length || !std::equal(bits, bits + 3, known.bits)) {
        char* out = known.text;
        const auto add = [&](std::string_view s) { out = std::copy(s.begin(), s.end(), out); };
        add(R"("colour":{"blue":)");
        out = writeNumber(out, c.blue);
        add(R"(,"green":)");
        out = writeNumber(out, c.green);
        add(R"(,"red":)");
        out = writeNumber(out, c.red);
        add("}");
        known.length = static_cast<std::size_t>(out - known.text);
        std::copy(bits, bits + 3, known.bits);
    }
    literal(std::string_view(known.text, known.length));
}

// Whole-second UTC dates; plays come in start order, so the calendar date is worked out once a
// day and the time of day by arithmetic.
void Writer::date(platform::Date date) {
    const double s = date.secondsSince1970;
    // One cached day per thread, kept from one Writer to the next. The text depends on the day
    // number alone, so it does not go stale.
    static thread_local std::int64_t cachedDay = INT64_MIN;
    static thread_local std::string cachedPrefix;  // "YYYY-MM-DDT"
    if (!writable(date)) throw json::JSONError("a date outside the years 1 to 9999 cannot be written");
    // The whole seconds below (the cast is exact in the years the file holds).
    auto total = static_cast<std::int64_t>(s);
    // The cast rounds towards zero, so times before 1970 need this step down: -0.5 becomes 0 and
    // then -1, the last second of 1969.
    if (static_cast<double>(total) > s) --total;
    // Division rounded down, also for negative totals: -1 gives day -1 and second 86399, which is
    // 23:59:59.
    const std::int64_t day = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    const std::int64_t secs = total - day * 86400;
    if (day != cachedDay) {
        cachedPrefix = platform::Date::fromSeconds1970(double(day) * 86400).iso8601String()->substr(0, 11);
        cachedDay = day;
    }
    // The closing quote is part of the pattern, so the final put() ends the JSON string. 3725
    // seconds fill it as 01:02:05Z.
    char time[] = "00:00:00Z\"";
    auto two = [&](int at, std::int64_t v) {
        time[at] = char('0' + v / 10);
        time[at + 1] = char('0' + v % 10);
    };
    two(0, secs / 3600);
    two(3, secs / 60 % 60);
    two(6, secs % 60);
    // One byte for the opening quote, then the prefix and the pattern without its terminating
    // zero.
    room(1 + cachedPrefix.size() + sizeof time - 1);
    put('"');
    put(cachedPrefix);
    put(std::string_view(time, sizeof time - 1));
}

void Writer::text(std::string_view value) {
    if (!json::needsNoEscape(value)) {
        scratch_.clear();
        json::appendString(scratch_, value);
        literal(scratch_);
        return;
    }
    // Two more bytes for the quotes.
    room(value.size() + 2);
    put('"');
    put(value);
    put('"');
}

void Writer::number(double v) {
    // Must be made before writeNumber() gets p_, both because growing moves the buffer and because
    // nothing is checked after that.
    room(json::realRoom);
    p_ = reinterpret_cast<std::uint8_t*>(writeNumber(reinterpret_cast<char*>(p_), v));
}

void Writer::uuid(const platform::UUID& id) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // 32 hexadecimal digits, four dashes and two quotes.
    room(38);
    put('"');
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) put('-');
        put(hex[id.bytes[i] >> 4]);
        put(hex[id.bytes[i] & 15]);
    }
    put('"');
}

// ---- Reading ------------------------------------------------------------------------------
// Events of the JSON reader straight into records: the file is read whole or not at all, and
// members of other names are passed over at every level.

class Reader : public json::EventHandler {
public:
    std::vector<DiaryPlay> plays;
    std::vector<LikedSong> liked;
    std::optional<std::int64_t> version;
    // The first reason given stays, and decode() prefers it to the JSON layer's own message.
    std::string failure;
    // The most plays the text can hold: each takes at least 178 bytes, its members' names, an id
    // and a date. Room for them at once spares the list's moves as it grows.
    std::size_t mostPlays = 0;

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a bool"); }
    bool integer(std::int64_t v) override { return number(static_cast<double>(v), v); }
    // A value above the signed range has no integer form. It is then refused as a version but
    // still taken as a duration or a colour component.
    bool unsignedInteger(std::uint64_t v) override {
        return number(static_cast<double>(v), v <= static_cast<std::uint64_t>(INT64_MAX)
                                                  ? std::optional<std::int64_t>(static_cast<std::int64_t>(v))
                                                  : std::nullopt);
    }
    bool real(double v) override { return number(v, std::nullopt); }
    bool string(std::string& v) override;
    bool key(std::string_view k) override;
    bool startObject() override;
    bool endObject() override;
    bool startArray() override;
    bool endArray() override;

private:
    enum class Kind { root, plays, liked, play, song, colour, skip };
    // Each known member has a bit of its own, so Frame::seen can collect them and endObject() can
    // test a record for completeness with one mask. `other` stands for a name to pass over.
    enum Field : unsigned {
        none = 0, album = 1, artist = 2, colour = 4, duration = 8, id = 16, startedAt = 32, title = 64, trackID = 128,
        likedAt = 256, red = 512, green = 1024, blue = 2048, version_ = 4096, plays_ = 8192, liked_ = 16384, other = 1u << 31,
    };
    // One open object or array. key() sets `pending` to the member whose value comes next; `seen`
    // gathers those whose value was accepted. In an array `pending` stays none, since no key
    // arrives there.
    struct Frame {
        Kind kind;
        unsigned seen = 0;
        Field pending = none;
    };
    static constexpr std::size_t maxDepth = 512;

    bool fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return false;
    }
    Field field(std::string_view k) const;
    bool scalar(const char* what);
    bool number(double value, std::optional<std::int64_t> integer);
    bool open(Kind kind);
    // Marks the innermost frame, so it matters whether it is called before or after a frame is
    // pushed or popped.
    void note(Field f) { frames_.back().seen |= f; }

    std::vector<Frame> frames_;
    // The record being filled. One of each is enough, because plays and songs do not nest.
    DiaryPlay play_;
    LikedSong song_;
    // Components wait here until the colour object closes. Its own frame records which ones
    // arrived, so values left from an earlier colour cannot stand in for a missing one.
    double rgb_[3] = {0, 0, 0};
    // How many objects and arrays are open inside a member being passed over; 0 when none is.
    // While it is above 0 no frame is pushed and no value is stored.
    std::size_t skipped_ = 0;
};

Reader::Field Reader::field(std::string_view k) const {
    // Each name told apart by its length and one letter, then confirmed whole.
    const auto is = [&](std::string_view name, Field f) { return k == name ? f : other; };
    // The same name can count in one place and not in another: "duration" is known in a play but
    // passed over in a liked song, and "likedAt" the other way round. The first letter is looked
    // at only for lengths 5 to 7, so an empty name is not indexed.
    switch (frames_.back().kind) {
    case Kind::root:
        switch (k.size()) {
        case 5: return k[0] == 'l' ? is("liked", liked_) : is("plays", plays_);
        case 7: return is("version", version_);
        default: return other;
        }
    case Kind::colour:
        switch (k.size()) {
        case 3: return is("red", red);
        case 4: return is("blue", blue);
        case 5: return is("green", green);
        default: return other;
        }
    default: break;
    }
    const bool forPlay = frames_.back().kind == Kind::play;
    switch (k.size()) {
    case 2: return forPlay ? is("id", id) : other;
    // "album" and "title" have the same length, so the second is tried when the first does not
    // match.
    case 5: return is("album", album) != other ? album : is("title", title);
    case 6: return k[0] == 'a' ? is("artist", artist) : is("colour", colour);
    case 7: return k[0] == 't' ? is("trackID", trackID) : forPlay ? other : is("likedAt", likedAt);
    case 8: return forPlay ? is("duration", duration) : other;
    case 9: return forPlay ? is("startedAt", startedAt) : other;
    default: return other;
    }
}

bool Reader::key(std::string_view k) {
    if (skipped_) return true;
    frames_.back().pending = field(k);
    return true;
}

// Judges a value that no known member took. It is passed over inside a skipped member or under an
// unknown name; for a known member it fails the whole file, so "album": null is refused even in a
// liked song, where the album may be left out.
bool Reader::scalar(const char* what) {
    if (skipped_) return true;
    if (frames_.empty()) return fail("the file is not an object");
    const Frame& f = frames_.back();
    if (f.kind == Kind::plays || f.kind == Kind::liked) return fail(std::string("a record is ") + what);
    if (f.pending != other) return fail(std::string("a member is ") + what);
    return true;
}

bool Reader::number(double value, std::optional<std::int64_t> integer) {
    // A file that is one bare number has no frame to look at, and back() on the empty list would
    // be undefined; scalar() refuses it.
    if (skipped_ || frames_.empty()) return scalar("a number");
    Frame& f = frames_.back();
    switch (f.pending) {
    case version_:
        // A number the JSON layer reports as real has no integer form and is refused here.
        if (!integer) return fail("\"version\" is not an integer");
        version = *integer;
        break;
    case duration: play_.duration = value; break;
    case red: rgb_[0] = value; break;
    case green: rgb_[1] = value; break;
    case blue: rgb_[2] = value; break;
    default: return scalar("a number");
    }
    // Reached only once the value is stored, so `seen` does not vouch for a refused one.
    note(f.pending);
    return true;
}

bool Reader::string(std::string& v) {
    // As in number(): with no frame open there is no pending member to read.
    if (skipped_ || frames_.empty()) return scalar("a string");
    Frame& f = frames_.back();
    const bool forPlay = f.kind == Kind::play;
    switch (f.pending) {
    case album:
        if (forPlay) play_.album = std::move(v);
        else song_.album = std::move(v);
        break;
    case artist: (forPlay ? play_.artist : song_.artist) = std::move(v); break;
    case title: (forPlay ? play_.title : song_.title) = std::move(v); break;
    case trackID: (forPlay ? play_.trackID : song_.trackID) = std::move(v); break;
    // Ids occur only in plays, as field() knows the name only there, so no choice of record is
    // needed.
    case id: {
        auto uuid = platform::UUID::parse(v);
        if (!uuid) return fail("a play's id is not a UUID");
        play_.id = *uuid;
        break;
    }
    case startedAt:
    case likedAt: {
        auto d = platform::Date::fromISO8601(v);
        // An offset can carry a date past the years the file can hold: such a file would load
        // and then never save again.
        if (!d || !writable(*d)) return fail("a date that is not a date: " + v);
        (forPlay ? play_.startedAt : song_.likedAt) = *d;
        break;
    }
    default: return scalar("a string");
    }
    note(f.pending);
    return true;
}

// Starts each record afresh. A moved-from optional still holds a value, so without the reset a
// song lacking an album could take over a leftover one from the song before it.
bool Reader::open(Kind kind) {
    // Depth counts the frames and the skipped levels together and is capped at 512.
    if (frames_.size() + skipped_ >= maxDepth) return fail("nesting too deep");
    if (kind == Kind::play) play_ = DiaryPlay();
    if (kind == Kind::song) song_ = LikedSong();
    frames_.push_back({kind});
    return true;
}

bool Reader::startObject() {
    if (skipped_) return ++skipped_ < maxDepth || fail("nesting too deep");
    if (frames_.empty()) return open(Kind::root);
    Frame& f = frames_.back();
    if (f.kind == Kind::plays) return open(Kind::play);
    if (f.kind == Kind::liked) return open(Kind::song);
    if (f.pending == colour) return open(Kind::colour);
    // Only counted, without a frame; the matching endObject() takes the count back.
    if (f.pending == other) return ++skipped_, true;
    return fail("a member is an object");
}

bool Reader::startArray() {
    if (skipped_) return ++skipped_ < maxDepth || fail("nesting too deep");
    if (frames_.empty()) return fail("the file is not an object");
    // In both cases below note() has to run before open(): it marks the top frame, which is the
    // root until open() pushes the array's own.
    Frame& f = frames_.back();
    // A repeated member counts as written last.
    if (f.pending == plays_) return plays.clear(), plays.reserve(mostPlays), note(plays_), open(Kind::plays);
    if (f.pending == liked_) return liked.clear(), note(liked_), open(Kind::liked);
    if (f.pending == other) return ++skipped_, true;
    return fail("a member or record is an array");
}

bool Reader::endArray() {
    // The level that closes belongs to a skipped member, so the frames stay as they are.
    if (skipped_) return --skipped_, true;
    frames_.pop_back();
    return true;
}

bool Reader::endObject() {
    if (skipped_) return --skipped_, true;
    // A copy, because the frame is popped before its contents are judged. After the pop, back() is
    // the enclosing frame.
    const Frame f = frames_.back();
    frames_.pop_back();
    auto missing = [&](unsigned required) { return (f.seen & required) != required; };
    switch (f.kind) {
    case Kind::root:
        if (missing(version_ | plays_ | liked_)) return fail("the file lacks a member");
        break;
    case Kind::play:
        // A play needs all eight of its members; an empty text is accepted, an absent one is not.
        if (missing(album | artist | colour | duration | id | startedAt | title | trackID)) return fail("a play lacks a member");
        plays.push_back(std::move(play_));
        break;
    case Kind::song:
        // The album is not in the list: a liked song may lack one, and the optional then stays
        // empty.
        if (missing(artist | colour | likedAt | title | trackID)) return fail("a liked song lacks a member");
        liked.push_back(std::move(song_));
        break;
    case Kind::colour: {
        if (missing(red | green | blue)) return fail("a colour lacks a component");
        const CoverColour c = CoverColour::unclamped(rgb_[0], rgb_[1], rgb_[2]);
        (frames_.back().kind == Kind::play ? play_.colour : song_.colour) = c;
        // Runs after the pop, so it marks the colour as seen in the play or song and not in the
        // colour's own frame.
        note(colour);
        break;
    }
    default: break;
    }
    return true;
}

}  // namespace

void prepareDiaryFolder(const std::filesystem::path& folder, const platform::FileManager& fileManager) {
    fileManager.createDirectory(folder, true, 0700);
    // From the application's folder down, when the folder lies inside it.
    const auto normal = folder.lexically_normal();
    // Without a match this stays the folder itself, and no parent is touched. For a path ending in
    // Vantor/Diary the walk tries Diary, then Vantor, and stops there.
    std::filesystem::path top = normal;
    for (auto p = normal; p.has_relative_path(); p = p.parent_path()) {
        if (p.filename() == appFolder) {
            top = p;
            break;
        }
    }
    platform::narrowFolders(top, normal);
}

DiaryStore::DiaryStore(std::vector<DiaryPlay> plays, std::vector<LikedSong> liked)
    : plays_(std::move(plays)), liked_(std::move(liked)) {
    // A list already in order costs one pass and no sort. The sort is stable, so plays with equal
    // starts keep their order from the file.
    if (!std::is_sorted(plays_.begin(), plays_.end(), startsBefore))
        std::stable_sort(plays_.begin(), plays_.end(), startsBefore);
}

std::filesystem::path DiaryStore::defaultURL(const platform::FileManager& fileManager) {
    std::filesystem::path support;
    if (auto dir = fileManager.applicationSupportDirectory()) support = *dir;
    else support = fileManager.homeDirectory() / "Library" / "Application Support";
    return support / appFolder / "Diary" / "diary.json";
}

platform::Data DiaryStore::encoded() const {
    // Room for the usual file at once: a play's members and numbers take under 250 bytes.
    std::size_t estimate = 64;
    // An estimate too low does no harm, as when many characters need escaping: room() grows the
    // buffer.
    for (const DiaryPlay& p : plays_) estimate += 250 + p.album.size() + p.artist.size() + p.title.size() + p.trackID.size();
    for (const LikedSong& s : liked_)
        estimate += 200 + (s.album ? s.album->size() : 0) + s.artist.size() + s.title.size() + s.trackID.size();
    Writer out(estimate);
    out.literal(R"({"liked":[)");
    for (std::size_t i = 0; i < liked_.size(); ++i) {
        const LikedSong& s = liked_[i];
        // The comma goes before every record but the first.
        out.literal(i ? ",{" : "{");
        // An absent album leaves its member out altogether. It comes first in key order, so its
        // comma follows it, while later members bring theirs in front.
        if (s.album) {
            out.member(R"("album":)", *s.album);
            out.literal(",");
        }
        out.member(R"("artist":)", s.artist);
        // Written apart because the remembered colour text starts at its member name, without a
        // comma.
        out.literal(",");
        out.colour(s.colour);
        out.literal(R"(,"likedAt":)");
        out.date(s.likedAt);
        out.member(R"(,"title":)", s.title);
        out.member(R"(,"trackID":)", s.trackID);
        out.literal("}");
    }
    out.literal(R"(],"plays":[)");
    for (std::size_t i = 0; i < plays_.size(); ++i) {
        const DiaryPlay& p = plays_[i];
        out.literal(i ? ",{" : "{");
        out.member(R"("album":)", p.album);
        out.member(R"(,"artist":)", p.artist);
        out.literal(",");
        out.colour(p.colour);
        out.literal(R"(,"duration":)");
        out.number(p.duration);
        out.literal(R"(,"id":)");
        out.uuid(p.id);
        out.literal(R"(,"startedAt":)");
        out.date(p.startedAt);
        out.member(R"(,"title":)", p.title);
        out.member(R"(,"trackID":)", p.trackID);
        out.literal("}");
    }
    out.literal(R"(],"version":)");
    out.literal(std::to_string(currentVersion));
    out.literal("}");
    return out.take();
}

DiaryStore DiaryStore::decode(const platform::Data& bytes) {
    Reader reader;
    reader.mostPlays = bytes.size() / 178;
    std::string notJSON;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Success means that Reader saw a whole root object with all three members, so `version` holds
    // a value when it is dereferenced below.
    if (!json::readEvents(text, reader, &notJSON))
        unreadable(!reader.failure.empty() ? reader.failure : notJSON.empty() ? "not JSON" : notJSON);
    // Only a file that reads whole is judged by its version.
    if (*reader.version > currentVersion) throw DiaryError::newerVersion(*reader.version);
    return DiaryStore(std::move(reader.plays), std::move(reader.liked));
}

DiaryStore DiaryStore::load(const std::filesystem::path& url, const platform::FileManager& fileManager) {
    // What a save that was killed mid-write left beside the file.
    fileManager.removeStaleTemporaryFiles(url);
    // Only an absent file gives an empty store. A damaged one throws in decode(), so it is not
    // mistaken for a log without plays.
    if (fileManager.itemKind(url) == platform::ItemKind::absent) return DiaryStore();
    return decode(fileManager.readFile(url));
}

void DiaryStore::save(const std::filesystem::path& url, const platform::FileManager& fileManager) const {
    prepareDiaryFolder(url.parent_path(), fileManager);
    // Encoded in full before the file is touched: a date that cannot be written throws here and
    // leaves the old file in place.
    const platform::Data bytes = encoded();
    // Mode 0600 lets only the owner read and write the file.
    fileManager.atomicWrite(url, bytes, 0600);
}

void DiaryStore::add(DiaryPlay play) {
    // The usual play is the latest and goes at the end. An earlier one is inserted after those
    // with the same start: 20 added to 10, 20, 20, 30 lands at index 3, which keeps the list
    // sorted for range().
    if (!plays_.empty() && plays_.back().startedAt > play.startedAt) {
        auto at = std::upper_bound(plays_.begin(), plays_.end(), play, startsBefore);
        plays_.insert(at, std::move(play));
        return;
    }
    plays_.push_back(std::move(play));
}

void DiaryStore::setLiked(const LikedSong& song, bool liked) {
    auto it = std::find_if(liked_.begin(), liked_.end(), [&](const LikedSong& s) { return s.trackID == song.trackID; });
    // Liking a song already in the list changes nothing, so its first likedAt and its texts stay.
    if (it != liked_.end()) {
        if (!liked) liked_.erase(it);
        return;
    }
    if (liked) liked_.push_back(song);
}

bool DiaryStore::isLiked(const std::string& trackID) const {
    return std::any_of(liked_.begin(), liked_.end(), [&](const LikedSong& s) { return s.trackID == trackID; });
}

// Indices of the plays from `start` up to but not including `end`, found by two binary searches
// that need the start order. Starts 10, 20, 30 with the span 20 to 30 give {1, 2}. An end before
// the start gives two equal indices, an empty range.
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
    // Reached when no span could be confirmed; each play's own key is then compared, at the price
    // of a calendar look-up per play.
    std::vector<DiaryPlay> out;
    for (const DiaryPlay& p : plays_)
        if (DayKey(p.startedAt, calendar) == day) out.push_back(p);
    return out;
}

// Liked songs stand in the order they were liked or loaded, not sorted by date, so all of them are
// looked at.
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
        // The key and the span are replaced together. If the calendar gives no span, `known` is
        // empty and the next play is looked up again.
        if (!known || !known->contains(p.startedAt)) {
            knownKey = DayKey(p.startedAt, calendar);
            known = calendar.dateInterval(platform::text::CalendarUnit::day, p.startedAt);
        }
        // Tested after the look-up, so that plays of other years also profit from the remembered
        // day.
        if (knownKey.year != year) continue;
        groups[knownKey].push_back(p);
    }
    std::unordered_map<DayKey, DaySummary> out;
    for (auto& [key, list] : groups) {
        DaySummary s = summary(list);
        // summary() sees only a list of plays and cannot tell their day, so it is filled in here.
        s.day = key;
        out.emplace(key, std::move(s));
    }
    return out;
}

// Order of the plays does not matter here, only how often each colour and cover occurs.
DaySummary DiaryStore::summary(std::span<const DiaryPlay> plays) {
    DaySummary s;
    s.plays = static_cast<std::int64_t>(plays.size());
    double seconds = 0;
    std::unordered_map<CoverColour, std::int64_t> colourCounts;
    std::unordered_map<std::string, std::int64_t> coverCounts;
    for (const DiaryPlay& p : plays) {
        // A play of unknown length adds no minutes but still counts as a play and for its colour
        // and cover.
        if (p.duration > 0) seconds += p.duration;
        ++colourCounts[p.colour];
        ++coverCounts[p.coverKey()];
    }
    s.minutes = seconds / 60;
    std::vector<std::pair<CoverColour, std::int64_t>> colours(colourCounts.begin(), colourCounts.end());
    std::vector<std::string> hexes;
    // Most frequent first. Ties are settled by the hex text because the map's own order is
    // unspecified: counts of 5, 2, 2 and 1 yield the 5 and both 2s.
    std::sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first.hex() < b.first.hex();
    });
    for (std::size_t i = 0; i < colours.size() && i < 3; ++i) s.colours.push_back(colours[i].first);
    std::vector<std::pair<std::string, std::int64_t>> covers(coverCounts.begin(), coverCounts.end());
    // The same ranking for covers, with ties in key order and up to four kept.
    std::sort(covers.begin(), covers.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    for (std::size_t i = 0; i < covers.size() && i < 4; ++i) s.covers.push_back(covers[i].first);
    return s;
}

std::string DiaryStore::coverKey(const LikedSong& song) const {
    // An album that is present but empty also ends here; key() then uses the track id. Only an
    // absent album leads to the search below.
    if (song.album) return DiaryCovers::key(song.artist, *song.album, song.trackID);
    // Searched from the end, so the most recent play of the track decides and the song shares that
    // play's cover.
    for (auto it = plays_.rbegin(); it != plays_.rend(); ++it)
        if (it->trackID == song.trackID) return it->coverKey();
    // No play to borrow from: the empty album makes key() hash the track id alone.
    return DiaryCovers::key(song.artist, "", song.trackID);
}

DiaryCovers::UseMap DiaryStore::coverUse() const {
    DiaryCovers::UseMap use;
    // Keeps the latest date for each key, whichever order the records come in. prune() deletes
    // files whose key is absent from this map, so plays and liked songs must both be noted.
    auto note = [&](std::string key, platform::Date at) {
        auto [it, added] = use.emplace(std::move(key), at);
        if (!added && at > it->second) it->second = at;
    };
    for (const DiaryPlay& p : plays_) note(p.coverKey(), p.startedAt);
    for (const LikedSong& s : liked_) note(coverKey(s), s.likedAt);
    return use;
}

// Uses the same keys as coverUse() but stops at the first match. Plays go first, as a liked song
// without an album may search all of them for its key.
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
        // The colours are compared first because a cover key has to be folded and hashed for each
        // record. A record that already has the colour does not count as a change.
        if (p.colour != colour && p.coverKey() == cover) {
            p.colour = colour;
            changed = true;
        }
    }
    for (LikedSong& s : liked_) {
        // Recolouring the plays above does not disturb this look-up: a key depends on the artist,
        // album and track id, not on the colour.
        if (s.colour != colour && coverKey(s) == cover) {
            s.colour = colour;
            changed = true;
        }
    }
    return changed;
}

}  // namespace tolvin
