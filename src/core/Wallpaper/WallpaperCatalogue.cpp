/*
 * Turns JSON text into a list of categories and wallpaper items, with a record of each item it
 * turned away. decode checks the root and its version first, then gathers category ids, and then
 * passes each raw item through validate, which needs those ids to judge the item's category.
 * validate gives back either a finished item or one reason; decode files it under items or drops
 * and checks for repeated ids itself. builtIn runs the same path over the text embedded at the end
 * and keeps the result.
 */
#include "core/Wallpaper/WallpaperCatalogue.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cmath>

namespace tolvin {

using Json = nlohmann::json;

namespace {

// Rows must stand in the order of the enum's values, because rawValue uses the value as an index.
// A new generator needs a row here and a larger array size, or rawValue would read past the end.
constexpr std::array<std::pair<WallpaperGenerator, std::string_view>, 6> kGenerators{{
    {WallpaperGenerator::aurora, "aurora"},
    {WallpaperGenerator::dunes, "dunes"},
    {WallpaperGenerator::silk, "silk"},
    {WallpaperGenerator::mesh, "mesh"},
    {WallpaperGenerator::contours, "contours"},
    {WallpaperGenerator::bloom, "bloom"},
}};

// A member read leniently: a value of another type, or null, counts as missing.
std::optional<std::string> text(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    // The object is const, and operator[] on a const Json is undefined for a missing key, so the
    // lookup goes through find.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A whole number from JSON (an integral float too), if it is one.
std::optional<long double> whole(const Json& v) {
    // Unsigned is asked first because is_number_integer is true for unsigned values too, and
    // reading 2^63 or more as std::int64_t would not keep its value.
    if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The finite test is needed because infinity equals its own truncation. 7.0 gives 7, while
        // 7.5 gives nothing.
        if (std::isfinite(d) && d == std::trunc(d)) return static_cast<long double>(d);
    }
    return std::nullopt;
}

// Accepts whole numbers from 0 to 4294967295, the full range of std::uint32_t, so the final cast
// cannot lose anything. 11 and 11.0 both give 11; -1, 4294967296 and 0.5 give nothing, which
// validate reports as a missing source.seed.
std::optional<std::uint32_t> seed(const Json& source) {
    if (!source.is_object()) return std::nullopt;
    const auto it = source.find("seed");
    if (it == source.end()) return std::nullopt;
    const auto n = whole(*it);
    if (!n || *n < 0 || *n > 4294967295.0L) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

// All or nothing: one element that is not a string rejects the whole list, so a bad entry cannot
// quietly shorten a palette. An empty array gives an empty list, not nullopt, and is left to
// validate's count check.
std::optional<std::vector<std::string>> strings(const Json& source, const char* key) {
    if (!source.is_object()) return std::nullopt;
    const auto it = source.find(key);
    if (it == source.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string()) return std::nullopt;
        out.push_back(v.get<std::string>());
    }
    return out;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast to unsigned char.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

using Reason = WallpaperDrop::Reason;
using R = Reason::Kind;

// Stops at the first failure, so an item with several mistakes reports just one. The common fields
// must be present before their values are judged: an item with no author and a wrong licence
// reports the missing author. Each item is judged alone, so a repeated id passes here.
std::variant<WallpaperItem, Reason> validate(const Json& raw, const std::set<std::string>& known,
                                             const std::set<std::string>& allowedHosts) {
    const auto id = text(raw, "id");
    const auto title = text(raw, "title");
    const auto category = text(raw, "category");
    const auto licence = text(raw, "licence");
    const auto author = text(raw, "author");
    // Points into raw rather than copying; it stays null when "source" is absent or not an object.
    const Json* source = nullptr;
    if (raw.is_object())
        if (auto it = raw.find("source"); it != raw.end() && it->is_object()) source = &*it;
    if (!id || id->empty()) return Reason{R::missingField, "id"};
    if (!title || title->empty()) return Reason{R::missingField, "title"};
    if (!category) return Reason{R::missingField, "category"};
    if (!licence) return Reason{R::missingField, "licence"};
    if (!author || author->empty()) return Reason{R::missingField, "author"};
    if (!source) return Reason{R::missingField, "source"};
    // The licence and category comparisons are exact, so "cc0-1.0" is dropped. known holds just
    // the categories decode accepted, so a category skipped there also costs the items that name
    // it.
    if (*licence != WallpaperCatalogue::acceptedLicence) return Reason{R::licence, *licence};
    if (!known.count(*category)) return Reason{R::unknownCategory, *category};
    const auto type = text(*source, "type");
    if (!type) return Reason{R::missingField, "source.type"};
    // The empty ProceduralWallpaper only fills the variant for now; each branch that returns the
    // item replaces it first.
    WallpaperItem item{*id, *title, *category, *licence, *author, ProceduralWallpaper{}};
    if (*type == "procedural") {
        const auto generatorName = text(*source, "generator");
        if (!generatorName) return Reason{R::missingField, "source.generator"};
        const auto generator = WallpaperGenerators::fromRawValue(*generatorName);
        if (!generator) return Reason{R::generator, *generatorName};
        const auto s = seed(*source);
        if (!s) return Reason{R::missingField, "source.seed"};
        const auto colourTexts = strings(*source, "colours");
        if (!colourTexts) return Reason{R::missingField, "source.colours"};
        const int count = int(colourTexts->size());
        // The count is checked before the texts are parsed, so a list with a single unreadable
        // colour gives "1 colours, need 2...6" rather than a complaint about its format.
        if (count < ProceduralWallpaper::minColours || count > ProceduralWallpaper::maxColours)
            return Reason{R::colours, std::to_string(count) + " colours, need " + std::to_string(ProceduralWallpaper::minColours) +
                                          "..." + std::to_string(ProceduralWallpaper::maxColours)};
        std::vector<PaletteColor> colours;
        for (const auto& c : *colourTexts) {
            const auto colour = PaletteColor::fromHex(c);
            if (!colour) return Reason{R::colours, "'" + c + "' is not #RRGGBB"};
            colours.push_back(*colour);
        }
        item.source = ProceduralWallpaper{*generator, *s, std::move(colours)};
        return item;
    }
    if (*type == "remote") {
        const auto urlText = text(*source, "url");
        // Absent text and text that does not parse both end as nullopt, so they share one
        // missing-field reason.
        const auto url = urlText ? platform::URL::parse(*urlText) : std::nullopt;
        if (!url) return Reason{R::missingField, "source.url"};
        const auto previewText = text(*source, "previewURL");
        const auto preview = previewText ? platform::URL::parse(*previewText) : std::nullopt;
        if (!preview) return Reason{R::missingField, "source.previewURL"};
        // Both addresses must pass, and the main one is tried first. Scheme and host are lowered
        // before comparing, so "HTTPS" is accepted and a host in mixed case still matches the
        // lower-case allowedHosts. The match is on the whole host: a subdomain needs its own
        // entry.
        for (const platform::URL* u : {&*url, &*preview}) {
            if (!u->scheme() || lower(*u->scheme()) != "https") return Reason{R::insecureURL, u->absoluteString()};
            const std::string host = lower(u->host().value_or(""));
            if (!allowedHosts.count(host)) return Reason{R::host, host};
        }
        item.source = RemoteWallpaper{*url, *preview};
        return item;
    }
    return Reason{R::sourceType, *type};
}

}  // namespace

// Built from kGenerators on the first call and then shared, so the returned reference stays valid
// between calls.
const std::vector<WallpaperGenerator>& WallpaperGenerators::allCases() {
    static const std::vector<WallpaperGenerator> all = [] {
        std::vector<WallpaperGenerator> v;
        for (const auto& [g, raw] : kGenerators) v.push_back(g);
        return v;
    }();
    return all;
}

std::optional<WallpaperGenerator> WallpaperGenerators::fromRawValue(std::string_view raw) {
    for (const auto& [g, r] : kGenerators)
        if (r == raw) return g;
    return std::nullopt;
}

std::string_view rawValue(WallpaperGenerator generator) { return kGenerators[std::size_t(generator)].second; }
std::string function(WallpaperGenerator generator) { return "wallpaper_" + std::string(rawValue(generator)); }

std::string WallpaperDrop::Reason::description() const {
    switch (kind) {
        case R::missingField: return "missing or malformed field '" + value + "'";
        case R::licence: return "licence '" + value + "' is not CC0-1.0";
        case R::host: return "host '" + value + "' is not allowed";
        case R::insecureURL: return "not an https URL: " + value;
        case R::generator: return "unknown generator '" + value + "'";
        case R::sourceType: return "unknown source type '" + value + "'";
        case R::colours: return "bad colours: " + value;
        case R::unknownCategory: return "unknown category '" + value + "'";
        case R::duplicateID: return "duplicate id";
    }
    // Reached only if kind holds a value outside the enum, since the switch returns for each named
    // one.
    return {};
}

std::string WallpaperDrop::description() const {
    return "#" + std::to_string(index) + " " + id.value_or("?") + ": " + reason.description();
}

WallpaperCatalogue WallpaperCatalogue::decode(std::string_view bytes, const std::set<std::string>& allowedHosts) {
    using E = WallpaperCatalogueError::Kind;
    Json root;
    try {
        root = Json::parse(bytes);
    } catch (const Json::exception& e) {
        // Parser errors become the catalogue's own error type, so a caller can catch one type for
        // bad text; builtIn relies on this.
        throw WallpaperCatalogueError(E::malformed, e.what());
    }
    if (!root.is_object()) throw WallpaperCatalogueError(E::malformed, "the catalogue is not an object");
    const auto versionIt = root.find("version");
    const auto version = versionIt == root.end() ? std::nullopt : whole(*versionIt);
    if (!version) throw WallpaperCatalogueError(E::malformed, "no whole-number \"version\"");
    // The version found is clamped to plus or minus 1e18 for the error, because casting a long
    // double outside the range of long long is undefined. A version of 1e30 is therefore reported
    // as 1000000000000000000, and 2 as 2.
    if (*version != currentVersion)
        throw WallpaperCatalogueError(E::unsupportedVersion, "unsupported version",
                                      *version > 1e18L ? (long long)1e18 : *version < -1e18L ? (long long)-1e18 : (long long)*version);

    // listOf returns a reference to this array when a list is absent or null, so it must outlive
    // the loops below, as root must.
    const Json empty = Json::array();
    const auto listOf = [&](const char* key) -> const Json& {
        const auto it = root.find(key);
        if (it == root.end() || it->is_null()) return empty;
        if (!it->is_array()) throw WallpaperCatalogueError(E::malformed, std::string("\"") + key + "\" is not an array");
        return *it;
    };
    const Json& rawCategories = listOf("categories");
    const Json& rawItems = listOf("items");

    WallpaperCatalogue catalogue;
    std::set<std::string> known;
    for (const auto& c : rawCategories) {
        if (!c.is_object()) throw WallpaperCatalogueError(E::malformed, "a category is not an object");
        const auto id = text(c, "id");
        const auto title = text(c, "title");
        // A category skipped here leaves no entry in drops. For a repeated id the first title
        // wins.
        if (!id || id->empty() || !title || known.count(*id)) continue;
        known.insert(*id);
        catalogue.categories.push_back({*id, *title});
    }
    std::set<std::string> taken;
    int index = 0;
    for (const auto& raw : rawItems) {
        auto checked = validate(raw, known, allowedHosts);
        if (auto* reason = std::get_if<Reason>(&checked)) {
            // validate returns only the reason, so the id is read again here. It is nullopt when
            // raw is not an object or has no string id, and the description then shows "?".
            catalogue.drops.push_back({index, text(raw, "id"), std::move(*reason)});
        } else {
            auto& item = std::get<WallpaperItem>(checked);
            // Only accepted items claim an id. If items 0 and 1 share one and item 0 has a bad
            // colour, item 1 is still kept; if both pass validate, item 0 stays and item 1 is
            // dropped.
            if (taken.count(item.id)) {
                catalogue.drops.push_back({index, item.id, Reason{R::duplicateID, ""}});
            } else {
                taken.insert(item.id);
                catalogue.items.push_back(std::move(item));
            }
        }
        // Advances for kept and dropped elements alike, so a drop's index is its zero-based
        // position in the source array.
        ++index;
    }
    return catalogue;
}

const WallpaperCatalogue& WallpaperCatalogue::builtIn() {
    static const WallpaperCatalogue catalogue = [] {
        try {
            // With no allowed hosts, a remote item in the embedded text would be dropped, so this
            // catalogue holds procedural items alone.
            return decode(builtInJSON, {});
        } catch (const WallpaperCatalogueError&) {
            return WallpaperCatalogue{};
        }
    }();
    return catalogue;
}

// The pointer leads into items, so it is valid only while this catalogue lives and its items are
// not changed. An unknown id gives null.
const WallpaperItem* WallpaperCatalogue::item(std::string_view id) const {
    for (const auto& i : items)
        if (i.id == id) return &i;
    return nullptr;
}

// Returns copies in catalogue order, which stay usable after the catalogue is gone; an unknown
// category gives an empty list.
std::vector<WallpaperItem> WallpaperCatalogue::itemsIn(std::string_view category) const {
    std::vector<WallpaperItem> out;
    for (const auto& i : items)
        if (i.category == category) out.push_back(i);
    return out;
}

// Entries here pass the same checks as any other text. A mistake in one item does not stop the
// program: the item goes missing from builtIn().items and appears in its drops, whereas a syntax
// error empties the whole catalogue.
const std::string_view WallpaperCatalogue::builtInJSON = R"json({
  "version": 1,
  "categories": [
    {"id": "sky", "title": "Sky & Light"},
    {"id": "earth", "title": "Earth"},
    {"id": "abstract", "title": "Abstract"}
  ],
  "items": [
    {"id": "boreal", "title": "Boreal", "category": "sky", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "aurora", "seed": 11,
                "colours": ["#03050F", "#0B2236", "#33F0A0", "#7B5BFF", "#020409"]}},
    {"id": "polar-rose", "title": "Polar Rose", "category": "sky", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "aurora", "seed": 29,
                "colours": ["#07040F", "#251433", "#FF5C9E", "#5D74FF", "#05030A"]}},
    {"id": "iris-bloom", "title": "Iris Bloom", "category": "sky", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "bloom", "seed": 5,
                "colours": ["#06041A", "#6F55FF", "#FF73D2", "#CDBEFF"]}},
    {"id": "coral-bloom", "title": "Coral Bloom", "category": "sky", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "bloom", "seed": 17,
                "colours": ["#140605", "#FF5A3C", "#FFB25E", "#FFE3C4"]}},
    {"id": "amber-dunes", "title": "Amber Dunes", "category": "earth", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "dunes", "seed": 3,
                "colours": ["#3A3670", "#F6B48A", "#FFE9C8", "#E7A06A", "#6E3437"]}},
    {"id": "blue-hour-dunes", "title": "Blue Hour", "category": "earth", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "dunes", "seed": 41,
                "colours": ["#0B1433", "#7184C2", "#E4ECFF", "#8C9FDA", "#18204A"]}},
    {"id": "field-map", "title": "Field Map", "category": "earth", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "contours", "seed": 7,
                "colours": ["#F1EADB", "#B4532E", "#E4D9C2", "#F8F3EA"]}},
    {"id": "night-survey", "title": "Night Survey", "category": "earth", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "contours", "seed": 23,
                "colours": ["#0A1120", "#4FD4C4", "#0C1828", "#17283F"]}},
    {"id": "champagne-silk", "title": "Champagne Silk", "category": "abstract", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "silk", "seed": 21,
                "colours": ["#5A3B24", "#D8B288", "#FFF7EA"]}},
    {"id": "midnight-silk", "title": "Midnight Silk", "category": "abstract", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "silk", "seed": 31,
                "colours": ["#030718", "#1D3A8C", "#9CC9FF"]}},
    {"id": "peach-haze", "title": "Peach Haze", "category": "abstract", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "mesh", "seed": 19,
                "colours": ["#FF8F80", "#FFD2A1", "#FF5F8A", "#B994FF", "#FFF1E2"]}},
    {"id": "lagoon", "title": "Lagoon", "category": "abstract", "licence": "CC0-1.0", "author": "Vantor",
     "source": {"type": "procedural", "generator": "mesh", "seed": 37,
                "colours": ["#08324F", "#1A9DA6", "#7FE1C1", "#2A58E0", "#E6F6EF"]}}
  ]
})json";

}  // namespace tolvin
