// The password dialog that releases the vault's key, on the view layer's own host with key
// events: the reason shows, each answer is checked off the main thread, a right one passes, a
// wrong one asks again, the third fails as keychain(-25293), and Cancel, Escape, closing the
// window or cancelling the caller cancel.
#include "app/FaceUnlock/PasswordPresence.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/FaceUnlock/FaceUnlockFakes.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <filesystem>

using namespace tolvin;
using platform::PasswordCheck::Result;
namespace ui = platform::ui;

namespace {

// Joins a real vault and a real password presence to a fake keyring, a fake password check and a
// view host without a window. An unlock call goes from the vault to the presence, which calls
// show; the test then types into the host, the presence hands the text to check, and the result
// comes back through the vault as a key or a failure.
struct PresenceRig {
    platform::VirtualTime time;
    testsupport::TempDir tmp;
    std::unique_ptr<ui::ViewHost> host;
    std::function<void()> closeWindow;
    int hides = 0;
    // Guards seen, which the check fills off the main thread while the test reads it.
    std::mutex mutex;
    std::vector<std::string> seen;  // what the check was given, in order
    int offTheSharedQueue = 0;      // checks run anywhere but face unlock's one password queue
    // When set, this is the answer to whatever is typed; the text is still recorded first.
    std::optional<Result> forced;
    std::shared_ptr<PasswordPresence> presence;
    std::shared_ptr<facetest::MemoryKeyring> keyring = std::make_shared<facetest::MemoryKeyring>();
    std::shared_ptr<FaceVault> vault;

    PresenceRig() {
        auto check = [this](std::span<const std::uint8_t> bytes) {
            std::lock_guard lock(mutex);
            seen.emplace_back(bytes.begin(), bytes.end());
            if (!PasswordPresence::checkQueue().isCurrent()) ++offTheSharedQueue;
            if (forced) return *forced;
            // The accepted password is "päss" in UTF-8, five bytes for four characters, so a field
            // that mishandled multi-byte input would be rejected.
            return seen.back() == "p\xC3\xA4ss" ? Result::accepted : Result::rejected;
        };
        // Takes the place of opening a window. It keeps the closed callback so that a test can
        // play the window being closed, and the function it returns counts how often the dialog is
        // taken down. The host outlives that, so it can still be queried afterwards.
        auto show = [this](std::function<ui::View()> body, std::function<void()> closed) -> std::function<void()> {
            host = std::make_unique<ui::ViewHost>(body, platform::Size{360, 220});
            closeWindow = closed;
            // Key events go to the focused element, so without this the typed text would not reach
            // the password field.
            host->focus("presence.password");
            return [this] { ++hides; };
        };
        presence = std::make_shared<PasswordPresence>(check, show);
        vault = std::make_shared<FaceVault>(tmp / "vault", keyring, presence);
    }

    // Sends the whole text as the characters of a single key event, so "half" arrives in one
    // piece.
    void type(const std::string& text) {
        ui::KeyPress k;
        k.characters = text;
        host->keyDown(k);
    }
    // A click in the middle of the element.
    bool tap(const char* id) {
        auto e = host->find(id);
        if (!e) return false;
        host->click({e->frame.midX(), e->frame.midY()});
        return true;
    }
    void press(std::uint16_t code) { host->keyDown(ui::KeyPress{code, 0, {}}); }
    // Takes the lock because a check may be adding to the list at this moment.
    std::size_t checks() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
    // Unlocks the key through the dialog; the outcome, or the vault's failure.
    struct Outcome {
        bool done = false;
        std::optional<FaceVaultBox::Key> key;
        std::optional<FaceVault::Failure> failure;
    };
    // The task shares ownership of the outcome and the vault, so both stay valid for it even if a
    // failed assertion ends the test early. On return the dialog has been shown, unless the vault
    // failed before asking.
    std::shared_ptr<Outcome> unlock(platform::TaskHandle* handle = nullptr) {
        auto out = std::make_shared<Outcome>();
        auto v = vault;
        auto h = platform::spawn([out, v]() -> platform::Task<void> {
            try {
                out->key = co_await v->unlockKey("arm Face Unlock");
            } catch (const FaceVault::Failure& f) {
                out->failure = f;
            }
            // Set after either result, so waiting for done is enough before looking at key or
            // failure. A cancelled task does not get here.
            out->done = true;
        });
        if (handle) *handle = h;
        time.runPending();
        return out;
    }
};

}  // namespace

