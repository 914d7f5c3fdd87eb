// The note files in a temporary folder: the listing's order and what it leaves out, names and
// collisions, rejected identifiers, dates and modes, the Trash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "app/Tools/NoteFiles.h"
#include "support/TempDir.h"

namespace tolvin::note_files_test {

namespace fs = std::filesystem;
using platform::Date;
using testsupport::ScopedEnv;
using testsupport::TempXDG;

// Runs NoteFiles on a real folder below a temporary XDG data home and checks the results on disk.
// The notes folder and the Trash share that data home, so a removed note can be followed into it.
// Tests either plant files with put(), which goes past NoteFiles, or create them through NoteFiles
// and inspect names, modes and contents. The time zone is fixed to UTC because new notes are named
// after local time, and a changed TZ counts only after tzset().
class NoteFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::tzset();
        dir = xdg.data() / "Vantor" / "Notes";
    }
    void TearDown() override { ::tzset(); }
    // Writes directly, so a test can plant names and bytes that NoteFiles itself would refuse.
    // Without an mtime the file keeps the time of writing.
    fs::path put(const std::string& name, const std::string& text, std::optional<double> mtime = std::nullopt) {
        fs::create_directories(dir);
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        if (mtime) {
            // UTIME_OMIT leaves the access time alone. The cast drops any fraction, so dates set
            // here are whole seconds.
            struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*mtime), 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        return path;
    }
    static std::vector<std::string> ids(const std::vector<Note>& notes) {
        std::vector<std::string> out;
        for (const auto& n : notes) out.push_back(n.id);
        return out;
    }
    static mode_t modeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // The mask removes the file type bits, so the result compares directly with a mode such as
        // 0600.
        return st.st_mode & 07777;
    }
    TempXDG xdg;
    ScopedEnv tz{"TZ", std::string("UTC")};
    fs::path dir;
};

TEST_F(NoteFilesTest, AMissingFolderListsNothingAndStaysMissing) {
    NoteFiles files(dir);
    EXPECT_TRUE(files.list().empty());
    EXPECT_FALSE(fs::exists(dir));
    // Not even the parent may appear: listing must not create anything.
    EXPECT_FALSE(fs::exists(dir.parent_path()));
    // Removing a note that is already gone is no error, unlike removing one with a rejected
    // identifier.
    EXPECT_NO_THROW(files.remove("gone.txt"));
}

