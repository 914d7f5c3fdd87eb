/*
 * Keeps the user's photos as files in one folder beside a JSON index, and holds the photo style
 * table and the arithmetic for stored, cropped and decoded sizes. load reads the index, drops
 * entries it cannot use and clears files that no entry names. insert and remove change the list in
 * memory and delete files at once, but only save writes the index, so it must follow them. A new
 * photo's file has to be named in a saved index, or the next load that can read the index deletes
 * it.
 */
#include "core/Wallpaper/UserPhotos.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/foundation/FileManager.h"
#include "platform/security/Crypto.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace fs = std::filesystem;

namespace {

// One style's identifiers and display texts; the views point at string literals, so they stay
// valid for the whole run.
struct PhotoStyleRow {
    PhotoWallpaperStyle style;
    std::string_view id, title, inSentence, summary, symbol;
    CoverWallpaperKind kind;
};

// Rows must stand in the order of the enum's values, because photoRow uses the value as the index.
// A new style needs its row here and its entry in allCases.
constexpr PhotoStyleRow kPhotoStyles[] = {
    {PhotoWallpaperStyle::oil, "oil", "Oil Paint", "oil paint", "A thick oil painting on canvas.",
     "paintbrush.pointed", CoverWallpaperKind::oil},
    {PhotoWallpaperStyle::swirl, "swirl", "Corvane Swirl", "a Corvane swirl",
     "Thick brush dabs swirling like a starry night.", "tornado", CoverWallpaperKind::swirl},
    {PhotoWallpaperStyle::watercolour, "watercolour", "Watercolour", "watercolour", "Soft watercolour washes on paper.",
     "drop", CoverWallpaperKind::watercolour},
    {PhotoWallpaperStyle::chrome, "chrome", "Holographic Chrome", "holographic chrome",
     "Polished liquid metal with rainbow reflections.", "sparkles", CoverWallpaperKind::chrome},
};

const PhotoStyleRow& photoRow(PhotoWallpaperStyle style) { return kPhotoStyles[static_cast<int>(style)]; }

// function adds this prefix and fromFunction strips it, so "wallpaper_cover_oil" and the oil style
// map to each other.
constexpr std::string_view kFunctionPrefix = "wallpaper_cover_";

// Halves away from zero.
int roundedSide(double value) {
    const double r = std::round(value);
    // Written as a negation so that NaN lands here along with zero and negative values. The upper
    // limit below matters too, since converting a double outside int's range is undefined.
    if (!(r >= 1)) return 1;
    return r > double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(r);
}

bool isLowerUUID(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Accepts whole JSON numbers that fit an int; 3.0 is a float to the parser and is refused.
std::optional<int> jsonInt(const nlohmann::json& j) {
    // Goes first because is_number_integer is also true for unsigned values, and a huge one would
    // wrap when read as int64.
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<int>::max())) return std::nullopt;
        return int(v);
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
        return int(v);
    }
    return std::nullopt;
}

// Whole seconds in UTC, as the writer puts them.
std::optional<platform::Date> indexDate(const std::string& text) {
    // Twenty characters is exactly YYYY-MM-DDTHH:MM:SSZ, which rules out fractional seconds and
    // numeric offsets before the parser sees the text.
    if (text.size() != 20 || text.back() != 'Z') return std::nullopt;
    return platform::Date::fromISO8601(text);
}

// Deletion is best effort: a file that stays behind is tried again by a later load, once the saved
// index no longer names it.
void removeQuietly(const fs::path& path) {
    try {
        platform::FileManager::defaultManager()->removeItem(path);
    } catch (...) {
    }
}

}  // namespace

const std::array<PhotoWallpaperStyle, 4>& PhotoWallpaperStyles::allCases() {
    static const std::array<PhotoWallpaperStyle, 4> all = {PhotoWallpaperStyle::oil, PhotoWallpaperStyle::swirl,
                                                           PhotoWallpaperStyle::watercolour, PhotoWallpaperStyle::chrome};
    return all;
}

