/*
 * Picks a way to keep the display awake and hands out numbered holds on it. The static factories
 * probe a back end and return null when it cannot be used, and system() tries them in turn and
 * shares the result. The logind back end keeps one descriptor per id, while the X back end lets
 * all its ids share a single suspension. The maps and counters have no lock, so calls on one
 * object must not overlap.
 */
#include "platform/power/PowerAssertion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/bus/SystemBus.h"
#include "platform/foundation/Logger.h"
#include "platform/foundation/ProcessIdentity.h"

#include <systemd/sd-bus.h>
// X headers last (macros).
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace platform {

namespace {
Logger& log() {
    static Logger l("power");
    return l;
}

// A connection is opened for each request and closed after it: the lock is the descriptor, not
// the connection, and a connection kept between requests would go unread (its peers' pings
// never answered).
class LogindAssertions : public PowerAssertions {
public:
    explicit LogindAssertions(std::optional<std::string> address) : address_(std::move(address)) {}
    ~LogindAssertions() override {
        for (auto& [id, fd] : fds_) ::close(fd);
    }
    std::optional<std::uint32_t> preventDisplaySleep(const std::string& reason) override {
        sd_bus* bus = openSystemBus(address_);
        if (!bus) {
            log().notice("idle inhibitor refused: the bus cannot be reached");
            return std::nullopt;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The four strings say what to inhibit, who asks, why, and in which mode; "block" holds
        // idle off for as long as the lock exists. The reply carries the lock as a descriptor
        // ("h").
        int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "idle", ProcessIdentity::current().name.c_str(),
                                   reason.c_str(), "block");
        std::optional<std::uint32_t> result;
        if (r < 0) {
            log().notice("idle inhibitor refused: ", error.name ? error.name : "no reply");
        } else {
            int fd = -1;
            if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) {
                // Starting at 3 keeps the copy clear of the standard streams, and close-on-exec
                // stops child programs from inheriting it, since an inherited copy would hold the
                // lock after release() closed ours.
                int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);  // the message owns its descriptor
                if (own >= 0) {
                    fds_[next_] = own;
                    result = next_++;
                }
            }
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return result;
    }
    void release(std::uint32_t id) override {
        auto it = fds_.find(id);
        // An unknown or already released id is ignored; closing its old number again could hit an
        // unrelated descriptor opened since.
        if (it == fds_.end()) return;
        ::close(it->second);
        fds_.erase(it);
    }
    std::string backendName() const override { return "logind"; }

private:
    std::optional<std::string> address_;
    std::map<std::uint32_t, int> fds_;
    std::uint32_t next_ = 1;
};

// Counts holds by id so that the server sees one suspension however many are active. With ids 1
// and 2 held, releasing 1 sends nothing and releasing 2 lets the screen saver run again. Owns the
// display connection it is given.
class XScreenSaverAssertions : public PowerAssertions {
public:
    explicit XScreenSaverAssertions(Display* dpy) : dpy_(dpy) {}
    ~XScreenSaverAssertions() override {
        // No flush is needed here, because XCloseDisplay sends what is still buffered before it
        // closes.
        if (!held_.empty()) XScreenSaverSuspend(dpy_, False);
        XCloseDisplay(dpy_);
    }
    std::optional<std::uint32_t> preventDisplaySleep(const std::string&) override {
        if (held_.empty()) {
            XScreenSaverSuspend(dpy_, True);
            // Xlib buffers requests, so without a flush the suspension could sit unsent in this
            // process.
            XFlush(dpy_);
        }
        held_[next_] = true;
        return next_++;
    }
    void release(std::uint32_t id) override {
        if (!held_.erase(id)) return;
        if (held_.empty()) {
            XScreenSaverSuspend(dpy_, False);
            XFlush(dpy_);
        }
    }
    std::string backendName() const override { return "x-screensaver"; }

private:
    Display* dpy_;
    std::map<std::uint32_t, bool> held_;
    std::uint32_t next_ = 1;
};

class NoAssertions : public PowerAssertions {
public:
    std::optional<std::uint32_t> preventDisplaySleep(const std::string&) override { return std::nullopt; }
    void release(std::uint32_t) override {}
    std::string backendName() const override { return "unavailable"; }
};
}  // namespace

std::shared_ptr<PowerAssertions> PowerAssertions::logind(const char* busAddress) {
    const std::optional<std::string> address = busAddress ? std::optional<std::string>(busAddress) : std::nullopt;
    sd_bus* bus = openSystemBus(address);
    if (!bus) return nullptr;
    // Only worth it when logind is on the bus.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus stores a "b" value through an int pointer, so a bool would be too small. It stays 0
    // when the call fails, which counts as no owner.
    int has = 0;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               &error, &reply, "s", "org.freedesktop.login1");
    if (r >= 0) sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    if (r < 0 || !has) return nullptr;
    return std::make_shared<LogindAssertions>(address);
}

std::shared_ptr<PowerAssertions> PowerAssertions::xScreenSaver() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return nullptr;
    int ev = 0, err = 0;
    if (!XScreenSaverQueryExtension(dpy, &ev, &err)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return std::make_shared<XScreenSaverAssertions>(dpy);
}

std::shared_ptr<PowerAssertions> PowerAssertions::unavailable() { return std::make_shared<NoAssertions>(); }

std::shared_ptr<PowerAssertions> PowerAssertions::system() {
    // Initialised once, even when several threads call; a back end that becomes available later is
    // not picked up.
    static std::shared_ptr<PowerAssertions> shared = [] {
        if (auto l = logind()) return l;
        if (auto x = xScreenSaver()) return x;
        log().notice("no way to keep the display awake here (no logind, no X screen saver extension)");
        return unavailable();
    }();
    return shared;
}

}  // namespace platform