TEST_F(NoteFilesTest, OrderIsNewestFirstThenGreaterNameOnEqualDates) {
    struct Row {
        const char* name;
        double dateA, dateB;
        std::vector<std::string> expected;
    };
    // The first row has equal dates, so the greater name, "b.txt", leads. In the second "a.TXT" is
    // 100 s newer and wins despite its name. The upper-case extension counts as a note in both.
    const Row rows[] = {
        {"equal dates: greater name first", 1'700'000'000, 1'700'000'000, {"b.txt", "a.TXT"}},
        {"the newer first whatever the name", 1'700'000'100, 1'700'000'000, {"a.TXT", "b.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir);
        put("a.TXT", "a", row.dateA);
        put("b.txt", "b", row.dateB);
        EXPECT_EQ(ids(NoteFiles(dir).list()), row.expected);
    }
}

TEST_F(NoteFilesTest, EntriesThatAreNoNotesAreLeftOut) {
    put("kept.txt", "kept", 1'700'000'000);
    put(".hidden.txt", "hidden");
    put("other.md", "markdown");
    // The byte 0xFF cannot occur in UTF-8. It spoils the content here and the name in the next
    // entry, and either is enough to leave the file out.
    put("bad.txt", std::string("\xFF\xFE not UTF-8", 13));
    put(std::string("name-\xFF.txt"), "a name that is not UTF-8");
    fs::create_directories(dir / "folder.txt");
    // Opening a pipe for reading normally blocks until a writer comes, so a listing that simply
    // opened each entry would hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    put("big.txt", "");
    // One byte above the limit, reached by growing the file without writing that much data.
    fs::resize_file(dir / "big.txt", NoteFiles::maxNoteBytes + 1);
    fs::create_symlink(dir / "missing", dir / "dangling.txt");
    const auto notes = NoteFiles(dir).list();
    ASSERT_EQ(ids(notes), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(notes[0].text, "kept");
    EXPECT_EQ(notes[0].modified, Date::fromSeconds1970(1'700'000'000));
    EXPECT_EQ(NoteFiles(dir).note("bad.txt"), std::nullopt);
    EXPECT_EQ(NoteFiles(dir).note("missing.txt"), std::nullopt);
}

TEST_F(NoteFilesTest, AFolderThatCannotBeListedThrows) {
    fs::create_directories(dir.parent_path());
    // Something that is not a folder is an error, while a missing folder just lists as empty.
    std::ofstream(dir) << "a file where the folder should be";
    EXPECT_THROW(NoteFiles(dir).list(), platform::FileError);
}

TEST_F(NoteFilesTest, CreateNamesFromTheLocalTimeAndCountsOnCollisions) {
    NoteFiles files(dir);
    const Date at = Date::fromSeconds1970(1'769'868'309);  // 2026-01-31 14:05:09 UTC
    EXPECT_EQ(files.create("one", at).id, "Note 2026-01-31 14.05.09.txt");
    // The first note gets the plain name and counting begins at 2, with the number before the
    // extension.
    EXPECT_EQ(files.create("two", at).id, "Note 2026-01-31 14.05.09 2.txt");
    EXPECT_EQ(files.create("three", at).id, "Note 2026-01-31 14.05.09 3.txt");
    {
        ScopedEnv zone("TZ", std::string("Europe/Berlin"));
        ::tzset();
        // Berlin is one hour ahead of UTC in January, so the same instant gives 15.05.09. No note
        // has that name yet, hence no number.
        EXPECT_EQ(files.create("", at).id, "Note 2026-01-31 15.05.09.txt");
    }
    ::tzset();
    // Only the " 2" name taken: the plain name is free.
    fs::remove_all(dir);
    put("Note 2026-01-31 14.05.09 2.txt", "x");
    EXPECT_EQ(files.create("", at).id, "Note 2026-01-31 14.05.09.txt");
    // A folder under the plain name counts as taken.
    fs::remove_all(dir);
    fs::create_directories(dir / "Note 2026-01-31 14.05.09.txt");
    EXPECT_EQ(files.create("", at).id, "Note 2026-01-31 14.05.09 2.txt");
}

TEST_F(NoteFilesTest, WriteDatesModesAndContent) {
    NoteFiles files(dir);
    // A quarter second is exact in binary, so the date can be compared for equality after its trip
    // through the file's timestamp.
    const Date at = Date::fromSeconds1970(1'700'000'123.25);
    const Note written = files.write("a.txt", "line one\nline two", at);
    EXPECT_EQ(written, (Note{"a.txt", "line one\nline two", at}));
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir / "a.txt"), 0600u);
    EXPECT_EQ(testsupport::TempDir::read(dir / "a.txt"), "line one\nline two");
    const auto listed = files.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].modified, at);
    EXPECT_EQ(files.note("a.txt"), written);
    // A rewrite replaces the file: no temporary file stays beside it.
    files.write("a.txt", "", at + 10);
    // An empty note is still a note: note() returns it with empty text, not nullopt.
    EXPECT_EQ(NoteFiles(dir).note("a.txt")->text, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(NoteFilesTest, RejectedIdentifiersWriteNothing) {
    NoteFiles files(dir);
    // The cases cover names with nothing before the extension, hidden files, path separators and
    // wrong endings. The last one needs its explicit length of 7, as the string would otherwise
    // end at the zero byte and be just "a".
    const std::string rejected[] = {"", ".txt", ".hidden.txt", "../a.txt", "a/b.txt", "notes.md", "a.txt.bak",
                                    std::string("a\0b.txt", 7)};
    for (const auto& id : rejected) {
        SCOPED_TRACE(id);
        try {
            files.write(id, "text", Date::now());
            ADD_FAILURE() << "accepted";
        } catch (const NoteFilesError& error) {
            EXPECT_EQ(error.id(), id);
        }
        EXPECT_THROW(files.note(id), NoteFilesError);
        EXPECT_THROW(files.remove(id), NoteFilesError);
    }
    // The folder may be made, but nothing is written in or beside it.
    EXPECT_TRUE(fs::is_empty(dir));
    // This is where "../a.txt" would have landed.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "a.txt"));
    // The extension is accepted in any case, and the identifier comes back unchanged.
    EXPECT_EQ(files.write("a.TXT", "kept case", Date::now()).id, "a.TXT");
}

TEST_F(NoteFilesTest, DeleteMovesToTheTrashWithItsRecord) {
    NoteFiles files(dir);
    files.write("gone.txt", "bye", Date::now());
    files.remove("gone.txt");
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    const auto trash = xdg.data() / "Trash";
    EXPECT_EQ(testsupport::TempDir::read(trash / "files" / "gone.txt"), "bye");
    const std::string info = testsupport::TempDir::read(trash / "info" / "gone.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + (dir / "gone.txt").string()), std::string::npos) << info;
    // A second note of the same name goes beside the first.
    files.write("gone.txt", "again", Date::now());
    // The Trash already holds a "gone.txt", so the second one is numbered like colliding notes
    // are, before the extension.
    files.remove("gone.txt");
    EXPECT_EQ(testsupport::TempDir::read(trash / "files" / "gone 2.txt"), "again");
    // Without a Trash to go to, the file is removed all the same.
    files.write("b.txt", "b", Date::now());
    fs::remove_all(trash);
    // A plain file in the Trash's place keeps its folders from being created, so the move has to
    // fail and remove() must delete the note directly.
    std::ofstream(trash) << "not a folder";
    files.remove("b.txt");
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

}  // namespace tolvin::note_files_test
