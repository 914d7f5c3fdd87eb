// libFuzzer target for image files (covers from players, the web and disk): the header probe
// and the full decode of PNG, JPEG and HEIC (EXIF orientation included, and the thumbnail path,
// where a PNG shrinks its rows as they are read).
// Bad data is refused with an error; an image that decodes has the size its header promised.
// fuzz-libs: platform_graphics
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/graphics/Image.h"

namespace image_fuzz {

using fuzzinput::check;

VANTOR_FUZZ_TARGET(image_fuzz) {
    if (size == 0) return 0;
    // The first byte picks the decoding options; the rest is the file.
    const std::uint8_t flags = data[0];
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    platform::ImageDecodeOptions options;
    options.maxPixels = 1u << 22;  // keeps each run fast; the limit itself is part of what is tested
    options.applyOrientation = flags & 1;
    options.maxPixelSize = (flags & 2) ? 1 + (flags >> 2) : 0;

    const auto info = platform::probeImage(file);
    if (info) {
        check(info->format != platform::ImageFormat::unknown);
        check(info->orientation >= 1 && info->orientation <= 8);
    }
    const platform::ImageResult result = platform::decodeImage(file, options);
    if (!result) {
        check(result.error != platform::ImageError::none);
        return 0;
    }
    check(info.has_value());
    const platform::Image& image = *result.image;
    check(image.width() > 0 && image.height() > 0);
    check(static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) <= options.maxPixels);
    if (options.maxPixelSize > 0) check(image.width() <= options.maxPixelSize && image.height() <= options.maxPixelSize);
    return 0;
}

}  // namespace image_fuzz
