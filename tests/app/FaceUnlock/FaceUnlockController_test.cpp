/*
 * Drives the face unlock controller through locking, scanning, typing and unlocking, and checks
 * the phases it shows, the lines it logs and the keys it sends. A fixture template owns the fakes
 * and the flags that the controller reads through callbacks; derived fixtures replace some of them
 * with a mocked logind on a private bus, then with a real screen locker on a virtual X server. Two
 * clocks are at work: the controller's delays run on virtual time that tests advance by hand,
 * while bus traffic, password checks and child processes are awaited in real time. Lock state has
 * two halves as well, the value the controller asks for and the change it is told about, and where
 * the first is a fixture flag a test must move both.
 */
#include "app/FaceUnlock/FaceUnlockController.h"

#include <gtest/gtest.h>
#include <atomic>
#include <unistd.h>

#include "FaceUnlockFakes.h"
#include "app/FaceUnlock/PasswordPresence.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureFlagStore.h"
#include "platform/foundation/Logger.h"
#include "platform/keyboard/KeyInjector.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/security/PasswordCheck.h"
#include "support/ChildProcess.h"
#include "support/ComposedDesktop.h"
#include "support/Desktop.h"
#include "support/Screenshot.h"
#include "support/SystemServiceMock.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <filesystem>
#include <thread>

using namespace tolvin;
using Phase = FaceUnlockController::Phase;

namespace {

// Records what a run would post; checks are answered from the fixture's flags.
class RecordingKeys final : public KeystrokeTyper::Keys {
public:
    // Raw UTF-8, so its size counts bytes and not characters.
    std::string typed;
    // One entry per call in call order, so tests can check what came first and last without caring
    // which characters were typed.
    std::vector<std::string> events;
    bool grabbed = true;
    std::size_t grabLostAfter = std::string::npos;  // the locker lets go after this many bytes
    // The default limit is npos, which no string size reaches, so the grab then depends on the
    // flag alone. With a limit of 3 the grab is gone once three bytes are in.
    bool keyboardGrabbedByOther() override { return grabbed && typed.size() < grabLostAfter; }
    bool begin(std::string_view) override { return true; }
    bool typeCharacter(std::string_view c) override {
        typed += c;
        events.push_back("key");
        return true;
    }
    bool tapShift() override {
        events.push_back("shift");
        return true;
    }
    bool clearLine() override {
        events.push_back("clear");
        return true;
    }
    bool tapReturn() override {
        events.push_back("return");
        return true;
    }
    // Recorded like a key, because tests check when the run is closed: not before the unlock is
    // seen or the wait for it is given up.
    void finish() override { events.push_back("finish"); }
};

// Holds the controller's reading callback from start to stop. The fixture treats a non-empty
// callback as "the camera is running", and its frame helpers end on that.
class FakeCamera final : public FaceCameraSource {
public:
    bool startable = true;
    int starts = 0, stops = 0;
    OnReading onReading;
    bool start(OnRunning running, OnReading reading) override {
        // Counted before the refusal, so a start that fails still shows up in the count.
        ++starts;
        if (!startable) return false;
        onReading = std::move(reading);
        // Reports running from inside start(), so the controller gets this call before start() has
        // returned.
        if (running) running(0.01);
        return true;
    }
    void stop() override {
        ++stops;
        // Dropping the callback is what ends the loops that feed frames.
        onReading = nullptr;
    }
};

const platform::UUID adaID = *platform::UUID::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// All 128 entries hold the same value. Throughout these tests 0.1 is Ada's face and 0.9 a
// stranger's.
FaceEmbedding embedding(float v) { return *FaceEmbedding::make(std::vector<float>(128, v)); }

// The base is a parameter so that the same fakes and helpers can sit on plain gtest or on the
// fixture that brings up a private system bus.
template <class Base = ::testing::Test>
struct ControllerBase : Base {
    platform::VirtualTime time;
    platform::LogCapture logs;
    testsupport::TempDir tmp;
    std::shared_ptr<facetest::MemoryKeyring> keyring = std::make_shared<facetest::MemoryKeyring>();
    std::shared_ptr<facetest::ScriptedPresence> presence = std::make_shared<facetest::ScriptedPresence>();
    // Built from the directory, keyring and presence above it, so those must stay declared first.
    std::shared_ptr<FaceVault> vault = std::make_shared<FaceVault>(tmp / "vault", keyring, presence);
    std::shared_ptr<FaceUnlockSettings> settings = std::make_shared<FaceUnlockSettings>(platform::UserDefaults::ephemeral());
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<RecordingKeys> keys = std::make_shared<RecordingKeys>();
    std::shared_ptr<FeatureRegistry> features;

    // The system as the fixture sets it.
    bool locked = false, console = true, trusted = true, cameraOK = true, passwordOK = true;
    // Empty means that no key press is known; a number is the age of the last one in seconds.
    std::optional<double> sinceKey;
    // The on and off requests in order, which shows when listening began and ended.
    std::vector<bool> keyWatch;
    int unlockCalls = 0;
    bool unlockWorks = false;
    // Atomic because the password check that raises it runs on a queue away from the main loop.
    std::atomic<int> checksOffTheSharedQueue{0};
    std::pair<int, int> pointer{10, 10};
    // Declared last so that it is destroyed first: its callbacks point back at the flags and fakes
    // above.
    std::shared_ptr<FaceUnlockController> controller;

    void SetUp() override {
        Base::SetUp();
        makeController();
    }

