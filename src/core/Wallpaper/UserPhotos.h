#pragma once
// The user's own photos that can be painted as wallpapers: the four photo styles, the stored
// photos and their index "photos.json" (a JSON array, newest first, at most eight), and the size
// arithmetic of copies and crops. Decoding and encoding pictures is the application's
// (app/Wallpaper/PhotoDecoder.h); this side only names, lists, deletes and hashes files.
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Wallpaper/CoverWallpaperKind.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Geometry.h"

namespace tolvin {

enum class PhotoWallpaperStyle { oil, swirl, watercolour, chrome };

namespace PhotoWallpaperStyles {
const std::array<PhotoWallpaperStyle, 4>& allCases();
std::optional<PhotoWallpaperStyle> fromRawValue(std::string_view id);
// The style whose "wallpaper_cover_" + id is the name.
std::optional<PhotoWallpaperStyle> fromFunction(std::string_view function);
}  // namespace PhotoWallpaperStyles

std::string_view rawValue(PhotoWallpaperStyle style);  // also its id
std::string_view title(PhotoWallpaperStyle style);
std::string_view inSentence(PhotoWallpaperStyle style);
std::string_view summary(PhotoWallpaperStyle style);
std::string_view symbol(PhotoWallpaperStyle style);
CoverWallpaperKind kind(PhotoWallpaperStyle style);
std::string function(PhotoWallpaperStyle style);

struct UserPhoto {
    std::string id;    // lower-case UUID
    std::string name;  // at most 80 grapheme clusters; "Photo" when the file had no name
    platform::Date added;
    int width = 0, height = 0;  // of the stored copy
    std::string fileName;       // id + ".heic" or ".jpg", inside the photos folder
    std::string fingerprint;    // 32 hex digits: the first half of the source bytes' SHA-256

    // The id is a lower-case UUID and the file name that id with ".heic" or ".jpg": nothing
    // else may name a file to read or delete.
    bool hasValidFile() const;
    bool operator==(const UserPhoto&) const = default;
};

// An import that failed; what() is the message shown to the user.
class UserPhotoError : public std::runtime_error {
public:
    enum class Kind { unsupportedType, notAnImage, tooSmall, tooLarge, couldNotSave };
    explicit UserPhotoError(Kind kind, std::string type = {});
    Kind kind() const { return kind_; }
    const std::string& type() const { return type_; }  // unsupportedType's type identifier
    static std::string message(Kind kind);
    bool operator==(const UserPhotoError& other) const { return kind_ == other.kind_ && type_ == other.type_; }

private:
    Kind kind_;
    std::string type_;
};

namespace PhotoFit {
struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
// Scaled down (never up) so the longer side is at most maxSide; each side at least 1.
PixelSize storedSize(int width, int height, int maxSide);
// The largest rectangle of the target's proportions centred in the image, in whole pixels.
platform::Rect fillCrop(int imageWidth, int imageHeight, int targetWidth, int targetHeight);
// The longer side to decode at so that the crop for the target is about maxSide across.
int decodeSide(int imageWidth, int imageHeight, int targetWidth, int targetHeight, int maxSide);
}  // namespace PhotoFit

struct UserPhotoLibrary {
    std::filesystem::path folder;
    std::vector<UserPhoto> photos;

    static constexpr std::size_t limit = 8;
    static constexpr int maxStoredSide = 3840;
    static constexpr std::string_view indexName = "photos.json";
    static constexpr std::uint64_t maxPixels = 200'000'000;
    static constexpr int largestSide = 20000;
    static constexpr int minSide = 64;

    // Never fails. Only an index that is not there (ENOENT) lets the load sweep the folder of
    // files the index does not name; an index that cannot be read for another reason, or does
    // not decode, gives an empty library and touches nothing.
    static UserPhotoLibrary load(const std::filesystem::path& folder);
    const UserPhoto* photo(std::string_view id) const;
    std::filesystem::path url(const UserPhoto& photo) const { return folder / photo.fileName; }
    // First in the list; drops an entry with the same fingerprint or id, and those past the
    // limit, deleting their copies. Returns what it dropped.
    std::vector<UserPhoto> insert(const UserPhoto& photo);
    std::optional<UserPhoto> remove(std::string_view id);
    // Writes the index atomically (0600) into the folder (made 0700 when missing). Throws.
    void save() const;

    // The index's text: pretty-printed, keys sorted, whole-second UTC dates.
    static std::string encodeIndex(const std::vector<UserPhoto>& photos);
    // Every entry with all seven keys of the right types, or none at all.
    static std::optional<std::vector<UserPhoto>> decodeIndex(std::string_view text);
    // 32 lower-case hex digits.
    static std::string fingerprint(const platform::Data& bytes);
    // The source file's name without its extension, valid UTF-8, cut to 80 grapheme clusters.
    static std::string displayName(const std::filesystem::path& source);

    bool operator==(const UserPhotoLibrary&) const = default;
};

}  // namespace tolvin
