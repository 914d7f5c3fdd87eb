/*
 * Runs the update cycle from start() to the relaunch hand-over. A check passes through check(), a
 * fetch whose outcome is posted to the main loop, and finish(), which records it in the schedule
 * and either shows a sheet, parks an offer or stays quiet. An install runs as a coroutine:
 * prepare, swap on queue_, then handOver(), with failures ending in failInstall(). The sheets only
 * read the observables set here, so changing one is enough to update a sheet that is already up.
 * Schedule, switch and pending install live in the defaults and are read again when needed.
 */
#include "app/Update/UpdateModel.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "app/Update/CodeSignVerifier.h"
#include "app/Update/InstallLocation.h"
#include "app/Update/NotchSheet.h"
#include "app/Update/UpdateInstaller.h"
#include "app/Update/UpdateSheets.h"
#include "core/Update/RelaunchScript.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

namespace fs = std::filesystem;

namespace {
// The error's own description, for the log.
std::string describeError(std::exception_ptr error) {
    // An exception_ptr can only be inspected by rethrowing it. A null pointer or something not
    // derived from std::exception falls through to the fixed text, so this never throws for want
    // of a description.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}
}  // namespace

// One check in flight. It settles once: when its outcome arrives or when it is cancelled.
struct UpdateModel::Ticket {
    // Set by settle(). Once true, finish() drops the outcome, so an outcome that still arrives
    // after a cancellation has no effect.
    bool settled = false;
    bool cancelled = false;
    // Empty until check() has started the fetch, so callers test it before calling.
    HTTPTransport::Cancel cancelFetch;
};

// The bundle is the parent of Contents: "Sample.app/Contents" gives "Sample.app". A key missing
// from the info dictionary leaves the field's default, so the version stays "0".
RunningCopy RunningCopy::from(const std::optional<fs::path>& contents, const platform::PlistDictionary& info) {
    RunningCopy copy;
    if (contents) copy.bundle = contents->parent_path();
    if (auto id = platform::plistString(info, "CFBundleIdentifier")) copy.bundleID = *id;
    if (auto v = platform::plistString(info, "CFBundleShortVersionString")) copy.version = *v;
    return copy;
}

// The model must be owned by a shared_ptr, because the callbacks use weak_from_this() and
// install() uses shared_from_this(). Private{} keeps construction going through here.
std::shared_ptr<UpdateModel> UpdateModel::make(Dependencies dependencies) {
    return std::make_shared<UpdateModel>(Private{}, std::move(dependencies));
}

UpdateModel::UpdateModel(Private, Dependencies dependencies)
    : deps_(std::move(dependencies)), queue_(std::make_shared<platform::SerialQueue>("update.install")) {
    // The rest of the class dereferences defaults without a test, so a missing store is replaced
    // before the first read.
    if (!deps_.defaults) deps_.defaults = platform::UserDefaults::ephemeral();
    // Absent or not a Bool reads as on; nothing is written back.
    if (deps_.defaults->kind(automaticKey) == platform::PlistKind::boolean)
        checksAutomatically_.set(deps_.defaults->boolValue(automaticKey).value_or(true));
    // Lets the settings show the last successful check before any check has run in this session.
    lastChecked_.set(loadSchedule().lastSuccess);
}

UpdateModel::~UpdateModel() {
    // Only the manual fetch is cancelled. An automatic one may still finish, but its posted
    // handler finds the weak pointer expired and does nothing.
    invalidateTimer();
    if (manualCheck_ && manualCheck_->cancelFetch) manualCheck_->cancelFetch();
}

void UpdateModel::setChecksAutomatically(bool on) {
    checksAutomatically_.set(on);
    deps_.defaults->set(automaticKey, platform::PlistValue(on));
}

// False without a bundle, so a program run outside an application bundle can check for updates but
// not install them.
bool UpdateModel::installable() const { return deps_.copy.bundle && InstallLocation::allows(*deps_.copy.bundle); }

// Decoded afresh on each call, so later() and finish() each start from what was last saved. With
// nothing stored it is a default schedule.
UpdateSchedule UpdateModel::loadSchedule() const {
    if (auto data = deps_.defaults->data(scheduleKey)) return UpdateSchedule::decode(std::string(data->begin(), data->end()));
    return {};
}

void UpdateModel::save(const UpdateSchedule& schedule) {
    std::string text;
    try {
        text = schedule.encode();
    } catch (...) {
        return;  // nothing written, nothing reported
    }
    deps_.defaults->set(scheduleKey, platform::PlistValue(platform::Data(text.begin(), text.end())));
}

// --- Start and the tick --------------------------------------------------------------------

void UpdateModel::start() {
    // Comes before the configuration test: an install waiting for confirmation is confirmed even
    // if this build has no update configuration.
    confirmPendingInstall();
    if (!deps_.config.isConfigured()) return;
    // The repeating timer first fires after tickInterval, an hour, so the check at launch is made
    // directly.
    check(UpdateCheckTrigger::automatic);
    // A second start() replaces the timer instead of leaving two running. The timer holds the
    // model weakly and does not keep it alive.
    invalidateTimer();
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    timer_ = platform::RunLoop::main().addTimer(
        tickInterval, true, platform::weakAction(weak, &UpdateModel::tick),
        platform::TimerOptions{.tolerance = tickTolerance, .mode = platform::RunLoopMode::defaultMode});
}

void UpdateModel::invalidateTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

bool UpdateModel::welcomeShowing() const { return deps_.welcomeShowing && deps_.welcomeShowing(); }

void UpdateModel::tick() {
    // A parked offer goes first, but only when neither a sheet nor the welcome is up. Otherwise
    // the flag stays set and the next tick tries again. A tick that presents an offer makes no
    // check.
    if (waitingToOffer_ && release() && !NotchSheetController::current() && !welcomeShowing()) {
        waitingToOffer_ = false;
        present(*release());
        return;
    }
    check(UpdateCheckTrigger::automatic);
}

// --- Checks --------------------------------------------------------------------------------

void UpdateModel::check(UpdateCheckTrigger trigger) {
    // The installing copy is about to be replaced, so no new check starts for either trigger.
    if (installing()) return;
    UpdateSchedule schedule = loadSchedule();
    const platform::Date now = platform::currentClock()->now();
    // Only automatic checks are held back by a running check, the switch and the schedule. A
    // manual check skips these tests and may overlap an automatic one.
    if (trigger == UpdateCheckTrigger::automatic) {
        if (checking()) return;
        if (!UpdateCheckPlan::shouldFetch(trigger, deps_.config.isConfigured(), checksAutomatically(), schedule, now,
                                          deps_.config.checkInterval))
            return;
    }
    // Counted, so overlapping checks keep `checking` true until the last outcome.
    ++inFlight_;
    checking_.set(true);
    if (deps_.config.isConfigured()) {
        // Saved before the fetch begins, so the attempt is on record even if the application ends
        // before the outcome arrives.
        schedule.lastCheck = platform::currentClock()->now();
        save(schedule);
    }
    // The ticket is shared by the model and the outcome handler. Its identity tells finish()
    // whether the outcome belongs to the current manual check.
    auto ticket = std::make_shared<Ticket>();
    if (trigger == UpdateCheckTrigger::manual) manualCheck_ = ticket;

    std::weak_ptr<UpdateModel> weak = weak_from_this();
    UpdateChecker checker(deps_.config, deps_.transport);
    auto cancel = checker.outcome(
        deps_.copy.bundleID, deps_.copy.version, deps_.system,
        [log = log_](std::exception_ptr error) { log.info("update check: ", describeError(error)); },
        [weak, ticket, trigger](UpdateCheckOutcome outcome) {
            // The outcome is moved to the main loop before any model state is touched. Posting
            // also means that finish() cannot run inside check(), before cancelFetch is assigned
            // below.
            platform::RunLoop::main().post([weak, ticket, trigger, outcome = std::move(outcome)] {
                if (auto self = weak.lock()) self->finish(ticket, trigger, outcome);
            });
        });
    ticket->cancelFetch = std::move(cancel);
}

// Takes one check off the count exactly once, whether by outcome or cancellation. With an
// automatic and a manual check running, inFlight_ is 2; cancelling the manual one gives 1 and
// checking stays true until the automatic one settles.
void UpdateModel::settle(Ticket& ticket) {
    if (ticket.settled) return;
    ticket.settled = true;
    if (inFlight_ > 0) --inFlight_;
    checking_.set(inFlight_ > 0);
}

void UpdateModel::finish(const std::shared_ptr<Ticket>& ticket, UpdateCheckTrigger trigger, const UpdateCheckOutcome& outcome) {
    if (ticket->settled) return;  // cancelled: its outcome is dropped
    settle(*ticket);
    // An automatic outcome leaves manualCheck_ alone, so a manual check still running can be
    // cancelled afterwards.
    if (manualCheck_ == ticket) manualCheck_.reset();

    // Loaded again rather than carried over from check(), since later() may have saved a snooze
    // while the fetch ran.
    UpdateSchedule schedule = loadSchedule();
    if (deps_.config.isConfigured()) {
        UpdateCheckPlan::record(outcome, schedule, platform::currentClock()->now());
        save(schedule);
    }
    lastChecked_.set(schedule.lastSuccess);
    const auto response = UpdateCheckPlan::response(outcome, trigger, schedule, platform::currentClock()->now());
    const auto onScreen = NotchSheetController::current();
    // An open check sheet redraws itself from checkSheet_, so the cases below show it only when it
    // is not already up.
    const bool checkSheetUp = onScreen && onScreen->id() == checkSheetID;
    switch (response.kind) {
    case UpdateCheckResponse::Kind::offer:
        // The user is waiting for this answer, so the offer is presented at once, even over
        // another sheet, and any parked offer is superseded. An automatic find goes through
        // offer(), which may wait.
        if (trigger == UpdateCheckTrigger::manual) {
            checkSheet_.set(std::nullopt);
            release_.set(*response.release);
            problem_.set(std::nullopt);
            waitingToOffer_ = false;
            present(*response.release);
        } else {
            offer(*response.release);
        }
        break;
    case UpdateCheckResponse::Kind::failed:
        checkSheet_.set(CheckSheet::failed(response.failure));
        if (!checkSheetUp) showCheckSheet();
        break;
    case UpdateCheckResponse::Kind::upToDate:
        checkSheet_.set(CheckSheet::upToDate());
        if (!checkSheetUp) showCheckSheet();
        break;
    case UpdateCheckResponse::Kind::stayQuiet: break;
    }
}

void UpdateModel::checkNow() {
    // During an install the request brings the offer sheet back, which shows the progress, instead
    // of starting a check.
    if (installing()) {
        if (release()) present(*release());
        return;
    }
    // Set before the sheet is shown, so its first drawing already says checking. On "Try Again"
    // the sheet is up and simply changes.
    checkSheet_.set(CheckSheet::checking());
    const auto onScreen = NotchSheetController::current();
    if (!onScreen || onScreen->id() != checkSheetID) showCheckSheet();
    // A repeated request replaces the earlier manual check. It is settled before its fetch is
    // cancelled, so an outcome caused by the cancellation is dropped and the count drops from,
    // say, 1 to 0 before check() raises it to 1 again.
    if (manualCheck_) {
        auto old = std::exchange(manualCheck_, nullptr);
        settle(*old);
        if (old->cancelFetch) old->cancelFetch();
    }
    check(UpdateCheckTrigger::manual);
}

void UpdateModel::offer(UpdateRelease release) {
    release_.set(release);
    problem_.set(std::nullopt);
    const auto onScreen = NotchSheetController::current();
    // An offer sheet already on screen is replaced by the newer release. Any other sheet, or the
    // welcome, makes the offer wait for tick().
    if (!welcomeShowing() && (!onScreen || onScreen->id() == offerSheetID)) {
        present(release);
    } else {
        waitingToOffer_ = true;
    }
}

void UpdateModel::closeCheckSheet() {
    // Closing while checking means cancel. When a result is shown there is nothing to stop, and an
    // automatic check in flight is left running.
    if (checkSheet() == CheckSheet::checking() && manualCheck_) {
        auto old = std::exchange(manualCheck_, nullptr);
        settle(*old);
        if (old->cancelFetch) old->cancelFetch();
    }
    checkSheet_.set(std::nullopt);
}

void UpdateModel::later() {
    if (!release()) return;
    UpdateSchedule schedule = loadSchedule();
    // The snooze is stored for this release from now on. release_ stays set, so the release is
    // still known to the model.
    schedule.later(*release(), platform::currentClock()->now(), deps_.config.snooze);
    save(schedule);
    problem_.set(std::nullopt);
}

// --- Sheets --------------------------------------------------------------------------------

void UpdateModel::present(const UpdateRelease& release) {
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    // The builder holds the model weakly and yields an empty view once it is gone. The release is
    // copied, so the sheet keeps naming the one it was opened for.
    NotchSheetController::show(offerSheetID, offerSheetSize, [weak, release](NotchSheetController::Dismiss dismiss) {
        auto self = weak.lock();
        if (!self) return platform::ui::View();
        // The snooze is recorded before the sheet is dismissed.
        auto later = [weak, dismiss] {
            if (auto model = weak.lock()) model->later();
            if (dismiss) dismiss();
        };
        return UpdateSheetView(self, release, later, platform::weakAction(weak, &UpdateModel::install));
    });
}

void UpdateModel::showCheckSheet() {
    std::weak_ptr<UpdateModel> weak = weak_from_this();
    NotchSheetController::show(checkSheetID, checkSheetSize, [weak](NotchSheetController::Dismiss dismiss) {
        auto self = weak.lock();
        if (!self) return platform::ui::View();
        // The model's state is cleared and a running check cancelled before the sheet goes.
        auto close = [weak, dismiss] {
            if (auto model = weak.lock()) model->closeCheckSheet();
            if (dismiss) dismiss();
        };
        return UpdateCheckSheetView(self, close, platform::weakAction(weak, &UpdateModel::checkNow));
    });
}

// --- Installation --------------------------------------------------------------------------

std::string UpdateModel::describe(std::exception_ptr error) { return UpdateError::describe(error); }

void UpdateModel::install() {
    // The flag is set further down before the task is spawned, so a second click finds it set and
    // returns.
    if (!release() || installing()) return;
    if (!deps_.config.isConfigured()) {
        problem_.set(std::string("Updates are not set up in this build."));
        return;
    }
    if (!installable()) {
        problem_.set(UpdateError(UpdateError::Kind::notInApplications).sentence());
        return;
    }
    installing_.set(true);
    problem_.set(std::nullopt);

    // Copied for the coroutine, because a check that was already in flight can still change
    // release_ while the install runs.
    const fs::path current = *deps_.copy.bundle;
    const std::string version = deps_.copy.version;
    const UpdateRelease offered = *release();
    auto installer = std::make_shared<UpdateInstaller>(deps_.transport, std::make_shared<CodeSignVerifier>(deps_.config.teamID),
                                                       deps_.workDir);
    // A strong reference, unlike the checks' weak ones: the model has to live until the swap is
    // handed over or has failed.
    auto self = shared_from_this();
    platform::spawn([self, installer, current, version, offered]() -> platform::Task<void> {
        // Every argument of an await is named first (g++ 12 frees temporaries inside a
        // co_await twice), and nothing is thrown from a handler inside the coroutine.
        std::exception_ptr failure;
        try {
            platform::Task<fs::path> preparing = installer->prepare(offered, current, version);
            const fs::path staged = co_await std::move(preparing);
            auto swap = [installer, staged, current, v = offered.version] { return installer->install(staged, current, v); };
            // The swap runs on the serial queue. Its result names the backup and the installed
            // copy, which handOver() needs to undo it.
            const PendingInstall pending = co_await platform::onQueue(*self->queue_, std::move(swap));
            // On success installing_ stays true, which keeps checks and further installs out until
            // the application ends.
            self->handOver(pending);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        self->failInstall(failure);
    });
}

void UpdateModel::handOver(const PendingInstall& pending) {
    try {
        // The script must be running before the application ends, since nothing else would start
        // the new copy. If it cannot start, the old copy is put back and the throw reaches
        // failInstall() through the coroutine.
        startWatchdog(pending);
    } catch (...) {
        log_.error("update install: the relaunch did not start: ", describeError(std::current_exception()));
        UpdateInstaller::restore(pending.backup, pending.installed);
        throw UpdateError::install("could not start the relaunch");
    }
    // Throws when the record cannot be written, so terminate is reached only with both script and
    // record in place.
    savePending(pending);
    if (deps_.terminate) deps_.terminate();
}

void UpdateModel::failInstall(std::exception_ptr error) {
    // The offer sheet ranks installing above a problem, so the text shows only once this is false.
    // It also enables the button for another try.
    installing_.set(false);
    problem_.set(describe(error));
    log_.error("update install: ", describeError(error));
}

void UpdateModel::startWatchdog(const PendingInstall& pending) {
    const std::string script = RelaunchScript::make(static_cast<std::int32_t>(::getpid()), pending, deps_.relaunchTimeout,
                                                    RelaunchScript::standardOpener);
    fs::create_directories(deps_.workDir);
    const fs::path file = deps_.workDir / "relaunch.sh";
    const fs::path temporary = deps_.workDir / ".relaunch.sh.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << script;
        out.flush();
        // Flushed first, so that a full disk shows up here and not unnoticed when the stream
        // closes.
        if (!out) throw std::system_error(std::make_error_code(std::errc::io_error), "relaunch.sh");
    }
    // Written under another name in the same folder and renamed once closed, so relaunch.sh is
    // never a half-written script.
    fs::rename(temporary, file);
    // Its own session, so it outlives us and no signal to our group reaches it; not waited for.
    platform::Process::Options o;
    o.executable = std::string(RelaunchScript::standardOpener);
    o.arguments = {deps_.shell, file.string()};
    o.standardInput = platform::Process::Stdio::discard;
    o.standardOutput = platform::Process::Stdio::discard;
    o.standardError = platform::Process::Stdio::discard;
    // The process launched is the opener, with the shell as its argument. Launching could
    // therefore succeed although the shell is missing, so that is tested here, where it can still
    // fail the install.
    if (!fs::exists(deps_.shell)) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), deps_.shell);
    watchdog_ = platform::Process::launch(std::move(o));
}

