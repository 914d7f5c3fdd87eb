/*
 * Asks the desktop's file manager over the session bus to show files, and turns to another
 * workspace when that fails. reveal opens the bus when needed, sends one asynchronous call and
 * returns before the answer; an error reply then triggers the fallback from the handler. Each
 * call's slot sits in pending_ until a task posted by its handler erases it.
 */
#include "platform/dbus/FileManagerWorkspace.h"

#include "platform/foundation/Logger.h"

namespace platform::dbus {

namespace {
const Logger& log() {
    static const Logger logger("workspace");
    return logger;
}
}  // namespace

// A null fallback is replaced, so the other methods can use fallback_ without a check.
FileManagerWorkspace::FileManagerWorkspace(std::shared_ptr<Workspace> fallback, std::optional<std::string> address)
    : fallback_(fallback ? std::move(fallback) : std::make_shared<SystemWorkspace>()), address_(std::move(address)) {}

OpenResult FileManagerWorkspace::reveal(const std::vector<URL>& files) {
    const auto local = fileAddresses(files);
    if (local.empty()) return OpenResult::unavailable;
    if (!bus_ || !bus_->isConnected()) bus_ = BusConnection::open(BusConnection::Kind::session, address_);
    if (!bus_) return fallback_->reveal(local);
    std::vector<std::string> uris;
    for (const auto& u : local) uris.push_back(u.absoluteString());
    auto weak = weak_from_this();
    // The place is made first so that the handler can name it; a list iterator stays valid while
    // other calls come and go.
    auto slot = pending_.emplace(pending_.end());
    *slot = bus_->call(
        service, objectPath, service, "ShowItems",
        [&uris](sd_bus_message* m) {
            std::vector<const char*> list;
            for (const auto& u : uris) list.push_back(u.c_str());
            list.push_back(nullptr);
            const int r = sd_bus_message_append_strv(m, const_cast<char**>(list.data()));
            return r < 0 ? r : sd_bus_message_append(m, "s", "");
        },
        [weak, slot, local](sd_bus_message* reply) {
            auto self = weak.lock();
            if (!self) return;
            if (sd_bus_message_is_method_error(reply, nullptr)) {
                const sd_bus_error* e = sd_bus_message_get_error(reply);
                log().notice("no file manager showed the files (", e && e->name ? e->name : "error", "): opening the folder");
                self->fallback_->reveal(local);
            }
            // The slot's handler is running: let it go once the loop is back.
            RunLoop::main().post([weak, slot] {
                // The iterator is only usable while the list lives, hence the lock.
                if (auto owner = weak.lock()) owner->pending_.erase(slot);
            });
        });
    if (!*slot) {
        pending_.erase(slot);
        return fallback_->reveal(local);
    }
    return OpenResult::opened;
}

}  // namespace platform::dbus
