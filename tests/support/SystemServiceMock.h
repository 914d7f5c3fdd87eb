#pragma once
// A test against a python3-dbusmock template on a private system bus. Skipped where
// python3-dbusmock or gdbus is missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"

namespace testsupport {

class SystemServiceMock : public ::testing::Test {
protected:
    // Starts the bus and the template's service. Callers return when IsSkipped() or
    // HasFatalFailure() after it.
    void startService(const std::string& templateName, const std::string& busName);
    // A GVariant string literal in double quotes, for the mock's Python snippets.
    static std::string quoted(const std::string& s) { return "\"" + s + "\""; }

    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<DbusMock> mock;
};

}  // namespace testsupport
