#include "core/Shelf/ShelfPersistence.h"

#include <cerrno>
#include <cmath>
#include <set>
#include <sys/stat.h>

#include "platform/foundation/JSON.h"

namespace tolvin {

namespace fs = std::filesystem;
using platform::json::OrderedJson;

namespace {

std::optional<FileIdentity> identityOf(const std::string& path, int* error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::string ShelfPersistence::standardizedPath(const platform::URL& url) {
    const auto path = url.filePath().value_or(fs::path(url.path()));
    auto normal = path.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

std::vector<ShelfItem> ShelfPersistence::merging(const std::vector<ShelfItem>& existing,
                                                 const std::vector<ShelfItem>& adding) {
    std::vector<ShelfItem> out;
    std::set<std::string> seen;
    for (const auto* list : {&adding, &existing})
        for (const auto& item : *list)
            if (seen.insert(standardizedPath(item.url)).second) out.push_back(item);
    if (out.size() > capacity) out.resize(capacity);
    return out;
}

ShelfItem ShelfPersistence::makeItem(const platform::URL& url, platform::Date now) {
    ShelfItem item{platform::UUID::random(), url, std::nullopt, now, std::nullopt};
    if (auto path = url.filePath()) item.identity = identityOf(path->string(), nullptr);
    return item;
}

ShelfResolution ShelfPersistence::resolve(const ShelfItem& item) {
    ShelfResolution r{ShelfResolution::Status::unknown, item, false};
    const auto path = item.url.filePath();
    if (!path) {
        r.status = ShelfResolution::Status::missing;
        return r;
    }
    int error = 0;
    const auto identity = identityOf(path->string(), &error);
    if (!identity) {
        r.status = error == ENOENT ? ShelfResolution::Status::missing : ShelfResolution::Status::unknown;
        return r;
    }
    r.status = ShelfResolution::Status::present;
    r.replaced = item.identity && *item.identity != *identity;
    r.item.identity = identity;
    return r;
}

platform::Data ShelfPersistence::encode(const std::vector<ShelfItem>& items) {
    platform::json::Json array = platform::json::Json::array();
    for (const auto& item : items) {
        platform::json::Json o = platform::json::Json::object();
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
        if (const auto* b = platform::json::member(o, "bookmark"); b && !b->is_null()) {
            if (!b->is_string()) throw fail("a bookmark is not text");
            auto data = platform::base64Decode(b->get<std::string>());
            if (!data) throw fail("a bookmark is not Base64");
            item.bookmark = std::move(*data);
        }
        const auto* dev = platform::json::member(o, "device");
        const auto* ino = platform::json::member(o, "inode");
        if (dev && ino && dev->is_number_unsigned() && ino->is_number_unsigned())
            item.identity = FileIdentity{dev->get<std::uint64_t>(), ino->get<std::uint64_t>()};
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<ShelfItem> ShelfPersistence::load(const fs::path& file) {
    // A save killed mid-write leaves its temporary file beside a whole shelf file.
    platform::FileManager().removeStaleTemporaryFiles(file);
    platform::Data bytes;
    try {
        bytes = platform::FileManager().readFile(file, 64ull << 20);
    } catch (const platform::FileError& e) {
        const auto kind = e.isNotFound() ? ShelfLoadError::Kind::missing : ShelfLoadError::Kind::unreadable;
        throw ShelfLoadError(kind, e.what(), e.code());
    }
    return decode(bytes);
}

void ShelfPersistence::save(const std::vector<ShelfItem>& items, const fs::path& file) {
    platform::FileManager fm;
    fm.createDirectory(file.parent_path(), true, 0700);
    fm.atomicWrite(file, encode(items), 0600);
}

}  // namespace tolvin
