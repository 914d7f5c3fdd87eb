#pragma once
// A private session bus for a test: its own dbus-daemon (with a configuration of its own, in a
// temporary folder), its address in DBUS_SESSION_BUS_ADDRESS while the object lives, and the
// daemon stopped at the end. With Kind::system it stands in for the system bus instead
// (DBUS_SYSTEM_BUS_ADDRESS); with Kind::own it is a session bus only for the programs a test
// hands its address to, and this process's environment stays as it is.
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "support/TempDir.h"

namespace testsupport {

class PrivateSessionBus {
public:
    enum class Kind { session, system, own };
    explicit PrivateSessionBus(Kind kind = Kind::session);  // check ok() before use
    // A bus that starts services on demand from the .service files in `serviceDirs`
    // ("/usr/share/dbus-1/services"), with the environment of this process.
    PrivateSessionBus(Kind kind, const std::vector<std::string>& serviceDirs);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool ok() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    // Stops the daemon now (every connection to it ends).
    void stop();

private:
    void launch(Kind kind, const std::vector<std::string>& serviceDirs);
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace testsupport
