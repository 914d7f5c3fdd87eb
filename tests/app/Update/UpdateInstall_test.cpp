/*
 * Takes the update model through whole installs: it downloads a zipped bundle from a local server,
 * swaps it for the copy in a temporary home, starts a watchdog process and records the pending
 * install. The failing cases break one stage each and then check that version 2.0 is in place and
 * the app was not asked to end. The successful case goes on to play the next launch by building a
 * new model on the same defaults and files. Bundles, archive and release all come from one key and
 * one zip, so they agree unless a test changes them.
 */
#include <gtest/gtest.h>

#include "app/Network/NetworkFixture.h"
#include "app/Update/NotchSheet.h"
#include "app/Update/UpdateInstaller.h"
#include "app/Update/UpdateModel.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"
#include "UpdateBundles.h"

namespace update_install_test {

using namespace tolvin;
using namespace update_bundles;
using platform::security::SigningKey;
using testsupport::TestResponse;

// These must match the model's wording exactly; the install tests and the table in
// EveryErrorHasItsSentence both compare against them.
const std::string kChecks = "The download did not pass its checks, so it was not installed. This version stays as it is.";
const std::string kFailed = "The update could not be installed. This version stays as it is.";

// ~/Applications/Vantor.app 2.0 in a temporary home, signed by the maker's test key; the
// release 2.1 zipped on the local HTTPS server; the real model installing it.
class UpdateInstallTest : public nettest::NetworkTest {
protected:
    // The order follows the data: each bundle is signed once its files exist, and the new one is
    // signed before it is zipped, so the archive holds the signature. The installed copy and the
    // new one share the maker's key.
    void SetUp() override {
        screens->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120,
                                                                      platform::VirtualNotch{185, 32}));
        platform::WindowServer::install(screens);
        makeBundle(current, "2.0");
        sign(current, &maker);
        const fs::path app = xdg.root() / "build/Vantor.app";
        makeBundle(app, "2.1");
        sign(app, &maker);
        writeZip(zip, entriesOf(app, "Vantor.app"));
        server.route("/updates/Vantor.zip", TestResponse::text(readFile(zip)));
    }
    void TearDown() override {
        // A successful install leaves a real child process behind. It is killed and waited for
        // while the model that owns its handle still exists; otherwise it would go on running
        // against the temporary home after the test.
        if (model && model->watchdog() && model->watchdog()->isRunning()) {
            model->watchdog()->terminate(9);
            platform::RunLoop::main().runUntil([this] { return !model->watchdog()->isRunning(); }, 20.0);
        }
        model.reset();
        NotchSheetController::closeAll();
        platform::WindowServer::install(nullptr);
        nettest::NetworkTest::TearDown();
    }

    // The hash and size are measured from the archive, so SetUp must have written it. A test that
    // wants a mismatch changes the returned copy.
    UpdateRelease release() {
        return {"app.vantor.mac", "2.1", "1", "2.0", url("https://api.allowed.test/updates/Vantor.zip"),
                UpdateInstaller::sha256(zip), static_cast<std::int64_t>(fs::file_size(zip)), "", ""};
    }
    // With configured false the public key is the placeholder that marks a build without updates.
    // Otherwise it only has to differ from that, as these releases go straight to offer() and not
    // through a signed manifest.
    UpdateConfig config(bool configured = true) const {
        return UpdateConfig{url("https://api.allowed.test/updates/manifest.json"),
                            configured ? std::string(44, 'A') : UpdateConfig::placeholder, teamOf(maker), 86400, 86400};
    }
    // The defaults and the running copy are filled in only when the test left them out, an empty
    // bundle id meaning no copy was given. Transport, work folder, terminate and system are
    // overwritten whatever was passed. Calling it again replaces the model, which is how a new
    // launch is played.
    void make(UpdateModel::Dependencies d) {
        d.transport = PolicedTransport::make(policy(), "2.0", std::nullopt, routed());
        if (!d.defaults) d.defaults = defaults;
        if (d.copy.bundleID.empty()) d.copy = RunningCopy{current, "app.vantor.mac", "2.0"};
        d.workDir = updateWorkDirectory();
        // Counts the request to end the app instead of obeying it, so the test process lives on to
        // inspect the result.
        d.terminate = [this] { ++terminated; };
        d.system = SystemVersion{2, 36, 0};
        model = UpdateModel::make(std::move(d));
    }
    // Offers the release and presses "Install and Relaunch"; waits for the install to end.
    void install(const UpdateRelease& r) {
        model->offer(r);
        model->install();
        // Success has to be seen through terminated, because installing() stays true after the
        // handover. The count is not reset, so a second call after a handover would return at
        // once.
        platform::RunLoop::main().runUntil([this] { return !model->installing() || terminated > 0; }, 30.0);
    }
    std::string installedVersion() const { return readFile(current / "Contents/Resources/notes.txt"); }
    std::size_t downloads() const { return server.requestCount("/updates/Vantor.zip"); }

    testsupport::TempXDG xdg;
    std::shared_ptr<platform::HeadlessWindowServer> screens = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral();
    SigningKey maker = SigningKey::generate();
    fs::path current = xdg.home() / "Applications/Vantor.app";
    fs::path zip = xdg.root() / "Vantor-2.1.zip";
    std::shared_ptr<UpdateModel> model;
    int terminated = 0;
};