TEST(PasswordPresence, AWrongAnswerAsksAgainAndTheRightOneReleasesTheKey) {
    PresenceRig r;
    // The key has to exist first; without one the vault fails as noKey and no dialog appears.
    const auto key = r.vault->makeKey();
    auto out = r.unlock();
    ASSERT_TRUE(r.host);
    EXPECT_TRUE(r.host->findText("Vantor is trying to arm Face Unlock."));
    EXPECT_FALSE(r.host->find("presence.ok")->isEnabled);  // nothing typed yet

    r.type("n");
    r.type("o");
    EXPECT_TRUE(r.host->find("presence.ok")->isEnabled);
    r.press(platform::KeyCode::returnKey);
    // The check runs on another thread, so its answer arrives through the real main loop;
    // advancing virtual time would not bring it.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return r.host->find("presence.problem").has_value(); }, 20));
    EXPECT_EQ(r.host->find("presence.problem")->text, PasswordPresence::wrongPassword);
    EXPECT_FALSE(r.host->find("presence.ok")->isEnabled);  // the field was emptied for the next try
    // Typed and deleted again, so that the field is not empty for the optional screenshot and yet
    // adds nothing to the next answer. If it stayed, the second check would see "xpäss".
    r.type("x");
    if (const char* dir = std::getenv("VANTOR_SCREENSHOTS")) r.host->writePNG(std::string(dir) + "/presence-wrong.png");
    r.press(platform::KeyCode::deleteKey);
    EXPECT_FALSE(out->done);

    for (const char* c : {"p", "\xC3\xA4", "s", "s"}) r.type(c);
    EXPECT_TRUE(r.tap("presence.ok"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return out->done; }, 20));
    ASSERT_TRUE(out->key) << (out->failure ? out->failure->what() : "");
    EXPECT_EQ(*out->key, key);
    // Exactly two checks, in order: the second text holds nothing of the first, so the field was
    // really emptied.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"no", "p\xC3\xA4ss"}));
    EXPECT_EQ(r.offTheSharedQueue, 0);
    // The dialog stayed up between the two attempts and was taken down once.
    EXPECT_EQ(r.hides, 1);
}

TEST(PasswordPresence, ThreeWrongAnswersOrNoStackFailAsAuthFailed) {
    {
        SCOPED_TRACE("three wrong answers");
        PresenceRig r;
        r.vault->makeKey();
        auto out = r.unlock();
        for (std::size_t n = 1; n <= 3; ++n) {
            r.type("x");
            r.press(platform::KeyCode::returnKey);
            // The check records its text before the main thread hears the answer, so the count
            // alone is not enough: the message or the end of the request must show too. From the
            // second round the message may still be the earlier one, which is why the count is
            // compared as well.
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return r.checks() == n && (out->done || r.host->find("presence.problem")); }, 20));
            // The first two rounds leave the dialog open for another try; the third ends it.
            if (n < 3) {
                EXPECT_FALSE(out->done);
                // The answer is back: the next one may be typed.
                ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return r.host->find("presence.password")->isEnabled; }, 20));
            }
        }
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return out->done; }, 20));
        EXPECT_EQ(out->failure, FaceVault::Failure(FaceVault::Failure::Case::keychain, -25293));
        // The vault reads the item after the presence has passed, so a failed check leaves the
        // counter at 0.
        EXPECT_EQ(r.keyring->reads, 0);  // the key is never read
        EXPECT_EQ(r.hides, 1);
    }
    {
        SCOPED_TRACE("PAM cannot answer");
        PresenceRig r;
        // One answer is enough here: a check that cannot be made is not asked again, and it ends
        // with the same failure as three wrong passwords.
        r.forced = Result::unavailable;
        r.vault->makeKey();
        auto out = r.unlock();
        r.type("p");
        r.press(platform::KeyCode::returnKey);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return out->done; }, 20));
        EXPECT_EQ(out->failure, FaceVault::Failure(FaceVault::Failure::Case::keychain, -25293));
    }
}

TEST(PasswordPresence, CancelEscapeClosingOrACancelledCallerCancel) {
    using Case = std::pair<const char*, std::function<void(PresenceRig&)>>;
    for (const auto& [name, act] : std::vector<Case>{
             {"Cancel", [](PresenceRig& r) { r.tap("presence.cancel"); }},
             {"Escape", [](PresenceRig& r) { r.press(platform::KeyCode::escape); }},
             {"the window closed", [](PresenceRig& r) { r.closeWindow(); }},
         }) {
        SCOPED_TRACE(name);
        PresenceRig r;
        r.vault->makeKey();
        auto out = r.unlock();
        // Leaves some text in the field, so that the count of 0 checks below shows it was dropped
        // and not submitted.
        r.type("half");
        act(r);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return out->done; }, 20));
        EXPECT_EQ(out->failure, FaceVault::Failure(FaceVault::Failure::Case::cancelled));
        EXPECT_EQ(r.checks(), 0u);
        // The count is one for all three ways out, including the one where the window was closed
        // from outside.
        EXPECT_EQ(r.hides, 1);
    }
    {
        SCOPED_TRACE("the asking task cancelled");
        PresenceRig r;
        r.vault->makeKey();
        platform::TaskHandle handle;
        auto out = r.unlock(&handle);
        ASSERT_TRUE(r.host);
        handle.cancel();
        // Cancelling takes effect when the task next runs, so the loop has to turn before the
        // dialog is gone.
        r.time.runPending();
        EXPECT_EQ(r.hides, 1);
        EXPECT_FALSE(out->done);  // ended quietly, no answer
    }
}