std::optional<PhotoWallpaperStyle> PhotoWallpaperStyles::fromRawValue(std::string_view id) {
    for (const auto& r : kPhotoStyles)
        if (r.id == id) return r.style;
    return std::nullopt;
}

std::optional<PhotoWallpaperStyle> PhotoWallpaperStyles::fromFunction(std::string_view name) {
    if (!name.starts_with(kFunctionPrefix)) return std::nullopt;
    return fromRawValue(name.substr(kFunctionPrefix.size()));
}

std::string_view rawValue(PhotoWallpaperStyle style) { return photoRow(style).id; }
std::string_view title(PhotoWallpaperStyle style) { return photoRow(style).title; }
std::string_view inSentence(PhotoWallpaperStyle style) { return photoRow(style).inSentence; }
std::string_view summary(PhotoWallpaperStyle style) { return photoRow(style).summary; }
std::string_view symbol(PhotoWallpaperStyle style) { return photoRow(style).symbol; }
CoverWallpaperKind kind(PhotoWallpaperStyle style) { return photoRow(style).kind; }
std::string function(PhotoWallpaperStyle style) { return std::string(kFunctionPrefix) + std::string(photoRow(style).id); }

// Ties the file name to the id, whose fixed form of hex digits and hyphens leaves no room for a
// path separator or "..". Names read from the index are therefore checked here before they are
// joined to the folder or deleted.
bool UserPhoto::hasValidFile() const {
    return isLowerUUID(id) && (fileName == id + ".heic" || fileName == id + ".jpg");
}

UserPhotoError::UserPhotoError(Kind kind, std::string type)
    : std::runtime_error(message(kind)), kind_(kind), type_(std::move(type)) {}

std::string UserPhotoError::message(Kind kind) {
    switch (kind) {
    case Kind::unsupportedType: return "Use a HEIC, JPEG or PNG photo.";
    case Kind::notAnImage: return "That file isn't a picture Vantor can read.";
    case Kind::tooSmall: return "That photo is too small for a wallpaper.";
    case Kind::tooLarge: return "That photo is too large.";
    case Kind::couldNotSave: return "The photo couldn't be saved on this computer.";
    }
    // Reached only by a value outside the enum. Without a default label, the compiler can warn
    // when a new kind lacks a case.
    return "That file isn't a picture Vantor can read.";
}

// Shrinks the picture so that its longer side equals maxSide, and never enlarges it. With maxSide
// 4096, 6000 by 4000 becomes 4096 by 2731.
PhotoFit::PixelSize PhotoFit::storedSize(int width, int height, int maxSide) {
    double longest = std::max(width, height);
    if (longest <= 1) {
        if (maxSide > 0) return {std::max(width, 1), std::max(height, 1)};
        // Keeps the division below from meeting zero. maxSide is zero or less here, so both sides
        // come out as 1.
        longest = 1;
    } else if (maxSide >= longest) {
        return {std::max(width, 1), std::max(height, 1)};
    }
    const double scale = double(maxSide) / longest;
    return {roundedSide(scale * width), roundedSide(scale * height)};
}

// Finds the largest centred crop with the target's aspect, in whole image pixels. For a 4000 by
// 3000 image and a 3024 by 1964 target the full width stays, the height becomes 2598 and the top
// edge is at 201.
platform::Rect PhotoFit::fillCrop(int imageWidth, int imageHeight, int targetWidth, int targetHeight) {
    const double W = std::max(imageWidth, 1), H = std::max(imageHeight, 1);
    const double a = double(std::max(targetWidth, 1)) / double(std::max(targetHeight, 1));
    double cropWidth = W;
    if (a < W / H && std::round(H * a) < W) cropWidth = std::round(H * a);
    // A very narrow target can round the width down to 0.
    cropWidth = std::max(cropWidth, 1.0);
    double cropHeight = W / H > a ? H : std::min(std::round(W / a), H);
    cropHeight = std::max(cropHeight, 1.0);
    return {std::floor((W - cropWidth) / 2), std::floor((H - cropHeight) / 2), cropWidth, cropHeight};
}

