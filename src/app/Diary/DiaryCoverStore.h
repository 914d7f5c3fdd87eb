#pragma once
// The listening log's cover thumbnails: one 256 x 256 JPEG per cover key in one folder, the
// cover's colour sampled as each is written, listing with sizes, reading at a smaller size and
// deleting. Every operation blocks on the file system: callers run it off the main thread.
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Diary/DiaryCovers.h"
#include "core/Diary/DiaryRecords.h"
#include "platform/graphics/Image.h"

namespace tolvin {

class DiaryCoverStore {
public:
    static constexpr int side = 256;
    static constexpr int sampleSide = 40;
    static constexpr double quality = 0.82;

    // The image could not be made into a thumbnail, or the thumbnail not into a JPEG.
    class CoverError : public std::runtime_error {
    public:
        enum class Kind { unreadable };
        CoverError() : std::runtime_error("unreadable") {}
        Kind kind() const { return Kind::unreadable; }
    };

    struct Saved {
        platform::ImageRef thumbnail;
        std::optional<CoverColour> colour;
    };

    explicit DiaryCoverStore(std::filesystem::path directory) : directory(std::move(directory)) {}

    // Every "*.jpg" of the folder (exactly that extension) with its size; empty when the folder
    // cannot be listed.
    std::vector<DiaryCovers::File> files() const;
    // The thumbnail decoded with its longer side at most `pixels`; none without a readable file.
    platform::ImageRef load(const std::string& key, int pixels) const;
    // Writes the centre square of `image` as the key's thumbnail (0600, in a 0700 folder) and
    // samples its colour. Throws CoverError or the file system's error.
    Saved save(const platform::Image& image, const std::string& key) const;
    // Deletes the keys' files; missing or undeletable ones are passed over.
    void remove(const std::set<std::string>& keys) const;

    // The centre square of `image`, scaled to cover `pixels` x `pixels`; none for an empty image.
    static platform::ImageRef thumbnail(const platform::Image& image, int pixels);

    std::filesystem::path directory;

private:
    std::filesystem::path fileURL(const std::string& key) const { return directory / (key + ".jpg"); }
};

}  // namespace tolvin