    // Each callback reads its flag at the moment the controller asks, so a test can change a flag
    // in the middle of a scan. A second controller made here shares the vault, camera and keys
    // with the first.
    std::shared_ptr<FaceUnlockController> make(bool shipping) {
        FaceUnlockSystem s;
        s.sessionIsLocked = [this] { return locked; };
        s.onConsole = [this] { return console; };
        s.accessibilityTrusted = [this] { return trusted; };
        s.cameraAuthorized = [this] { return cameraOK; };
        s.cameraDenied = [] { return false; };
        s.secondsSinceLastKeyPress = [this] { return sinceKey; };
        s.watchKeyPresses = [this](bool on) { keyWatch.push_back(on); };
        // With unlockWorks set, the flag drops at once but the notice is posted to the main loop.
        // The controller therefore hears of the unlock after its own request has returned, as it
        // would from a real session, and is not re-entered from inside that request.
        s.unlockSession = [this] {
            ++unlockCalls;
            if (unlockWorks) {
                locked = false;
                platform::RunLoop::main().post([this] { controller->lockChanged(false); });
            }
        };
        s.makeKeys = [this] { return std::static_pointer_cast<KeystrokeTyper::Keys>(keys); };
        // Notes whether the check runs on the queue shared with the password dialog; a caller on
        // another queue is counted, not refused.
        s.isLoginPassword = [this](const UnlockSecret&) {
            if (!PasswordPresence::checkQueue().isCurrent()) ++checksOffTheSharedQueue;
            return passwordOK;
        };
        s.pointer = [this] { return std::optional<std::pair<int, int>>(pointer); };
        return FaceUnlockController::make(settings, vault, camera, features, FaceUnlockLimits::standard(), s, shipping);
    }
    // The registry has to exist and have the feature switched on before make() runs, since make()
    // hands it to the controller.
    void makeController() {
        auto store = std::make_shared<InMemoryFlagStore>();
        features = std::make_shared<FeatureRegistry>(std::vector<FeatureDescriptor>{FeatureCatalog::faceUnlockDescriptor(true)},
                                                     store, nullptr);
        features->setEnabled(FeatureCatalog::faceUnlock, true);
        controller = make(true);
    }

    // A vault holding Ada and the password "pässwörd", and an armed controller.
    void enrolAndArm(const char* password = "p\xC3\xA4sswörd") {
        // Faces and password are sealed under one key and written straight to the vault, so no
        // password check or save through the controller is involved.
        auto key = vault->makeKey();
        EnrolledFace ada{adaID, "Ada", platform::Date{0}, {embedding(0.1f)}};
        vault->write(FaceVaultBox::sealFaces(std::vector<EnrolledFace>{ada}, key), FaceVaultBox::Kind::faces);
        vault->write(FaceVaultBox::sealPassword(*UnlockSecret::make(password), key), FaceVaultBox::Kind::password);
        // The settings carry their own list of faces and a password-saved flag beside the vault's
        // contents. Both are set here so that the two agree before arming.
        settings->setFaces({FaceListEntry(ada)});
        settings->setPasswordSaved(true);
        // Keeps the lock itself from starting a scan, so a scan in these tests comes from the
        // trigger the test names and the camera's start count stays exact.
        settings->setScanOnLock(false);
        run(controller->arm());
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(controller->isArmed());
    }
    // For tasks that finish on work already due on the main loop. One that hops to another queue
    // may not be done when the expectation is read and needs the template below; a plain run(task)
    // on a void task picks this overload.
    void run(platform::Task<void> task) {
        bool done = false;
        platform::spawn([&done, t = std::move(task)]() mutable -> platform::Task<void> {
            co_await std::move(t);
            done = true;
        });
        time.runPending();
        EXPECT_TRUE(done);
    }
    // Waits for the task's answer (the password check hops to a queue of its own and back).
    template <class T>
    T run(platform::Task<T> task) {
        // Wrapped in an optional of its own because T may itself be an optional: an answer of
        // nullopt, which savePassword gives for success, still counts as having arrived.
        std::optional<T> out;
        platform::spawn([&out, t = std::move(task)]() mutable -> platform::Task<void> { out = co_await std::move(t); });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return out.has_value(); }, 20));
        // After a timeout this yields an empty T, which for savePassword reads like success. The
        // expectation above is what reports that no answer came.
        return out.value_or(T{});
    }
    // The flag goes first, so that a controller that asks for the lock state while handling the
    // notice gets the same answer. The virtual clock does not advance, so delays counted from the
    // lock start at zero for the caller.
    void lock() {
        locked = true;
        controller->lockChanged(true);
        time.runPending();
    }
    // One camera frame: a face of Ada (or `other`), blinking when `closed`.
    void frame(double t, bool closed, float value = 0.1f, int faces = 1) {
        // Catches a frame sent before a scan or after it has ended, when the callback is empty and
        // calling it would throw.
        ASSERT_TRUE(camera->onReading) << "camera not running";
        FaceReading r;
        r.faceCount = faces;
        // Size and quality lie well above the 0.08 and 0.12 that FrameVerdicts accepts, so a frame
        // is judged by its embedding and its blink.
        r.faceSize = 0.3;
        r.quality = 0.5;
        r.sample = LivenessSample{t, closed ? 0.05 : 0.3, 0, 0, 0, 0.5, 0.5};
        r.embedding = embedding(value);
        r.analysisTime = 0.02;
        camera->onReading(r, t);
        time.runPending();
    }
    // Frames every 0.15 s until the scan ends (at most 20).
    void liveFace(float value = 0.1f) {
        // The third frame, at t = 0.30, is the blink; the frames around it have open eyes. The
        // loop normally ends early, when the controller stops the camera, and 20 frames make 3 s
        // at the most. Frame times and the virtual clock move by the same step and so stay in
        // line.
        for (int i = 0; i < 20 && camera->onReading; ++i) {
            frame(i * 0.15, i == 2, value);
            time.advance(0.15);
        }
    }
};
using ControllerFixture = ControllerBase<>;

