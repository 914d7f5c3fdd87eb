#pragma once
// The island's tools: the timer service and the notes model, started by their feature switches.
// Made once by the application; main thread only.
#include <filesystem>
#include <memory>
#include <optional>

#include "app/Tools/NotesModel.h"
#include "app/Tools/TimerService.h"
#include "core/Features/FeatureRegistry.h"

namespace tolvin {

class ToolsHub {
public:
    static std::shared_ptr<ToolsHub> make(std::shared_ptr<FeatureRegistry> features,
                                          std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standard(),
                                          std::filesystem::path notesFolder = {});

    const std::shared_ptr<TimerService>& timer() const { return timer_; }
    const std::shared_ptr<NotesModel>& notes() const { return notes_; }
    bool isTimerActive() const;
    bool isNotesActive() const;

    // The last keystroke in the note field; a due close of the island waits while it is recent.
    std::optional<platform::Date> lastTyping;

    // Starts the timer and reads the notes folder, each when its feature is active; the switches
    // are read once, here.
    void start();
    // At quit: the timer's half of giving the players back their volume.
    void stop();

private:
    ToolsHub(std::shared_ptr<FeatureRegistry> features, std::shared_ptr<TimerService> timer,
             std::shared_ptr<NotesModel> notes)
        : features_(std::move(features)), timer_(std::move(timer)), notes_(std::move(notes)) {}
    std::shared_ptr<FeatureRegistry> features_;
    std::shared_ptr<TimerService> timer_;
    std::shared_ptr<NotesModel> notes_;
};

}  // namespace tolvin
