/*
 * Watches for an enrolled face while the session is locked and, once match and liveness pass,
 * unlocks through the system hook or by typing the stored password. lockChanged() opens an
 * episode, and triggers such as a pointer move or a wake lead to scan(); readings then reach
 * take() on the main loop, finish() settles the outcome, and typePassword() checks the conditions
 * again before acting. scanID_ ties posted callbacks and timers to their scan, so late ones are
 * dropped. Scanning needs the key and faces that arm() loads and disarm() clears.
 */
#include "app/FaceUnlock/FaceUnlockController.h"

#include <algorithm>

#include "app/FaceUnlock/PasswordPresence.h"
#include "core/FaceUnlock/FaceUnlockAvailability.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

namespace {

const platform::Logger& log() {
    static const platform::Logger l("dev.tolvin", "face-unlock");
    return l;
}

// Held weakly, so current() answers null once the last owner has let go.
std::weak_ptr<FaceUnlockController>& currentSlot() {
    static std::weak_ptr<FaceUnlockController> slot;
    return slot;
}

// A sleep whose interruption is no error: the code after it runs as if the time had passed.
platform::Task<void> rest(double seconds) {
    try {
        co_await platform::sleepFor(seconds);
    } catch (const platform::OwnerGone&) {
        // Passed on, unlike a plain cancellation: the code after the sleep would go on using an
        // owner that has ended.
        throw;
    } catch (const platform::CancellationError&) {
    }
}

// Clears the busy flag on every way out of an operation that set it.
struct ClearOnExit {
    // Create this after the busy check and after setting the flag. An operation turned away
    // because another is running must not clear that one's flag on its way out.
    platform::Observable<bool>& flag;
    ~ClearOnExit() { flag.set(false); }
};

const char* saveFirst = "Type your login password first.";
const char* notLoginPassword = "That is not this computer's login password.";

}  // namespace

// session_ reads its length through the member settings_, because the parameter has been moved
// from by then. The member settings_ must therefore be declared ahead of session_, and the pointer
// passed in must not be null.
FaceUnlockController::FaceUnlockController(std::shared_ptr<FaceUnlockSettings> settings, std::shared_ptr<FaceVault> vault,
                                           std::shared_ptr<FaceCameraSource> camera,
                                           std::shared_ptr<FeatureRegistry> features, FaceUnlockLimits limits,
                                           FaceUnlockSystem system, bool shipping)
    : settings_(std::move(settings)),
      vault_(std::move(vault)),
      camera_(std::move(camera)),
      features_(std::move(features)),
      limits_(limits),
      system_(std::move(system)),
      shipping_(shipping),
      clock_(platform::currentClock()),
      session_(settings_->sessionLength()) {}

// The newest controller becomes the current one; an earlier one is replaced in the slot but not
// ended. Shared ownership is required by the weak_from_this() and shared_from_this() calls in the
// scan, lock and expiry paths.
std::shared_ptr<FaceUnlockController> FaceUnlockController::make(std::shared_ptr<FaceUnlockSettings> settings,
                                                                 std::shared_ptr<FaceVault> vault,
                                                                 std::shared_ptr<FaceCameraSource> camera,
                                                                 std::shared_ptr<FeatureRegistry> features,
                                                                 FaceUnlockLimits limits, FaceUnlockSystem system,
                                                                 bool shipping) {
    std::shared_ptr<FaceUnlockController> c(new FaceUnlockController(std::move(settings), std::move(vault),
                                                                      std::move(camera), std::move(features), limits,
                                                                      std::move(system), shipping));
    currentSlot() = c;
    return c;
}

std::shared_ptr<FaceUnlockController> FaceUnlockController::current() { return currentSlot().lock(); }

FaceUnlockController::~FaceUnlockController() {
    for (auto* h : {&scanTimer_, &expiryTimer_, &lockScanTask_, &hintTimer_, &enrollTimer_}) h->cancel();
    if (pointerWatch_) pointerWatch_->invalidate();
    // A run still present means that a scan has not released the camera yet.
    if (run_ && camera_) camera_->stop();
}

// Without a feature registry both answers are false. active() decides whether scans, hints and the
// badge may happen; present() feeds the readiness and the gate.
bool FaceUnlockController::active() const { return features_ && FaceUnlockAvailability::isActive(*features_, shipping_); }
bool FaceUnlockController::present() const { return features_ && FaceUnlockAvailability::isPresent(*features_, shipping_); }

// Derived state.

bool FaceUnlockController::isArmed() const { return key_.has_value() && session_.isArmed(now()); }
// The settings flag and the sealed file must agree; either one alone counts as no password.
bool FaceUnlockController::passwordSaved() const {
    return settings_->passwordSaved() && vault_->exists(FaceVaultBox::Kind::password);
}
// Judged by the settings list and the file, so it can be answered while disarmed, when faces_ is
// empty.
bool FaceUnlockController::hasFaces() const {
    return !settings_->faces().empty() && vault_->exists(FaceVaultBox::Kind::faces);
}