// The same controller following python3-dbusmock's logind on a private system bus.
struct LogindControllerFixture : ControllerBase<testsupport::SystemServiceMock> {
    static constexpr const char* manager = "/org/freedesktop/login1";
    static constexpr const char* sessionPath = "/org/freedesktop/login1/session/c1";
    // Adds a session owned by this user, then teaches the mock to answer GetSessionByPID with its
    // path, and only then opens the session that the controller will follow. The arguments are
    // GVariant text, hence the quotes inside the strings.
    void SetUp() override {
        ControllerBase::SetUp();
        startService("logind", "org.freedesktop.login1");
        // A skip or a fatal failure inside startService() returns only from that call, so it has
        // to be checked here before the mock is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddSession",
                             {"'c1'", "'seat0'", "uint32 " + std::to_string(getuid()), "'me'", "true"}),
                  0);
        ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.AddMethod",
                             {"'org.freedesktop.login1.Manager'", "'GetSessionByPID'", "'u'", "'o'",
                              quoted(std::string("ret = '") + sessionPath + "'")}),
                  0);
        auto session = platform::LoginSession::open(bus->address());
        ASSERT_TRUE(session);
        // From here lock changes arrive over the bus, but the controller's own question whether
        // the session is locked is still answered by the fixture's flag.
        controller->watchSession(session);
    }
    // Turns the main loop in real time, since a bus message arrives whenever it arrives and
    // virtual time cannot hurry it.
    bool until(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 20); }
};

}  // namespace

// Pins both sides of the size limit: 0.079 counts as no face, while 0.08 with quality 0.12 goes
// through. Several faces win over any size, and a good face without an embedding gives no verdict
// at all, which is different from noFace.
TEST(FaceUnlockControllerPure, FrameVerdicts) {
    const std::vector<EnrolledFace> faces{{adaID, "Ada", platform::Date{0}, {embedding(0.1f)}}};
    struct Case {
        const char* name;
        int count;
        double size, quality;
        bool embedded;
        std::optional<FaceFrame::Kind> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"two faces, whatever their size", 2, 0.01, 0, false, FaceFrame::Kind::severalFaces},
             {"too small", 1, 0.079, 0.9, true, FaceFrame::Kind::noFace},
             {"just big and good enough, no embedding: no verdict", 1, 0.08, 0.12, false, std::nullopt},
             {"embedded", 1, 0.08, 0.12, true, FaceFrame::Kind::face},
             {"NaN size", 1, std::nan(""), 0.5, true, FaceFrame::Kind::noFace},
             {"no face", 0, 0, 0, false, FaceFrame::Kind::noFace},
         }) {
        SCOPED_TRACE(c.name);
        FaceReading r;
        r.faceCount = c.count;
        r.faceSize = c.size;
        r.quality = c.quality;
        if (c.embedded) r.embedding = embedding(0.1f);
        auto f = FaceUnlockController::frame(r, faces);
        ASSERT_EQ(f.has_value(), c.expected.has_value());
        if (f) EXPECT_EQ(f->kind, *c.expected);
    }
    // With nobody enrolled a usable face is still a face, only one that matches no name.
    FaceReading r;
    r.faceCount = 1, r.faceSize = 0.2, r.quality = 0.2, r.embedding = embedding(0.1f);
    EXPECT_EQ(FaceUnlockController::frame(r, {}), FaceFrame::face(std::nullopt));  // no enrolled face
}

TEST(FaceUnlockControllerPure, SummaryAndDescriptions) {
    // A run that has seen no frame: no best score yet, and none of the three matches it needs.
    FaceScanRun run(FaceMatchStrictness::standard, LivenessStrictness::standard, 6);
    EXPECT_EQ(FaceUnlockController::summary(run),
              "best=none matched=0/3 misses=0 blinks=0 motion=0.000 parallax=0.000 liveness=watching");
    EXPECT_EQ(FaceUnlockController::names({FaceUnlockBlock::noFaces, FaceUnlockBlock::notArmed}), "noFaces, notArmed");
    EXPECT_EQ(FaceUnlockController::describe(std::make_exception_ptr(FaceVault::Failure(FaceVault::Failure::Case::cancelled)),
                                             "save the password"),
              "Could not save the password: the check was cancelled.");
    // An exception that is not a vault failure gets the general wording, and its own text, here
    // "disk", does not reach the user.
    EXPECT_EQ(FaceUnlockController::describe(std::make_exception_ptr(std::runtime_error("disk")), "remove the face"),
              "Could not remove the face: the saved Face Unlock data could not be opened.");
}

TEST_F(ControllerFixture, HeldBackWithoutTheShippingFlag) {
    // Built beside the fixture's controller, which is the one that enrolAndArm() arms.
    auto held = make(false);
    enrolAndArm();
    // Set by hand because lock() would tell the fixture's controller about the lock and not this
    // one.
    locked = true;
    held->lockChanged(true);
    held->scan(FaceUnlockTrigger::badgeClick);
    time.runPending();
    EXPECT_EQ(camera->starts, 0);
    EXPECT_EQ(held->phase(), Phase::idle());
}

