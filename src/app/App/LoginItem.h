#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/Observable.h"
#include "platform/system/AppService.h"

namespace tolvin {

// The open-at-login switch. Main thread only; the status is read away from it.
class LoginItem : public std::enable_shared_from_this<LoginItem> {
public:
    // Over the running application's own login-item service.
    static std::shared_ptr<LoginItem> make();
    static std::shared_ptr<LoginItem> make(std::shared_ptr<platform::AppService> service);

    bool isEnabled() const { return isEnabled_.get(); }
    const std::optional<std::string>& lastError() const { return lastError_.get(); }
    void setIsEnabled(bool enabled) { isEnabled_.set(enabled); }
    void setLastError(std::optional<std::string> error) { lastError_.set(std::move(error)); }

    // Registers (true) or unregisters (false); a failure's text goes to
    // lastError, a success clears it. Then refreshes. Never throws.
    void setEnabled(bool on);
    // Brings isEnabled up to date without blocking the main thread: the status is
    // read on a serial queue (so a later read never lands before an earlier one)
    // and handed back to the main loop while this item lives; `completion`, when
    // given, runs on the main thread after the update.
    void refresh(std::function<void()> completion = {});

    const std::shared_ptr<platform::AppService>& service() const { return service_; }

private:
    struct Private {};

public:
    LoginItem(Private, std::shared_ptr<platform::AppService> service);

private:
    std::shared_ptr<platform::AppService> service_;
    platform::Observable<bool> isEnabled_;
    platform::Observable<std::optional<std::string>> lastError_;
};

}  // namespace tolvin
