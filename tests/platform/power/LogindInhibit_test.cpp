// The logind back end of the display-sleep assertion against a private D-Bus daemon with a
// stand-in for logind's manager object: the request it sends, and that releasing closes the lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/power/PowerAssertion.h"
#include "support/PrivateSessionBus.h"

namespace logindinhibit_test {

namespace {

// Stands in for logind: owns org.freedesktop.login1 and answers Inhibit with the write end of a
// pipe, keeping the read end to see when the caller lets go.
class FakeLogind {
public:
    explicit FakeLogind(const std::string& address) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) return;
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", vtable, this);
        started_ = sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                int r = sd_bus_process(bus_, nullptr);
                if (r == 0) sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~FakeLogind() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : readEnds_) close(fd);
        sd_bus_flush_close_unref(bus_);
    }
    bool ok() const { return started_; }

    struct Call {
        std::string what, who, why, mode;
    };
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Whether the caller closed the lock it got from call `i`.
    bool released(std::size_t i) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (i >= readEnds_.size()) return false;
            fd = readEnds_[i];
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        char c;
        return read(fd, &c, 1) == 0;
    }

private:
    static int inhibit(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeLogind*>(userdata);
        const char *what, *who, *why, *mode;
        int r = sd_bus_message_read(m, "ssss", &what, &who, &why, &mode);
        if (r < 0) return r;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) < 0) return -errno;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->calls_.push_back({what, who, why, mode});
            self->readEnds_.push_back(fds[0]);
        }
        r = sd_bus_reply_method_return(m, "h", fds[1]);
        close(fds[1]);  // the reply carries its own copy
        return r;
    }

    sd_bus* bus_ = nullptr;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<int> readEnds_;
};

TEST(LogindInhibit, HoldsAnIdleLockNamedByTheReasonAndReleasesIt) {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon missing";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());

    // No logind on this bus yet: the back end is not offered.
    EXPECT_FALSE(platform::PowerAssertions::logind(bus.address().c_str()));

    FakeLogind logind(bus.address());
    ASSERT_TRUE(logind.ok());
    // The connections this process holds on the bus (the stand-in's among them).
    auto ours = [&] {
        sd_bus* peek = nullptr;
        sd_bus_new(&peek);
        sd_bus_set_address(peek, bus.address().c_str());
        sd_bus_set_bus_client(peek, 1);
        int n = -1;
        char** names = nullptr;
        if (sd_bus_start(peek) >= 0 && sd_bus_list_names(peek, &names, nullptr) >= 0) {
            n = 0;
            const char* self = nullptr;
            sd_bus_get_unique_name(peek, &self);
            for (char** name = names; name && *name; ++name) {
                sd_bus_creds* creds = nullptr;
                pid_t pid = 0;
                if ((*name)[0] == ':' && std::string(*name) != self &&
                    sd_bus_get_name_creds(peek, *name, SD_BUS_CREDS_PID, &creds) >= 0 && sd_bus_creds_get_pid(creds, &pid) >= 0 &&
                    pid == getpid())
                    ++n;
                sd_bus_creds_unref(creds);
                free(*name);
            }
            free(names);
        }
        sd_bus_flush_close_unref(peek);
        return n;
    };
    const int before = ours();
    ASSERT_GE(before, 1);
    auto assertions = platform::PowerAssertions::logind(bus.address().c_str());
    ASSERT_TRUE(assertions);
    EXPECT_EQ(assertions->backendName(), "logind");


    auto first = assertions->preventDisplaySleep("Vantor is showing lyrics on the desktop");
    auto second = assertions->preventDisplaySleep("Vantor is showing the lyrics stage");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    auto calls = logind.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "idle");
    EXPECT_EQ(calls[0].who, "Vantor");
    EXPECT_EQ(calls[0].why, "Vantor is showing lyrics on the desktop");
    EXPECT_EQ(calls[0].mode, "block");
    // No connection is kept between requests (one kept would go unread, its pings unanswered).
    EXPECT_EQ(ours(), before);

    assertions->release(*first);
    EXPECT_TRUE(logind.released(0));
    assertions->release(*first);  // twice: nothing more
    assertions.reset();           // going away lets go of the rest
    EXPECT_TRUE(logind.released(1));
}

}  // namespace

}  // namespace logindinhibit_test
