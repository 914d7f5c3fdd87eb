#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "app/App/LoginItem.h"
#include "platform/runtime/RunLoop.h"
#include "support/TempDir.h"

namespace loginitem_test {

using namespace tolvin;
using platform::AppServiceStatus;

namespace {

// A service whose status and failures the test decides.
class ScriptedService : public platform::AppService {
public:
    std::atomic<AppServiceStatus> current{AppServiceStatus::notRegistered};
    std::atomic<bool> failRegister{false};
    std::atomic<int> statusReads{0};
    std::shared_future<void> gate;  // when set, status() waits for it (on the worker)

    AppServiceStatus status() const override {
        if (gate.valid()) gate.wait();
        const_cast<ScriptedService*>(this)->statusReads += 1;
        return current.load();
    }
    void registerService() override {
        if (failRegister) throw platform::AppServiceError("Operation not permitted");
        current = AppServiceStatus::enabled;
    }
    void unregisterService() override { current = AppServiceStatus::notRegistered; }
};

bool waitFor(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, 10.0);
}

// Refreshes once more and waits for it: reads are served in order, so every
// earlier refresh has landed too.
void settle(LoginItem& item) {
    bool done = false;
    item.refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
}

}  // namespace

TEST(LoginItem, StartsFromTheServiceStatus) {
    for (auto [status, enabled] : {std::pair{AppServiceStatus::enabled, true},
                                   std::pair{AppServiceStatus::notRegistered, false},
                                   std::pair{AppServiceStatus::requiresApproval, false},
                                   std::pair{AppServiceStatus::notFound, false}}) {
        auto service = std::make_shared<ScriptedService>();
        service->current = status;
        auto item = LoginItem::make(service);
        EXPECT_EQ(item->isEnabled(), enabled);
        EXPECT_FALSE(item->lastError());
    }
}

TEST(LoginItem, FailureKeepsTheTextAndTheRealStatus) {
    auto service = std::make_shared<ScriptedService>();
    service->failRegister = true;
    auto item = LoginItem::make(service);

    int changes = 0;
    platform::withObservationTracking([&] { return item->isEnabled(); }, [&] { changes += 1; });
    item->setEnabled(true);
    EXPECT_EQ(item->lastError(), "Operation not permitted");
    settle(*item);
    EXPECT_GE(service->statusReads, 3);  // creation, the refresh after setEnabled, settle
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(changes, 0);  // the refresh read the same status: nobody is told

    service->failRegister = false;
    item->setEnabled(true);
    EXPECT_FALSE(item->lastError());
    settle(*item);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(changes, 1);

    item->setEnabled(false);
    settle(*item);
    EXPECT_FALSE(item->isEnabled());
}

TEST(LoginItem, RefreshDoesNotBlockAndIgnoresAGoneItem) {
    auto service = std::make_shared<ScriptedService>();
    std::promise<void> release;
    service->current = AppServiceStatus::notRegistered;
    auto item = LoginItem::make(service);
    service->gate = release.get_future().share();

    service->current = AppServiceStatus::enabled;  // changed behind our back (system settings)
    item->refresh();                               // returns while the read is still waiting
    EXPECT_FALSE(item->isEnabled());
    std::weak_ptr<LoginItem> weak = item;
    item.reset();
    EXPECT_TRUE(weak.expired());
    release.set_value();
    // A fresh item over the same service: its settle runs after the gone item's read.
    auto other = LoginItem::make(service);
    settle(*other);
    EXPECT_TRUE(other->isEnabled());
}

TEST(LoginItem, AutostartEntryEndToEnd) {
    testsupport::TempXDG xdg;
    auto program = xdg.root() / "Vantor.app" / "Contents" / "MacOS" / "Vantor";
    auto item = LoginItem::make(std::make_shared<platform::AutostartEntry>("app.vantor.mac", "Vantor", program));
    EXPECT_FALSE(item->isEnabled());
    item->setEnabled(true);
    EXPECT_FALSE(item->lastError());
    settle(*item);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(xdg.config() / "autostart" / "app.vantor.mac.desktop"));
    item->setEnabled(false);
    settle(*item);
    EXPECT_FALSE(item->isEnabled());

    // The folder cannot be made: the error shows, the switch stays off.
    std::filesystem::remove_all(xdg.config() / "autostart");
    std::ofstream(xdg.config() / "autostart") << "file";
    item->setEnabled(true);
    ASSERT_TRUE(item->lastError());
    EXPECT_NE(item->lastError()->find("could not be saved"), std::string::npos);
    settle(*item);
    EXPECT_FALSE(item->isEnabled());
}

}  // namespace loginitem_test
