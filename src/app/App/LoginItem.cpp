/*
 * Mirrors the login-item status held by the system service into an observable. Changes go to the
 * service on the main thread, and its status is then read back on a serial queue. The result
 * returns to the main loop, which alone touches the observables after construction.
 */
#include "app/App/LoginItem.h"

#include "core/App/ProductIdentity.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<LoginItem> LoginItem::make() {
    VANTOR_CHECK_MAIN_THREAD();
    return make(platform::AppService::mainApp(ProductInfo::bundleID, ProductInfo::name));
}

std::shared_ptr<LoginItem> LoginItem::make(std::shared_ptr<platform::AppService> service) {
    VANTOR_CHECK_MAIN_THREAD();
    return std::make_shared<LoginItem>(Private{}, std::move(service));
}

LoginItem::LoginItem(Private, std::shared_ptr<platform::AppService> service) : service_(std::move(service)) {
    // Read directly here, because weak_from_this is still empty inside a constructor and refresh
    // could not deliver its result.
    isEnabled_.set(service_->status() == platform::AppServiceStatus::enabled);
}

void LoginItem::setEnabled(bool on) {
    VANTOR_CHECK_MAIN_THREAD();
    try {
        if (on) service_->registerService();
        else service_->unregisterService();
        lastError_.set(std::nullopt);
    } catch (const platform::AppServiceError& error) {
        lastError_.set(error.localizedDescription());
    } catch (const std::exception& error) {
        lastError_.set(std::string(error.what()));
    }
    // Runs after a failure too, so the switch follows what the service reports and not what was
    // asked for.
    refresh();
}

namespace {

platform::SerialQueue& statusQueue() {
    static platform::SerialQueue queue("dev.tolvin.app.login-item");
    return queue;
}

}  // namespace

void LoginItem::refresh(std::function<void()> completion) {
    VANTOR_CHECK_MAIN_THREAD();
    std::weak_ptr<LoginItem> weak = weak_from_this();
    // The strong copy lets the read finish without the item, which the queued work holds only
    // weakly.
    auto service = service_;
    statusQueue().async([weak, service, completion = std::move(completion)]() mutable {
        bool enabled = service->status() == platform::AppServiceStatus::enabled;
        platform::RunLoop::main().post(platform::weakAction(weak, [enabled, completion = std::move(completion)](LoginItem& self) {
            self.isEnabled_.set(enabled);
            if (completion) completion();
        }));
    });
}

}  // namespace tolvin
