/*
 * Merges shelf lists and converts them to and from JSON, without touching the disk.
 * standardizedPath supplies the key by which merging recognises the same file. merging alone
 * applies the capacity and the one-per-path rule; encode and decode take a list as it is. What
 * encode writes must stay in step with the fields and types decode demands.
 */
#include "core/Shelf/ShelfPersistence.h"

#include <cmath>
#include <set>

#include "platform/foundation/JSON.h"

namespace tolvin {

namespace fs = std::filesystem;
using platform::json::OrderedJson;

std::string ShelfPersistence::standardizedPath(const platform::URL& url) {
    const auto path = url.filePath().value_or(fs::path(url.path()));
    // Normalising works on the text alone: symbolic links are not resolved, and the file need not
    // exist.
    auto normal = path.lexically_normal().string();
    // A trailing slash survives normalising, so "/a/b/" is cut to "/a/b" to match the same path
    // without it. The root "/" is left whole.
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

std::vector<ShelfItem> ShelfPersistence::merging(const std::vector<ShelfItem>& existing,
                                                 const std::vector<ShelfItem>& adding) {
    std::vector<ShelfItem> out;
    std::set<std::string> seen;
    // The new list goes first, so a file dropped again moves to the front and its new item, id
    // included, replaces the old one.
    for (const auto* list : {&adding, &existing})
        for (const auto& item : *list)
            if (seen.insert(standardizedPath(item.url)).second) out.push_back(item);
    // Overflow is cut from the end, where the existing items are.
    if (out.size() > capacity) out.resize(capacity);
    return out;
}

platform::Data ShelfPersistence::encode(const std::vector<ShelfItem>& items) {
    platform::json::Json array = platform::json::Json::array();
    for (const auto& item : items) {
        platform::json::Json o = platform::json::Json::object();
        // Fractions of a second are dropped, so an item added at 12.9 comes back as 12 and may not
        // compare equal to the one in memory.
        o["addedAt"] = platform::Date{std::floor(item.addedAt.secondsSince1970)}.iso8601String().value_or("");
        if (item.bookmark) o["bookmark"] = platform::base64Encode(*item.bookmark);
        o["id"] = item.id.uuidString();
        o["url"] = item.url.absoluteString();
        if (item.identity) {
            o["device"] = item.identity->device;
            o["inode"] = item.identity->inode;
        }
        array.push_back(std::move(o));
    }
    platform::json::Json doc = {{"items", std::move(array)}, {"version", 1}};
    platform::json::WriteOptions options;
    options.sortedKeys = true;
    options.prettyPrinted = true;
    return platform::json::writeData(doc, options);
}

// Loading is all or nothing: a single bad item throws, and the items read before it are discarded.
std::vector<ShelfItem> ShelfPersistence::decode(const platform::Data& bytes) {
    auto fail = [](const std::string& why) { return ShelfLoadError(ShelfLoadError::Kind::undecodable, why); };
    std::string error;
    auto doc = platform::json::parse(bytes, &error);
    if (!doc || !doc->is_object()) throw fail("not a JSON object: " + error);
    const auto* version = platform::json::member(*doc, "version");
    if (!version || !version->is_number_integer()) throw fail("no integer \"version\"");
    const auto* items = platform::json::member(*doc, "items");
    if (!items || !items->is_array()) throw fail("no \"items\" array");
    std::vector<ShelfItem> out;
    for (const auto& o : *items) {
        if (!o.is_object()) throw fail("an item is not an object");
        const auto id = platform::UUID::parse(platform::json::string(o, "id").value_or(""));
        const auto url = platform::URL::parse(platform::json::string(o, "url").value_or(""));
        const auto added = platform::Date::fromISO8601(platform::json::string(o, "addedAt").value_or(""));
        if (!id || !url || !url->isAbsolute() || !added) throw fail("an item lacks a valid id, url or addedAt");
        ShelfItem item{*id, *url, std::nullopt, *added, std::nullopt};
        // An explicit null counts as no bookmark, while a value of the wrong type fails the whole
        // load.
        if (const auto* b = platform::json::member(o, "bookmark"); b && !b->is_null()) {
            if (!b->is_string()) throw fail("a bookmark is not text");
            auto data = platform::base64Decode(b->get<std::string>());
            if (!data) throw fail("a bookmark is not Base64");
            item.bookmark = std::move(*data);
        }
        const auto* dev = platform::json::member(o, "device");
        const auto* ino = platform::json::member(o, "inode");
        // Device and inode mean something only as a pair. If either is absent or not an unsigned
        // integer, the item still loads, just without an identity.
        if (dev && ino && dev->is_number_unsigned() && ino->is_number_unsigned())
            item.identity = FileIdentity{dev->get<std::uint64_t>(), ino->get<std::uint64_t>()};
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace tolvin
