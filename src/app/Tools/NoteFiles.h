#pragma once
// The island's notes: one plain UTF-8 text file a note, in one folder. `Note` (core/Tools/Note.h)
// is the value; `NoteFiles` lists, reads, creates, writes and deletes the files. No cache and no state besides the folder: every call goes to the disk.
//
// On disk the folder is 0700 and each file 0600, written by atomic replace (a reader sees the old
// or the new text, never part of one), then given the note's date as its modification time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Tools/Note.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"

namespace tolvin {

class NoteFiles {
public:
    // Files larger than this are left out of the listing rather than read into memory.
    static constexpr std::uint64_t maxNoteBytes = 16ull << 20;

    explicit NoteFiles(std::filesystem::path directory,
                       std::shared_ptr<platform::FileManager> fileManager = platform::FileManager::defaultManager());

    // $XDG_DATA_HOME/Vantor/Notes; computed only, created on the first write. Absent when the
    // data folder cannot be told.
    static std::optional<std::filesystem::path> defaultDirectory(const platform::FileManager& fileManager =
                                                                     *platform::FileManager::defaultManager());

    const std::filesystem::path& directory() const { return directory_; }

    // Every readable note, newest first (equal dates: the greater id first). A missing folder is
    // an empty list; a folder that cannot be listed throws platform::FileError. Hidden entries,
    // names that are not UTF-8, other extensions, folders, unreadable or non-UTF-8 files are left out.
    std::vector<Note> list() const;
    // The note with this file name; absent when it cannot be read or is not UTF-8.
    std::optional<Note> note(const std::string& id) const;
    // A new file named from `at` in the local time zone ("Note 2026-01-31 14.05.09.txt", then
    // " 2", " 3", ... on a collision).
    Note create(const std::string& text, platform::Date at) const;
    // Replaces the file's content atomically and dates it `at`.
    Note write(const std::string& id, const std::string& text, platform::Date at) const;
    // To the desktop's Trash; removed instead when that fails. An absent file is no error.
    void remove(const std::string& id) const;
    // Removed for good (a blank note making way for a new one). An absent file is no error.
    void removePermanently(const std::string& id) const;

    // The file of an identifier; throws NoteFilesError when it is rejected.
    std::filesystem::path url(const std::string& id) const;
    void ensureDirectory() const;

    friend bool operator==(const NoteFiles& a, const NoteFiles& b) { return a.directory_ == b.directory_; }

private:
    std::filesystem::path directory_;
    std::shared_ptr<platform::FileManager> fileManager_;
};

}  // namespace tolvin