// Reads the permissions cached by refreshPermissions(), so callers that need a current answer
// refresh first. conditions() asks the system itself instead.
FaceUnlockReadiness FaceUnlockController::setup() const {
    FaceUnlockReadiness r;
    r.featureEnabled = present();
    r.facesEnrolled = hasFaces();
    r.passwordStored = passwordSaved();
    r.cameraAllowed = cameraAllowed_.get();
    r.accessibilityTrusted = accessibilityTrusted_.get();
    r.sessionArmed = isArmed();
    // A key held past its time already counts as lapsed, which covers the gap until the expiry
    // timer calls disarm(true).
    r.sessionLapsed = sessionLapsed_.get() || (key_.has_value() && !session_.isArmed(now()));
    return r;
}

LockScreenEvidence FaceUnlockController::lockEvidence() const {
    LockScreenEvidence e;
    // A hook that is not set reads as no, here and in the permission checks.
    e.sessionSaysLocked = system_.sessionIsLocked && system_.sessionIsLocked();
    e.onConsole = system_.onConsole && system_.onConsole();
    e.sawLockNotification = sawLockNotification_;
    return e;
}

FaceUnlockConditions FaceUnlockController::conditions() const {
    FaceUnlockConditions c;
    c.featureEnabled = present();
    c.sessionArmed = isArmed();
    c.lock = lockEvidence();
    c.accessibilityTrusted = system_.accessibilityTrusted && system_.accessibilityTrusted();
    c.cameraAllowed = system_.cameraAuthorized && system_.cameraAuthorized();
    c.passwordStored = vault_->exists(FaceVaultBox::Kind::password);
    // Looks at the opened faces in memory, not at the file: these are the ones a scan compares
    // with.
    c.facesEnrolled = !faces_.empty();
    c.attemptsLeft = episode_ && episode_->attemptsLeft();
    return c;
}

// Texts.

std::string FaceUnlockController::names(const std::vector<FaceUnlockBlock>& blocks) {
    std::string out;
    for (auto b : blocks) {
        if (!out.empty()) out += ", ";
        out += rawValue(b);
    }
    return out;
}

std::string FaceUnlockController::summary(const FaceScanRun& run) {
    const auto& tally = run.tally;
    // The line shows the leading face: with 2 matched frames for one and 4 for another it prints 4
    // over the frames needed, and 0 when nothing matched.
    int matched = 0;
    for (const auto& [id, count] : tally.matches) matched = std::max(matched, count);
    std::string s = "best=" + (tally.bestDistance ? decimals(*tally.bestDistance, 3) : std::string("none"));
    s += " matched=" + std::to_string(matched) + "/" + std::to_string(FaceMatchStrictnesses::framesNeeded(tally.strictness));
    s += " misses=" + std::to_string(tally.misses);
    const LivenessReport report = run.report.value_or(LivenessReport{});
    s += " blinks=" + std::to_string(report.blinks) + " motion=" + decimals(report.headMotion, 3);
    s += " parallax=" + decimals(report.parallax, 3) + " liveness=" + std::string(rawValue(report.verdict));
    return s;
}

std::string FaceUnlockController::describe(const std::exception_ptr& error, const std::string& doing) {
    // Throwing the exception again is how its type is learned. A cancelled vault check gets its
    // own text; other failures, and a null pointer, fall through to the general one.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const FaceVault::Failure& f) {
        if (f.which == FaceVault::Failure::Case::cancelled) return "Could not " + doing + ": the check was cancelled.";
    } catch (...) {
    }
    return "Could not " + doing + ": the saved Face Unlock data could not be opened.";
}

void FaceUnlockController::note(const std::string& text) {
    // The pointer watch can ask for a scan four times a second and be refused for the same reason
    // each time, so a repeated text is logged once. scan() clears lastNote_ when a scan begins,
    // which lets the same reason appear again afterwards.
    if (lastNote_ != text) log().info(text);
    lastNote_ = text;
}

// Depends on nothing but its arguments, because it is called on the camera's queue. The face size
// is a share of the frame width: at 1280 pixels the box must be at least 102.4 wide, so one of 100
// counts as no usable face.
std::optional<FaceFrame> FaceUnlockController::frame(const FaceReading& reading, const std::vector<EnrolledFace>& faces) {
    if (reading.faceCount >= 2) return FaceFrame::severalFaces();
    // NaN fails both comparisons and counts as no usable face.
    if (reading.faceCount == 1 && reading.faceSize >= 0.08 && reading.quality >= 0.12) {
        // A usable face without an embedding says nothing about who it is. Calling it a miss would
        // punish the frames that the camera's embedding pace skips.
        if (!reading.embedding) return std::nullopt;
        return FaceFrame::face(FaceMatcher::nearest(*reading.embedding, faces));
    }
    return FaceFrame::noFace();
}

// The scan road.