// The whole path in order: passing scan, request to logind, one second of waiting, keys, Return,
// then confirmation once the unlock is seen.
TEST_F(ControllerFixture, ALiveMatchingFaceTypesThePasswordAndTheUnlockIsConfirmed) {
    enrolAndArm();
    lock();
    time.advance(1);
    controller->scan(FaceUnlockTrigger::badgeClick);
    EXPECT_EQ(controller->phase(), Phase::scanning());
    ASSERT_EQ(camera->starts, 1);
    EXPECT_TRUE(logs.contains("scan 1 started by badgeClick (1 of 4 at this lock), match standard, liveness standard"));

    // The unlock arrives after the Return: the lock monitor reports it.
    liveFace();
    time.advance(1.5);  // a second for logind's unlock to show, then the keys
    EXPECT_EQ(camera->stops, 1);
    EXPECT_EQ(unlockCalls, 1);  // logind was asked first
    EXPECT_EQ(keys->typed, "p\xC3\xA4sswörd");
    ASSERT_GE(keys->events.size(), 4u);
    EXPECT_EQ(keys->events.front(), "shift");
    EXPECT_EQ(keys->events[1], "clear");
    EXPECT_EQ(keys->events.back(), "return");  // the keys stay mapped until the unlock is seen
    EXPECT_EQ(controller->phase(), Phase::typing());

    // Plays the locker accepting the password. Until this point the controller stays in the typing
    // phase and the key run stays open.
    locked = false;
    controller->lockChanged(false);
    time.advance(0.5);
    EXPECT_TRUE(logs.contains("unlock confirmed"));
    EXPECT_EQ(keys->events.back(), "finish");
    EXPECT_TRUE(controller->isArmed());
    EXPECT_FALSE(controller->typingPending());
    EXPECT_TRUE(logs.contains("scan 1 password typed: true"));  // the passed scan's number labels the typing
    EXPECT_EQ(logs.matching("scan 1 timing:").size(), 1u);
}

TEST_F(ControllerFixture, ASessionThatUnlocksOnLogindsRequestGetsNothingTyped) {
    enrolAndArm();
    unlockWorks = true;
    lock();
    controller->scan(FaceUnlockTrigger::badgeClick);
    liveFace();
    // Longer than the second given to logind, so typing would have begun by now had the unlock
    // been missed.
    time.advance(2);
    EXPECT_EQ(unlockCalls, 1);
    EXPECT_TRUE(keys->typed.empty());
    EXPECT_TRUE(logs.contains("unlock confirmed"));
}

TEST_F(ControllerFixture, TypingStopsWhenTheLockGoesAwayMidWay) {
    enrolAndArm();
    lock();
    controller->scan(FaceUnlockTrigger::badgeClick);
    // Three bytes are "p" and the two-byte "ä", so the grab is gone after two characters.
    keys->grabLostAfter = 3;  // the locker goes away after the first characters
    liveFace();
    time.advance(6);
    EXPECT_LT(keys->typed.size(), std::string("p\xC3\xA4sswörd").size());
    // No Return may follow a typing run that was cut short, or half a password would be submitted.
    EXPECT_EQ(std::count(keys->events.begin(), keys->events.end(), "return"), 0);
    EXPECT_EQ(controller->phase(), Phase::failed("The password could not be typed."));
}

TEST_F(ControllerFixture, AStillLockedSessionAfterTypingPausesFaceUnlock) {
    enrolAndArm();
    lock();
    controller->scan(FaceUnlockTrigger::badgeClick);
    liveFace();
    time.advance(6);  // logind's second, the keys, then 4 s of waiting for the unlock
    EXPECT_EQ(controller->phase(), Phase::failed("Did not unlock. Face Unlock is paused until you arm it again in Settings."));
    EXPECT_EQ(keys->events.back(), "finish");  // given up: the key map is put back
    EXPECT_FALSE(controller->isArmed());
    // A pause is kept apart from a session whose time ran out; only the latter counts as lapsed.
    EXPECT_FALSE(controller->sessionLapsed());
    EXPECT_TRUE(logs.contains("disarmed: paused"));
}

