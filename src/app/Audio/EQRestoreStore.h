#pragma once
// Where the equalizer's route record (core/Audio/EQRestoreRecord) is kept between runs. A record
// read back is outside input: a malformed one, or one naming a sink that is not ours, is set aside
// (renamed) and never acted on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/Audio/EQRestoreRecord.h"
#include "platform/foundation/FileManager.h"

namespace tolvin {

// The record's file: <data folder>/Vantor/Equalizer/route.json, the folders 0700, the file 0600,
// written atomically.
class EQRestoreStore {
public:
    static constexpr std::uint64_t maxBytes = 64 * 1024;

    explicit EQRestoreStore(std::filesystem::path file,
                            std::shared_ptr<platform::FileManager> files = platform::FileManager::defaultManager());
    // In the user's data folder; absent when there is none.
    static std::optional<EQRestoreStore> standard();

    const std::filesystem::path& file() const { return file_; }

    // Throws platform::FileError when it cannot be written.
    void write(const EQRestoreRecord& record) const;
    // The record, if a good one is there. A bad one is renamed "route.json.bad-<n>" first.
    std::optional<EQRestoreRecord> read() const;
    // Removes the record; nothing there is fine. Never throws.
    void clear() const;

private:
    void setAside() const;

    std::filesystem::path file_;
    std::shared_ptr<platform::FileManager> files_;
};

}  // namespace tolvin