void FaceUnlockController::scan(FaceUnlockTrigger trigger) {
    if (!active()) return;
    // A scan, pending typing or an enrolment keeps new triggers out. No episode means that no lock
    // is in progress.
    if (run_ || typingPending_ || enrolling_ || !episode_) return;
    refreshPermissions();
    if (!setup().isReady()) {
        // A click on the badge gets the hint at once; the other triggers are held to the 30 s
        // limit in showSetupHint().
        showSetupHint(trigger == FaceUnlockTrigger::badgeClick, trigger);
        return;
    }
    if (!episode_->mayScan(trigger, now())) {
        std::string reason;
        // The text is inferred from the counters: nothing typed yet and scans left points to the
        // grace time, anything else to a used-up lock. With 3 scans allowed and 3 started it reads
        // "3 of 3".
        if (!episode_->typed && episode_->scansStarted < limits_.scansPerLock)
            reason = "waiting " + std::to_string(static_cast<long long>(limits_.lockGrace)) +
                     " s after the lock for pointer moves";
        else
            reason = "no scans left at this lock (" + std::to_string(episode_->scansStarted) + " of " +
                     std::to_string(limits_.scansPerLock) + ")";
        note("scan not started by " + std::string(rawValue(trigger)) + ": " + reason);
        return;
    }
    // The readiness above used cached values and the settings; the gate judges the lock evidence
    // and the opened faces too. The log names all the blocks, the badge just the first.
    const auto blocks = FaceUnlockGate::scanBlocks(conditions());
    if (!blocks.empty()) {
        note("scan not started by " + std::string(rawValue(trigger)) + ": gate " + names(blocks));
        phase_.set(Phase::blocked(std::string(FaceUnlockBlocks::message(blocks.front()))));
        showBadge();
        return;
    }

    hintTimer_.cancel();
    // A lock scan still waiting out its delay is replaced by this one. Left alone, it could fire
    // after a quick failure and start another scan.
    lockScanTask_.cancel();
    episode_->beginScan();
    const int id = ++scanID_;
    scanStartedAt_ = now();
    run_.emplace(settings_->matchStrictness(), settings_->livenessStrictness(), limits_.scanTimeout);
    phase_.set(Phase::scanning());
    showBadge();
    lastNote_.reset();
    log().info("scan ", id, " started by ", rawValue(trigger), " (", episode_->scansStarted, " of ", limits_.scansPerLock,
               " at this lock), match ", rawValue(settings_->matchStrictness()), ", liveness ",
               rawValue(settings_->livenessStrictness()));

    // Stays on beyond a passed scan and goes off when typePassword() ends. A failed scan turns it
    // off in finish(), and one broken off with a reason in endScan().
    watchKeys(true);
    // A copy shared with the camera's queue: disarm() may clear faces_ on the main loop while a
    // frame is being matched.
    auto faces = std::make_shared<const std::vector<EnrolledFace>>(faces_);
    scanClock_ = mediaNow();
    // The offset from lock to scan: a lock at 100.0 and a scan at 101.5 on the media clock give
    // 1.5 s. It stays empty when no lock time is known.
    timing_ = FaceScanTiming(lockClock_ ? std::optional<double>(scanClock_ - *lockClock_) : std::nullopt);

    std::weak_ptr<FaceUnlockController> weak = weak_from_this();
    const double start = scanClock_;
    auto clock = clock_;
    auto& loop = platform::RunLoop::main();
    // Both callbacks run off the main loop, so they work on captured values and leave the
    // controller's members alone. What they find is posted to the main loop, where the scan number
    // is checked before any state changes.
    const bool started = camera_ && camera_->start(
        [weak, start, clock, id, &loop](double) {
            const double at = clock->mediaTime() - start;
            loop.post([weak, at, id] {
                if (auto self = weak.lock(); self && self->scanID_ == id) self->timing_.mark(FaceScanTiming::Mark::running, at);
            });
        },
        [weak, start, clock, id, faces, &loop](const FaceReading& reading, double time) {
            auto verdict = frame(reading, *faces);  // matched here, on the camera's queue
            const double at = clock->mediaTime() - start;
            FrameTiming timing{at, reading.analysisTime, reading.embedTime};
            // The embedding itself is not passed on; the match result, the liveness sample and the
            // timings are enough for the run.
            loop.post([weak, sample = reading.sample, verdict, count = reading.faceCount, time, timing, id] {
                if (auto self = weak.lock()) self->take(sample, verdict, count, time, timing, id);
            });
        });
    timing_.mark(FaceScanTiming::Mark::setup, mediaNow() - scanClock_);
    if (started) {
        // Readings drive the run, so a camera that delivers none would leave the scan open without
        // this timer. It waits 1.5 s beyond the run's own limit to let that one act first: a limit
        // of 10 s gives 11.5 s here.
        scanTimer_ = platform::spawn(weak, [weak, id, wait = limits_.scanTimeout + 1.5]() -> platform::Task<> {
            co_await platform::sleepFor(wait);
            if (auto self = platform::lockOrEnd(weak)) self->expireScan(id);
        });
    } else {
        // A camera that did not start takes the same way out as any failed scan, so the run and
        // the number are cleaned up in one place.
        finish(FaceScanRun::Outcome::failed(FaceUnlockBlock::noCamera), id);
    }
}