void UpdateModel::savePending(const PendingInstall& pending) {
    const std::string text = pending.toJSON().dump();
    deps_.defaults->set(pendingKey, platform::PlistValue(platform::Data(text.begin(), text.end())));
    // The application is about to end, so the record is forced to disk now and the result decides
    // whether the install goes on.
    if (deps_.defaults->synchronize()) return;
    // Without the record on disk the new copy never confirms and the script would roll back a
    // minute after it started: stop the script we started, put the old copy back and fail.
    deps_.defaults->removeObject(pendingKey);
    if (watchdog_) watchdog_->terminate();
    UpdateInstaller::restore(pending.backup, pending.installed);
    throw UpdateError::install("could not record the install");
}

void UpdateModel::confirmPendingInstall() {
    auto data = deps_.defaults->data(pendingKey);
    if (!data) return;
    PendingInstall pending;
    try {
        pending = PendingInstall::fromJSON(nlohmann::json::parse(data->begin(), data->end()));
    } catch (...) {
        return;  // left in place; tried again at the next launch
    }
    try {
        // A failure here is only logged, and the record is removed below all the same, so the
        // confirmation is not repeated at each launch.
        UpdateInstaller::confirmLaunch(pending, deps_.copy.version, deps_.workDir);
    } catch (const std::exception& e) {
        log_.error("update confirm: ", e.what());
    }
    deps_.defaults->removeObject(pendingKey);
}

}  // namespace tolvin
