#pragma once
// One lyrics lookup: the playing song as the player reported it, the cleaned
// views the services are asked with, and the key the cache files it under.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/Media/PlaybackModel.h"

namespace tolvin {

struct LyricsQuery {
    std::string title;
    std::string artist;
    std::string album;
    double duration = 0;  // seconds; 0 or less: the player gave none

    LyricsQuery() = default;
    LyricsQuery(std::string title, std::string artist, std::string album, double duration)
        : title(std::move(title)), artist(std::move(artist)), album(std::move(album)), duration(duration) {}
    explicit LyricsQuery(const Track& track);

    bool operator==(const LyricsQuery& o) const {
        return title == o.title && artist == o.artist && album == o.album && duration == o.duration;
    }

    // A title without its decorations (bracketed credits, versions, dash suffixes).
    static std::string cleanTitle(std::string_view t);
    // An artist text without its featuring credits.
    static std::string cleanArtist(std::string_view a);
    // The first artist of an artist text.
    static std::string primaryArtist(std::string_view a);
    // The comparison form: folded, "&" as "and", only letters, marks and digits in single-spaced words.
    static std::string normalize(std::string_view x);

    std::string cleanTitle() const { return cleanTitle(title); }
    std::string cleanArtist() const { return cleanArtist(artist); }
    std::string cleanAlbum() const { return cleanTitle(album); }
    std::string primaryArtist() const { return primaryArtist(artist); }

    // normalize(primary artist) "|" normalize(clean title) "|" duration bucket (an even number of
    // whole seconds; 0 without a usable duration). Large durations are bucketed in floating point and
    // printed as digits, so no duration ever goes through an integer conversion.
    std::string cacheKey() const;
    // The bucket of cacheKey as decimal digits.
    static std::string durationBucket(double duration);
};

struct LyricsQueryHash {
    std::size_t operator()(const LyricsQuery& q) const;
};

// {"album","artist","duration","title"}, all present. Decoding throws LyricsDecodingError.
void to_json(nlohmann::json& j, const LyricsQuery& q);
LyricsQuery decodeLyricsQuery(const nlohmann::json& j);

// A whole number of seconds (halves away from zero) as decimal digits, without integer conversion.
// Precondition: finite.
std::string roundedDecimal(double value);

}  // namespace tolvin