void FaceUnlockController::take(const std::optional<LivenessSample>& sample, const std::optional<FaceFrame>& frame,
                                int faceCount, double time, FrameTiming timing, int scan) {
    // A reading posted just before the scan ended arrives here afterwards; endScan() has raised
    // scanID_ by then, so it no longer matches.
    if (scan != scanID_ || !run_) return;
    const auto outcome = run_->add(sample, frame, time);
    // An embedding time of 0 means none was made, and is passed as empty so that it does not count
    // as a very fast one.
    timing_.frame(timing.at, timing.analysis, timing.embed > 0 ? std::optional<double>(timing.embed) : std::nullopt);
    if (faceCount == 1) timing_.mark(FaceScanTiming::Mark::firstFace, timing.at);
    if (run_->tally.verdict().kind == FaceMatchTally::Verdict::Kind::recognised)
        timing_.mark(FaceScanTiming::Mark::recognised, timing.at);
    if (run_->report && run_->report->verdict == LivenessReport::Verdict::live)
        timing_.mark(FaceScanTiming::Mark::live, timing.at);
    // Empty for a usable face without an embedding. Its liveness sample has still gone into the
    // run above; there is just no distance to log.
    if (frame) {
        std::string distance;
        switch (frame->kind) {
            case FaceFrame::Kind::face:
                distance = frame->match ? decimals(frame->match->distance, 3) : "no enrolled face";
                break;
            case FaceFrame::Kind::noFace: distance = "no usable face"; break;
            case FaceFrame::Kind::severalFaces: distance = "several faces"; break;
        }
        log().info("scan ", scan, " t=", decimals(time, 2), " faces=", faceCount, " distance=", distance, " ",
                   summary(*run_));
    }
    // Comes last, because finish() leads to endScan(), which destroys the run that the lines above
    // read.
    if (outcome.kind != FaceScanRun::Outcome::Kind::going) finish(outcome, scan);
}

void FaceUnlockController::finish(const FaceScanRun::Outcome& outcome, int scan) {
    if (scan != scanID_ || outcome.kind == FaceScanRun::Outcome::Kind::going) return;
    // The verdicts, the summary and the elapsed time are taken now, since endScan() below resets
    // the run.
    const auto match = run_ ? run_->tally.verdict() : FaceMatchTally::Verdict::undecided();
    const auto liveness = run_ && run_->report ? run_->report->verdict : LivenessReport::Verdict::watching;
    const std::string line = run_ ? summary(*run_) : std::string();
    const std::string seconds = decimals(now().timeIntervalSince(scanStartedAt_), 1);
    // No reason is given, so endScan() leaves the log line and the key watch to the branches
    // below.
    endScan(std::nullopt);
    if (outcome.kind == FaceScanRun::Outcome::Kind::failed) {
        // A failure that names no block is treated as a timeout.
        const auto block = outcome.block.value_or(FaceUnlockBlock::timedOut);
        const std::string reason =
            block == FaceUnlockBlock::timedOut ? "timeout" : "failure (" + std::string(rawValue(block)) + ")";
        watchKeys(false);
        log().info("scan ", scan, " ended: ", reason, " after ", seconds, " s; ", line);
        timing_.mark(FaceScanTiming::Mark::failed, mediaNow() - scanClock_);
        logTiming(scan);
        // The camera that cannot start here is one without a face model or device: say so plainly.
        phase_.set(Phase::failed(block == FaceUnlockBlock::noCamera ? std::string(cameraUnavailable)
                                                                    : std::string(FaceUnlockBlocks::message(block))));
        return;
    }
    timing_.mark(FaceScanTiming::Mark::passed, mediaNow() - scanClock_);
    log().info("scan ", scan, " passed after ", seconds, " s; ", line);
    // Set before the task is spawned: the run is already gone, so without this flag a trigger
    // could start another scan before typing begins.
    typingPending_ = true;
    auto self = shared_from_this();  // held until typing is done
    platform::spawn([self, match, liveness, start = scanStartedAt_, scan]() -> platform::Task<> {
        try {
            co_await self->typePassword(match, liveness, start, scan);
        } catch (...) {
            // Cleared on the failing path too; a flag left set would make scan() refuse every
            // later trigger.
            self->typingPending_ = false;
            throw;
        }
        self->typingPending_ = false;
    });
}

// Ends the run for finish(), which passes no reason and does its own logging, and for an unlock,
// which passes one and has the log and the key watch handled here.
void FaceUnlockController::endScan(const std::optional<std::string>& reason) {
    if (run_ && reason) {
        watchKeys(false);
        log().info("scan ", scanID_, " ended: ", *reason);
        logTiming(scanID_);
    }
    // Raised even when there is no run, which disowns readings and timers already on their way.
    ++scanID_;
    scanTimer_.cancel();
    scanTimer_ = {};
    // Must come before the reset, as the run is the sign that the camera was started.
    if (run_ && camera_) camera_->stop();
    run_.reset();
    if (episode_) episode_->endScan();
}