// Gives the longer side at which to decode the whole image so that its crop, not the image,
// reaches maxSide. For a 4000 by 3000 image and a 1000 by 2000 target the crop is 1500 by 3000; a
// maxSide of 1500 halves it, so the answer is 2000.
int PhotoFit::decodeSide(int imageWidth, int imageHeight, int targetWidth, int targetHeight, int maxSide) {
    const platform::Rect crop = fillCrop(imageWidth, imageHeight, targetWidth, targetHeight);
    const double t = double(std::max(maxSide, 1)) / std::max(crop.size.width, crop.size.height);
    const double L = std::max({imageWidth, imageHeight, 1});
    // Rounds up so the crop does not fall short, then stops at the image's own size.
    const double side = std::min(std::ceil(std::min(t, 1.0) * L), L);
    return std::max(1, int(side));
}

// Depends on the bytes alone, so the same picture encoded again gets a different value. load and
// insert treat equal fingerprints as the same photo.
std::string UserPhotoLibrary::fingerprint(const platform::Data& bytes) {
    const auto digest = platform::security::sha256(bytes);
    return platform::security::hex(digest.data(), 16);
}

std::string UserPhotoLibrary::displayName(const fs::path& source) {
    const std::string name = platform::unicode::repairUTF8(source.stem().string());
    const auto clusters = platform::unicode::graphemes(name);
    std::string cut;
    // Cuts between grapheme clusters, so an accented letter or a joined emoji is never split.
    for (std::size_t i = 0; i < clusters.size() && i < 80; ++i) cut += clusters[i];
    return cut.empty() ? "Photo" : cut;
}

std::string UserPhotoLibrary::encodeIndex(const std::vector<UserPhoto>& photos) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : photos) {
        const auto added = p.added.iso8601String();
        // Thrown before save reaches its write, so the index already on disk stays as it was.
        if (!added) throw std::runtime_error("photo date cannot be written");
        // nlohmann::json objects keep their keys sorted, as the index wants them.
        list.push_back({{"id", p.id},
                        {"name", p.name},
                        {"added", *added},
                        {"width", p.width},
                        {"height", p.height},
                        {"fileName", p.fileName},
                        {"fingerprint", p.fingerprint}});
    }
    // Invalid UTF-8 in a name is replaced here; the default handler would throw and block the
    // save.
    return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one malformed entry rejects the whole index. load then skips its sweep, so the
// photos of the entries that did not parse stay on disk. An empty array is a valid index.
std::optional<std::vector<UserPhoto>> UserPhotoLibrary::decodeIndex(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<UserPhoto> out;
    out.reserve(std::min<std::size_t>(j.size(), 64));
    for (const auto& e : j) {
        if (!e.is_object()) return std::nullopt;
        auto str = [&](const char* key) -> const std::string* {
            const auto it = e.find(key);
            // get_ptr gives null for a value that is not a string, so the single check below
            // covers both missing and mistyped keys.
            return it == e.end() ? nullptr : it->get_ptr<const std::string*>();
        };
        const std::string *id = str("id"), *name = str("name"), *added = str("added"), *fileName = str("fileName"),
                          *fingerprint = str("fingerprint");
        const auto w = e.find("width"), h = e.find("height");
        if (!id || !name || !added || !fileName || !fingerprint || w == e.end() || h == e.end()) return std::nullopt;
        const auto width = jsonInt(*w), height = jsonInt(*h);
        const auto date = indexDate(*added);
        if (!width || !height || !date) return std::nullopt;
        out.push_back({*id, *name, *date, *width, *height, *fileName, *fingerprint});
    }
    return out;
}

