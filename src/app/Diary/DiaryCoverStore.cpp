/*
 * Turns a cover image into a small square JPEG on disk, and lists, reads and deletes those files.
 * Saving crops and scales the image, encodes and writes the square, then draws that same square
 * smaller to sample a colour. Writing, reading and deleting find a file by the same key-to-path
 * rule, and the folder path is the only state the object holds.
 */
#include "app/Diary/DiaryCoverStore.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/Diary/DiaryStore.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Canvas.h"

namespace tolvin {

platform::ImageRef DiaryCoverStore::thumbnail(const platform::Image& image, int pixels) {
    if (pixels <= 0 || image.width() <= 0 || image.height() <= 0) return nullptr;
    // A large cover is first halved by the image layer's box filter (cheaper than the canvas'
    // filter over every source pixel), down to no less than twice the square.
    const platform::Image* source = &image;
    platform::ImageRef reduced;
    const int shorter = std::min(image.width(), image.height()), longer = std::max(image.width(), image.height());
    // With pixels 256, a 4000 x 3000 cover passes (3000 >= 1024): factor is 512 / 3000 and the
    // longer side becomes ceil(682.67) = 683. Rounding up keeps the shorter side from falling
    // under 512.
    if (shorter >= 4 * pixels) {
        const double factor = 2.0 * pixels / shorter;
        reduced = platform::thumbnail(image, std::max(1, static_cast<int>(std::ceil(longer * factor))));
        if (reduced) source = reduced.get();
    }
    platform::Canvas canvas(pixels, pixels, 1);
    const double w = source->width(), h = source->height();
    // Scaling by the shorter side covers the square, and the overhang is split evenly: a 683 x 512
    // source gives s = 0.5 and x = (256 - 341.5) / 2 = -42.75.
    const double s = pixels / std::min(w, h);
    canvas.drawImage(*source, platform::Rect{(pixels - s * w) / 2, (pixels - s * h) / 2, s * w, s * h},
                     platform::ImageInterpolation::high);
    return canvas.makeImage();
}

std::vector<DiaryCovers::File> DiaryCoverStore::files() const {
    std::vector<DiaryCovers::File> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec), end;
    // An error while stepping ends the listing with the files found so far.
    for (; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".jpg") continue;
        // A separate error code keeps one unreadable size, reported as 0, from ending the loop.
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        out.push_back({path.stem().string(), sizeError ? 0 : static_cast<std::int64_t>(size)});
    }
    return out;
}

platform::ImageRef DiaryCoverStore::load(const std::string& key, int pixels) const {
    platform::ImageDecodeOptions options;
    options.maxPixelSize = pixels;
    return platform::loadImage(fileURL(key).string(), options).image;
}

DiaryCoverStore::Saved DiaryCoverStore::save(const platform::Image& image, const std::string& key) const {
    // Both conversions finish before the disk is touched, so a CoverError leaves the key's earlier
    // file as it was.
    auto square = thumbnail(image, side);
    if (!square) throw CoverError();
    const auto jpeg = encodeJPEG(*square, quality);
    if (jpeg.empty()) throw CoverError();
    const auto& files = *platform::FileManager::defaultManager();
    prepareDiaryFolder(directory, files);
    files.atomicWrite(fileURL(key), jpeg, 0600);

    platform::Canvas sample(sampleSide, sampleSide, 1);
    sample.drawImage(*square, platform::Rect{0, 0, double(sampleSide), double(sampleSide)},
                     platform::ImageInterpolation::high);
    // The file is already written here, so a failed sample only leaves the colour empty.
    std::optional<CoverColour> colour;
    if (auto pixels = sample.makeImage()) colour = DiaryPalette::colour(pixels->bytes());
    return {std::move(square), colour};
}

void DiaryCoverStore::remove(const std::set<std::string>& keys) const {
    for (const auto& key : keys) {
        std::error_code ec;
        std::filesystem::remove(fileURL(key), ec);
    }
}

}  // namespace tolvin
