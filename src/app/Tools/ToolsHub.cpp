/*
 * Builds the timer service and the notes model together and starts each one only when its feature
 * is active; both are made whatever the switches say.
 */
#include "app/Tools/ToolsHub.h"

#include "core/Features/FeatureCatalog.h"

#include "platform/runtime/SequenceChecker.h"

namespace tolvin {

std::shared_ptr<ToolsHub> ToolsHub::make(std::shared_ptr<FeatureRegistry> features,
                                         std::shared_ptr<platform::UserDefaults> defaults,
                                         std::filesystem::path notesFolder) {
    VANTOR_CHECK_MAIN_THREAD();
    // An empty path asks for the default; the folder under the home directory is used only if
    // NoteFiles offers none.
    if (notesFolder.empty())
        notesFolder = NoteFiles::defaultDirectory().value_or(platform::FileManager::defaultManager()->homeDirectory() /
                                                             ".local/share/Vantor/Notes");
    return std::shared_ptr<ToolsHub>(new ToolsHub(std::move(features), TimerService::make(std::move(defaults)),
                                                  NotesModel::make(NoteFiles(std::move(notesFolder)))));
}

// Without a registry both features count as inactive.
bool ToolsHub::isTimerActive() const { return features_ && features_->isActive(FeatureCatalog::timer); }
bool ToolsHub::isNotesActive() const { return features_ && features_->isActive(FeatureCatalog::notes); }

void ToolsHub::start() {
    VANTOR_CHECK_MAIN_THREAD();
    if (isTimerActive()) timer_->start();
    if (isNotesActive()) notes_->reload();
}

// Not tied to the switch, which may have changed since start(): the service returns by itself if
// it was never started.
void ToolsHub::stop() { timer_->stop(); }

}  // namespace tolvin
