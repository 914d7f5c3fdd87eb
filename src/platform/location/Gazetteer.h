#pragma once
// Cities of 15,000 people or more (GeoNames, CC BY 4.0), as Debian's libtimezonemap-data ships
// them: a typed name to a city, a position to the nearest city and its time zone. Immutable once
// loaded, so one instance may be shared between threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::location {

struct City {
    std::string name;
    double latitude = 0;
    double longitude = 0;
    std::string countryCode;  // ISO 3166 alpha-2
    std::string admin1Code;   // the region's code within the country
    std::string timeZone;     // IANA zone name
    std::uint64_t population = 0;

    friend bool operator==(const City&, const City&) = default;
};

// One line of the cities file, with its alternate names; none when the line is not a city
// (too few columns, coordinates that are not numbers or out of range, no name).
struct CityLine {
    City city;
    std::string asciiName;
    std::vector<std::string_view> alternateNames;  // views into the line
};
std::optional<CityLine> parseCityLine(std::string_view line);

class Gazetteer {
public:
    // Where Debian puts the files.
    static std::filesystem::path defaultFolder();
    // Reads cities15000.txt with admin1Codes.txt and countryInfo.txt beside it. Missing or
    // unreadable files give an empty gazetteer (nothing is found, no position is named).
    static std::shared_ptr<const Gazetteer> load(const std::filesystem::path& folder = defaultFolder());
    // From the files' text, for tests and fuzzing.
    static std::shared_ptr<const Gazetteer> fromText(std::string_view cities, std::string_view admin1, std::string_view countries);

    // The most populous city whose name, ASCII name or an alternate name matches the typed text
    // (case and diacritics folded). "City, Region" or "City, Country" (name or code) narrows it.
    std::optional<City> find(std::string_view typed) const;
    // The nearest city within `radiusMeters` of the position.
    std::optional<City> nearest(double latitude, double longitude, double radiusMeters) const;
    // The time zone of the nearest city, however far.
    std::optional<std::string> zone(double latitude, double longitude) const;

    std::size_t count() const { return places_.size(); }
    bool isEmpty() const { return places_.empty(); }
    // Bytes held by the cities and the name index (an estimate of the heap it uses).
    std::size_t memoryBytes() const;

    struct Region {
        std::string code;  // "US.OR"
        std::string folded, foldedASCII;
    };
    struct Country {
        std::string iso2, iso3;  // lower case
        std::string folded;
    };

private:
    Gazetteer() = default;
    struct Entry {
        std::uint64_t hash;
        std::uint32_t city;
    };
    struct Place {
        City city;
        std::int32_t region = -1;
        std::int32_t country = -1;
    };
    bool qualifies(const Place& place, std::string_view foldedQualifier) const;
    const Place* closest(double latitude, double longitude) const;

    std::vector<Place> places_;
    std::vector<Entry> index_;  // sorted by hash
    std::vector<Region> regions_;
    std::vector<Country> countries_;
};

// Folded form used for matching: case, diacritics and width folded, blanks collapsed.
std::string foldPlaceName(std::string_view text);

}  // namespace platform::location
