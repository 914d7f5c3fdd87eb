// The notes model on the virtual clock over a temporary notes folder: the debounce, unchanged
// text, new notes over blank ones, reloads, and text that survives failed writes up to a rescue
// file at quit. The tools hub's start by feature switches.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/Features/AppFeatureRegistry.h"
#include "app/Features/DefaultsFlagStore.h"
#include "app/Tools/ToolsHub.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/VirtualTime.h"
#include "support/TempDir.h"

namespace tolvin::notes_model_test {

namespace fs = std::filesystem;
using platform::Date;

// Counts the note writes that reached the disk.
class CountingFiles final : public platform::FileManager {
public:
    void atomicWrite(const fs::path& path, const platform::Data& data, mode_t mode) const override {
        ++writes;
        FileManager::atomicWrite(path, data, mode);
    }
    mutable int writes = 0;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own virtual clock,
// temporary XDG folders and write counter. Models are made inside the tests, and time passes for
// them only when a test advances vt.
class NotesModelTest : public ::testing::Test {
protected:
    // Only the path is set here; the folder is not created, and the first test relies on that to
    // show that empty text leaves no folder behind.
    void SetUp() override { dir = xdg.data() / "Vantor" / "Notes"; }
    // Each model shares the fixture's counter, so a test can compare writes before and after a
    // step whichever model made them.
    std::shared_ptr<NotesModel> make() { return NotesModel::make(NoteFiles(dir, counting)); }
    // A note's id doubles as its file name inside the notes folder.
    std::string onDisk(const std::string& id) const { return testsupport::TempDir::read(dir / id); }
    // Makes the notes folder unusable whoever runs the test (root too): a file stands in its place.
    void breakFolder() {
        fs::create_directories(dir.parent_path());
        // Real notes are moved aside rather than deleted, so mendFolder can bring them back. The
        // move has to come first, because a stream cannot open a path that is still a directory.
        if (fs::exists(dir)) fs::rename(dir, dir.parent_path() / "Notes.aside");
        std::ofstream(dir) << "in the way";
    }
    void mendFolder() {
        // The blocking file goes first, since a directory cannot be renamed onto a regular file.
        // If no folder had been set aside, the path is simply left absent.
        fs::remove(dir);
        if (fs::exists(dir.parent_path() / "Notes.aside")) fs::rename(dir.parent_path() / "Notes.aside", dir);
    }

