/*
 * Copies preferences and folder contents from the previous identity to the current one, leaving
 * the source in place. live() gathers the old preferences, the keys the current domain already
 * holds and two folder pairs. runOnce() checks the done marker, calls run() and then sets the
 * markers; run() copies the preferences first and then merges each folder. One Report is passed by
 * reference through these steps to collect counts and failures.
 */
#include "core/App/LegacyMigration.h"

#include <algorithm>

#include "core/App/ProductIdentity.h"
#include "platform/foundation/Paths.h"

namespace fs = std::filesystem;

namespace tolvin {

std::optional<LegacyMigration> LegacyMigration::live(const std::optional<std::string>& bundleID,
                                                     std::shared_ptr<platform::UserDefaults> defaults,
                                                     std::shared_ptr<platform::FileManager> fileManager) {
    if (!bundleID || *bundleID != ProductInfo::bundleID) return std::nullopt;
    // The other methods dereference both pointers without checking, so null has to be refused
    // here.
    if (!defaults || !fileManager) return std::nullopt;

    const fs::path support = fileManager->applicationSupportDirectory().value_or(platform::paths::dataHome());

    LegacyMigration migration;
    migration.oldPreferences = defaults->persistentDomain(LegacyProduct::bundleID).value_or(platform::PlistDictionary{});
    // A snapshot taken now: copyPreferences() checks against this set, not against the live
    // domain.
    if (auto current = defaults->persistentDomain(ProductInfo::bundleID))
        for (const auto& [key, value] : *current) migration.existingKeys.insert(key);
    migration.folders = {
        {support / LegacyProduct::supportFolderName, support / ProductInfo::supportFolderName},
        {support / LegacyProduct::storageID, support / ProductInfo::storageID},
    };
    // Moved last, because the reads above still need both pointers.
    migration.defaults = std::move(defaults);
    migration.fileManager = std::move(fileManager);
    return migration;
}

std::optional<LegacyMigration::Report> LegacyMigration::runOnce() const {
    if (defaults->boolValue(doneKey).value_or(false)) return std::nullopt;
    Report report = run();
    // Written before doneKey, since once that is set later calls return early and could not add
    // this mark. Newly created folders alone do not count as carried over.
    if (report.carriedOver()) defaults->set(carriedOverKey, true);
    defaults->set(doneKey, true);
    return report;
}

LegacyMigration::Report LegacyMigration::run() const {
    Report report;
    copyPreferences(report);
    for (const auto& move : folders) merge(move.from, move.to, report);
    return report;
}

void LegacyMigration::copyPreferences(Report& report) const {
    // The dictionary is ordered by key already.
    for (const auto& [key, value] : oldPreferences) {
        // The markers describe a run for the domain they are stored in; a copied carriedOverKey
        // would claim a carry-over of its own.
        if (key == doneKey || key == carriedOverKey) continue;
        if (existingKeys.count(key)) continue;
        defaults->set(key, value);
        report.preferences += 1;
    }
}

LegacyMigration::Kind LegacyMigration::itemKind(const fs::path& path) const {
    // Looked at without following a symlink: a link is copied as a link, never entered.
    switch (fileManager->itemKind(path)) {
        case platform::ItemKind::absent: return Kind::absent;
        case platform::ItemKind::directory: return Kind::directory;
        default: return Kind::file;
    }
}

// Recursive, and existing items win. If the source holds a.txt and sub/b.txt and the destination
// already has a.txt, that file stays, sub is created and b.txt is copied, so files grows by 1.
void LegacyMigration::merge(const fs::path& source, const fs::path& destination, Report& report) const {
    switch (itemKind(source)) {
        case Kind::absent:
            return;
        case Kind::file: {
            if (itemKind(destination) != Kind::absent) return;  // the current identity's copy stays
            try {
                // Matters when the source of a folder pair is itself a file or link; for deeper
                // entries the directory case has already dealt with the parent.
                fileManager->createDirectory(destination.parent_path(), true);
                fileManager->copyItem(source, destination);
                report.files += 1;
            } catch (const std::exception&) {
                report.failures.push_back(destination.string());
            }
            return;
        }
        case Kind::directory: {
            if (itemKind(destination) == Kind::absent) {
                try {
                    fileManager->createDirectory(destination, true);
                } catch (const std::exception&) {
                    report.failures.push_back(destination.string());
                    // Skips the whole subtree, so one failure is reported instead of one for each
                    // item inside.
                    return;
                }
            }
            std::vector<fs::path> entries;
            try {
                entries = fileManager->contents(source);
            } catch (const std::exception&) {
                entries.clear();  // a folder that cannot be listed counts as empty
            }
            // Sorting by name makes the order of copies and reported failures independent of the
            // order of the listing.
            std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
                return a.filename().string() < b.filename().string();
            });
            // Links count as files, so a link pointing back to a parent folder cannot make this
            // recurse forever.
            for (const auto& entry : entries) merge(entry, destination / entry.filename(), report);
            return;
        }
    }
}

}  // namespace tolvin