// The blocks build on each other and must keep their order, since the last one relies on how many
// scans the earlier ones used. The refused click before the lock and the pointer moves inside the
// grace use none.
TEST_F(ControllerFixture, ScanRefusalsAndEndings) {
    enrolAndArm();
    {
        SCOPED_TRACE("no episode: nothing, no note");
        controller->scan(FaceUnlockTrigger::badgeClick);
        EXPECT_EQ(camera->starts, 0);
    }
    lock();
    {
        SCOPED_TRACE("pointer moves inside the grace note the wait, once");
        // Three seconds after the lock, inside the five in which pointer moves are ignored. The
        // badge click in the next block comes at the same moment and is let through.
        time.advance(3);
        controller->scan(FaceUnlockTrigger::pointerMoved);
        controller->scan(FaceUnlockTrigger::pointerMoved);
        EXPECT_EQ(logs.matching("waiting 5 s after the lock for pointer moves").size(), 1u);
        EXPECT_EQ(camera->starts, 0);
    }
    {
        SCOPED_TRACE("a stranger fails the scan");
        controller->scan(FaceUnlockTrigger::badgeClick);
        // No blink and no clock movement: the frames alone end the scan, before its time could run
        // out.
        for (int i = 0; i < 10 && camera->onReading; ++i) frame(i * 0.1, false, 0.9f);
        EXPECT_EQ(controller->phase(), Phase::failed(std::string(FaceUnlockBlocks::message(FaceUnlockBlock::noMatch))));
        EXPECT_TRUE(logs.contains("scan 1 ended: failure (noMatch)"));
    }
    {
        SCOPED_TRACE("no frame at all: the back-stop ends it 7.5 s on");
        controller->scan(FaceUnlockTrigger::badgeClick);
        // Brackets the back-stop: still scanning at 7.4 s, over by 7.6 s.
        time.advance(7.4);
        EXPECT_TRUE(controller->isScanning());
        time.advance(0.2);
        EXPECT_FALSE(controller->isScanning());
        EXPECT_TRUE(logs.contains("ended: timeout"));
    }
    {
        SCOPED_TRACE("a reading of an ended scan changes nothing");
        // Ending the scan stopped the camera, which empties the callback, so a late frame has no
        // way back to the controller.
        auto late = camera->onReading;
        EXPECT_FALSE(late);
    }
    {
        SCOPED_TRACE("a camera that cannot start");
        // A start that fails still uses up a scan. The stranger, the timeout and this one make
        // three.
        camera->startable = false;
        controller->scan(FaceUnlockTrigger::badgeClick);
        EXPECT_EQ(controller->phase(), Phase::failed(FaceUnlockController::cameraUnavailable));
        EXPECT_TRUE(logs.contains("failure (noCamera)"));
        camera->startable = true;
    }
    {
        SCOPED_TRACE("a fifth scan at one lock");
        // The fourth scan, ended by hand so that the next click is refused for the count and not
        // because a scan is running.
        controller->scan(FaceUnlockTrigger::badgeClick);
        controller->endScan(std::string("test"));
        controller->scan(FaceUnlockTrigger::badgeClick);
        EXPECT_TRUE(logs.contains("no scans left at this lock (4 of 4)"));
    }
}

TEST_F(ControllerFixture, AKeyPressDuringTheScanStopsTyping) {
    enrolAndArm();
    lock();
    controller->scan(FaceUnlockTrigger::badgeClick);
    // Set after the scan has started, so the key falls inside it. The face passes all the same,
    // and the key press is what stops the run before logind is asked.
    sinceKey = 0.2;
    liveFace();
    time.advance(1);
    EXPECT_EQ(controller->phase(), Phase::failed("Stopped: a key was pressed during the scan."));
    EXPECT_EQ(keyWatch, (std::vector<bool>{true, false}));  // heard from the scan's start, not after
    EXPECT_TRUE(keys->typed.empty());
    EXPECT_EQ(unlockCalls, 0);
}

TEST_F(ControllerFixture, WakeScreenSaverAndPointerTriggerScans) {
    enrolAndArm();
    lock();
    time.advance(6);  // past the pointer grace
    // Moved only after the grace has passed; a quarter of a second is then enough for the change
    // to be noticed.
    pointer = {40, 40};
    time.advance(0.25);
    EXPECT_TRUE(logs.contains("started by pointerMoved"));
    // Each scan is ended by hand so that the next trigger finds none running.
    controller->endScan(std::string("test"));
    controller->systemWoke();
    EXPECT_TRUE(logs.contains("started by systemWake"));
    controller->endScan(std::string("test"));
    controller->screenSaverEnded();
    EXPECT_TRUE(logs.contains("started by screenSaverEnded"));
    controller->endScan(std::string("test"));

    locked = false;
    controller->lockChanged(false);
    pointer = {90, 90};
    time.advance(1);  // no watch while unlocked
    // Three of the four scans allowed at a lock, so it is not the limit that holds a fourth one
    // back.
    EXPECT_EQ(camera->starts, 3);
}

TEST_F(ControllerFixture, SetupHintsAtTheLockScreen) {
    lock();  // nothing set up
    controller->scan(FaceUnlockTrigger::badgeClick);
    EXPECT_EQ(controller->phase(), Phase::blocked("Face Unlock isn't set up \u2014 open Settings"));
    // The hint stays for about six seconds. The clock is then also past the five-second pointer
    // grace, so the silence that follows is not due to that.
    time.advance(6.1);
    EXPECT_EQ(controller->phase(), Phase::idle());
    controller->scan(FaceUnlockTrigger::pointerMoved);  // unforced, within 30 s: nothing
    EXPECT_EQ(controller->phase(), Phase::idle());
}

TEST_F(ControllerFixture, SavingThePassword) {
    EXPECT_EQ(run<std::optional<std::string>>(controller->savePassword(nullptr)), "Type your login password first.");

    // The wrong password is turned down before the vault is touched: the text is wiped and no
    // presence prompt appears.
    passwordOK = false;
    auto wrong = UnlockSecret::make("nope");
    EXPECT_EQ(run<std::optional<std::string>>(controller->savePassword(wrong)),
              "That is not this computer's login password.");
    EXPECT_TRUE(wrong->isEmpty());  // wiped
    EXPECT_TRUE(presence->reasons.empty());

    passwordOK = true;
    EXPECT_EQ(run<std::optional<std::string>>(controller->savePassword(UnlockSecret::make("right"))), std::nullopt);
    EXPECT_TRUE(controller->passwordSaved());
    EXPECT_TRUE(presence->reasons.empty());  // a new key needs no prompt

    // The second save finds a key already there, and reaching it asks for presence. That is why
    // the same call which passed above can now be cancelled.
    presence->answer = UserPresence::Answer::cancelled;
    EXPECT_EQ(run<std::optional<std::string>>(controller->savePassword(UnlockSecret::make("right"))),
              "Could not save the password: the check was cancelled.");
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(checksOffTheSharedQueue, 0);  // PAM is asked on the dialog's queue too
}

