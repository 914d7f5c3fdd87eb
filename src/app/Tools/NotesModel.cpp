/*
 * Holds the notes in memory and delays their writing. edit() changes the list at once, records the
 * text in pending_ and restarts the save task, which ends in flush(). flush() empties pending_
 * into the files and keeps what failed, so newNote(), which flushes first, and flushAtQuit() build
 * on it. reload() lays pending text over what it reads from disk.
 */
#include "app/Tools/NotesModel.h"

#include <algorithm>

#include "core/Island/IslandNote.h"
#include "platform/foundation/Logger.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

namespace {
const platform::Logger& log() {
    static const platform::Logger logger("notes");
    return logger;
}
}  // namespace

std::shared_ptr<NotesModel> NotesModel::make(NoteFiles files) { return std::make_shared<NotesModel>(std::move(files)); }

platform::Date NotesModel::currentDate() const { return now ? now() : platform::currentClock()->now(); }

std::optional<Note> NotesModel::selected() const {
    VANTOR_CHECK_MAIN_THREAD();
    // get() rather than peek() records the read, so an observer of the selection follows both the
    // list and the id. An id that matches no note falls through to the current one.
    const auto& all = notes.get();
    if (const auto& id = selectedID.get()) {
        for (const auto& note : all)
            if (note.id == *id) return note;
    }
    return IslandNote::current(all);
}

void NotesModel::fail(const std::exception& error) {
    log().error("note file: ", error.what());
    lastError.set(std::string(error.what()));
}

void NotesModel::edit(const std::string& text) {
    VANTOR_CHECK_MAIN_THREAD();
    const auto current = selected();
    if (!current) {
        // Empty text with no note creates no file.
        if (!text.empty()) newNote(text);
        return;
    }
    auto list = notes.peek();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Note& n) { return n.id == current->id; });
    // Unchanged text stops here, so it neither gives the note a new date nor causes a write.
    if (it == list.end() || it->text == text) return;
    it->text = text;
    it->modified = currentDate();
    notes.set(std::move(list));
    // One entry per note: a later edit replaces the waiting text in place and keeps the note's
    // position in the queue.
    const auto slot = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == current->id; });
    if (slot != pending_.end()) slot->second = text;
    else pending_.emplace_back(current->id, text);
    // Cancelling the earlier task restarts the delay, so a run of quick edits ends in a single
    // flush.
    saveTask_.cancel();
    std::weak_ptr<NotesModel> weak = weak_from_this();
    saveTask_ = platform::spawn(weak, [weak]() -> platform::Task<> {
        co_await platform::sleepFor(IslandNote::saveDelay);
        auto self = platform::lockOrEnd(weak);
        // The handle is cleared first because flush() cancels saveTask_, which would otherwise be
        // the very task now running.
        self->saveTask_ = {};
        self->flush();
    });
}

void NotesModel::flush() {
    VANTOR_CHECK_MAIN_THREAD();
    saveTask_.cancel();
    saveTask_ = {};
    if (pending_.empty()) return;
    const platform::Date at = currentDate();
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& entry : pending_) {
        ++writeAttempts_;
        try {
            files_.write(entry.first, entry.second, at);
        } catch (const std::exception& error) {
            fail(error);
            // One failure does not stop the rest: with A, B and C pending and only B failing, B
            // alone stays for the next flush.
            kept.push_back(std::move(entry));
        }
    }
    pending_ = std::move(kept);
}

std::vector<std::filesystem::path> NotesModel::flushAtQuit() {
    VANTOR_CHECK_MAIN_THREAD();
    flush();
    std::vector<std::filesystem::path> rescued;
    if (pending_.empty()) return rescued;
    auto fileManager = platform::FileManager::defaultManager();
    // The folder above the notes, so list() never takes a rescue file for a note.
    const auto beside = files_.directory().parent_path();
    for (const auto& entry : pending_) {
        std::filesystem::path target;
        try {
            fileManager->createDirectory(beside, true, 0700);
            const std::string stem = "Rescued " + std::filesystem::path(entry.first).stem().string();
            target = beside / (stem + ".txt");
            for (int n = 2; fileManager->fileExists(target); ++n) target = beside / (stem + " " + std::to_string(n) + ".txt");
            fileManager->atomicWrite(target, platform::Data(entry.second.begin(), entry.second.end()), 0600);
            log().error("note ", entry.first, " could not be saved; its text is in ", target.string());
            rescued.push_back(target);
        } catch (const std::exception& error) {
            log().fault("note ", entry.first, " could not be saved nor rescued: ", error.what());
        }
    }
    // Cleared even where the rescue failed too; that text is lost and the fault log entry is what
    // remains of it.
    pending_.clear();
    return rescued;
}

void NotesModel::removeIfBlank(const std::optional<Note>& note) {
    if (!note || !note->isBlank()) return;
    // The pending text has to go along with the file, or the next flush would write the deleted
    // note back.
    std::erase_if(pending_, [&](const auto& p) { return p.first == note->id; });
    try {
        files_.removePermanently(note->id);
    } catch (const std::exception&) {
        // The file shows up again at the next launch's listing.
    }
    // The note leaves the list even when deleting its file failed.
    auto list = notes.peek();
    std::erase_if(list, [&](const Note& n) { return n.id == note->id; });
    notes.set(std::move(list));
}

std::optional<Note> NotesModel::newNote(const std::string& text) {
    VANTOR_CHECK_MAIN_THREAD();
    flush();
    // Happens before the creation, so if that fails the blank note is already gone and the result
    // is absent.
    removeIfBlank(selected());
    Note created;
    try {
        created = files_.create(text, currentDate());
    } catch (const std::exception& error) {
        fail(error);
        return std::nullopt;
    }
    auto list = notes.peek();
    // The front is the place for the newest note, matching the order of NoteFiles::list().
    list.insert(list.begin(), created);
    // The list is set before the selection, so the new id already has its note when observers see
    // it.
    notes.set(std::move(list));
    selectedID.set(created.id);
    return created;
}

void NotesModel::reload() {
    VANTOR_CHECK_MAIN_THREAD();
    try {
        auto listed = files_.list();
        // Text still waiting to be written wins over the file's older copy.
        for (auto& note : listed)
            for (const auto& p : pending_)
                if (p.first == note.id) note.text = p.second;
        notes.set(std::move(listed));
        lastError.set(std::nullopt);
    } catch (const std::exception& error) {
        fail(error);
    }
    // Runs after a failed listing too, then against the old list, which is still in place.
    if (const auto id = selectedID.peek()) {
        const auto& list = notes.peek();
        if (std::none_of(list.begin(), list.end(), [&](const Note& n) { return n.id == *id; })) selectedID.set(std::nullopt);
    }
}

}  // namespace tolvin
