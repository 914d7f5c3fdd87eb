#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvin {

// One install between the swap and the next launch: the version put in place, where it lives,
// where the previous copy waits, and the marker the new copy writes once it runs. Stored as
// JSON with the URLs as absolute file-URL strings.
struct PendingInstall {
    std::string version;
    std::filesystem::path installed;
    std::filesystem::path backup;
    std::filesystem::path marker;

    nlohmann::json toJSON() const;
    // Throws std::exception unless all four keys hold what they should (file URLs for paths).
    static PendingInstall fromJSON(const nlohmann::json& json);

    friend bool operator==(const PendingInstall&, const PendingInstall&) = default;
};

// Where the updater keeps its scratch files: <cache home>/app.vantor.mac/updates.
std::filesystem::path updateWorkDirectory();

// The hidden backup beside an installed copy: "/x/Vantor.app" -> "/x/.Vantor-previous.app".
std::filesystem::path backupPath(const std::filesystem::path& installed);

}  // namespace tolvin
