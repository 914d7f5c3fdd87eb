#pragma once
// A python3-dbusmock service (one of its templates) on a private bus, and calls to it with gdbus.
// Started by the test, stopped at the end.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

class DbusMock {
public:
    // Starts `python3 -m dbusmock --system --template <name>` on the bus at `address` and waits
    // for `busName` to be owned.
    DbusMock(std::string address, const std::string& templateName, std::string busName);
    // A plain mock object: `python3 -m dbusmock <busName> <path> <interface>`, to which the test
    // adds methods (org.freedesktop.DBus.Mock.AddMethod) and whose calls it reads (GetCalls).
    struct Object {
        std::string busName, path, interface;
    };
    DbusMock(std::string address, const Object& object);
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    bool ok() const { return pid_ > 0; }
    // gdbus call on the mock's name: `method` is "interface.Member", arguments in GVariant text.
    // The exit status; what gdbus printed goes to `output` when given.
    int call(const std::string& path, const std::string& method, const std::vector<std::string>& arguments,
             std::string* output = nullptr) const;
    // Ends the service (its name goes away).
    void stop();

private:
    void start(const std::vector<std::string>& argv);
    std::string address_, busName_;
    TempDir dir_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