void FaceUnlockController::expireScan(int scan) {
    if (scan != scanID_ || !run_) return;
    auto outcome = run_->expire(now().timeIntervalSince(scanStartedAt_));
    // A run that still calls itself going is turned into a timeout. finish() ignores a going
    // outcome, so the scan would otherwise stay open with its timer spent.
    finish(outcome.kind == FaceScanRun::Outcome::Kind::going ? FaceScanRun::Outcome::failed(FaceUnlockBlock::timedOut)
                                                             : outcome,
           scan);
}

void FaceUnlockController::logTiming(int scan) { log().notice("scan ", scan, " timing: ", timing_.summary()); }

platform::Task<void> FaceUnlockController::typePassword(FaceMatchTally::Verdict match, LivenessReport::Verdict liveness,
                                                        platform::Date scanStart, int scan) {
    // Its destructor runs on every way out, early returns and exceptions included, so the key
    // watch ends and the timing is logged once per attempt.
    struct TimingLine {
        FaceUnlockController* self;
        int scan;
        ~TimingLine() {
            self->watchKeys(false);
            self->logTiming(scan);
        }
    } timingLine{this, scan};

    if (lockClock_) {
        // lockSettle is the least time between the lock and the typing. With 2.0 s set and 1.2 s
        // gone since the lock, 0.8 s is waited; a zero or negative rest means no wait.
        const double wait = limits_.lockSettle - (mediaNow() - *lockClock_);
        if (wait > 0) co_await rest(wait);
    }
    timing_.mark(FaceScanTiming::Mark::settled, mediaNow() - scanClock_);

    // Asked again after the wait, during which the session may have been unlocked or Face Unlock
    // disarmed.
    auto c = conditions();
    // The scan that led here may have been the last one allowed, and it must still be able to
    // type. What counts now is whether this lock has had its typing already.
    c.attemptsLeft = episode_ && !episode_->typed;
    const auto blocks = FaceUnlockGate::typeBlocks(c, match, liveness);
    if (!blocks.empty()) {
        log().info("scan ", scan, " not typed: gate ", names(blocks));
        phase_.set(Phase::failed(std::string(FaceUnlockBlocks::message(blocks.front()))));
        co_return;
    }
    const auto sinceKey = system_.secondsSinceLastKeyPress ? system_.secondsSinceLastKeyPress() : std::nullopt;
    // A key pressed 3 s ago in a scan that began 4 s ago stops the typing; one pressed 10 s ago
    // came before the scan and does not. An unknown time counts as no key press.
    if (sinceKey && *sinceKey < now().timeIntervalSince(scanStart)) {
        log().info("scan ", scan, " not typed: key press during the scan");
        phase_.set(Phase::failed("Stopped: a key was pressed during the scan."));
        co_return;
    }
    if (!key_) co_return;
    // Claimed after the checks above, so an attempt that was turned back does not use up the
    // lock's typing.
    if (!episode_ || !episode_->claimTyping()) co_return;

    // The session may unlock itself when logind asks it to; then nothing is typed.
    if (system_.unlockSession) {
        system_.unlockSession();
        // lockChanged(false) clears sawLockNotification_ while this task sleeps. It is looked at
        // every 0.1 s for up to a second before typing is tried.
        const auto deadline = now() + 1.0;
        while (now().timeIntervalSince(deadline) < 0 && sawLockNotification_) co_await rest(0.1);
    }
    // Kept until the unlock is seen or given up on: the locker may read the typed keys' map late.
    std::optional<KeystrokeTyper> typer;
    // Once the unlock has been seen, typing must be skipped, or the password would go to whatever
    // has the focus in the open session.
    if (sawLockNotification_) {
        std::shared_ptr<UnlockSecret> secret;
        try {
            // The password is opened as late as possible. A missing file and a failed opening both
            // leave the secret empty and end in the same message.
            auto bytes = vault_->read(FaceVaultBox::Kind::password);
            if (bytes) secret = FaceVaultBox::openPassword(*bytes, *key_);
        } catch (const std::exception&) {
        }
        if (!secret) {
            phase_.set(Phase::failed("The saved password could not be opened."));
            co_return;
        }
        phase_.set(Phase::typing());
        timing_.mark(FaceScanTiming::Mark::typing, mediaNow() - scanClock_);
        auto keys = system_.makeKeys ? system_.makeKeys() : nullptr;
        typer.emplace(keys, system_.sessionIsLocked);
        const bool typed = co_await typer->type(secret);
        // Wiped before the result is looked at, so a failed typing does not leave it in memory
        // while the task goes on.
        secret->wipe();
        timing_.mark(FaceScanTiming::Mark::typed, mediaNow() - scanClock_);
        log().info("scan ", scan, " password typed: ", typed ? "true" : "false");
        if (!typed) {
            phase_.set(Phase::failed("The password could not be typed."));
            co_return;
        }
    }

    const auto deadline = now() + limits_.unlockConfirmTimeout;
    while (now().timeIntervalSince(deadline) < 0 && sawLockNotification_) co_await rest(0.1);
    // Both signs must still say locked. If the notification is merely late and the system already
    // reports an open session, the unlock counts as confirmed.
    if (sawLockNotification_ && system_.sessionIsLocked && system_.sessionIsLocked()) {
        log().info("scan ", scan, " did not unlock; paused until armed again");
        // Dropping the key keeps a password that did not work from being typed again at the next
        // trigger or the next lock, until the user arms again.
        disarm(false);
        phase_.set(Phase::failed("Did not unlock. Face Unlock is paused until you arm it again in Settings."));
        co_return;
    }
    log().info("scan ", scan, " unlock confirmed");
    // The expiry timer is set anew because touching the session can move its end.
    session_.touch(now());
    scheduleExpiry();
}

