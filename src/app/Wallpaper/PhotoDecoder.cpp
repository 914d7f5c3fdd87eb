/*
 * Reads photo files, decodes them at a limited size, and either crops one for a renderer or stores
 * a scaled copy. Both paths read the bytes, probe the header through `info` and only then decode
 * through `downsampled`, so type and size are known before the costly step. They differ in how
 * they fail: `artwork` returns null, while `makeCopy` throws a UserPhotoError whose kind says what
 * went wrong.
 */
#include "app/Wallpaper/PhotoDecoder.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/FileManager.h"

namespace tolvin {

namespace fs = std::filesystem;
using platform::ImageFormat;

namespace {

std::string typeIdentifier(ImageFormat format) {
    switch (format) {
    case ImageFormat::png: return "public.png";
    case ImageFormat::jpeg: return "public.jpeg";
    case ImageFormat::heic: return "public.heic";
    case ImageFormat::gif: return "com.compuserve.gif";
    case ImageFormat::unknown: break;
    }
    // An unknown format gives an empty type, which is not in the accepted set, so an import
    // rejects it as unsupported.
    return {};
}

// Source files larger than this are no photo we take (a 200 MP PNG of noise is about 800 MB).
constexpr std::uint64_t kMaxSourceBytes = 1ull << 30;

}  // namespace

const std::set<std::string>& PhotoDecoder::acceptedTypes() {
    static const std::set<std::string> types = {"public.heic", "public.heif", "public.jpeg", "public.png"};
    return types;
}

PhotoDecoder::Info PhotoDecoder::info(std::span<const std::uint8_t> bytes) {
    const auto probed = platform::probeImage(bytes);
    if (!probed || probed->width < 1 || probed->height < 1) throw UserPhotoError(UserPhotoError::Kind::notAnImage);
    Info out{typeIdentifier(probed->format), probed->width, probed->height};
    // EXIF orientations 5 to 8 include a quarter turn: a 4000 x 3000 file with orientation 6 is
    // reported as 3000 x 4000. This matches `downsampled`, which applies the orientation to the
    // pixels.
    if (probed->orientation >= 5 && probed->orientation <= 8) std::swap(out.width, out.height);
    return out;
}

platform::ImageRef PhotoDecoder::downsampled(std::span<const std::uint8_t> bytes, int maxPixelSize,
                                             platform::ImageError* error) {
    platform::ImageDecodeOptions options;
    options.maxPixels = UserPhotoLibrary::maxPixels;
    // A side of zero or less is raised to 1.
    options.maxPixelSize = std::max(maxPixelSize, 1);
    options.applyOrientation = true;
    auto result = platform::decodeImage(bytes, options);
    if (error) *error = result.error;
    return result.image;
}

platform::ImageRef PhotoDecoder::artwork(const fs::path& file, int width, int height, int maxSide) {
    platform::Data bytes;
    try {
        bytes = platform::FileManager::defaultManager()->readFile(file, kMaxSourceBytes);
    } catch (...) {
        return nullptr;
    }
    Info photo;
    try {
        photo = info(bytes);
    } catch (const UserPhotoError&) {
        return nullptr;
    }
    // The side is worked out from the header's size, before decoding. The crop below uses the size
    // of the decoded image instead, because its rectangle is in that image's pixels.
    const int side = PhotoFit::decodeSide(photo.width, photo.height, width, height, maxSide);
    const auto image = downsampled(bytes, side);
    if (!image) return nullptr;
    const platform::Rect crop = PhotoFit::fillCrop(image->width(), image->height(), width, height);
    return platform::cropped(*image, int(crop.origin.x), int(crop.origin.y), int(crop.size.width),
                             int(crop.size.height));
}

UserPhoto UserPhotoImport::makeCopy(const fs::path& source, const fs::path& folder, const std::string& id,
                                    platform::Date now, int maxSide) {
    using Kind = UserPhotoError::Kind;
    const auto files = platform::FileManager::defaultManager();
    platform::Data bytes;
    try {
        bytes = files->readFile(source, kMaxSourceBytes);
    } catch (...) {
        // Any read failure, whether a missing file or one over the size cap, is reported as
        // notAnImage.
        throw UserPhotoError(Kind::notAnImage);
    }
    const PhotoDecoder::Info picture = PhotoDecoder::info(bytes);
    // The type is carried in the error, so a GIF is refused with "com.compuserve.gif".
    if (!PhotoDecoder::acceptedTypes().contains(picture.type)) throw UserPhotoError(Kind::unsupportedType, picture.type);
    const int w = picture.width, h = picture.height;
    if (std::min(w, h) < UserPhotoLibrary::minSide) throw UserPhotoError(Kind::tooSmall);
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int can hold.
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    if (std::max(w, h) > UserPhotoLibrary::largestSide || pixels > UserPhotoLibrary::maxPixels)
        throw UserPhotoError(Kind::tooLarge);
    // HEIC decodes only at full size here.
    if (picture.type == "public.heic" && pixels > platform::kMaxHEICPixels) throw UserPhotoError(Kind::tooLarge);

    const PhotoFit::PixelSize size = PhotoFit::storedSize(w, h, maxSide);
    platform::ImageError error = platform::ImageError::none;
    const auto image = PhotoDecoder::downsampled(bytes, std::max(size.width, size.height), &error);
    // Only tooLarge keeps its meaning; every other decode failure becomes notAnImage.
    if (!image) throw UserPhotoError(error == platform::ImageError::tooLarge ? Kind::tooLarge : Kind::notAnImage);
    // The source (up to hundreds of MB for a large PNG) is not held while the copy is encoded.
    const std::string fingerprint = UserPhotoLibrary::fingerprint(bytes);
    // The swap hands the buffer to a temporary that ends with this statement. The fingerprint is
    // of the source bytes, so it has to be taken first.
    platform::Data().swap(bytes);

    try {
        // Comes after all checks and the decode, so a rejected picture creates no folder.
        files->createDirectory(folder, true, 0700);
    } catch (...) {
        throw UserPhotoError(Kind::couldNotSave);
    }
    std::string fileName;
    // An empty result means HEIC could not be written, and JPEG is tried at the same quality. The
    // extension is chosen with the encoder, so name and content agree; if both come back empty,
    // nothing is written.
    auto encoded = platform::encodeHEIC(*image, 0.9);
    if (!encoded.empty()) {
        fileName = id + ".heic";
    } else {
        encoded = platform::encodeJPEG(*image, 0.9);
        fileName = id + ".jpg";
    }
    if (encoded.empty()) throw UserPhotoError(Kind::couldNotSave);
    try {
        // A temporary file beside it, renamed over whatever was there: never half a photo.
        files->atomicWrite(folder / fileName, encoded, 0600);
    } catch (...) {
        throw UserPhotoError(Kind::couldNotSave);
    }
    // Width and height are those of the decoded image, not the size asked for, so the record
    // matches the stored file.
    return UserPhoto{id, UserPhotoLibrary::displayName(source), now, image->width(), image->height(), fileName,
                     fingerprint};
}

}  // namespace tolvin
