// Opening addresses: web and file addresses reach the desktop's opener as one argument, with no
// shell between; addresses this system has no handler for are unavailable, never a success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/dbus/FileManagerWorkspace.h"
#include "platform/runtime/RunLoop.h"
#include "platform/workspace/FileIcons.h"
#include "platform/workspace/Workspace.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"

namespace workspace_test {

using platform::OpenResult;
using platform::SystemWorkspace;
using platform::URL;

namespace {

// A file that is missing or cannot be opened reads as an empty string, not as an error, so the
// tests can poll a record before the opener has created it.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An opener that records how many arguments it got and each one on its own line in `record`.
std::filesystem::path recordingOpener(const testsupport::TempDir& dir, const std::filesystem::path& record) {
    // The count comes first and the arguments after it, so one call with address A adds "1\nA\n",
    // while an address split in two would start with 2. The record is opened for appending, so a
    // second call adds to the first. The path stands in single quotes inside the script and must
    // not contain one itself.
    const auto opener = dir.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + record.string() + "'\n");
    // The script is started as a program, which needs the execute bit. A fatal ASSERT cannot stand
    // here because the function returns a value.
    EXPECT_EQ(::chmod(opener.c_str(), 0700), 0);
    return opener;
}

}  // namespace

TEST(SystemWorkspace, OpensWebAndFileAddressesWithTheOpenerAsOneArgument) {
    testsupport::TempDir dir;
    const auto record = dir / "opened";
    SystemWorkspace workspace(recordingOpener(dir, record));

    // A shell would cut this at the semicolon and the ampersand. If it arrives whole, the record
    // starts with 1.
    const std::string tricky = "https://example.org/a%20b?q=1;touch%20x&r='$(id)'";
    const auto web = URL::parse(tricky);
    ASSERT_TRUE(web);
    EXPECT_EQ(workspace.open(*web), OpenResult::opened);
    // The opener is a separate process that may write after open() has returned, so the result
    // alone does not mean the record is there.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return readAll(record).size() > 0; }, 10));
    EXPECT_EQ(readAll(record), "1\n" + web->absoluteString() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));

    const auto file = URL::fileURL(dir / "song notes.txt");
    EXPECT_EQ(workspace.open(file), OpenResult::opened);
    // The record already holds the web address, so waiting for any content would end at once.
    // "notes" occurs only in the second address, and it is found however the space beside it is
    // written.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return readAll(record).find("notes") != std::string::npos; }, 10));
    // A search, not an equality, because both openings are in the record by now.
    EXPECT_NE(readAll(record).find("1\n" + file.absoluteString() + "\n"), std::string::npos);
}

TEST(SystemWorkspace, AddressesWithoutAHandlerAreUnavailable) {
    testsupport::TempDir dir;
    const auto record = dir / "opened";
    SystemWorkspace workspace(recordingOpener(dir, record));
    // Each of these parses as an address, so the refusal below comes from its scheme and not from
    // a malformed string.
    for (const char* address : {"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation",
                                "mailto:someone@example.org", "ftp://example.org/file"}) {
        const auto url = URL::parse(address);
        ASSERT_TRUE(url) << address;
        // Asked beforehand, the workspace says so: a control for it can be hidden.
        EXPECT_FALSE(workspace.canOpen(*url)) << address;
        EXPECT_EQ(workspace.open(*url), OpenResult::unavailable) << address;
    }
    for (const char* address : {"https://zoom.us/j/1", "http://example.org/", "file:///tmp/x"})
        EXPECT_TRUE(workspace.canOpen(*URL::parse(address))) << address;
    // The condition never holds, so the loop runs for the whole 0.2 and an opener started by
    // mistake gets time to write.
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    // The script creates the record on its first run, so a missing file shows that neither open()
    // nor canOpen() started it.
    EXPECT_FALSE(std::filesystem::exists(record));

    // Without an opener program nothing can open even a web address.
    SystemWorkspace none(dir / "missing-opener");
    // The scheme is one the workspace handles, so the answer is failed and not unavailable: the
    // program could not be started.
    EXPECT_EQ(none.open(*URL::parse("https://example.org/")), OpenResult::failed);
}