TEST_F(ControllerFixture, AnUnreachableKeyringNeverWipesTheVault) {
    // A key and a faces file exist, so there is something to lose. The file's content does not
    // matter here, only that it is still there afterwards.
    vault->makeKey();
    vault->write(platform::Data(40, 1), FaceVaultBox::Kind::faces);
    // "Cannot be reached" must not be read as "has no key": making a new key would leave the
    // existing boxes sealed under one that is no longer used.
    keyring->findStatus = platform::KeyringStatus::notAvailable;
    EXPECT_EQ(run<std::optional<std::string>>(controller->savePassword(UnlockSecret::make("right"))),
              "Could not save the password: the saved Face Unlock data could not be opened.");
    EXPECT_TRUE(vault->exists(FaceVaultBox::Kind::faces));  // kept
    // Still the one key; no second was made.
    EXPECT_EQ(keyring->items.size(), 1u);
}

TEST_F(ControllerFixture, AMigratedVaultKeepsItsKey) {
    auto key = vault->makeKey();
    vault->write(platform::Data(40, 1), FaceVaultBox::Kind::faces);
    // Moves the single key from its present service name to the legacy one, which is where a vault
    // from before the move would have it.
    auto item = keyring->items.begin()->second;
    keyring->items.clear();
    keyring->items[{FaceVault::legacyService(), FaceVault::account}] = item;
    EXPECT_EQ(run<std::optional<std::string>>(controller->savePassword(UnlockSecret::make("right"))), std::nullopt);
    EXPECT_TRUE(vault->exists(FaceVaultBox::Kind::faces));  // not replaced by a new key
    // Opened with the key made at the start, which works only if the save found that key and
    // sealed with it.
    auto opened = FaceVaultBox::openPassword(*vault->read(FaceVaultBox::Kind::password), key);
    EXPECT_TRUE(opened->withText([](std::string_view t) { return t == "right"; }));
}

TEST_F(ControllerFixture, RemovingTheLastFaceDisarms) {
    enrolAndArm();
    run(controller->removeFace(adaID));
    EXPECT_TRUE(controller->settings().faces().empty());
    EXPECT_FALSE(controller->isArmed());
    // Disarming because nothing is left to match is not reported as a lapse.
    EXPECT_FALSE(controller->sessionLapsed());
    EXPECT_TRUE(vault->exists(FaceVaultBox::Kind::faces));  // an empty list, sealed
}

TEST_F(ControllerFixture, TheArmedSessionLapsesOnTheVirtualClock) {
    // Set before arming, because the hour counts from there: 3599 s is still armed, 3601 s is not.
    settings->setSessionLength(FaceUnlockSessionLength::oneHour);
    enrolAndArm();
    ASSERT_TRUE(controller->armedUntil());
    time.advance(3599);
    EXPECT_TRUE(controller->isArmed());
    time.advance(2);
    EXPECT_FALSE(controller->isArmed());
    EXPECT_TRUE(controller->sessionLapsed());
    EXPECT_FALSE(controller->armedUntil());
    EXPECT_TRUE(logs.contains("disarmed: armed time ran out"));
}

TEST_F(LogindControllerFixture, FollowsTheLockedHintAndScansWhenTheMachineWakes) {
    enrolAndArm();
    // The hint on the bus brings the notice, while the gate reads this flag, so both are set, the
    // flag first.
    locked = true;  // what the gate reads
    ASSERT_EQ(mock->call(sessionPath, "org.freedesktop.login1.Session.SetLockedHint", {"true"}), 0);
    ASSERT_TRUE(until([&] { return controller->isLocked(); }));
    EXPECT_EQ(controller->phase(), Phase::ready());

    // logind sends PrepareForSleep with true before sleeping and with false on waking. Messages
    // from one sender arrive in order, so once the wake's scan is logged the first signal has been
    // handled too and the start count can be trusted.
    ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.EmitSignal",
                         {"'org.freedesktop.login1.Manager'", "'PrepareForSleep'", "'b'", "[<true>]"}),
              0);
    ASSERT_EQ(mock->call(manager, "org.freedesktop.DBus.Mock.EmitSignal",
                         {"'org.freedesktop.login1.Manager'", "'PrepareForSleep'", "'b'", "[<false>]"}),
              0);
    ASSERT_TRUE(until([&] { return logs.contains("started by systemWake"); }));
    EXPECT_EQ(camera->starts, 1);  // going to sleep started nothing

    locked = false;
    ASSERT_EQ(mock->call(sessionPath, "org.freedesktop.login1.Session.SetLockedHint", {"false"}), 0);
    ASSERT_TRUE(until([&] { return !controller->isLocked(); }));
    EXPECT_FALSE(controller->isScanning());  // the unlock ended the scan
    EXPECT_TRUE(logs.contains("scan 1 ended: unlocked"));
}

// End to end at a real screen locker: i3lock on Xvfb (with openbox), its PAM stack wrapped by
// pam_wrapper; python3-dbusmock's logind holds our session, whose LockedHint the fixture sets as a
// desktop would while i3lock runs; the controller types with the X test extension. Only the
// camera is played: this build has no recognition model.
namespace {

const char* pamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* pamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

// Replaces the fixture's flags with the real lock hint and real key events. The locker itself
// knows nothing of the hint, so tests play the desktop's part with setHint().
struct LockerFixture : LogindControllerFixture {
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::unique_ptr<testsupport::WindowManager> wm;
    std::unique_ptr<testsupport::ScopedEnv> display;
    std::shared_ptr<platform::LoginSession> session;
    // A separate connection used to look and not to type: it tells whether another client holds
    // the keyboard.
    std::shared_ptr<platform::KeyInjector> watcher;
    pid_t locker = -1;
    bool dropOnUnlock = false;

