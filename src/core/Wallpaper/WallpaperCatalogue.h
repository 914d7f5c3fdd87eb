#pragma once
// The procedural paintings the wallpaper engine offers, in categories: decoded from JSON and
// checked item by item. An item that breaks a rule is left out with its position and reason; only
// text of the wrong overall shape, or of another version, is refused whole. The program carries
// one catalogue, the built-in one, decoded once on first use.
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Lock/PaletteColor.h"
#include "platform/foundation/URL.h"

namespace tolvin {

struct WallpaperCategory {
    std::string id;
    std::string title;
    bool operator==(const WallpaperCategory&) const = default;
};

enum class WallpaperGenerator { aurora, dunes, silk, mesh, contours, bloom };

namespace WallpaperGenerators {
const std::vector<WallpaperGenerator>& allCases();
std::optional<WallpaperGenerator> fromRawValue(std::string_view raw);  // exact, case-sensitive
}  // namespace WallpaperGenerators
std::string_view rawValue(WallpaperGenerator generator);
// Its fragment function in the shader library: "wallpaper_" and the raw value.
std::string function(WallpaperGenerator generator);

struct ProceduralWallpaper {
    WallpaperGenerator generator = WallpaperGenerator::aurora;
    std::uint32_t seed = 0;
    std::vector<PaletteColor> colours;

    static constexpr int minColours = 2, maxColours = 6;
    bool operator==(const ProceduralWallpaper&) const = default;
};

struct RemoteWallpaper {
    platform::URL url;
    platform::URL previewURL;
    bool operator==(const RemoteWallpaper&) const = default;
};

using WallpaperSource = std::variant<ProceduralWallpaper, RemoteWallpaper>;

struct WallpaperItem {
    std::string id, title, category, licence, author;
    WallpaperSource source;
    bool operator==(const WallpaperItem&) const = default;
};

struct WallpaperDrop {
    struct Reason {
        enum class Kind { missingField, licence, host, insecureURL, generator, sourceType, colours, unknownCategory, duplicateID };
        Kind kind = Kind::missingField;
        std::string value;  // the field, licence, host, URL, generator, type, message or category
        std::string description() const;
        bool operator==(const Reason&) const = default;
    };
    int index = 0;
    std::optional<std::string> id;
    Reason reason;

    // "#7 lagoon: duplicate id"
    std::string description() const;
    bool operator==(const WallpaperDrop&) const = default;
};

// Why a text was refused whole.
struct WallpaperCatalogueError : std::runtime_error {
    enum class Kind { malformed, unsupportedVersion };
    WallpaperCatalogueError(Kind kind, std::string message, long long version = 0)
        : std::runtime_error(message), kind(kind), message(std::move(message)), version(version) {}
    Kind kind;
    std::string message;  // malformed: the decoder's description
    long long version;    // unsupportedVersion: the version found
};

struct WallpaperCatalogue {
    int version = currentVersion;
    std::vector<WallpaperCategory> categories;
    std::vector<WallpaperItem> items;
    std::vector<WallpaperDrop> drops;

    static constexpr int currentVersion = 1;
    static constexpr std::string_view acceptedLicence = "CC0-1.0";
    static const std::string_view builtInJSON;

    // Throws WallpaperCatalogueError; `allowedHosts` are lower-case host names for remote items.
    static WallpaperCatalogue decode(std::string_view text, const std::set<std::string>& allowedHosts);
    // builtInJSON decoded once, on first use from any thread; an empty catalogue should it fail.
    static const WallpaperCatalogue& builtIn();

    const WallpaperItem* item(std::string_view id) const;
    std::vector<WallpaperItem> itemsIn(std::string_view category) const;

    bool operator==(const WallpaperCatalogue&) const = default;
};

}  // namespace tolvin