// The dialog in a real window on Xvfb (with openbox), typed into with the X test extension, the
// password checked by PAM through pam_wrapper's pam_matrix: the test program runs itself again
// with the wrapper preloaded (it must be there from the start).
namespace {

// Both paths are those of 64-bit x86 Debian and its relatives; where the files are missing, the
// test that needs them is skipped.
const char* wrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* matrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

// Runs xdotool to its end; what it types waits in our window's queue until the loop runs again.
int xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runChild(argv, testsupport::environmentWithDisplay(std::getenv("DISPLAY")));
}

// Shows the real system dialog, plays the xdotool steps into it and returns the answer, or nothing
// if none came in time. The steps run one after another, each to its end, so their keys arrive in
// order.
std::optional<UserPresence::Answer> askAndType(const std::vector<std::vector<std::string>>& steps) {
    auto presence = PasswordPresence::system();
    std::optional<UserPresence::Answer> answer;
    platform::spawn([&]() -> platform::Task<void> { answer = co_await presence->ask("arm Face Unlock"); });
    // The dialog's window, once it is up and has the keyboard.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([] { return platform::WindowServer::shared().keyWindow() != nullptr; }, 30));
    // Matches the exact window title and waits until the window is active, because keys typed
    // earlier would go elsewhere. Activating needs a window manager, which the parent test starts.
    EXPECT_EQ(xdotool({"search", "--sync", "--name", "^Vantor$", "windowactivate", "--sync"}), 0);
    for (const auto& step : steps) EXPECT_EQ(xdotool(step), 0);
    platform::RunLoop::main().runUntil([&] { return answer.has_value(); }, 30);
    return answer;
}

}  // namespace

TEST(PasswordPresenceWrapped, AsksInAWindowAndPamDecides) {
    // The variable is set by the parent test below. In an ordinary run it is missing, and the test
    // skips itself instead of opening a window on the user's desktop and asking the system's PAM.
    if (!std::getenv("VANTOR_PRESENCE_CHILD")) GTEST_SKIP() << "runs inside PasswordPresence.OnXvfbAgainstPamMatrix";
    EXPECT_EQ(askAndType({{"type", "--delay", "15", "s3cret"}, {"key", "Return"}}), UserPresence::Answer::passed);
    // A second dialog after a completed one: Escape must cancel it even though text was typed.
    EXPECT_EQ(askAndType({{"type", "--delay", "15", "half"}, {"key", "Escape"}}), UserPresence::Answer::cancelled);
}

TEST(PasswordPresence, OnXvfbAgainstPamMatrix) {
    namespace fs = std::filesystem;
    if (!fs::exists(wrapper) || !fs::exists(matrix)) GTEST_SKIP() << "libpam-wrapper is not installed";
    // The display comes first, since the window manager has to connect to it.
    testsupport::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    testsupport::WindowManager wm(xvfb);
    ASSERT_TRUE(wm.ok());
    testsupport::TempDir dir;
    // A pam_matrix line holds user, password and service. The user must be the one the dialog
    // checks, hence currentUser.
    const auto passdb = dir.write("passdb", platform::PasswordCheck::currentUser() + ":s3cret:vantor\n");
    // pam_wrapper looks in its service directory for a file named after the service, so the name
    // has to match the third field above.
    dir.write("services/vantor", std::string("auth required ") + matrix + " passdb=" + passdb.string() + "\n");
    auto env = testsupport::environmentWithDisplay(xvfb.display());
    env.push_back(std::string("LD_PRELOAD=") + wrapper);
    // Preloading the library is not enough; this variable switches it on.
    env.push_back("PAM_WRAPPER=1");
    env.push_back("PAM_WRAPPER_SERVICE_DIR=" + (dir / "services").string());
    env.push_back("VANTOR_PRESENCE_CHILD=1");
    const auto log = dir / "child.log";
    // Starts this same test binary again, limited to the wrapped test.
    const int status = testsupport::runChild({"/proc/self/exe", "--gtest_filter=PasswordPresenceWrapped.*"}, env,
                                             {log.string(), false, true}, std::chrono::seconds(90));
    EXPECT_EQ(status, 0) << testsupport::TempDir::read(log);
    // An exit status of 0 does not prove much: a run whose test was skipped, or whose filter
    // matched nothing, also returns 0. The line counting one passed test rules both out.
    EXPECT_NE(testsupport::TempDir::read(log).find("[  PASSED  ] 1 test"), std::string::npos) << testsupport::TempDir::read(log);
}