TEST(SystemWorkspace, RevealOpensTheFirstFilesFolder) {
    testsupport::TempDir dir;
    const auto record = dir / "opened";
    SystemWorkspace workspace(recordingOpener(dir, record));
    // A web address lies in no folder, and neither does an empty list, so both are refused without
    // starting the opener.
    EXPECT_EQ(workspace.reveal({*URL::parse("https://example.org/a")}), OpenResult::unavailable);
    EXPECT_EQ(workspace.reveal({}), OpenResult::unavailable);
    // Neither the folder nor the file is created: the folder to open is worked out from the path
    // alone.
    const auto file = URL::fileURL(dir / "music" / "a b.flac");
    // The web address is passed over and the first file address decides, although it stands second
    // in the list.
    EXPECT_EQ(workspace.reveal({*URL::parse("https://example.org/a"), file}), OpenResult::opened);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return readAll(record).size() > 0; }, 10));
    // Equality with a single entry also shows that the two refused calls above wrote nothing.
    EXPECT_EQ(readAll(record), "1\n" + URL::fileURL(dir / "music", true).absoluteString() + "\n");
}

TEST(FileManagerWorkspace, WithoutAFileManagerOnTheBusTheFolderIsOpened) {
    // A bus of the test's own keeps a file manager running in the user's session from answering
    // the call.
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    testsupport::TempDir dir;
    const auto record = dir / "opened";
    auto files = std::make_shared<platform::dbus::FileManagerWorkspace>(
        std::make_shared<SystemWorkspace>(recordingOpener(dir, record)), bus.address());
    const auto file = URL::fileURL(dir / "cover.png");
    // Sent: the answer (no such name) comes later, and then the folder opens.
    EXPECT_EQ(files->reveal({file}), OpenResult::opened);
    // The bus's answer is handled on the run loop, so the fallback cannot happen until the loop
    // turns.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return readAll(record).size() > 0; }, 10));
    EXPECT_EQ(readAll(record), "1\n" + URL::fileURL(dir.path(), true).absoluteString() + "\n");
    EXPECT_EQ(files->reveal({*URL::parse("https://example.org/")}), OpenResult::unavailable);
    // Everything else is the workspace behind it.
    EXPECT_EQ(files->open(*URL::parse("mailto:a@example.org")), OpenResult::unavailable);

    // No bus at all: straight to the folder.
    auto nowhere = std::make_shared<platform::dbus::FileManagerWorkspace>(
        std::make_shared<SystemWorkspace>(recordingOpener(dir, dir / "second")), "unix:path=" + (dir / "no-bus").string());
    // This workspace has a record of its own, so the entry from the first part cannot satisfy the
    // wait. Both openers are written to the same name in dir, which is why the checks on the first
    // workspace come before this one is made.
    EXPECT_EQ(nowhere->reveal({file}), OpenResult::opened);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return readAll(dir / "second").size() > 0; }, 10));
}

