#pragma once
// Internal to the network area: the one transfer an exchange runs at a time, cancellable from any
// thread. A cancel that comes before the transfer exists takes effect as it is attached.
#include <memory>
#include <mutex>

#include "platform/net/HTTPSession.h"

namespace tolvin::net {

inline bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class TransferSlot {
public:
    void start(platform::HTTPSession& session, platform::HTTPRequest request, platform::HTTPTransfer::Handlers handlers) {
        auto transfer = session.start(std::move(request), std::move(handlers));
        bool cancelled;
        {
            std::lock_guard lock(mutex_);
            transfer_ = transfer;
            cancelled = cancelled_;
        }
        if (cancelled) transfer->cancel();
    }

    void cancel() {
        std::shared_ptr<platform::HTTPTransfer> transfer;
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            transfer = transfer_;
        }
        if (transfer) transfer->cancel();
    }

    // The transfer ended; whether it had been cancelled.
    bool finished() {
        std::lock_guard lock(mutex_);
        transfer_.reset();
        return cancelled_;
    }

private:
    std::mutex mutex_;
    bool cancelled_ = false;                           // guarded
    std::shared_ptr<platform::HTTPTransfer> transfer_;  // guarded
};

}  // namespace tolvin::net
