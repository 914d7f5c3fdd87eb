/*
 * Turns three tab-separated texts into arrays of cities, regions and countries, then answers
 * lookups by typed name or by position. Loading folds the names of a city and keeps only a 64-bit
 * hash of each beside the city's number, sorted by hash. A lookup folds and hashes the typed text
 * the same way and searches that array by halving. Both sides must go on sharing one fold and one
 * hash, or stored names stop matching. Positions have no index: a query measures the distance to
 * every city. The arrays do not change once fromText() has returned.
 */
#include "platform/location/Gazetteer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <unordered_map>

#include "platform/text/Unicode.h"

namespace platform::location {

namespace {

constexpr double earthRadius = 6'371'000;

// Empty columns are kept, so column numbers stay fixed: "a\t\tb" gives "a", "" and "b", and an
// empty line gives one empty column. The parts are views into `line`, which must outlive them.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    out.reserve(20);  // the cities file has 19 columns
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

std::optional<double> decimal(std::string_view text) {
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be the number, so "12.5x" and "" are refused. from_chars also reads
    // "inf" and "nan", hence the test for a finite value.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Anything but a whole unsigned number that fits 64 bits counts as 0, so a city with a bad
// population is kept and merely ranks last in find().
std::uint64_t count(std::string_view text) {
    std::uint64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

// Bytes of 0x80 and above pass unchanged, so UTF-8 text stays intact whatever the locale.
std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}


// Each line of a text, without its line end.
template <class F>
void eachLine(std::string_view text, F&& body) {
    // Empty lines inside the text reach `body` as empty views. A last line without a line feed is
    // still delivered, and a final line feed adds no extra empty line.
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        body(line);
        start = end + 1;
    }
}

// The whole file in one read (a stream copy grows its buffer a step at a time); empty when it
// cannot be read or is larger than any gazetteer.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    // tellg() answers -1 on failure, which the test for size <= 0 turns into an empty text.
    const auto size = static_cast<std::streamoff>(in.tellg());
    if (size <= 0 || size > (std::streamoff(256) << 20)) return {};
    in.seekg(0);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    // Cuts the text to what was really read, so a short read leaves no tail of zero bytes to be
    // parsed.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Great-circle distance in metres by the haversine formula, with the arguments in degrees. One
// degree of latitude along a meridian gives about 111,195 m.
double distance(double lat1, double lon1, double lat2, double lon2) {
    constexpr double rad = M_PI / 180;
    const double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root slightly above 1 for points on opposite sides of the globe, where
    // asin would give NaN.
    return 2 * earthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

// Scripts that have no case, no Latin, Greek or Cyrillic accents and no width forms (Hebrew,
// Arabic, Indic, Thai, CJK, kana, Hangul...): folding leaves them as they are.
bool foldsToItself(char32_t c) {
    // The blocks cut out of the first range include Georgian and Cherokee, which have case, and
    // U+1680, which is a space. The second range starts just after the ideographic space U+3000
    // and ends just before the surrogates.
    if (c >= 0x0590 && c <= 0x1DBF)
        return !(c >= 0x10A0 && c <= 0x10FF) && !(c >= 0x13A0 && c <= 0x13FF) && !(c >= 0x1C80 && c <= 0x1CBF) && c != 0x1680;
    return c >= 0x3001 && c <= 0xD7FF;
}

// Latin, Greek and Cyrillic letters folded one by one, as the whole-text fold folds them when no
// combining mark follows. Made once with the text layer; empty where a character must take the
// whole-text path (combining marks, spaces, characters that fold to nothing).
class LetterFolds {
public:
    // The table is built on the first call; C++ guarantees that threads arriving together wait for
    // that one construction.
    static const LetterFolds& shared() {
        static const LetterFolds folds;
        return folds;
    }
    const std::string* find(char32_t c) const {
        std::size_t i;
        // Two separate blocks share one array: U+0080 to U+052F take places 0 to 1199, and U+1E00
        // to U+1FFF follow from 1200. So U+00E9 is at 105. The same offsets are used by fill() in
        // the constructor and must change together with these.
        if (c >= 0x80 && c < 0x530) i = c - 0x80;
        else if (c >= 0x1E00 && c < 0x2000) i = (0x530 - 0x80) + (c - 0x1E00);
        else return nullptr;
        return table_[i].empty() ? nullptr : &table_[i];
    }

private:
    LetterFolds() {
        table_.resize((0x530 - 0x80) + (0x2000 - 0x1E00));
        auto fill = [&](char32_t from, char32_t to, std::size_t offset) {
            for (char32_t c = from; c < to; ++c) {
                if (c >= 0x300 && c <= 0x36F) continue;  // combining marks compose with what precedes them
                const std::string one = unicode::fromUTF32(std::u32string(1, c));
                if (!unicode::isValidUTF8(one) || unicode::isWhiteSpace(c) || !unicode::isLetter(c)) continue;
                std::string folded = unicode::fold(one, {true, true, true});
                // A fold that is empty or holds a space would need the blank handling of the slow
                // path, so its place stays empty and find() answers null.
                if (folded.empty() || folded.find(' ') != std::string::npos) continue;
                table_[offset + (c - from)] = std::move(folded);
            }
        };
        fill(0x80, 0x530, 0);
        fill(0x1E00, 0x2000, 0x530 - 0x80);
    }
    std::vector<std::string> table_;
};

// Feeds `sink` the fold of text made of printable ASCII (lower-cased), single inner spaces, such
// scripts and single letters of the table; false (having fed part of it) for anything else. Most
// of the quarter of a million names folded at load take this path rather than ICU's.
template <class Sink>
bool quickFold(std::string_view text, Sink&& sink) {
    // Blanks at either end are left to the slow path. Refusing a leading one also means that
    // text[i - 1] below is never read at i = 0.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || (c == ' ' && text[i - 1] == ' ')) return false;
            sink(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence. 0 marks bytes that cannot start one:
        // continuation bytes, 0xC0 and 0xC1, and 0xF8 upwards.
        const std::size_t length = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // Keeps the payload bits of the lead byte, then adds six from each following byte: C3 A9
        // gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (foldsToItself(cp)) {
            for (std::size_t k = 0; k < length; ++k) sink(text[i + k]);
        } else if (const std::string* folded = LetterFolds::shared().find(cp)) {
            for (char f : *folded) sink(f);
        } else {
            return false;
        }
        i += length;
    }
    return true;
}

// A running hash fed one byte at a time, so a name can be hashed without its folded text being
// stored. The result depends on byte order, and the multiplication wraps modulo 2^64. Loading and
// find() both start from this same value.
struct Hasher {
    std::uint64_t h = 1469598103934665603ull;
    void operator()(char c) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
};

}  // namespace

// The quick result is used only when quickFold() took the whole text; otherwise the partly filled
// string is dropped and the work starts again from the original. Repair comes first on the slow
// path because the input may be broken UTF-8.
std::string foldPlaceName(std::string_view text) {
    std::string quick;
    quick.reserve(text.size());
    if (quickFold(text, [&](char c) { quick.push_back(c); })) return quick;
    const std::string clean = unicode::repairUTF8(text);
    const std::string folded = unicode::fold(clean, {true, true, true});
    return unicode::collapseWhiteSpace(folded);
}

namespace {

// The hash of foldPlaceName(name), without building the text where the quick fold applies.
std::optional<std::uint64_t> foldedHash(std::string_view name) {
    // quickFold() takes the hasher by reference, so its state builds up here. After a refusal it
    // has already eaten part of the name, which is why the slow path starts a fresh one. Names
    // that fold to nothing get no hash and so never enter the index.
    Hasher quick;
    if (!quickFold(name, quick)) {
        const std::string folded = foldPlaceName(name);
        if (folded.empty()) return std::nullopt;
        Hasher slow;
        for (char c : folded) slow(c);
        return slow.h;
    }
    return quick.h;
}

}  // namespace

std::optional<CityLine> parseCityLine(std::string_view line) {
    const auto columns = splitTabs(line);
    // Column 17, the time zone, is the last one read, so 18 columns are enough.
    if (columns.size() < 18) return std::nullopt;
    auto lat = decimal(columns[4]), lon = decimal(columns[5]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
    CityLine out;
    out.city.name = unicode::repairUTF8(columns[1]);
    if (unicode::trimWhiteSpace(out.city.name).empty()) return std::nullopt;
    out.asciiName = unicode::repairUTF8(columns[2]);
    out.city.latitude = *lat;
    out.city.longitude = *lon;
    out.city.countryCode = unicode::repairUTF8(columns[8]);
    out.city.admin1Code = unicode::repairUTF8(columns[10]);
    out.city.population = count(columns[14]);
    out.city.timeZone = unicode::repairUTF8(columns[17]);
    // Splits the alternate names at commas and skips empty ones, so "a,,b" gives two names. They
    // stay raw views; foldPlaceName() repairs them later if needed.
    std::string_view names = columns[3];
    while (!names.empty()) {
        const auto comma = names.find(',');
        const auto name = names.substr(0, comma);
        if (!name.empty()) out.alternateNames.push_back(name);
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    return out;
}

std::filesystem::path Gazetteer::defaultFolder() { return "/usr/share/libtimezonemap/ui"; }

std::shared_ptr<const Gazetteer> Gazetteer::load(const std::filesystem::path& folder) {
    // The three texts may die with this function, since fromText() copies what it keeps. If only
    // the region or country file is missing, cities still load but cannot be narrowed by it.
    const std::string cities = readFile(folder / "cities15000.txt");
    const std::string admin1 = readFile(folder / "admin1Codes.txt");
    const std::string countries = readFile(folder / "countryInfo.txt");
    return fromText(cities, admin1, countries);
}

std::shared_ptr<const Gazetteer> Gazetteer::fromText(std::string_view cities, std::string_view admin1, std::string_view countries) {
    std::shared_ptr<Gazetteer> g(new Gazetteer());
    std::unordered_map<std::string, std::int32_t> regionIndex, countryIndex;
    eachLine(admin1, [&](std::string_view line) {
        const auto c = splitTabs(line);
        if (c.size() < 3 || c[0].empty()) return;
        Region r{unicode::repairUTF8(c[0]), foldPlaceName(c[1]), foldPlaceName(c[2])};
        // The position is noted before the push, so it is where the region will land. When a code
        // comes twice the first line wins.
        if (regionIndex.emplace(r.code, static_cast<std::int32_t>(g->regions_.size())).second) g->regions_.push_back(std::move(r));
    });
    eachLine(countries, [&](std::string_view line) {
        if (line.empty() || line.front() == '#') return;
        const auto c = splitTabs(line);
        if (c.size() < 5 || c[0].size() != 2) return;
        // The codes are stored in lower case because qualifiers arrive folded, while the map key
        // keeps the file's own spelling to match the country column of the cities.
        Country country{lowerASCII(unicode::repairUTF8(c[0])), lowerASCII(unicode::repairUTF8(c[1])), foldPlaceName(c[4])};
        if (countryIndex.emplace(std::string(c[0]), static_cast<std::int32_t>(g->countries_.size())).second)
            g->countries_.push_back(std::move(country));
    });
    // Room for every line and name up front: growing these copies megabytes.
    g->places_.reserve(static_cast<std::size_t>(std::count(cities.begin(), cities.end(), '\n')) + 1);
    g->index_.reserve(static_cast<std::size_t>(std::count(cities.begin(), cities.end(), ',')) + 2 * g->places_.capacity());
    eachLine(cities, [&](std::string_view line) {
        auto parsed = parseCityLine(line);
        if (!parsed) return;
        Place place;
        place.city = std::move(parsed->city);
        if (auto it = countryIndex.find(place.city.countryCode); it != countryIndex.end()) place.country = it->second;
        if (auto it = regionIndex.find(place.city.countryCode + "." + place.city.admin1Code); it != regionIndex.end())
            place.region = it->second;
        // The id is the place's position in places_, which must therefore never be reordered or
        // thinned out after this loop.
        const auto id = static_cast<std::uint32_t>(g->places_.size());
        auto add = [&](std::string_view name) {
            if (auto h = foldedHash(name)) g->index_.push_back({*h, id});
        };
        add(place.city.name);
        if (parsed->asciiName != place.city.name) add(parsed->asciiName);
        for (auto alt : parsed->alternateNames) add(alt);
        g->places_.push_back(std::move(place));
    });
    std::sort(g->index_.begin(), g->index_.end(),
              [](const Entry& a, const Entry& b) { return a.hash != b.hash ? a.hash < b.hash : a.city < b.city; });
    // Names of one city often fold alike, such as "Zürich" and "Zurich"; one entry per hash and
    // city is enough. Sorting by both fields has put such twins side by side.
    g->index_.erase(std::unique(g->index_.begin(), g->index_.end(),
                                [](const Entry& a, const Entry& b) { return a.hash == b.hash && a.city == b.city; }),
                    g->index_.end());
    g->index_.shrink_to_fit();
    g->places_.shrink_to_fit();
    return g;
}

// `q` must already be folded. The region's code counts only when the region was found in the
// region file; for a city in Oregon, "oregon", "or", "us" and "usa" can all match.
bool Gazetteer::qualifies(const Place& place, std::string_view q) const {
    if (place.region >= 0) {
        const Region& r = regions_[static_cast<std::size_t>(place.region)];
        if (q == r.folded || q == r.foldedASCII || q == lowerASCII(place.city.admin1Code)) return true;
    }
    if (place.country >= 0) {
        const Country& c = countries_[static_cast<std::size_t>(place.country)];
        if (q == c.folded || q == c.iso2 || q == c.iso3) return true;
    }
    return false;
}

std::optional<City> Gazetteer::find(std::string_view typed) const {
    // "City, Region, Country": every part after the first must name the city's region or country.
    std::vector<std::string> parts;
    std::string_view rest = typed;
    while (true) {
        const auto comma = rest.find(',');
        parts.push_back(foldPlaceName(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (parts.front().empty()) return std::nullopt;
    Hasher hasher;
    for (char c : parts.front()) hasher(c);
    const std::uint64_t h = hasher.h;
    // The comparison looks at the hash alone, so the 0 in the probe is ignored and the range holds
    // every city with that hash.
    auto range = std::equal_range(index_.begin(), index_.end(), Entry{h, 0},
                                  [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    const Place* best = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        const Place& p = places_[it->city];
        bool ok = true;
        for (std::size_t i = 1; i < parts.size() && ok; ++i)
            if (!parts[i].empty()) ok = qualifies(p, parts[i]);
        // Empty qualifiers are skipped above, so "Paris," works like "Paris". On equal population
        // the city that comes first in the file stays, since entries of one hash are ordered by
        // id.
        if (ok && (!best || p.city.population > best->city.population)) best = &p;
    }
    if (!best) return std::nullopt;
    return best->city;
}

// Scans all places and returns a pointer into places_, valid while this object lives. Null for a
// position that is not finite or when there are no places.
const Gazetteer::Place* Gazetteer::closest(double latitude, double longitude) const {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return nullptr;
    const Place* best = nullptr;
    double bestDistance = INFINITY;
    for (const Place& p : places_) {
        const double d = distance(latitude, longitude, p.city.latitude, p.city.longitude);
        if (d < bestDistance) {
            bestDistance = d;
            best = &p;
        }
    }
    return best;
}

std::optional<City> Gazetteer::nearest(double latitude, double longitude, double radiusMeters) const {
    const Place* p = closest(latitude, longitude);
    // Written as a negated <= so that a NaN radius finds nothing. A city exactly at the radius
    // still counts.
    if (!p || !(distance(latitude, longitude, p->city.latitude, p->city.longitude) <= radiusMeters)) return std::nullopt;
    return p->city;
}

std::optional<std::string> Gazetteer::zone(double latitude, double longitude) const {
    const Place* p = closest(latitude, longitude);
    // When the nearest city has no zone the answer is absent; the next nearest is not tried.
    if (!p || p->city.timeZone.empty()) return std::nullopt;
    return p->city.timeZone;
}

std::size_t Gazetteer::memoryBytes() const {
    std::size_t bytes = places_.capacity() * sizeof(Place) + index_.capacity() * sizeof(Entry);
    // Counts strings of up to 15 characters as held inside the string object, with no heap block,
    // and adds one byte for the terminator of longer ones.
    auto heap = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    for (const Place& p : places_)
        bytes += heap(p.city.name) + heap(p.city.countryCode) + heap(p.city.admin1Code) + heap(p.city.timeZone);
    for (const Region& r : regions_) bytes += sizeof r + heap(r.code) + heap(r.folded) + heap(r.foldedASCII);
    for (const Country& c : countries_) bytes += sizeof c + heap(c.folded);
    return bytes;
}

}  // namespace platform::location