// Both refusals are decided within install() itself: the problem is there without running the
// loop, and a second later the server has still seen no download. The refused release stays on
// offer.
TEST_F(UpdateInstallTest, RefusalsBeforeAnythingIsFetched) {
    struct Case {
        const char* name;
        bool configured;
        fs::path bundle;
        std::string problem;
    } cases[] = {
        {"not set up", false, current, "Updates are not set up in this build."},
        {"outside ~/Applications", true, xdg.home() / "Downloads/Vantor.app", "Move Vantor to ~/Applications first."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make({.config = config(c.configured), .copy = RunningCopy{c.bundle, "app.vantor.mac", "2.0"}});
        model->offer(release());
        model->install();
        EXPECT_FALSE(model->installing());
        EXPECT_EQ(model->problem(), c.problem);
        time.advance(1);
        EXPECT_EQ(downloads(), 0u);
        // Later clears the problem and keeps the release.
        model->later();
        EXPECT_FALSE(model->problem());
        EXPECT_TRUE(model->release());
    }
    // Nothing offered: nothing happens.
    make({.config = config()});
    model->install();
    EXPECT_FALSE(model->installing());
    EXPECT_FALSE(model->problem());
}

TEST_F(UpdateInstallTest, AHashMismatchLeavesTheOldCopy) {
    make({.config = config()});
    auto r = release();
    // Only the hash is wrong; the size stays true, so the refusal has to come from the hash check.
    r.sha256 = std::string(64, 'f');
    install(r);
    EXPECT_FALSE(model->installing());
    EXPECT_EQ(model->problem(), kChecks);
    EXPECT_EQ(installedVersion(), "version 2.0\n");
    EXPECT_EQ(terminated, 0);
    EXPECT_FALSE(defaults->data(UpdateModel::pendingKey));
    // Pressing again is possible and a second press during the install does nothing.
    model->install();
    // The failed attempt keeps the release, so no new offer is needed. The extra press while
    // installing must not start another download: the first attempt and this one make 2, not 3.
    EXPECT_TRUE(model->installing());
    model->install();
    platform::RunLoop::main().runUntil([this] { return !model->installing(); }, 30.0);
    EXPECT_EQ(downloads(), 2u);
}

TEST_F(UpdateInstallTest, AWatchdogThatCannotStartPutsTheOldCopyBack) {
    // A shell that does not exist makes the watchdog's start fail. The model must then end as if
    // nothing had happened: 2.0 in place, no backup, no record, and the app still running.
    make({.config = config(), .shell = "/nonexistent/sh"});
    install(release());
    EXPECT_FALSE(model->installing());
    EXPECT_EQ(model->problem(), kFailed);
    EXPECT_EQ(installedVersion(), "version 2.0\n");
    EXPECT_FALSE(fs::exists(backupPath(current)));
    EXPECT_EQ(terminated, 0);
    EXPECT_FALSE(defaults->data(UpdateModel::pendingKey));
}

TEST_F(UpdateInstallTest, ARecordThatCannotBeWrittenStopsTheWatchdogAndPutsTheOldCopyBack) {
    // The defaults' folder lies under a plain file: nothing reaches the disk, whoever runs it.
    writeFile(xdg.root() / "blocker", "");
    auto unwritable = platform::UserDefaults::make({.domain = "app.vantor.mac", .directory = xdg.root() / "blocker/defaults"});
    make({.config = config(), .defaults = unwritable});
    install(release());
    EXPECT_FALSE(model->installing());
    EXPECT_EQ(model->problem(), kFailed);
    EXPECT_EQ(terminated, 0);
    // The watchdog did start here, as the record fails only after that. Left alone it could act on
    // an install that has been undone, so the model must signal it; its end arrives through the
    // loop, hence the wait.
    ASSERT_TRUE(model->watchdog());
    platform::RunLoop::main().runUntil([this] { return !model->watchdog()->isRunning(); }, 20.0);
    ASSERT_FALSE(model->watchdog()->isRunning());
    EXPECT_FALSE(model->watchdog()->termination()->exited);  // ended by our signal, not by itself
    EXPECT_EQ(installedVersion(), "version 2.0\n");
    EXPECT_FALSE(fs::exists(backupPath(current)));
    // The failed write must not linger in memory either, or the same defaults object would still
    // report a pending install.
    EXPECT_FALSE(unwritable->data(UpdateModel::pendingKey));
}

// First half: the state left at the handover, with the new copy in place, the backup beside it,
// the script written, the watchdog running and the record stored. Second half: what start() makes
// of that state for each version that could come up next.
TEST_F(UpdateInstallTest, HandsOverAndTheNextLaunchConfirms) {
    make({.config = config()});
    install(release());
    ASSERT_EQ(terminated, 1) << model->problem().value_or("");
    EXPECT_TRUE(model->installing());  // stays so until the process ends
    EXPECT_EQ(installedVersion(), "version 2.1\n");
    EXPECT_TRUE(fs::exists(backupPath(current)));
    EXPECT_TRUE(fs::exists(updateWorkDirectory() / "relaunch.sh"));
    ASSERT_TRUE(model->watchdog());
    EXPECT_TRUE(model->watchdog()->isRunning());
    // Kept as raw bytes so the same record can be put back before each launch, since start()
    // removes it.
    const auto stored = defaults->data(UpdateModel::pendingKey);
    ASSERT_TRUE(stored);
    const auto pending = PendingInstall::fromJSON(nlohmann::json::parse(stored->begin(), stored->end()));
    EXPECT_EQ(pending.version, "2.1");
    EXPECT_EQ(pending.installed, current);
    // Stopped before the launches are played, so that the script cannot move the bundles or see
    // the marker while the test works on the same files.
    model->watchdog()->terminate(9);
    platform::RunLoop::main().runUntil([this] { return !model->watchdog()->isRunning(); }, 20.0);

    // The restored old copy starts next: no marker, the record goes.
    struct Launch {
        const char* name;
        std::string version;
        bool marker;
    } launches[] = {{"the old copy", "2.0", false}, {"the new copy", "2.1", true}};
    for (const auto& l : launches) {
        SCOPED_TRACE(l.name);
        defaults->set(UpdateModel::pendingKey, platform::PlistValue(*stored));
        make({.config = config(false), .copy = RunningCopy{current, "app.vantor.mac", l.version}});
        model->start();
        EXPECT_EQ(fs::exists(pending.marker), l.marker);
        EXPECT_EQ(fs::exists(pending.backup), !l.marker);
        EXPECT_FALSE(defaults->data(UpdateModel::pendingKey));
    }
    // A record that does not read stays for the next launch.
    defaults->set(UpdateModel::pendingKey, platform::PlistValue(platform::Data{'{', 'x'}));
    make({.config = config(false)});
    model->start();
    EXPECT_TRUE(defaults->data(UpdateModel::pendingKey));
}

TEST(UpdateDescribe, EveryErrorHasItsSentence) {
    using K = UpdateError::Kind;
    // Kinds share sentences by what the user can do about them: a failed check, a broken download,
    // or a failed install. An exception that is not an UpdateError, such as the runtime_error
    // here, gets the general install sentence and its own text is not shown.
    struct Case {
        std::exception_ptr error;
        std::string text;
    } cases[] = {
        {std::make_exception_ptr(UpdateError::signature("team id does not match")), kChecks},
        {std::make_exception_ptr(UpdateError(K::hashMismatch)), kChecks},
        {std::make_exception_ptr(UpdateError(K::wrongBundle)), kChecks},
        {std::make_exception_ptr(UpdateError(K::download)), "The download did not finish. Check the connection and try again."},
        {std::make_exception_ptr(UpdateError(K::sizeMismatch)), "The download did not finish. Check the connection and try again."},
        {std::make_exception_ptr(UpdateError::install("could not record the install")), kFailed},
        {std::make_exception_ptr(UpdateError(K::noApp)), kFailed},
        {std::make_exception_ptr(std::runtime_error("disk full")), kFailed},
        {std::make_exception_ptr(UpdateError(K::notNewer)), "This version is already the newest."},
        {std::make_exception_ptr(UpdateError(K::notInApplications)), "Move Vantor to ~/Applications first."},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateModel::describe(c.error), c.text);
}

}  // namespace update_install_test
