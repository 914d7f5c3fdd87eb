#pragma once
// Reading the user's photos: what a file is (its type from the bytes, never the name, and its
// size as shown), a copy scaled down to a side without holding a full decode of a large picture,
// the cropped picture a renderer paints, and the import of one photo into the photos folder.
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "core/Wallpaper/UserPhotos.h"
#include "platform/graphics/Image.h"

namespace tolvin {

namespace PhotoDecoder {

struct Info {
    std::string type;  // "public.heic", "public.jpeg", "public.png", "com.compuserve.gif", or ""
    int width = 0, height = 0;  // as shown: a quarter turn in the EXIF orientation swaps them
};

// "public.heic", "public.heif", "public.jpeg", "public.png".
const std::set<std::string>& acceptedTypes();
// Throws UserPhotoError(notAnImage) when the header gives no size.
Info info(std::span<const std::uint8_t> bytes);
// Upright, the longer side at most maxPixelSize (never enlarged); null when it does not decode.
// A picture over the layer's limits (a HEIC over 64 MP) gives `tooLarge` in `error` when asked.
platform::ImageRef downsampled(std::span<const std::uint8_t> bytes, int maxPixelSize,
                               platform::ImageError* error = nullptr);
// The stored photo cropped to fill width x height, decoded about maxSide across; null on failure.
platform::ImageRef artwork(const std::filesystem::path& file, int width, int height, int maxSide);

}  // namespace PhotoDecoder

namespace UserPhotoImport {
// Validates, scales and stores one picture as `id`.heic (`id`.jpg when HEIC cannot be written)
// in `folder` (made 0700; the copy 0600). Throws UserPhotoError; the folder is left as it was
// on failure.
UserPhoto makeCopy(const std::filesystem::path& source, const std::filesystem::path& folder, const std::string& id,
                   platform::Date now, int maxSide = UserPhotoLibrary::maxStoredSide);
}  // namespace UserPhotoImport

}  // namespace tolvin
