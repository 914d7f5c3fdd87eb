/*
 * Turns the record of a swapped-in update into JSON and back, and names the places the swap uses.
 * Paths travel as file URLs: fileURLString writes them, and pathOf checks them and turns them back
 * into paths. Input of the wrong shape ends in an exception, so fromJSON never returns a
 * half-filled record.
 */
#include "core/Update/PendingInstall.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/ProcessIdentity.h"

namespace tolvin {

namespace {

std::string fileURLString(const std::filesystem::path& path, bool directory) {
    return platform::URL::fileURL(path, directory).absoluteString();
}

// at() throws when the key is missing; the other failures throw std::invalid_argument naming the
// key. The loop stops at one character, so "/x/Vantor.app/" becomes "/x/Vantor.app" while "/"
// stays "/".
std::filesystem::path pathOf(const nlohmann::json& json, const char* key) {
    const auto& value = json.at(key);
    if (!value.is_string()) throw std::invalid_argument(std::string("not a string: ") + key);
    auto url = platform::URL::parse(value.get<std::string>());
    if (!url || !url->isFileURL()) throw std::invalid_argument(std::string("not a file URL: ") + key);
    auto path = url->filePath();
    if (!path || !path->is_absolute()) throw std::invalid_argument(std::string("not a local path: ") + key);
    // A folder's URL ends in '/'; the path does not.
    std::string text = path->string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

nlohmann::json PendingInstall::toJSON() const {
    nlohmann::ordered_json json;
    json["version"] = version;
    json["installed"] = fileURLString(installed, true);
    json["backup"] = fileURLString(backup, true);
    json["marker"] = fileURLString(marker, false);
    return nlohmann::json::parse(json.dump());
}

PendingInstall PendingInstall::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("not an object");
    const auto& version = json.at("version");
    if (!version.is_string()) throw std::invalid_argument("version is not a string");
    return {version.get<std::string>(), pathOf(json, "installed"), pathOf(json, "backup"), pathOf(json, "marker")};
}

std::filesystem::path updateWorkDirectory() {
    return platform::paths::cacheHome() / platform::ProcessIdentity::current().identifier / "updates";
}

// The backup shares the installed copy's parent folder, so swapping them is a rename within one
// directory. stem() drops just the last extension.
std::filesystem::path backupPath(const std::filesystem::path& installed) {
    return installed.parent_path() / ("." + installed.stem().string() + "-previous.app");
}

}  // namespace tolvin
