#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/Network/NetworkFixture.h"
#include "app/Update/NotchSheet.h"
#include "app/FirstRun/WelcomeNotch.h"
#include "app/Update/UpdateModel.h"
#include "core/App/StatusMenuPlan.h"
#include "platform/security/Crypto.h"
#include "platform/windows/HeadlessWindowServer.h"
#include "support/TempDir.h"

namespace update_model_test {

using namespace tolvin;
using platform::security::SigningKey;
using testsupport::TestResponse;
using Sheet = UpdateModel::CheckSheet;

const std::string kManifest = "/updates/manifest.json";

// Holds the manifest's answers until the test lets them go, one at a time or all, so checks
// overlap for certain.
class Gate {
public:
    void hold() {
        std::lock_guard l(m_);
        holding_ = true;
        permits_ = 0;
    }
    void letOneThrough() {
        {
            std::lock_guard l(m_);
            ++permits_;
        }
        cv_.notify_all();
    }
    void release() {
        {
            std::lock_guard l(m_);
            holding_ = false;
        }
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return !holding_ || permits_ > 0; });
        if (holding_) --permits_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool holding_ = false;
    int permits_ = 0;
};

// The real model against the local HTTPS server on the virtual clock, defaults in a temporary
// folder, sheets on a headless screen with a notch.
class UpdateModelTest : public nettest::NetworkTest {
protected:
    UpdateModelTest() {
        server.route(kManifest, [this](const testsupport::TestRequest&) {
            // Wakes the test's loop: a wait for the request to arrive ends on it.
            platform::RunLoop::main().post([] {});
            gate.pass();
            std::lock_guard l(answerMutex);
            return answer;
        });
        setAnswer(TestResponse::text("", 404));
    }
    void SetUp() override {
        screens->addScreen(platform::HeadlessWindowServer::makeScreen({0, 0, 1512, 982}, 1, "Built-in", 120,
                                                                      platform::VirtualNotch{185, 32}));
        platform::WindowServer::install(screens);
    }
    void TearDown() override {
        gate.release();
        model.reset();
        NotchSheetController::closeAll();
        platform::WindowServer::install(nullptr);
        nettest::NetworkTest::TearDown();
    }

    void setAnswer(TestResponse r) {
        std::lock_guard l(answerMutex);
        answer = std::move(r);
    }
    UpdateConfig config() const {
        return UpdateConfig{url("https://api.allowed.test" + kManifest),
                            platform::base64Encode(platform::Data(key.publicKey().begin(), key.publicKey().end())),
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 86400, 86400};
    }
    UpdateRelease release(std::string version = "2.1", std::string notes = "Faster lyrics.") const {
        return {"app.vantor.mac", std::move(version), "1", "2.0",
                url("https://api.allowed.test/updates/Vantor.zip"), std::string(64, '0'), 10, std::move(notes), "today"};
    }
    void offerOnServer(const UpdateRelease& r) {
        auto data = UpdateManifest::sign(r, key);
        setAnswer(TestResponse::text(std::string(data.begin(), data.end())));
    }

    void make(std::optional<UpdateConfig> c = std::nullopt) {
        UpdateModel::Dependencies d;
        d.config = c.value_or(config());
        d.transport = PolicedTransport::make(policy(), "2.0", std::nullopt, routed());
        d.defaults = defaults;
        d.copy = RunningCopy{xdg.home() / "Applications/Vantor.app", "app.vantor.mac", "2.0"};
        d.workDir = updateWorkDirectory();
        d.system = SystemVersion{2, 36, 0};
        // As the application wires it.
        d.welcomeShowing = [] { return WelcomeNotchController::current() != nullptr; };
        model = UpdateModel::make(std::move(d));
    }
    // Runs the loop until no check is in flight.
    void settle() {
        platform::RunLoop::main().runUntil([this] { return model->checksInFlight() == 0; }, 20.0);
        ASSERT_EQ(model->checksInFlight(), 0) << "a check did not end";
        time.runPending();
    }
    void storeSchedule(const UpdateSchedule& s) {
        const std::string text = s.encode();
        defaults->set(UpdateModel::scheduleKey, platform::PlistValue(platform::Data(text.begin(), text.end())));
    }
    UpdateSchedule storedSchedule() const {
        auto d = defaults->data(UpdateModel::scheduleKey);
        return d ? UpdateSchedule::decode(std::string(d->begin(), d->end())) : UpdateSchedule{};
    }
    std::string sheetOnScreen() const {
        auto c = NotchSheetController::current();
        return c ? c->id() : "";
    }
    std::size_t fetches() const { return server.requestCount(kManifest); }

