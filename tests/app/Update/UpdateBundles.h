/*
 * Puts on disk what the updater's tests act on, with no state beyond the files themselves.
 * makeBundle lays out an application through info and writeFile, sign then seals it, entriesOf
 * turns the finished folder into a list of entries, and writeZip writes that list as an archive.
 * The order counts, because each step reads what the one before it left on disk. Tests can also
 * build or alter the entry list by hand to get an archive that no real folder would give.
 */
#pragma once
// Test bundles and archives for the updater's tests: an application folder with its Info.plist,
// program and resources, signed by a test key; zip archives written entry by entry.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/security/CodeSignature.h"
#include "platform/security/Crypto.h"

namespace update_bundles {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of its statement, so the contents are written before
// the mode is set. The mode replaces the existing one, so the umask has no say in the result.
inline void writeFile(const fs::path& file, const std::string& contents, unsigned mode = 0644) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    fs::permissions(file, static_cast<fs::perms>(mode));
}

// An empty identifier leaves the CFBundleIdentifier key out altogether, which gives a bundle
// without an id.
inline std::string info(const std::string& identifier, const std::string& version) {
    std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    plist += "<key>CFBundleExecutable</key><string>Vantor</string>";
    if (!identifier.empty()) plist += "<key>CFBundleIdentifier</key><string>" + identifier + "</string>";
    plist += "<key>CFBundleShortVersionString</key><string>" + version + "</string></dict></plist>";
    return plist;
}

// An unsigned bundle; `program` is the body of Contents/MacOS/Vantor.
inline void makeBundle(const fs::path& app, const std::string& version, const std::string& identifier = "app.vantor.mac",
                       const std::string& program = "#!/bin/sh\nexit 0\n") {
    // notes.txt carries the version, so a test can tell which copy is in place by reading one
    // file: version 2.1 gives "version 2.1\n".
    writeFile(app / "Contents/Info.plist", info(identifier, version));
    writeFile(app / "Contents/MacOS/Vantor", program, 0755);
    writeFile(app / "Contents/Resources/notes.txt", "version " + version + "\n");
}

// Run this after the bundle's files are written. The identifier passed for the program is fixed,
// even when makeBundle was given another one.
inline void sign(const fs::path& app, const platform::security::SigningKey* key) {
    platform::codesign::sign(app, key, {{"Contents/MacOS/Vantor", "app.vantor.mac"}});
}

// Derives the team id from the key itself, so a test can expect exactly the team that signed its
// bundle.
inline std::string teamOf(const platform::security::SigningKey& key) { return platform::codesign::teamID(key.publicKey()); }

struct ZipEntry {
    std::string name;
    std::string contents;
    unsigned type = AE_IFREG;
    unsigned mode = 0644;
    std::string link;           // a link's target
    std::int64_t declared = -1;  // a size to claim other than the contents'
};

inline void writeZip(const fs::path& file, const std::vector<ZipEntry>& entries) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, file.c_str());
    for (const auto& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.mode);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        // Any declared size from 0 up overrides the real one: 5 bytes of contents with declared =
        // 100 put 100 in the header while 5 bytes are passed on. The default of -1 takes the size
        // from the contents.
        if (e.type == AE_IFREG) archive_entry_set_size(entry, e.declared >= 0 ? e.declared : static_cast<std::int64_t>(e.contents.size()));
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.contents.empty()) archive_write_data(a, e.contents.data(), e.contents.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Every folder, file and link under `folder`, as zip entries below `prefix`.
inline std::vector<ZipEntry> entriesOf(const fs::path& folder, const std::string& prefix) {
    std::vector<ZipEntry> out;
    // The iterator does not yield the starting folder, so its own entry is added first. Folder
    // names end in a slash.
    out.push_back({prefix + "/", "", AE_IFDIR, 0755, "", -1});
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = prefix + "/" + fs::relative(it->path(), folder).string();
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        // Drops the file type bits and keeps the permissions: 0100755 becomes 0755. The lstat
        // above describes a link itself; with stat the S_ISLNK branch would never be taken.
        const unsigned mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            out.push_back({name, "", AE_IFLNK, mode, fs::read_symlink(it->path()).string(), -1});
        } else if (S_ISDIR(st.st_mode)) {
            out.push_back({name + "/", "", AE_IFDIR, mode, "", -1});
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            out.push_back({name, std::string(std::istreambuf_iterator<char>(in), {}), AE_IFREG, mode, "", -1});
        }
    }
    return out;
}

// A file that cannot be opened gives an empty string instead of an error, so a comparison with the
// expected contents fails in the test.
inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace update_bundles