UserPhotoLibrary UserPhotoLibrary::load(const fs::path& folder) {
    const auto files = platform::FileManager::defaultManager();
    std::vector<UserPhoto> listed;
    // Becomes true only when the index was decoded or does not exist. Without an index no file is
    // claimed, so the sweep then empties the folder.
    bool sweep = false;
    try {
        const platform::Data bytes = files->readFile(folder / indexName, 1 << 22);
        if (auto decoded = decodeIndex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
            listed = std::move(*decoded);
            sweep = true;
        }
    } catch (const platform::FileError& e) {
        // A passing fault (no access, an I/O error, a folder in its place) must not delete photos.
        sweep = e.isNotFound();
    } catch (...) {
    }

    UserPhotoLibrary library{folder, {}};
    for (const auto& p : listed) {
        // The first usable entries win, and insert puts the newest in front, so the limit cuts off
        // the oldest.
        if (library.photos.size() >= limit) break;
        // An entry whose file has gone is dropped here instead of being offered as a photo.
        if (!p.hasValidFile() || files->itemKind(folder / p.fileName) != platform::ItemKind::regular) continue;
        const bool repeated = std::any_of(library.photos.begin(), library.photos.end(), [&](const UserPhoto& taken) {
            return taken.id == p.id || taken.fingerprint == p.fingerprint;
        });
        if (!repeated) library.photos.push_back(p);
    }
    // Files of entries refused above go too, since only library.photos counts. The folder must
    // therefore hold nothing but the index and the photos. A failed listing ends the sweep and the
    // library is still returned.
    if (sweep) {
        try {
            for (const auto& item : files->contents(folder)) {
                const std::string name = item.filename().string();
                if (name == indexName) continue;
                const bool named = std::any_of(library.photos.begin(), library.photos.end(),
                                               [&](const UserPhoto& p) { return p.fileName == name; });
                if (!named) removeQuietly(item);
            }
        } catch (...) {
        }
    }
    return library;
}

// The pointer leads into photos, so do not hold it across insert or remove.
const UserPhoto* UserPhotoLibrary::photo(std::string_view id) const {
    for (const auto& p : photos)
        if (p.id == id) return &p;
    return nullptr;
}

// Puts the photo first, replacing entries with the same id or fingerprint, and returns what it
// pushed out. The argument must not refer to an element of photos, because the loop moves those
// away before it is copied.
std::vector<UserPhoto> UserPhotoLibrary::insert(const UserPhoto& photo) {
    std::vector<UserPhoto> dropped;
    std::vector<UserPhoto> kept;
    for (auto& p : photos) {
        if (p.fingerprint == photo.fingerprint || p.id == photo.id) dropped.push_back(std::move(p));
        else kept.push_back(std::move(p));
    }
    kept.insert(kept.begin(), photo);
    if (kept.size() > limit) {
        // Entries past the limit leave from the end of the list; a full library that gains a new
        // photo loses its last one.
        for (std::size_t i = limit; i < kept.size(); ++i) dropped.push_back(std::move(kept[i]));
        kept.resize(limit);
    }
    photos = std::move(kept);
    // A replacement may reuse the old file name, and that file now belongs to the new entry, so it
    // must stay.
    for (const auto& d : dropped)
        if (d.fileName != photo.fileName && d.hasValidFile()) removeQuietly(url(d));
    return dropped;
}

// Returns the entry it took out, or nothing for an unknown id. The entry is gone from the list
// even if its file could not be deleted.
std::optional<UserPhoto> UserPhotoLibrary::remove(std::string_view id) {
    const auto it = std::find_if(photos.begin(), photos.end(), [&](const UserPhoto& p) { return p.id == id; });
    if (it == photos.end()) return std::nullopt;
    UserPhoto removed = std::move(*it);
    photos.erase(it);
    if (removed.hasValidFile()) removeQuietly(url(removed));
    return removed;
}

void UserPhotoLibrary::save() const {
    const auto files = platform::FileManager::defaultManager();
    files->createDirectory(folder, true, 0700);
    // The whole text is built before the write, so a failure in encoding leaves the old index in
    // place. The modes give access to the owner only.
    const std::string text = encodeIndex(photos);
    files->atomicWrite(folder / indexName, platform::Data(text.begin(), text.end()), 0600);
}

}  // namespace tolvin
