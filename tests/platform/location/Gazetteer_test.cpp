// The gazetteer over the real GeoNames file (libtimezonemap-data), and over small files of the
// test's own for the cases the real list cannot show.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/location/Gazetteer.h"
#include "support/TempDir.h"

namespace gazetteer_test {

namespace {

using platform::location::City;
using platform::location::Gazetteer;

// Loads the list at the first call and gives every later call the same object, so the tests over
// the real file share one copy that none of them can change.
const std::shared_ptr<const Gazetteer>& real() {
    static const auto g = Gazetteer::load();
    return g;
}

// Has to be asked before real(): without the cities file a test skips here instead of failing on
// an empty list.
bool haveFile() { return std::filesystem::exists(Gazetteer::defaultFolder() / "cities15000.txt"); }

// One line of the cities file.
std::string line(const std::string& id, const std::string& name, const std::string& ascii, const std::string& alternates,
                 const std::string& lat, const std::string& lon, const std::string& country, const std::string& admin1,
                 const std::string& population, const std::string& zone) {
    // Nineteen columns divided by tabs. The empty ones must stay, since a column is known only by
    // its position: the population is the 15th and the zone the 18th. Numbers are passed as text
    // so that a test can write a broken one, such as "4,5".
    return id + "\t" + name + "\t" + ascii + "\t" + alternates + "\t" + lat + "\t" + lon + "\tP\tPPL\t" + country + "\t\t" + admin1 +
           "\t\t\t\t" + population + "\t\t10\t" + zone + "\t2020-01-01\n";
}

}  // namespace

// Letter case, accents and outer spaces do not matter. A part after the comma narrows the choice
// by region or country, as a name or a code, and when several cities remain the most populous
// wins. A place that does not fit its second part gives nothing, not the nearest guess.
TEST(Gazetteer, TypedCities) {
    if (!haveFile()) GTEST_SKIP() << "libtimezonemap-data is not installed";
    const auto& g = real();
    // An exact count binds this test to one edition of the data; an edition with more or fewer
    // cities needs a new number here.
    EXPECT_EQ(g->count(), 23461u);
    struct Case {
        const char* typed;
        // Empty when nothing may be found; the zone is then not compared.
        std::optional<std::string> name;
        std::optional<std::string> zone;
    } cases[] = {
        {"münchen", "Munich", "Europe/Berlin"},
        {"MUNCHEN", "Munich", "Europe/Berlin"},
        {"  Munich  ", "Munich", "Europe/Berlin"},
        {"Portland, Oregon", "Portland", "America/Los_Angeles"},
        {"Portland, Maine", "Portland", "America/New_York"},
        {"Portland, ME", "Portland", "America/New_York"},
        {"portland", "Portland", "America/Los_Angeles"},  // the most populous
        {"Portland, Germany", std::nullopt, std::nullopt},
        {"Paris, France", "Paris", "Europe/Paris"},
        {"Paris, FR", "Paris", "Europe/Paris"},
        {"São Paulo", "São Paulo", "America/Sao_Paulo"},
        {"sao paulo", "São Paulo", "America/Sao_Paulo"},
        {"東京", "Tokyo", "Asia/Tokyo"},
        {"Atlantis", "Atlantis", "Africa/Johannesburg"},  // the Western Cape's
        {"Atlantis, Greece", std::nullopt, std::nullopt},
        {"Xanadu", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {", Oregon", std::nullopt, std::nullopt},
        {"\xff\xfe", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto city = g->find(c.typed);
        // Ends the test when only one side has a value, so past the next line *c.name can be read.
        // For "Xanadu" both are empty and the loop goes on.
        ASSERT_EQ(city.has_value(), c.name.has_value());
        if (!city) continue;
        EXPECT_EQ(city->name, *c.name);
        EXPECT_EQ(city->timeZone, *c.zone);
    }
}

TEST(Gazetteer, Positions) {
    if (!haveFile()) GTEST_SKIP() << "libtimezonemap-data is not installed";
    const auto& g = real();
    struct Case {
        const char* name;
        double lat, lon;
        std::optional<std::string> city;
        std::optional<std::string> zone;
    } cases[] = {
        {"central Oslo", 59.9139, 10.7522, "Oslo", "Europe/Oslo"},
        {"central Munich", 48.137, 11.575, "Munich", "Europe/Berlin"},
        {"Garching, north of Munich", 48.25, 11.65, "Garching bei München", "Europe/Berlin"},
        {"mid Atlantic", 40.0, -40.0, std::nullopt, "America/Nuuk"},
        {"not a position", NAN, 10, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit keeps a far city from being named: at 40, -40 none lies within it, while
        // zone() takes no limit and still answers.
        auto city = g->nearest(c.lat, c.lon, 20'000);
        EXPECT_EQ(city ? std::optional<std::string>(city->name) : std::nullopt, c.city);
        if (c.zone && std::string(c.name) == "mid Atlantic") {
            EXPECT_TRUE(g->zone(c.lat, c.lon).has_value());
        } else {
            // NaN must give no zone. It fails every ordered comparison, so a check that only
            // rejects values below or above a range would let it pass.
            EXPECT_EQ(g->zone(c.lat, c.lon), c.zone);
        }
    }
    // 12 << 20 is 12,582,912 bytes, about 536 for each of the 23,461 cities.
    EXPECT_LT(g->memoryBytes(), 12u << 20);
}

TEST(Gazetteer, SmallFilesAndBadLines) {
    const std::string cities =
        line("1", "Springfield", "Springfield", "Sprinfield", "39.8", "-89.6", "US", "IL", "114394", "America/Chicago") +
        line("2", "Springfield", "Springfield", "", "37.2", "-93.3", "US", "MO", "169176", "America/Chicago") +
        line("3", "Zürich", "Zurich", "Zuerich,Цюрих", "47.37", "8.54", "CH", "ZH", "341730", "Europe/Zurich") +
        "4\tTooFew\tcolumns\n" +
        line("5", "Nowhere", "Nowhere", "", "91", "0", "XX", "", "1", "Etc/UTC") +
        line("6", "Nan", "Nan", "", "nan", "0", "XX", "", "1", "Etc/UTC") +
        line("7", "Comma", "Comma", "", "4,5", "0", "XX", "", "1", "Etc/UTC") +
        line("8", "", "", "", "1", "1", "XX", "", "1", "Etc/UTC") +
        line("9", "Big", "Big", "", "1", "1", "XX", "", "99999999999999999999999", "Etc/UTC") +
        line("10", "Bad\xff", "Bad", "", "2", "2", "XX", "", "5", "Etc/UTC");
    // The key joins a city line's country and region columns: "US" and "IL" lead to US.IL, and so
    // to the name Illinois.
    const std::string admin1 = "US.IL\tIllinois\tIllinois\t4896861\nUS.MO\tMissouri\tMissouri\t4398678\nCH.ZH\tZürich\tZurich\t2657895\n";
    const std::string countries = "#ISO\tISO3\tnum\tfips\tCountry\n"
                                  "US\tUSA\t840\tUS\tUnited States\tWashington\nCH\tCHE\t756\tSZ\tSwitzerland\tBern\n";
    auto g = Gazetteer::fromText(cities, admin1, countries);
    // Ten lines go in. Dropped are 4 (too few columns), 5 (latitude 91), 6 (nan), 7 (decimal
    // comma) and 8 (no name); 1, 2, 3, 9 and 10 remain. An oversized population or a bad byte in
    // the name does not cost a city its place.
    EXPECT_EQ(g->count(), 5u);
    struct Case {
        const char* typed;
        // The latitude tells the two Springfields apart: 39.8 is Illinois, 37.2 the more populous
        // Missouri one.
        std::optional<double> latitude;
    } cases[] = {
        {"Springfield", 37.2},
        {"Springfield, Illinois", 39.8},
        {"springfield, il, usa", 39.8},
        {"Springfield, United States", 37.2},
        {"Springfield, Switzerland", std::nullopt},
        {"Sprinfield", 39.8},
        {"zuerich", 47.37},
        {"ZÜRICH, zurich", 47.37},
        {"цюрих", 47.37},
        {"Nowhere", std::nullopt},
        {"Nan", std::nullopt},
        {"Comma", std::nullopt},
        {"Big", 1},
        {"Bad\xef\xbf\xbd", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto city = g->find(c.typed);
        ASSERT_EQ(city.has_value(), c.latitude.has_value());
        // Compared exactly, so the latitude must come back as the same double as the literal; 37.2
        // kept as a float would return as about 37.2000008.
        if (city) EXPECT_EQ(city->latitude, *c.latitude);
    }
    // The number does not fit in 64 bits and counts as 0. The table above has already ended the
    // test if "Big" was not found, so the result can be read directly.
    EXPECT_EQ(g->find("Big")->population, 0u);

    // Without the files nothing is found and no position is named.
    testsupport::TempDir empty;
    // A folder without the files still gives an object, an empty one, which can be asked without a
    // null check.
    auto none = Gazetteer::load(empty.path());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_FALSE(none->find("Munich"));
    EXPECT_FALSE(none->nearest(48.137, 11.575, 20'000));
    EXPECT_FALSE(none->zone(48.137, 11.575));
}

}  // namespace gazetteer_test