    // Checks for the programs before the base sets up, so that a machine without them starts no
    // bus for nothing.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/i3lock") || !std::filesystem::exists(pamWrapper))
            GTEST_SKIP() << "i3lock or libpam-wrapper is not installed";
        LogindControllerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        xvfb = std::make_unique<testsupport::Xvfb>();
        ASSERT_TRUE(xvfb->ok());
        wm = std::make_unique<testsupport::WindowManager>(*xvfb);
        ASSERT_TRUE(wm->ok());
        // systemKeys() is given no display, so the variable must be set before the controller asks
        // for its keys.
        display = std::make_unique<testsupport::ScopedEnv>("DISPLAY", xvfb->display());
        watcher = platform::KeyInjector::open(xvfb->display());
        ASSERT_TRUE(watcher);
        session = platform::LoginSession::open(bus->address());
        ASSERT_TRUE(session);
        // The controller over the real session and keyboard.
        FaceUnlockSystem s;
        s.sessionIsLocked = [this] { return session->isLocked(); };
        s.onConsole = [] { return true; };
        s.accessibilityTrusted = [] { return true; };
        s.cameraAuthorized = [] { return true; };
        s.cameraDenied = [] { return false; };
        // No key age and no pointer position are reported, so neither a key press nor a pointer
        // move can influence these runs.
        s.secondsSinceLastKeyPress = [] { return std::optional<double>(); };
        // The unlock request reaches the mock, which does not make i3lock go away. With
        // dropOnUnlock the hint falls as well, and the controller learns of that through the bus.
        s.unlockSession = [this] {
            ++unlockCalls;
            EXPECT_TRUE(session->unlock());
            // A desktop whose locker lets logind unlock it drops the hint at once.
            if (dropOnUnlock)
                EXPECT_EQ(mock->call(sessionPath, "org.freedesktop.login1.Session.SetLockedHint", {"false"}), 0);
        };
        s.makeKeys = [] { return KeystrokeTyper::systemKeys(); };
        s.isLoginPassword = [](const UnlockSecret&) { return true; };
        s.pointer = [] { return std::optional<std::pair<int, int>>(); };
        // Takes the place of the controller that the base made with the recording keys.
        controller = FaceUnlockController::make(settings, vault, camera, features, FaceUnlockLimits::standard(), s, true);
        controller->watchSession(session);
    }
    // gtest calls this after a skipped SetUp too, so the locker may be -1 and the controller
    // empty. The controller must go here: it is a base member and would otherwise outlive the
    // session and the X server, which belong to this class and are destroyed earlier.
    void TearDown() override {
        if (locker > 0) testsupport::endChild(locker, std::chrono::milliseconds(500));
        controller.reset();
        LogindControllerFixture::TearDown();
    }

    // i3lock, checking passwords against `password` (the saved one unless told) for this user,
    // holding the keyboard.
    void startLocker(const std::string& password = "p\xC3\xA4sswörd") {
        // One line of user, password and PAM service. The service name must equal the name of the
        // file in the pam folder, which is the one i3lock asks for.
        const auto passdb = tmp.write("passdb", platform::PasswordCheck::currentUser() + ":" + password + ":i3lock\n");
        tmp.write("pam/i3lock", std::string("auth required ") + pamMatrix + " passdb=" + passdb.string() + "\n");
        auto env = testsupport::environmentWithDisplay(xvfb->display());
        env.push_back(std::string("LD_PRELOAD=") + pamWrapper);
        env.push_back("PAM_WRAPPER=1");
        env.push_back("PAM_WRAPPER_SERVICE_DIR=" + (tmp / "pam").string());
        // With -n i3lock does not fork, so this pid is the locker's own and its exit status tells
        // whether the password was taken. The wrapper is preloaded through the child's environment
        // and does not touch the test process.
        locker = testsupport::spawnChild({"i3lock", "-n", "-c", "203040"}, env, {(tmp / "i3lock.log").string(), false, true});
        ASSERT_GT(locker, 0);
        // Until it holds the keyboard: that is the event a typing run waits for too.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!watcher->keyboardGrabbedByOther()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << testsupport::TempDir::read(tmp / "i3lock.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // And until it shows: drawn once it is set up to read keys.
        while (!showsLocker("locker-up")) ASSERT_LT(std::chrono::steady_clock::now(), end) << "i3lock never showed";
    }
    // Waits until the controller has heard of the change, so the caller can move virtual time
    // straight away.
    void setHint(bool locked) {
        ASSERT_EQ(mock->call(sessionPath, "org.freedesktop.login1.Session.SetLockedHint", {locked ? "true" : "false"}), 0);
        ASSERT_TRUE(until([&] { return controller->isLocked() == locked; }));
    }
    // A scan that passes, up to the call to logind's Unlock().
    void scanToUnlock() {
        controller->scan(FaceUnlockTrigger::badgeClick);
        liveFace();
        // Small steps stop within 0.05 s of the request, so what a test advances afterwards is
        // measured from there. Works for the first unlock of a test only, as the count must start
        // at zero.
        for (int i = 0; i < 40 && unlockCalls == 0; ++i) time.advance(0.05);
        ASSERT_EQ(unlockCalls, 1);
    }
    // What the screen shows in its middle: i3lock's colour while it locks (kept as a PNG where
    // VANTOR_SCREENSHOTS names a folder).
    bool showsLocker(const std::string& name) {
        auto shot = testsupport::screenshot(*xvfb, tmp / (name + ".xwd"));
        // No picture counts as no locker, which lets startLocker() simply try again.
        if (!shot) return false;
        if (const char* dir = std::getenv("VANTOR_SCREENSHOTS")) testsupport::savePNG(*shot, std::filesystem::path(dir) / (name + ".png"));
        // Sampled a quarter of the way down, clear of the indicator that i3lock draws at the
        // centre. The colour is the one given to it with -c.
        return shot->at(shot->width / 2, shot->height / 4) == 0x203040;
    }
};

}  // namespace