    testsupport::TempXDG xdg;
    std::shared_ptr<platform::HeadlessWindowServer> screens = std::make_shared<platform::HeadlessWindowServer>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral();
    SigningKey key = SigningKey::generate();
    Gate gate;
    std::mutex answerMutex;
    TestResponse answer;
    std::shared_ptr<UpdateModel> model;
};

TEST_F(UpdateModelTest, StartChecksWhenDue) {
    const platform::Date now = time.date();
    struct Case {
        const char* name;
        std::optional<bool> automatic;  // stored switch; absent: nothing stored
        std::optional<double> lastCheckAgo;
        std::size_t fetches;
    } cases[] = {
        {"first launch", std::nullopt, std::nullopt, 1},
        {"automatic checks off", false, std::nullopt, 0},
        {"a second before the interval", true, 86399, 0},
        {"the interval exactly", true, 86400, 1},
        {"last check in the future", true, -3600, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults = platform::UserDefaults::ephemeral();
        if (c.automatic) defaults->set(UpdateModel::automaticKey, platform::PlistValue(*c.automatic));
        UpdateSchedule s;
        if (c.lastCheckAgo) s.lastCheck = now - *c.lastCheckAgo;
        storeSchedule(s);
        const std::size_t before = fetches();
        make();
        EXPECT_EQ(model->checksAutomatically(), c.automatic.value_or(true));
        EXPECT_FALSE(model->lastChecked());
        model->start();
        EXPECT_TRUE(model->hasTimer());
        settle();
        EXPECT_EQ(fetches() - before, c.fetches);
        EXPECT_EQ(sheetOnScreen(), "");  // an automatic check that finds nothing stays quiet
        model->invalidateTimer();
        EXPECT_FALSE(model->hasTimer());
    }
}

TEST_F(UpdateModelTest, ManualChecksRunWhenAutomaticOnesMayNot) {
    defaults->set(UpdateModel::automaticKey, platform::PlistValue(false));
    make();
    model->start();
    settle();
    EXPECT_EQ(fetches(), 0u);
    offerOnServer(release("2.0"));  // the running version: up to date
    model->checkNow();
    EXPECT_EQ(model->checkSheet(), Sheet::checking());
    EXPECT_EQ(sheetOnScreen(), "update-check");
    EXPECT_TRUE(model->checking());
    settle();
    EXPECT_EQ(fetches(), 1u);
    EXPECT_FALSE(model->checking());
    EXPECT_EQ(model->checkSheet(), Sheet::upToDate());
    EXPECT_EQ(sheetOnScreen(), "update-check");
    EXPECT_EQ(model->lastChecked(), time.date());
    EXPECT_EQ(storedSchedule().lastSuccess, time.date());

    // A failure is shown and keeps the last success.
    time.advance(60);
    setAnswer(TestResponse::text("", 500));
    model->checkNow();
    settle();
    EXPECT_EQ(model->checkSheet(), Sheet::failed(UpdateCheckFailure::server));
    EXPECT_EQ(model->lastChecked(), time.date() - 60);
    EXPECT_EQ(storedSchedule().lastCheck, time.date());
}

TEST_F(UpdateModelTest, OverlappingChecksKeepCheckingUntilTheLastEnds) {
    make();
    gate.hold();
    model->start();  // automatic, held at the server
    platform::RunLoop::main().runUntil([this] { return fetches() == 1; }, 20.0);
    model->check(UpdateCheckTrigger::automatic);  // returns at once: one is in flight
    EXPECT_EQ(model->checksInFlight(), 1);
    model->checkNow();  // a manual check runs alongside
    EXPECT_EQ(model->checksInFlight(), 2);
    platform::RunLoop::main().runUntil([this] { return fetches() == 2; }, 20.0);
    EXPECT_EQ(fetches(), 2u);
    // Whichever ends first, `checking` stays true while the other runs.
    gate.letOneThrough();
    platform::RunLoop::main().runUntil([&] { return model->checksInFlight() == 1; }, 20.0);
    ASSERT_EQ(model->checksInFlight(), 1);
    EXPECT_TRUE(model->checking());
    gate.letOneThrough();
    settle();
    EXPECT_FALSE(model->checking());
}

TEST_F(UpdateModelTest, TwoManualChecksInARowKeepTheSecondsResult) {
    make();
    gate.hold();
    model->checkNow();
    platform::RunLoop::main().runUntil([this] { return fetches() == 1; }, 20.0);
    offerOnServer(release("2.0"));  // up to date
    model->checkNow();
    EXPECT_EQ(model->checksInFlight(), 1);  // the first was cancelled
    gate.release();
    settle();
    EXPECT_EQ(model->checkSheet(), Sheet::upToDate());
    EXPECT_EQ(sheetOnScreen(), "update-check");
}

TEST_F(UpdateModelTest, ClosingTheCheckSheet) {
    make();
    // While checking: the check is cancelled and its outcome never shows.
    gate.hold();
    model->checkNow();
    platform::RunLoop::main().runUntil([this] { return fetches() == 1; }, 20.0);
    model->closeCheckSheet();
    EXPECT_FALSE(model->checkSheet());
    EXPECT_FALSE(model->checking());
    gate.release();
    time.advance(1);
    EXPECT_FALSE(model->checkSheet());
    // After a result: only the state goes.
    model->checkNow();
    settle();
    ASSERT_EQ(model->checkSheet(), Sheet::failed(UpdateCheckFailure::server));
    model->closeCheckSheet();
    EXPECT_FALSE(model->checkSheet());
}

TEST_F(UpdateModelTest, OffersReplaceOrWait) {
    make();
    // A manual check that finds a release: the offer sheet replaces the check sheet.
    offerOnServer(release());
    model->checkNow();
    settle();
    EXPECT_FALSE(model->checkSheet());
    EXPECT_EQ(model->release(), release());
    EXPECT_EQ(sheetOnScreen(), "update");

    // An automatic offer while the check sheet is up waits for the first tick with no sheet,
    // and that tick fetches nothing.
    NotchSheetController::show("update-check", UpdateModel::checkSheetSize, [](auto) { return platform::ui::View(); });
    model->offer(release("2.2"));
    EXPECT_TRUE(model->waitingToOffer());
    EXPECT_EQ(sheetOnScreen(), "update-check");
    const auto before = fetches();
    NotchSheetController::closeAll();
    model->tick();
    EXPECT_FALSE(model->waitingToOffer());
    EXPECT_EQ(sheetOnScreen(), "update");
    EXPECT_EQ(fetches(), before);
}

// The welcome panel and the offer sheet share the top centre: the offer waits for the welcome,
// is not made at a tick while it still shows, and comes at the first tick after it ends.
TEST_F(UpdateModelTest, AnOfferWaitsWhileTheWelcomeShows) {
    UpdateSchedule recent;
    recent.lastCheck = time.date();  // no automatic check falls due in the next ticks
    storeSchedule(recent);
    make();
    model->start();
    WelcomeNotchController::show(*WelcomeNotchController::screen(), false, [](WelcomeNotchController::Exit) {});
    ASSERT_TRUE(WelcomeNotchController::current());
    model->offer(release("2.2"));
    EXPECT_TRUE(model->waitingToOffer());
    EXPECT_EQ(sheetOnScreen(), "");
    time.advance(UpdateModel::tickInterval + UpdateModel::tickTolerance);
    EXPECT_TRUE(model->waitingToOffer());
    EXPECT_EQ(sheetOnScreen(), "");

    WelcomeNotchController::current()->end(WelcomeNotchController::Exit::skip);
    EXPECT_TRUE(model->waitingToOffer());  // until the next tick
    time.advance(UpdateModel::tickInterval);
    EXPECT_FALSE(model->waitingToOffer());
    EXPECT_EQ(sheetOnScreen(), "update");
    EXPECT_EQ(fetches(), 0u);
    model->invalidateTimer();
    WelcomeNotchController::closeAll();
}

TEST_F(UpdateModelTest, SnoozedVersionsStayQuietOnlyForAutomaticChecks) {
    make();
    offerOnServer(release());
    model->offer(release());
    model->later();
    auto s = storedSchedule();
    EXPECT_EQ(s.snoozedVersion, "2.1");
    EXPECT_EQ(s.snoozedUntil, time.date() + 86400);
    NotchSheetController::closeAll();
    model->check(UpdateCheckTrigger::automatic);
    settle();
    EXPECT_EQ(sheetOnScreen(), "");
    model->checkNow();
    settle();
    EXPECT_EQ(sheetOnScreen(), "update");
    // Later with nothing offered changes nothing.
    make();
    const auto stored = defaults->data(UpdateModel::scheduleKey);
    model->later();
    EXPECT_EQ(defaults->data(UpdateModel::scheduleKey), stored);
}

TEST_F(UpdateModelTest, UnconfiguredBuildsNeverFetch) {
    auto c = config();
    c.publicKey = UpdateConfig::placeholder;
    make(c);
    model->start();
    EXPECT_FALSE(model->hasTimer());
    model->checkNow();
    settle();
    EXPECT_EQ(fetches(), 0u);
    EXPECT_EQ(model->checkSheet(), Sheet::failed(UpdateCheckFailure::notSetUp));
    EXPECT_FALSE(defaults->data(UpdateModel::scheduleKey));
}

TEST_F(UpdateModelTest, TheSwitchIsWrittenOnEveryAssignment) {
    make();
    int notified = 0;
    platform::withObservationTracking([&] { (void)model->checksAutomatically(); }, [&] { ++notified; });
    model->setChecksAutomatically(true);  // the value it had
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(defaults->boolValue(UpdateModel::automaticKey), true);
    model->setChecksAutomatically(false);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(defaults->boolValue(UpdateModel::automaticKey), false);
    // A stored value that is not a Bool reads as on.
    defaults->set(UpdateModel::automaticKey, platform::PlistValue("no"));
    make();
    EXPECT_TRUE(model->checksAutomatically());
}

TEST_F(UpdateModelTest, ACheckDuringAnInstallShowsTheOfferAgain) {
    std::filesystem::create_directories(xdg.home() / "Applications/Vantor.app/Contents");
    make();
    model->checkNow();  // with nothing offered and no install: an ordinary check
    settle();
    const auto before = fetches();
    NotchSheetController::closeAll();
    model->offer(release());
    model->install();  // runs on later turns of the loop, which this test does not give it
    ASSERT_TRUE(model->installing());
    NotchSheetController::closeAll();
    model->checkNow();
    EXPECT_EQ(sheetOnScreen(), "update");
    EXPECT_EQ(model->checkSheet(), Sheet::failed(UpdateCheckFailure::server));  // untouched
    model->check(UpdateCheckTrigger::automatic);
    EXPECT_EQ(model->checksInFlight(), 0);
    EXPECT_EQ(fetches(), before);
}

TEST(UpdateMenu, TheMenuNamesTheCheckAsThePlanDoes) { EXPECT_EQ(std::string(StatusMenuPlan::updateTitle), UpdateCheckPlan::title); }

}  // namespace update_model_test
