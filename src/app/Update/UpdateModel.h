#pragma once
// The updater's one service object: when to fetch the signed manifest (quietly at start and on
// an hourly tick once the interval has passed, and on request), what the sheets and the
// settings show, the schedule and snooze in the defaults, and the install that hands over to
// the relaunch script. Errors never travel upward: a failed automatic check stays quiet, a
// failed manual one shows in the check sheet, an install problem is kept as text. Main thread.
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Geometry/Geometry.h"
#include "core/Network/HTTPTransport.h"
#include "core/Update/PendingInstall.h"
#include "core/Update/UpdateChecker.h"
#include "core/Update/UpdateConfig.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/runtime/Process.h"
#include "platform/runtime/RunLoop.h"

namespace platform {
class SerialQueue;
}

namespace tolvin {

// The copy of the application that runs: its bundle folder (absent when the program does not
// run from one), identifier and version ("0" when its Info.plist names none).
struct RunningCopy {
    std::optional<std::filesystem::path> bundle;
    std::string bundleID;
    std::string version = "0";

    // From the bundle's Contents/ folder and its info dictionary.
    static RunningCopy from(const std::optional<std::filesystem::path>& contents, const platform::PlistDictionary& info);
};

class UpdateModel : public std::enable_shared_from_this<UpdateModel> {
public:
    // What the check sheet shows.
    struct CheckSheet {
        enum class Kind { failed, checking, upToDate };
        Kind kind = Kind::checking;
        UpdateCheckFailure failure = UpdateCheckFailure::offline;  // failed only

        static CheckSheet checking() { return {Kind::checking, {}}; }
        static CheckSheet upToDate() { return {Kind::upToDate, {}}; }
        static CheckSheet failed(UpdateCheckFailure f) { return {Kind::failed, f}; }
        friend bool operator==(const CheckSheet& a, const CheckSheet& b) {
            return a.kind == b.kind && (a.kind != Kind::failed || a.failure == b.failure);
        }
    };

    struct Dependencies {
        UpdateConfig config;
        std::shared_ptr<HTTPTransport> transport;
        std::shared_ptr<platform::UserDefaults> defaults;
        RunningCopy copy;
        // The scratch folder (relaunch script, staging, markers).
        std::filesystem::path workDir = updateWorkDirectory();
        // Ends the application after the hand-over.
        std::function<void()> terminate;
        // The relaunch script's shell and the wait for the new copy's marker.
        std::string shell = "/bin/sh";
        int relaunchTimeout = 60;
        // The running system, as releases name their minimum.
        SystemVersion system = SystemVersion::running();
        // Whether the first-run welcome is up: it takes the sheets' place at the top centre, so an
        // automatic offer waits for it like for another sheet. Never, when empty.
        std::function<bool()> welcomeShowing;
    };

    static inline const std::string automaticKey = "update.automatic";
    static inline const std::string scheduleKey = "update.schedule";
    static inline const std::string pendingKey = "update.pending";
    static inline const std::string offerSheetID = "update";
    static inline const std::string checkSheetID = "update-check";
    static constexpr Size offerSheetSize{400, 262};
    static constexpr Size checkSheetSize{400, 216};
    static constexpr double tickInterval = 3600;
    static constexpr double tickTolerance = 300;

    static std::shared_ptr<UpdateModel> make(Dependencies dependencies);
    UpdateModel(const UpdateModel&) = delete;
    UpdateModel& operator=(const UpdateModel&) = delete;
    ~UpdateModel();

    // Observable state.
    const std::optional<UpdateRelease>& release() const { return release_.get(); }
    bool installing() const { return installing_.get(); }
    const std::optional<std::string>& problem() const { return problem_.get(); }
    bool checking() const { return checking_.get(); }
    const std::optional<CheckSheet>& checkSheet() const { return checkSheet_.get(); }
    const std::optional<platform::Date>& lastChecked() const { return lastChecked_.get(); }
    bool checksAutomatically() const { return checksAutomatically_.get(); }
    // Written to the defaults on every assignment, also of the same value.
    void setChecksAutomatically(bool on);

    const UpdateConfig& config() const { return deps_.config; }
    const std::string& currentVersion() const { return deps_.copy.version; }
    // Whether the running copy can be replaced in place (an ".app" in a writable ~/Applications).
    bool installable() const;
    // An automatic offer waits for the sheet on screen to go.
    bool waitingToOffer() const { return waitingToOffer_; }
    // Checks whose outcome has not arrived yet.
    int checksInFlight() const { return inFlight_; }

    // Once, when launching has finished: confirms a pending install, then (when configured) an
    // automatic check and the hourly tick.
    void start();
    // The application shell ends the tick at termination.
    void invalidateTimer();
    bool hasTimer() const { return timer_ != nullptr; }
    // The manual check (status menu, settings, "Try Again").
    void checkNow();
    // One check; the outcome arrives on the main loop.
    void check(UpdateCheckTrigger trigger);
    // Offers a release an automatic check found.
    void offer(UpdateRelease release);
    // The check sheet's close action (before the sheet's own dismissal).
    void closeCheckSheet();
    // The offer's "Later".
    void later();
    // The offer's "Install and Relaunch": returns at once, the work goes on in a task.
    void install();
    // One tick of the hourly timer.
    void tick();

    // The wording of an install error.
    static std::string describe(std::exception_ptr error);

    // The relaunch script's process while it runs (for diagnostics and tests).
    const std::shared_ptr<platform::Process>& watchdog() const { return watchdog_; }

    struct Private {};
    UpdateModel(Private, Dependencies dependencies);

private:
    bool welcomeShowing() const;
    struct Ticket;
    UpdateSchedule loadSchedule() const;
    void save(const UpdateSchedule& schedule);
    void finish(const std::shared_ptr<Ticket>& ticket, UpdateCheckTrigger trigger, const UpdateCheckOutcome& outcome);
    void settle(Ticket& ticket);
    void present(const UpdateRelease& release);
    void showCheckSheet();
    void confirmPendingInstall();
    // After the swap: the watchdog, the record on disk, then the end of the application.
    void handOver(const PendingInstall& pending);
    void startWatchdog(const PendingInstall& pending);
    void savePending(const PendingInstall& pending);
    void failInstall(std::exception_ptr error);

    Dependencies deps_;
    platform::Logger log_{"update"};
    platform::Observable<std::optional<UpdateRelease>> release_;
    platform::Observable<bool> installing_{false};
    platform::Observable<std::optional<std::string>> problem_;
    platform::Observable<bool> checking_{false};
    platform::Observable<std::optional<CheckSheet>> checkSheet_;
    platform::Observable<std::optional<platform::Date>> lastChecked_;
    platform::Observable<bool> checksAutomatically_{true};
    std::shared_ptr<platform::Timer> timer_;
    bool waitingToOffer_ = false;
    int inFlight_ = 0;
    std::shared_ptr<Ticket> manualCheck_;
    std::shared_ptr<platform::Process> watchdog_;
    std::shared_ptr<platform::SerialQueue> queue_;
};

}  // namespace tolvin