// i3lock checks each with PAM and lets the user in: plain ASCII, letters this layout has no key
// for, and on a German layout one it reaches only with AltGr.
struct LockerPassword {
    // Becomes part of the test's name, where gtest accepts only letters, digits and underscores,
    // and of the screenshot's file name.
    const char* name;
    const char* password;
    // Null keeps the server's own layout. On "de" the letter ä has a key of its own, while @ and €
    // need AltGr.
    const char* layout;
};

class LockerPasswords : public LockerFixture, public ::testing::WithParamInterface<LockerPassword> {};

TEST_P(LockerPasswords, TheLockerTakesTheTypedPassword) {
    const auto& c = GetParam();
    // Before the locker starts, so that it reads its first key map with this layout in place.
    if (c.layout) ASSERT_EQ(xvfb->run({"setxkbmap", "-display", xvfb->display(), c.layout}), 0);
    enrolAndArm(c.password);
    startLocker(c.password);
    setHint(true);
    scanToUnlock();
    time.advance(1.5);  // logind's second, then the keys
    EXPECT_TRUE(logs.contains("scan 1 password typed: true"));
    // Waits in real time while virtual time stands still, so a slow locker cannot use up the
    // controller's four seconds.
    EXPECT_EQ(testsupport::waitExit(locker, std::chrono::seconds(20)), 0) << testsupport::TempDir::read(tmp / "i3lock.log");
    // The child has been collected, so TearDown must not signal a pid that may belong to another
    // process by now.
    locker = -1;
    EXPECT_FALSE(showsLocker(std::string("locker-unlocked-") + c.name));
    setHint(false);  // the desktop's part once the locker has gone
    time.advance(0.5);
    EXPECT_TRUE(logs.contains("unlock confirmed"));
    EXPECT_TRUE(controller->isArmed());
}

INSTANTIATE_TEST_SUITE_P(Typed, LockerPasswords, ::testing::Values(LockerPassword{"plain", "plain1", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });
// Characters typed through a remapped key: i3lock fetches the key map when it reads the change's
// notice, which may come after the last key went out, so the map stays until the unlock is seen.
INSTANTIATE_TEST_SUITE_P(Remapped, LockerPasswords,
                         ::testing::Values(LockerPassword{"umlauts", "p\xC3\xA4ssw\xC3\xB6rd", nullptr},
                                           LockerPassword{"altgr", "p\xC3\xA4ss@w\xE2\x82\xAC", "de"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The vault holds one password and the locker expects another. "Typed: true" therefore says that
// the keys went out, not that they were accepted.
TEST_F(LockerFixture, AWrongSavedPasswordPausesAfterFourSeconds) {
    enrolAndArm();
    startLocker("another password");
    setHint(true);
    scanToUnlock();
    // Stops close to the moment typing ended, so that the 3.9 s and the further 0.2 s fall on
    // either side of the four-second wait.
    for (int i = 0; i < 100 && !logs.contains("password typed"); ++i) time.advance(0.05);
    EXPECT_TRUE(logs.contains("scan 1 password typed: true"));
    time.advance(3.9);
    EXPECT_TRUE(controller->isArmed());  // still waiting for the unlock
    time.advance(0.2);
    EXPECT_EQ(controller->phase(), Phase::failed("Did not unlock. Face Unlock is paused until you arm it again in Settings."));
    EXPECT_FALSE(controller->isArmed());
    EXPECT_TRUE(showsLocker("locker-wrong"));
    // A wait of zero only looks: -1 means that the locker has not exited.
    EXPECT_EQ(testsupport::waitExit(locker, std::chrono::milliseconds(0)), -1);  // still locked
}

// The hint alone satisfies the scan and the request to logind. Typing also needs another client to
// hold the keyboard, or the password would go to whichever window has the focus.
TEST_F(LockerFixture, NoLockerGetsNothingTyped) {
    enrolAndArm();
    setHint(true);  // a hint without anyone holding the keyboard
    scanToUnlock();
    time.advance(6);
    EXPECT_TRUE(logs.contains("scan 1 password typed: false"));
    EXPECT_EQ(controller->phase(), Phase::failed("The password could not be typed."));
}

TEST_F(LockerFixture, AHintThatDropsAfterUnlockGetsNothingTyped) {
    dropOnUnlock = true;
    enrolAndArm();
    startLocker();
    setHint(true);
    scanToUnlock();
    // The dropped hint has to arrive before the clock moves; otherwise the second given to logind
    // could run out with the session still looking locked, and typing would begin.
    ASSERT_TRUE(until([&] { return !controller->isLocked(); }));
    time.advance(1.5);
    EXPECT_FALSE(logs.contains("password typed"));
    EXPECT_TRUE(logs.contains("unlock confirmed"));
    // The locker is still up and would have taken this password, so its survival shows that
    // nothing was typed.
    EXPECT_EQ(testsupport::waitExit(locker, std::chrono::milliseconds(0)), -1);  // i3lock got no keys
    EXPECT_TRUE(showsLocker("locker-hint-dropped"));
}
