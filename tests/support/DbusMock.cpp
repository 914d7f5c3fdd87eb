/*
 * Runs a python-dbusmock service on a private bus and calls its methods through gdbus. Both
 * constructors end in start(), which polls the bus until the mock owns its name, so calls can
 * follow at once. If the name never appears the mock is stopped and the pid is -1.
 */
#include "support/DbusMock.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"

namespace testsupport {

namespace {

// System and session bus both point at the one private address, so a mock started with --system or
// --session lands on the same bus. The fixed locale keeps gdbus output the same on every machine.
std::vector<std::string> gdbusEnvironment(const std::string& address) {
    return {"DBUS_SYSTEM_BUS_ADDRESS=" + address, "DBUS_SESSION_BUS_ADDRESS=" + address, "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
}

}  // namespace

DbusMock::DbusMock(std::string address, const std::string& templateName, std::string busName)
    : address_(std::move(address)), busName_(std::move(busName)) {
    start({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", templateName});
}

DbusMock::DbusMock(std::string address, const Object& object) : address_(std::move(address)), busName_(object.busName) {
    start({"/usr/bin/python3", "-m", "dbusmock", "--session", object.busName, object.path, object.interface});
}

void DbusMock::start(const std::vector<std::string>& argv) {
    pid_ = spawnChild(argv, gdbusEnvironment(address_), ChildOutput{(dir_ / "mock.log").string(), false, true});
    if (pid_ <= 0) return;
    const auto out = dir_ / "owner.out";
    // Up to 200 tries with 50 ms between them, so about 10 s plus the time the gdbus calls take.
    // The reply to look for is "(true,)".
    for (int i = 0; i < 200; ++i) {
        runChild({"gdbus", "call", "--address", address_, "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
                  "org.freedesktop.DBus.NameHasOwner", busName_},
                 gdbusEnvironment(address_), ChildOutput{out.string()}, std::chrono::seconds(5));
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("true") != std::string::npos) return;
        // With no timeout this only looks: 0 or more means the mock has ended and waiting longer
        // is pointless, -1 that it still runs.
        if (waitExit(pid_, std::chrono::milliseconds(0)) >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
}

DbusMock::~DbusMock() { stop(); }

int DbusMock::call(const std::string& path, const std::string& method, const std::vector<std::string>& arguments,
                   std::string* output) const {
    std::vector<std::string> argv{"gdbus", "call", "--address", address_, "-d", busName_, "-o", path, "-m", method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Every call empties and refills this one file, so calls on the same mock must not overlap. It
    // takes standard error too, so `output` holds the D-Bus error text when a call fails.
    const auto out = dir_ / "call.out";
    const int status = runChild(argv, gdbusEnvironment(address_), ChildOutput{out.string(), false, true}, std::chrono::seconds(10));
    if (output) {
        std::ifstream in(out);
        output->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return status;
}

void DbusMock::stop() {
    if (pid_ <= 0) return;
    endChild(pid_);
    pid_ = -1;
}

}  // namespace testsupport