    platform::VirtualTime vt;
    testsupport::TempXDG xdg;
    fs::path dir;
    std::shared_ptr<CountingFiles> counting = std::make_shared<CountingFiles>();
};

TEST_F(NotesModelTest, FirstTextMakesANoteAndEmptyTextDoesNot) {
    auto model = make();
    model->edit("");
    EXPECT_TRUE(model->notes.peek().empty());
    EXPECT_FALSE(fs::exists(dir));
    // The clock is not advanced before the disk is read: the first text creates the note's file at
    // once, and only later edits wait for the debounce.
    model->edit("h");
    ASSERT_EQ(model->notes.peek().size(), 1u);
    const auto id = model->notes.peek()[0].id;
    EXPECT_EQ(model->selectedID.peek(), id);
    EXPECT_EQ(onDisk(id), "h");
}

TEST_F(NotesModelTest, FiveEditsATenthApartWriteOnceHalfASecondAfterTheLast) {
    auto model = make();
    model->newNote("");
    const auto id = model->selected()->id;
    // Taken after newNote, so that writes made while creating the note stay out of the comparison.
    const int before = counting->writes;
    // The edits fall at 0, 0.1, 0.2, 0.3 and 0.4 s and the loop ends at 0.5 s. Each edit restarts
    // the half second, so the write is due at 0.9 s: none by 0.89 s, one by 0.91 s.
    for (const char* text : {"a", "ab", "abc", "abcd", "abcde"}) {
        model->edit(text);
        vt.advance(0.1);
    }
    EXPECT_EQ(counting->writes, before);
    // The model holds the newest text straight away; only the disk lags behind.
    EXPECT_EQ(model->selected()->text, "abcde");
    vt.advance(0.39);
    EXPECT_EQ(counting->writes, before);
    vt.advance(0.02);
    EXPECT_EQ(counting->writes, before + 1);
    EXPECT_EQ(onDisk(id), "abcde");
    EXPECT_FALSE(model->hasSaveTask());
    vt.advance(5);
    EXPECT_EQ(counting->writes, before + 1);
}

TEST_F(NotesModelTest, EqualTextSchedulesNothingAndFlushWritesAtOnce) {
    auto model = make();
    model->newNote("same");
    const Date created = model->selected()->modified;
    // Moves the clock so that an edit which wrongly touched the modified date would show up as a
    // difference.
    vt.advance(3);
    model->edit("same");
    EXPECT_FALSE(model->hasSaveTask());
    EXPECT_EQ(model->selected()->modified, created);
    const int before = counting->writes;
    model->flush();  // nothing pending: no file work
    EXPECT_EQ(counting->writes, before);
    model->edit("changed");
    // The modified date is set by the edit itself, before anything is written.
    EXPECT_EQ(model->selected()->modified, vt.date());
    model->flush();
    EXPECT_EQ(counting->writes, before + 1);
    EXPECT_EQ(onDisk(model->selected()->id), "changed");
    vt.advance(1);  // the waiting save was cancelled
    EXPECT_EQ(counting->writes, before + 1);
}

TEST_F(NotesModelTest, NewNoteReplacesABlankSelectedNoteAndKeepsOneWithText) {
    auto model = make();
    // Whitespace alone counts as blank, so this note gets replaced although its text is not empty.
    const auto blank = model->newNote(" \n");
    ASSERT_TRUE(blank);
    vt.advance(1);
    const auto next = model->newNote("");
    ASSERT_TRUE(next);
    EXPECT_FALSE(fs::exists(dir / blank->id));
    ASSERT_EQ(model->notes.peek().size(), 1u);
    EXPECT_EQ(model->selected()->id, next->id);
    // The Trash got nothing: a blank note is removed for good.
    EXPECT_FALSE(fs::exists(xdg.data() / "Trash" / "files" / blank->id));
    model->edit("kept");
    // One second outlasts the debounce, so the text is already on disk when the next note is made.
    vt.advance(1);
    const auto third = model->newNote("");
    ASSERT_EQ(model->notes.peek().size(), 2u);
    // The newest note stands at the front of the list.
    EXPECT_EQ(model->notes.peek()[0].id, third->id);
    EXPECT_EQ(onDisk(next->id), "kept");
}

TEST_F(NotesModelTest, ReloadAfterAnOutsideDeleteFallsBackToTheNewest) {
    auto model = make();
    // A missing folder reads as an empty list, not as an error.
    model->reload();  // no folder yet
    EXPECT_TRUE(model->notes.peek().empty());
    EXPECT_EQ(model->lastError.peek(), std::nullopt);
    const auto older = model->newNote("older");
    vt.advance(2);
    const auto newer = model->newNote("newer");
    // newNote left the newer note selected, so the older one is chosen by hand before its file
    // vanishes behind the model's back.
    model->selectedID.set(older->id);
    fs::remove(dir / older->id);
    model->reload();
    // The reload clears the stored selection, and selected() then answers with the newest note
    // without storing its id.
    EXPECT_EQ(model->selectedID.peek(), std::nullopt);
    EXPECT_EQ(model->selected()->id, newer->id);
}

TEST_F(NotesModelTest, AFailedWriteKeepsTheTextUntilALaterFlushWritesIt) {
    auto model = make();
    const auto note = model->newNote("first");
    model->edit("first draft");
    // Broken after the edit but before the debounce is due, so the waiting save is the first write
    // to fail.
    breakFolder();
    vt.advance(0.6);  // the debounce fails
    ASSERT_TRUE(model->lastError.peek());
    // Each pending entry is a pair whose second part is the unsaved text.
    ASSERT_EQ(model->pending().size(), 1u);
    EXPECT_EQ(model->pending()[0].second, "first draft");
    model->flush();  // the fault is still there: still pending
    EXPECT_EQ(model->pending().size(), 1u);
    mendFolder();
    model->flush();
    EXPECT_TRUE(model->pending().empty());
    EXPECT_EQ(onDisk(note->id), "first draft");
    // A successful write leaves the error; a successful reload clears it.
    EXPECT_TRUE(model->lastError.peek());
    model->reload();
    EXPECT_EQ(model->lastError.peek(), std::nullopt);
}

TEST_F(NotesModelTest, TextKeptPendingAcrossANewNoteIsWrittenWhenTheFaultGoes) {
    auto model = make();
    const auto first = model->newNote("one");
    model->edit("one more");
    breakFolder();
    EXPECT_FALSE(model->newNote(""));  // the flush and the create both fail
    mendFolder();
    const auto second = model->newNote("two");
    ASSERT_TRUE(second);
    // The unsaved text stays tied to the note it was typed in, and the next newNote that succeeds
    // writes it there, not into the new note.
    EXPECT_EQ(onDisk(first->id), "one more");
}

TEST_F(NotesModelTest, QuitWithTheFaultStillThereWritesARescueFile) {
    auto model = make();
    const auto note = model->newNote("start");
    model->edit("typed just before quitting");
    breakFolder();
    // The capture must exist before the flush, or the line naming the rescue file would be missed.
    platform::LogCapture capture;
    const auto rescued = model->flushAtQuit();
    ASSERT_EQ(rescued.size(), 1u);
    // The rescue file lies beside the notes folder, because the folder's own path is blocked.
    EXPECT_EQ(rescued[0].parent_path(), dir.parent_path());
    EXPECT_EQ(testsupport::TempDir::read(rescued[0]), "typed just before quitting");
    struct stat st {};
    ASSERT_EQ(::stat(rescued[0].c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type; only the owner may read or write
    // the rescued text.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    bool said = false;
    for (const auto& line : capture.lines()) said = said || line.message.find(rescued[0].string()) != std::string::npos;
    EXPECT_TRUE(said);
    // Rescued text counts as saved and leaves the pending list.
    EXPECT_TRUE(model->pending().empty());
    // A second rescue never overwrites the first.
    model->edit("later words");
    const auto again = model->flushAtQuit();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], rescued[0]);
    EXPECT_EQ(testsupport::TempDir::read(rescued[0]), "typed just before quitting");
}

TEST_F(NotesModelTest, AReleasedModelIsNeverWrittenByItsWaitingSave) {
    auto model = make();
    model->newNote("x");
    const auto id = model->selected()->id;
    model->edit("y");
    const int before = counting->writes;
    // Drops the last owner while a save is still waiting. The save must not keep the model alive,
    // and releasing the model does not flush it, so the disk keeps "x".
    model.reset();
    vt.advance(1);
    EXPECT_EQ(counting->writes, before);
    EXPECT_EQ(onDisk(id), "x");
}

TEST_F(NotesModelTest, TheHubStartsWhatItsSwitchesAllow) {
    struct Row {
        const char* name;
        bool timer, notes;
    };
    const Row rows[] = {{"both", true, true}, {"notesOff", true, false}, {"timerOff", false, true}};
    // Written before any hub exists, so the list size shows whether the notes model was started:
    // one note if it loaded the folder, none if it did not.
    NoteFiles(dir).write("a.txt", "a", Date::now());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A separate defaults name for each row keeps one row's switches from reaching the next.
        auto defaults = platform::UserDefaults::ephemeral(std::string("notes.hub.") + row.name);
        auto features = makeRegistryOrStop(FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults),
                                           [](const std::string&) { return true; });
        // Both switches are set before the hub is made and started, since start() is what acts on
        // them here.
        features->setEnabled(FeatureCatalog::timer, row.timer);
        features->setEnabled(FeatureCatalog::notes, row.notes);
        auto hub = ToolsHub::make(features, defaults, dir);
        hub->start();
        EXPECT_EQ(hub->timer()->isStarted(), row.timer);
        EXPECT_EQ(hub->notes()->notes.peek().size(), row.notes ? 1u : 0u);
        EXPECT_EQ(hub->lastTyping, std::nullopt);
    }
}

}  // namespace tolvin::notes_model_test