void FaceUnlockController::showBadge() {
    // A phase other than idle shows the badge even when setup is incomplete; otherwise the setup
    // hints would stay invisible.
    const bool wanted = isLocked_.get() && active() && settings_->showBadge() &&
                        (setup().isReady() || phase_.get().kind != Phase::Kind::idle);
    if (onBadge) onBadge(wanted);
}

// Lock wiring.

void FaceUnlockController::lockChanged(bool locked) {
    // Repeated notices stop here. A second one for the same lock would build a new episode and
    // hand back the scans and the typing already used.
    if (locked == isLocked_.get()) return;
    isLocked_.set(locked);
    if (locked) {
        sawLockNotification_ = true;
        lockClock_ = mediaNow();
        // Must exist before any trigger can fire, as scan() refuses without an episode.
        episode_.emplace(now(), limits_);
        startPointerWatch();
        refreshPermissions();  // readiness reads them
        const auto response = FaceUnlockAvailability::lockResponse(active(), setup().isReady(), settings_->scanOnLock(),
                                                                   shipping_);
        if (response.kind == FaceUnlockAvailability::LockResponse::Kind::ready) {
            phase_.set(Phase::ready());
            showBadge();
            if (response.scanAtOnce) {
                std::weak_ptr<FaceUnlockController> weak = weak_from_this();
                // Nothing is promised by the delay: scan() makes all its checks again when it
                // ends, and an unlock or disarm in between cancels the task.
                lockScanTask_ = platform::spawn(weak, [weak, delay = limits_.lockScanDelay]() -> platform::Task<> {
                    if (delay > 0) co_await platform::sleepFor(delay);
                    if (auto self = platform::lockOrEnd(weak)) self->scan(FaceUnlockTrigger::locked);
                });
            }
        } else if (response.kind == FaceUnlockAvailability::LockResponse::Kind::setupHint) {
            showSetupHint(false, FaceUnlockTrigger::locked);
        }
        return;
    }
    // This is the flag that typePassword() polls, so clearing it is what tells a running attempt
    // that the unlock happened.
    sawLockNotification_ = false;
    stopPointerWatch();
    lockScanTask_.cancel();
    // A scan cut short by the unlock is ended with a reason, which also stops the camera and the
    // key watch.
    if (run_) endScan(std::string("unlocked"));
    timing_.mark(FaceScanTiming::Mark::unlocked, mediaNow() - scanClock_);
    episode_.reset();
    lockClock_.reset();
    if (phase_.get().kind != Phase::Kind::typing || !typingPending_) phase_.set(Phase::idle());
    showBadge();
}

void FaceUnlockController::watchSession(std::shared_ptr<platform::LoginSession> session) {
    // The old watch goes first, so two sessions cannot both report; passing null simply ends the
    // watching.
    sessionWatch_.reset();
    if (!session) return;
    std::weak_ptr<FaceUnlockController> weak = weak_from_this();
    // Held weakly in the handlers, which are given to the session itself and should not keep it
    // alive.
    std::weak_ptr<platform::LoginSession> weakSession = session;
    platform::LoginSession::Handlers handlers;
    handlers.lockedHintChanged = [weak, weakSession] {
        auto self = weak.lock();
        auto s = weakSession.lock();
        if (self && s) self->lockChanged(s->isLocked());
    };
    handlers.prepareForSleep = [weak](bool sleeping) {
        // The signal comes both before sleep and after it; false is the wake, and that one may
        // start a scan.
        if (auto self = weak.lock(); self && !sleeping) self->systemWoke();
    };
    sessionWatch_ = session->watch(std::move(handlers));
}

void FaceUnlockController::systemWoke() {
    if (isLocked_.get()) scan(FaceUnlockTrigger::systemWake);
}

void FaceUnlockController::screenSaverEnded() {
    if (isLocked_.get()) scan(FaceUnlockTrigger::screenSaverEnded);
}

void FaceUnlockController::startPointerWatch() {
    if (!system_.pointer || pointerWatch_) return;
    // The position at the lock is the baseline, so a resting pointer does not count as a move.
    lastPointer_ = system_.pointer();
    std::weak_ptr<FaceUnlockController> weak = weak_from_this();
    platform::TimerOptions options;
    options.tolerance = 0.05;
    pointerWatch_ = platform::RunLoop::main().addTimer(0.25, true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto position = self->system_.pointer();
        // Both positions must be known. With (10, 10), then no answer, then (10, 10) again nothing
        // has moved, because the last known position is kept across the gap.
        if (position && self->lastPointer_ && *position != *self->lastPointer_) self->scan(FaceUnlockTrigger::pointerMoved);
        if (position) self->lastPointer_ = position;
    }, options);
}

