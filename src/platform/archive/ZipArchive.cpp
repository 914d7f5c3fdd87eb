/*
 * Unpacks a zip in two passes over the same file. The first reads only headers, so a bad name,
 * type or declared total stops the work before anything is written; the second opens the file
 * afresh, repeats those checks and streams each entry from a libarchive reader into a disk writer,
 * counting the real bytes. Each failure leaves as a ZipError, and unique_ptr deleters free both
 * handles on that way out.
 */
#include "platform/archive/ZipArchive.h"
#include "platform/foundation/RelativePath.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace platform::archive {

namespace {

struct ReaderDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;
using Writer = std::unique_ptr<struct archive, WriterDeleter>;

// libarchive gives no text for some failures (a null pointer, not an empty string).
std::string errorText(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// Only the zip format is enabled on the reader, so an archive of another kind, such as a tar, is
// not unpacked. The message is built from the handle before unwinding frees it.
Reader openZip(const std::filesystem::path& file) {
    Reader r(archive_read_new());
    if (!r) throw ZipError("out of memory");
    archive_read_support_format_zip(r.get());
    if (archive_read_open_filename(r.get(), file.c_str(), 1 << 16) != ARCHIVE_OK)
        throw ZipError(std::string("not a readable zip: ") + errorText(r.get()));
    return r;
}

std::string entryName(struct archive_entry* e) {
    const char* name = archive_entry_pathname(e);
    return name ? name : "";
}

// The checks on one header; throws on a refusal.
void checkEntry(struct archive_entry* e) {
    const std::string name = entryName(e);
    if (name.empty()) throw ZipError("an entry without a name");
    if (name.front() == '/') throw ZipError("absolute path: " + name);
    std::size_t start = 0;
    // Walks the name one component at a time. "a/../b" gives "a", then start 2 and slash 4 give
    // "..", which is refused; "a..b" is one component and passes. With `<=`, a trailing slash
    // yields one last empty component, which is harmless.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) throw ZipError("'..' in " + name);
        start = slash + 1;
    }
    // Tested before the type, because a hard link entry can carry the type of a regular file and
    // would pass the switch.
    if (archive_entry_hardlink(e)) throw ZipError("hard link: " + name);
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
    case AE_IFDIR: break;
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(e);
        if (!target || !linkStaysInside(name, target)) throw ZipError("link out: " + name);
        break;
    }
    default: throw ZipError("not a file, folder or link: " + name);
    }
}

}  // namespace

void extractZip(const std::filesystem::path& archivePath, const std::filesystem::path& target, ZipLimits limits) {
    // First the headers alone: counts, declared sizes and every entry's form, before a byte is written.
    {
        Reader r = openZip(archivePath);
        std::uint64_t entries = 0, declared = 0;
        struct archive_entry* e = nullptr;
        for (;;) {
            const int rc = archive_read_next_header(r.get(), &e);
            if (rc == ARCHIVE_EOF) break;
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) throw ZipError(std::string("unreadable: ") + errorText(r.get()));
            // Incremented before the comparison, so exactly maxEntries entries are accepted and
            // the next one throws.
            if (++entries > limits.maxEntries) throw ZipError("more than " + std::to_string(limits.maxEntries) + " entries");
            checkEntry(e);
            // An entry may leave its size unset; its bytes are then counted only in the second
            // pass, as they are unpacked.
            if (archive_entry_size_is_set(e)) {
                const auto size = archive_entry_size(e);
                // Must come before the cast, which would turn -1 into 2^64 - 1.
                if (size < 0) throw ZipError("negative size: " + entryName(e));
                declared += static_cast<std::uint64_t>(size);
                if (declared > limits.maxBytes) throw ZipError("more than " + std::to_string(limits.maxBytes) + " bytes");
            }
        }
    }

    // libarchive reads forward only, so the second pass needs a new reader.
    Reader r = openZip(archivePath);
    Writer w(archive_write_disk_new());
    if (!w) throw ZipError("out of memory");
    // Entries are written under the target's absolute path, so the refusal of absolute names is
    // checkEntry's; libarchive refuses "..", and any link on the way to a file.
    archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_PERM);
    std::error_code ec;
    // Resolves links in the target's own path, which the writer's symlink check would otherwise
    // stop at. It also fails when the folder does not exist.
    const std::string root = std::filesystem::canonical(target, ec).string();
    if (ec) throw ZipError("no target folder: " + target.string());
    std::uint64_t entries = 0, written = 0;
    struct archive_entry* e = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(r.get(), &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) throw ZipError(std::string("unreadable: ") + errorText(r.get()));
        if (++entries > limits.maxEntries) throw ZipError("more than " + std::to_string(limits.maxEntries) + " entries");
        checkEntry(e);  // the same archive read again; never trust that it has not changed
        // Copied before the pathname is replaced, so that messages show the archive's own name and
        // not the full path on disk.
        const std::string name = entryName(e);
        archive_entry_set_pathname(e, (root + "/" + name).c_str());
        // Drops setuid, setgid and sticky: 04755 becomes 0755.
        archive_entry_set_perm(e, archive_entry_perm(e) & 0777);
        if (archive_write_header(w.get(), e) != ARCHIVE_OK)
            throw ZipError("cannot write " + name + ": " + errorText(w.get()));
        if (archive_entry_filetype(e) == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int got = archive_read_data_block(r.get(), &block, &size, &offset);
                if (got == ARCHIVE_EOF) break;
                if (got != ARCHIVE_OK && got != ARCHIVE_WARN)
                    throw ZipError("cannot read " + name + ": " + errorText(r.get()));
                // Counted over all entries and before the write, so the block that crosses the
                // limit never reaches the disk.
                written += size;
                if (written > limits.maxBytes) throw ZipError("more than " + std::to_string(limits.maxBytes) + " bytes");
                if (archive_write_data_block(w.get(), block, size, offset) != ARCHIVE_OK)
                    throw ZipError("cannot write " + name + ": " + errorText(w.get()));
            }
        }
        if (archive_write_finish_entry(w.get()) != ARCHIVE_OK)
            throw ZipError("cannot finish " + name + ": " + errorText(w.get()));
    }
    // Closing applies what libarchive put off, such as folder modes. Done explicitly because the
    // deleter would discard the result.
    if (archive_write_close(w.get()) != ARCHIVE_OK) throw ZipError(std::string("cannot finish: ") + errorText(w.get()));
}

}  // namespace platform::archive
