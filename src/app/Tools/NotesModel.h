#pragma once
// The state behind the island's note: the note files, which one is selected, the last error, and
// the saving of what the user types. An edit changes the note in memory at once and reaches the
// disk half a second after the last keystroke, or at once on a flush (the field going away, a new
// note, showing the folder, quit).
//
// Text whose write failed is never dropped: it stays pending for its note and every later flush
// tries again. At quit, text that still cannot be written goes to a rescue file beside the notes
// folder (0600) and the log says where. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Tools/NoteFiles.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Task.h"

namespace tolvin {

class NotesModel : public std::enable_shared_from_this<NotesModel> {
public:
    static std::shared_ptr<NotesModel> make(NoteFiles files);

    platform::Observable<std::vector<Note>> notes;
    platform::Observable<std::optional<std::string>> selectedID;
    platform::Observable<std::optional<std::string>> lastError;

    const NoteFiles& files() const { return files_; }
    // The note of `selectedID`, else the newest (IslandNote::current). Records the reads.
    std::optional<Note> selected() const;

    // The user's new full text of the selected note (or of a first note, when there is none).
    void edit(const std::string& text);
    // Writes every pending text now; what fails stays pending.
    void flush();
    // At quit: flush, then whatever still cannot be written goes to rescue files. The paths written.
    std::vector<std::filesystem::path> flushAtQuit();
    // Flushes, drops a blank selected note, creates a note with `text` and selects it.
    std::optional<Note> newNote(const std::string& text);
    // Reads the folder (once per launch, from the hub's start).
    void reload();

    // Texts typed and not yet written, by note id, oldest first.
    const std::vector<std::pair<std::string, std::string>>& pending() const { return pending_; }
    bool hasSaveTask() const { return static_cast<bool>(saveTask_); }
    // How many note writes were attempted (for tests and benchmarks).
    std::size_t writeAttempts() const { return writeAttempts_; }
    // The current date; the clock's when empty.
    std::function<platform::Date()> now;

    explicit NotesModel(NoteFiles files) : files_(std::move(files)) {}

private:
    platform::Date currentDate() const;
    void removeIfBlank(const std::optional<Note>& note);
    void fail(const std::exception& error);

    NoteFiles files_;
    platform::TaskHandle saveTask_;
    std::vector<std::pair<std::string, std::string>> pending_;
    std::size_t writeAttempts_ = 0;
};

}  // namespace tolvin