void FaceUnlockController::stopPointerWatch() {
    if (pointerWatch_) pointerWatch_->invalidate();
    pointerWatch_.reset();
    lastPointer_.reset();
}

// Arming, password, faces.

platform::Task<FaceVaultBox::Key> FaceUnlockController::setupKey(std::string reason) {
    // While armed, the held key is reused and the user is not asked again.
    if (key_) co_return *key_;
    auto presence = vault_->itemExists(true);
    if (presence.kind == FaceVault::Presence::Kind::notFound) presence = vault_->itemExists(false);
    // An unreachable keyring is no proof of absence: making a key now would delete the sealed files.
    if (presence.kind == FaceVault::Presence::Kind::error)
        throw FaceVault::Failure(FaceVault::Failure::Case::keychain, presence.status);
    // An adopted older item is looked up again, so that it goes through unlockKey() like any other
    // found item instead of being passed over for a new key.
    if (presence.kind == FaceVault::Presence::Kind::notFound && vault_->adoptLegacyItem())
        presence = vault_->itemExists(false);
    if (presence.kind == FaceVault::Presence::Kind::found) co_return co_await vault_->unlockKey(std::move(reason));
    co_return vault_->makeKey();
}

platform::Task<std::optional<std::string>> FaceUnlockController::savePassword(std::shared_ptr<UnlockSecret> secret) {
    if (busy_.get() || !secret || secret->isEmpty()) {
        // The secret is wiped even when the request is refused, so the caller need not do it on
        // any path.
        if (secret) secret->wipe();
        co_return std::string(saveFirst);
    }
    busy_.set(true);
    ClearOnExit done{busy_};
    struct WipeOnExit {
        std::shared_ptr<UnlockSecret> secret;
        ~WipeOnExit() { secret->wipe(); }
    } wipe{secret};

    // A copy of the hook, so the check on the other queue does not reach into the controller. It
    // runs there to keep the main loop free; with no hook set, the password is not accepted.
    auto check = system_.isLoginPassword;
    const bool accepted =
        check && co_await platform::onQueue(PasswordPresence::checkQueue(), [check, secret] { return check(*secret); });
    if (!accepted) co_return std::string(notLoginPassword);
    std::exception_ptr failure;
    try {
        auto key = co_await setupKey("save your login password for Face Unlock");
        vault_->write(FaceVaultBox::sealPassword(*secret, key), FaceVaultBox::Kind::password);
    } catch (const platform::CancellationError&) {
        // A cancelled task stays cancelled, rather than being reported as a vault problem.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return describe(failure, "save the password");
    // Set after the write has succeeded, so the flag does not claim a password that was not
    // stored. An empty result means success; otherwise it is the text to show.
    settings_->setPasswordSaved(true);
    co_return std::nullopt;
}

platform::Task<void> FaceUnlockController::removeFace(platform::UUID id) {
    if (busy_.get()) co_return;
    busy_.set(true);
    ClearOnExit done{busy_};
    std::vector<EnrolledFace> kept;
    std::exception_ptr failure;
    try {
        auto key = co_await setupKey("remove a face from Face Unlock");
        std::vector<EnrolledFace> all;
        // Read from the sealed file, as faces_ is empty while disarmed. No file counts as an empty
        // list, and an id that is not in the list leaves the faces as they were.
        if (auto bytes = vault_->read(FaceVaultBox::Kind::faces)) all = FaceVaultBox::openFaces(*bytes, key);
        for (auto& f : all)
            if (!(f.id == id)) kept.push_back(std::move(f));
        vault_->write(FaceVaultBox::sealFaces(kept, key), FaceVaultBox::Kind::faces);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        notice_.set(describe(failure, "remove the face"));
        co_return;
    }
    std::vector<FaceListEntry> entries;
    for (const auto& f : kept) entries.emplace_back(f);
    // The visible list follows after the sealed one is written; a failure above leaves both
    // unchanged in the settings and in memory.
    settings_->setFaces(std::move(entries));
    // Opened faces are kept in memory just for an armed session; otherwise the next arm() loads
    // them.
    if (isArmed()) faces_ = kept;
    // With no face left there is nothing to match, so the key is given up too.
    if (kept.empty()) disarm(false);
}

platform::Task<void> FaceUnlockController::arm() {
    if (busy_.get()) co_return;
    busy_.set(true);
    ClearOnExit done{busy_};
    try {
        // Goes to the vault directly and not through setupKey(), because arming must not create a
        // key.
        auto key = co_await vault_->unlockKey("arm Face Unlock");
        std::vector<EnrolledFace> faces;
        if (auto bytes = vault_->read(FaceVaultBox::Kind::faces)) faces = FaceVaultBox::openFaces(*bytes, key);
        // The members change after the steps that can fail on the key or the file, so a failed
        // arming leaves the earlier state as it was.
        key_ = key;
        faces_ = std::move(faces);
        session_.length = settings_->sessionLength();
        session_.arm(now());
        sessionLapsed_.set(false);
        scheduleExpiry();
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        notice_.set(describe(std::current_exception(), "arm Face Unlock"));
    }
}

void FaceUnlockController::disarm(bool lapsed) {
    if (key_) log().info("disarmed: ", lapsed ? "armed time ran out" : "paused");
    key_.reset();
    faces_.clear();
    session_.end();
    // Remembers why the key went: setup() reports it, and the hint then says timed out instead of
    // paused.
    sessionLapsed_.set(lapsed);
    armedUntil_.set(std::nullopt);
    expiryTimer_.cancel();
    expiryTimer_ = {};
    // During a lock the badge may still promise a scan, so the waiting one is cancelled and a
    // ready phase taken back. Other phases keep their message.
    if (isLocked_.get()) {
        lockScanTask_.cancel();
        if (phase_.get().kind == Phase::Kind::ready) phase_.set(Phase::idle());
        showBadge();
    }
}

void FaceUnlockController::scheduleExpiry() {
    armedUntil_.set(session_.expiry());
    expiryTimer_.cancel();
    const auto expiry = session_.expiry();
    if (!expiry) return;
    // Waits at least a second, so an end that is due or just past cannot make the timer reschedule
    // itself in a tight loop: 0.2 s left becomes 1 s.
    const double delay = std::max(1.0, expiry->timeIntervalSince(now()));
    std::weak_ptr<FaceUnlockController> weak = weak_from_this();
    expiryTimer_ = platform::spawn(weak, [weak, delay]() -> platform::Task<> {
        co_await platform::sleepFor(delay);
        auto self = platform::lockOrEnd(weak);
        // The end may have moved while this slept, so the session is asked again and, if still
        // armed, a new wait is set.
        if (self->session_.isArmed(self->now())) {
            self->scheduleExpiry();
        } else {
            self->disarm(true);
            self->showSetupHint(true, std::nullopt);
        }
    });
}

void FaceUnlockController::applySessionLength(FaceUnlockSessionLength length) {
    session_.length = length;
    if (isArmed()) scheduleExpiry();
}

void FaceUnlockController::refreshPermissions() {
    accessibilityTrusted_.set(system_.accessibilityTrusted && system_.accessibilityTrusted());
    cameraAllowed_.set(system_.cameraAuthorized && system_.cameraAuthorized());
    cameraDenied_.set(system_.cameraDenied && system_.cameraDenied());
}

void FaceUnlockController::requestAccessibility() {
    // Nothing to grant on X11: the test extension is there or it is not.
    accessibilityTrusted_.set(system_.accessibilityTrusted && system_.accessibilityTrusted());
}

platform::Task<void> FaceUnlockController::enroll() {
    if (busy_.get() || enrolling_) co_return;
    // The text below turns on the camera permission, so that is read afresh.
    refreshPermissions();
    EnrollmentStatus status;
    status.problem = cameraAllowed_.get() ? cameraUnavailable : "Allow the camera first.";
    enrollment_.set(status);
    co_return;
}

void FaceUnlockController::cancelEnrollment() {
    if (!enrolling_ && !enrollment_.get()) return;
    // A status can be shown with no enrolment running; the camera is then left alone, as a scan
    // might be using it.
    if (enrolling_) {
        enrollTimer_.cancel();
        enrollTimer_ = {};
        if (camera_) camera_->stop();
    }
    enrolling_.reset();
    enrollment_.set(std::nullopt);
}

void FaceUnlockController::showSetupHint(bool force, std::optional<FaceUnlockTrigger> trigger) {
    if (!isLocked_.get() || !active()) return;
    const auto readiness = setup();
    if (!readiness.featureEnabled) return;
    const auto step = readiness.nextStep();
    // No next step means that everything is in place and there is nothing to hint at.
    if (!step) return;
    std::string message;
    if (*step == FaceUnlockSetupStep::arm)
        message = readiness.sessionLapsed ? "Face Unlock timed out \u2014 arm it again in Settings"
                                          : "Face Unlock is paused \u2014 arm it in Settings";
    else
        message = "Face Unlock isn't set up \u2014 open Settings";
    // After a hint at second 0, a pointer move at second 20 shows nothing and one at second 31
    // shows it again. A forced hint skips the limit but restarts it.
    if (!force && now().timeIntervalSince(hintShownAt_) < 30) return;
    hintShownAt_ = now();
    note("not ready (" + (trigger ? std::string(rawValue(*trigger)) : std::string("check")) +
         "): " + names(FaceUnlockGate::scanBlocks(readiness.conditions())));
    phase_.set(Phase::blocked(message));
    showBadge();
    hintTimer_.cancel();
    std::weak_ptr<FaceUnlockController> weak = weak_from_this();
    hintTimer_ = platform::spawn(weak, [weak, message]() -> platform::Task<> {
        co_await platform::sleepFor(6);
        auto self = platform::lockOrEnd(weak);
        // Compared with its own message, so a scan or a newer text that has taken over the badge
        // in these 6 s is not wiped.
        if (self->phase_.get() == Phase::blocked(message)) {
            self->phase_.set(Phase::idle());
            self->showBadge();
        }
    });
}

}  // namespace tolvin