namespace {
// A data folder with a small MIME table and an icon theme, as shared-mime-info and a theme lay
// them out.
struct IconData {
    // The folder goes away with this object, so it must outlive the FileIcons made from it.
    testsupport::TempDir dir;
    IconData() {
        // Each line is weight, type and pattern, with "cs" marking a case-sensitive pattern.
        // "site.tar.gz" fits both *.tar.gz at 55 and *.gz at 50, and the heavier one must win. The
        // line without colons and the one with weight 999 must be ignored.
        dir.write("mime/globs2",
                  "# comment\n"
                  "50:text/plain:*.txt\n"
                  "50:image/png:*.png\n"
                  "60:text/x-readme:README*:cs\n"
                  "55:application/x-compressed-tar:*.tar.gz\n"
                  "50:application/gzip:*.gz\n"
                  "bad line\n"
                  "999:text/evil:*.evil\n");
        // The second entry is no plain icon name but a path leading out of the theme. It must not
        // be used, and the lookup goes on to the generic icon for text.
        dir.write("mime/generic-icons", "application/x-compressed-tar:package-x-generic\ntext/x-readme:../../etc/passwd\n");
        // The files are empty because iconFile() is only asked for a path; their folders carry the
        // theme, the size and the name.
        for (const char* f : {"icons/Adwaita/16x16/mimetypes/text-plain.png", "icons/Adwaita/64x64/mimetypes/text-plain.png",
                              "icons/Adwaita/256x256/mimetypes/text-plain.png",
                              "icons/hicolor/48x48/mimetypes/package-x-generic.png",
                              "icons/hicolor/48x48/mimetypes/text-x-generic.png",
                              "icons/hicolor/32x32/mimetypes/application-x-generic.png",
                              "icons/Adwaita/scalable/mimetypes/image-png.svg"})
            dir.write(f, "");
    }
    platform::FileIcons icons() const { return platform::FileIcons({dir.path()}, {"Adwaita", "hicolor"}); }
};
}  // namespace

TEST(FileIcons, TypesComeFromTheGlobsAndIconsFromTheTheme) {
    IconData data;
    auto icons = data.icons();
    struct Case {
        const char* file;
        const char* type;
        int pixels;
        const char* icon;  // relative to the data folder; "" for none
    };
    // With text-plain at 16, 64 and 256, a request for 48 takes 64, the smallest that is large
    // enough, and a request for 10 takes 16. "NOTES.TXT" matches *.txt in spite of its case, while
    // "readme" misses the case-sensitive README* and falls back to the unknown type.
    const Case cases[] = {
        {"notes.txt", "text/plain", 48, "icons/Adwaita/64x64/mimetypes/text-plain.png"},
        {"NOTES.TXT", "text/plain", 300, "icons/Adwaita/256x256/mimetypes/text-plain.png"},  // largest when none fits
        {"notes.txt", "text/plain", 10, "icons/Adwaita/16x16/mimetypes/text-plain.png"},
        {"site.tar.gz", "application/x-compressed-tar", 48, "icons/hicolor/48x48/mimetypes/package-x-generic.png"},
        {"README", "text/x-readme", 48, "icons/hicolor/48x48/mimetypes/text-x-generic.png"},  // odd generic name skipped
        {"readme", "application/octet-stream", 48, "icons/hicolor/32x32/mimetypes/application-x-generic.png"},
        {"pic.png", "image/png", 48, "icons/Adwaita/scalable/mimetypes/image-png.svg"},
        {"x.evil", "application/octet-stream", 48, "icons/hicolor/32x32/mimetypes/application-x-generic.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Nothing exists under "files", so the type can come only from the name.
        EXPECT_EQ(icons.mimeType(data.dir / "files" / c.file), c.type);
        const auto file = icons.iconFile(data.dir / "files" / c.file, c.pixels);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, data.dir / c.icon);
    }
    // This path does exist, and being a directory decides its type before any pattern could.
    EXPECT_EQ(icons.mimeType(data.dir.path()), "inode/directory");
    // No theme at all: no icon.
    platform::FileIcons none({data.dir / "nothing"});
    EXPECT_FALSE(none.iconFile("a.txt", 48));
}

// Uses the machine's own MIME table and icon theme, so it depends on both being installed.
TEST(FileIcons, TheSystemThemeHasATextIcon) {
    auto& icons = platform::FileIcons::shared();
    EXPECT_EQ(icons.mimeType("/tmp/notes.txt"), "text/plain");
    auto image = icons.icon("/tmp/notes.txt", 104);
    ASSERT_TRUE(image);
    // 104 is an upper limit for the longer side; a smaller image passes too.
    EXPECT_LE(std::max(image->width(), image->height()), 104);
}

}  // namespace workspace_test
