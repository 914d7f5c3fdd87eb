/*
 * Exercises zip extraction and the check on symbolic link targets. The link cases are plain path
 * strings and touch no disk, while the extraction cases build their input in a temporary directory
 * and create the output folder before unpacking into it. Refusals are expected as a thrown
 * ZipError.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include "platform/archive/ZipArchive.h"
#include "platform/foundation/RelativePath.h"
#include "support/TempDir.h"

namespace zip_archive_test {

namespace fs = std::filesystem;
using platform::archive::extractZip;
using platform::linkStaysInside;
using platform::archive::ZipError;

// One entry whose size the header leaves open, as a streaming writer leaves it.
void writeUnsized(const fs::path& zip, const std::string& name, const std::string& contents) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, zip.c_str());
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, contents.data(), contents.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
}

// A target is resolved from the folder holding the link, and no step may climb above the root. For
// a/link, "./../b/../.." goes from a to the root, into b, back to the root, then above it, so it
// is refused; "../b" ends at b and passes.
TEST(ZipArchive, LinksThatStayInside) {
    struct Case {
        const char* entry;
        const char* target;
        bool inside;
    } cases[] = {
        {"a/link", "b", true},          {"a/link", "../b", true},      {"a/b/link", "../../c", true},
        {"link", "../x", false},        {"a/link", "../../x", false},  {"a/link", "/etc", false},
        {"a/link", "", false},          {"a/link", "./../b/../..", false}, {"a/./link", "..", true},
        {"a/link", "b/../../../x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " -> " + c.target);
        EXPECT_EQ(linkStaysInside(c.entry, c.target), c.inside);
    }
}

TEST(ZipArchive, BytesAreCountedWhateverTheHeadersSay) {
    testsupport::TempDir dir;
    const fs::path zip = dir / "a.zip";
    writeUnsized(zip, "data", std::string(5000, 'z'));
    fs::create_directories(dir / "small");
    // The 5000 bytes exceed the limit of 4096, which shows only while unpacking.
    EXPECT_THROW(extractZip(zip, dir / "small", {10, 4096}), ZipError);
    fs::create_directories(dir / "large");
    // The limit is inclusive: exactly 5000 bytes pass. A separate folder keeps leftovers of the
    // refused run out of this result.
    extractZip(zip, dir / "large", {10, 5000});
    EXPECT_EQ(fs::file_size(dir / "large/data"), 5000u);
}

TEST(ZipArchive, NotAZip) {
    testsupport::TempDir dir;
    const fs::path file = dir.write("a.zip", "PK but not really");
    fs::create_directories(dir / "out");
    EXPECT_THROW(extractZip(file, dir / "out"), ZipError);
    EXPECT_THROW(extractZip(dir / "missing.zip", dir / "out"), ZipError);
    EXPECT_THROW(extractZip(file, dir / "no-such-folder"), ZipError);
}

}  // namespace zip_archive_test
