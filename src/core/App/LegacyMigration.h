#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace tolvin {

// Carries the user's preferences and files over from the product's previous
// identity, once per account, never overwriting what the current identity has.
struct LegacyMigration {
    struct FolderMove {
        std::filesystem::path from;  // a folder of the previous identity
        std::filesystem::path to;    // the folder of the current identity that receives it
        friend bool operator==(const FolderMove&, const FolderMove&) = default;
    };

    struct Report {
        int preferences = 0;                // preference keys written
        int files = 0;                      // files copied
        std::vector<std::string> failures;  // destination paths whose creation or copy failed
        bool carriedOver() const { return preferences > 0 || files > 0; }
        friend bool operator==(const Report&, const Report&) = default;
    };

    static inline const std::string doneKey = "migration.tolvin.done";
    static inline const std::string carriedOverKey = "migration.tolvin.carriedOver";

    platform::PlistDictionary oldPreferences;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::set<std::string> existingKeys;
    std::vector<FolderMove> folders;
    std::shared_ptr<platform::FileManager> fileManager;

    // The migration for this machine; absent unless the running bundle is the product.
    static std::optional<LegacyMigration> live(const std::optional<std::string>& bundleID,
                                               std::shared_ptr<platform::UserDefaults> defaults,
                                               std::shared_ptr<platform::FileManager> fileManager);

    // Absent when it already ran on this account; otherwise runs and marks it done,
    // also after failures: a migration is never retried.
    std::optional<Report> runOnce() const;
    // Runs unconditionally; leaves the markers alone.
    Report run() const;

private:
    enum class Kind { absent, file, directory };
    void copyPreferences(Report& report) const;
    void merge(const std::filesystem::path& source, const std::filesystem::path& destination,
               Report& report) const;
    Kind itemKind(const std::filesystem::path& path) const;
};

}  // namespace tolvin
