/*
 * Keeps the equalizer's restore record in one file, reached through the FileManager it shares.
 * write() replaces the file, read() hands back only a record that decodes, and clear() drops it
 * once there is nothing left to undo. read() also changes the disk: whatever it finds but cannot
 * use is moved out of the way by setAside().
 */
#include "app/Audio/EQRestoreStore.h"
#include "core/App/ProductIdentity.h"

#include <string>

namespace tolvin {

EQRestoreStore::EQRestoreStore(std::filesystem::path file, std::shared_ptr<platform::FileManager> files)
    : file_(std::move(file)), files_(std::move(files)) {}

std::optional<EQRestoreStore> EQRestoreStore::standard() {
    auto files = platform::FileManager::defaultManager();
    const auto support = files->applicationSupportDirectory();
    if (!support) return std::nullopt;
    return EQRestoreStore(*support / ProductInfo::supportFolderName / "Equalizer" / "route.json", files);
}

void EQRestoreStore::write(const EQRestoreRecord& record) const {
    files_->createDirectory(file_.parent_path(), true, 0700);
    files_->atomicWrite(file_, platform::dataFromString(record.encoded()), 0600);
}

std::optional<EQRestoreRecord> EQRestoreStore::read() const {
    const auto kind = files_->itemKind(file_);
    if (kind == platform::ItemKind::absent) return std::nullopt;
    std::optional<EQRestoreRecord> record;
    // Something other than a regular file is not opened at all. It leaves record empty, as an
    // unreadable or undecodable file does, and is set aside below.
    if (kind == platform::ItemKind::regular) {
        try {
            const auto text = platform::stringFromData(files_->readFile(file_, maxBytes));
            if (text) record = EQRestoreRecord::decode(*text);
        } catch (const platform::FileError&) {
        }
    }
    if (!record) setAside();
    return record;
}

void EQRestoreStore::setAside() const {
    // Takes the first free number: with .bad-1 present the file becomes .bad-2. When the move
    // fails, or all 999 names are taken, the record is removed instead.
    for (int n = 1; n < 1000; ++n) {
        auto aside = file_;
        aside += ".bad-" + std::to_string(n);
        if (files_->fileExists(aside)) continue;
        try {
            files_->moveItem(file_, aside);
        } catch (const platform::FileError&) {
            clear();
        }
        return;
    }
    clear();
}

void EQRestoreStore::clear() const {
    try {
        files_->removeItem(file_);
    } catch (const platform::FileError&) {
    }
}

}  // namespace tolvin
