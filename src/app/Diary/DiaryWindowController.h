#pragma once
// The Listening Log's window: made on the first show and kept for the life of the controller, so
// the week and day the user looked at survive hiding and showing. Managed and undecorated, with
// the settings window's chrome for its edges and moves; a drag on the page's background moves it.
// Every show centres it on the main screen's visible frame at the size the user last gave it.
// Ctrl+W and the window manager's close only hide it. Main thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>

#include "app/Diary/DiaryService.h"
#include "app/Diary/DiarySelection.h"
#include "core/Diary/WeekRecap.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Types.h"
#include "platform/ui/View.h"

namespace platform::portal {
class DesktopPortal;
}
namespace platform {
class Window;
class WindowServer;
}  // namespace platform
namespace platform::ui {
class ViewHost;
}

namespace tolvin {

class SettingsWindowChrome;

// The window's root view: the log page of the selected day, computed afresh from the whole log
// whenever the log or the selected day changes (DiaryLogSource). "Share…" shares the week on
// screen through `onShare`, else RecapExport::share with the shared desktop.
platform::ui::View DiaryView(std::shared_ptr<DiaryService> service, std::shared_ptr<DiarySelection> selection,
                             std::function<void(platform::ui::ColorScheme)> onExport,
                             std::function<void(const WeekRecap&)> onShare = nullptr);

class DiaryWindowController : public std::enable_shared_from_this<DiaryWindowController> {
public:
    static constexpr const char* title = "Listening Log";
    static constexpr platform::Size initialSize{720, 820};
    static constexpr platform::Size minimumSize{600, 520};

    // On the shared window server when `server` is null.
    static std::shared_ptr<DiaryWindowController> make(std::shared_ptr<DiaryService> service,
                                                       std::shared_ptr<DiarySelection> selection,
                                                       std::shared_ptr<platform::WindowServer> server = nullptr);
    ~DiaryWindowController();

    // Makes the window when there is none, centres it, brings the application forward and the
    // window to the front as the key window.
    void show();
    // Hides the window when it is visible and key; shows it otherwise.
    void toggle();
    // Hides the window (it stays made); nothing when there is none.
    void orderOut();
    // Saves the selected week's card in the appearance given where the user chooses in the
    // desktop's save dialog. Nothing before the window was made; nothing written on a cancel, a
    // failed render or write, or without a portal (the log says why).
    void exportRecap(platform::ui::ColorScheme scheme);
    // Where the save dialog comes from: the session's portal when empty.
    std::function<std::shared_ptr<platform::portal::DesktopPortal>()> portal;
    // Shares the week on screen ("Share…"): a menu at the pointer over this window's server.
    void shareRecap(const WeekRecap& recap);
    // Where the shared card is written: the private temporary folder when absent (tests).
    std::optional<std::filesystem::path> shareFolder;
    std::function<void(const std::filesystem::path&)> onShareOffered;

    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::shared_ptr<DiarySelection>& selection() const { return selection_; }
    const std::shared_ptr<DiaryService>& service() const { return service_; }

    struct Private {};
    DiaryWindowController(Private, std::shared_ptr<DiaryService> service, std::shared_ptr<DiarySelection> selection,
                          std::shared_ptr<platform::WindowServer> server);

private:
    void makeWindow();
    void place(platform::Window& window);
    platform::WindowServer& server() const;

    std::shared_ptr<DiaryService> service_;
    std::shared_ptr<DiarySelection> selection_;
    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::WindowServer> server_;
    std::shared_ptr<platform::ui::ViewHost> host_;
    std::shared_ptr<SettingsWindowChrome> chrome_;
    platform::ObserverToken schemeToken_;  // the host follows the desktop's light or dark
};

}  // namespace tolvin
