// The login password asked of real PAM, through pam_wrapper and its pam_matrix module: the test
// program runs itself again with the wrapper preloaded (it must be there from the start), and the
// child's cases check a right, a wrong and an odd password for this user.
#include "platform/security/PasswordCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace testsupport;
namespace fs = std::filesystem;
using platform::PasswordCheck::Result;

namespace {

const char* wrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* matrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

Result check(const std::string& password) {
    return platform::PasswordCheck::verify(platform::PasswordCheck::currentUser(),
                                           reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
}

}  // namespace

TEST(PasswordCheckWrapped, AnswersAsTheStackSays) {
    if (!std::getenv("VANTOR_PAM_CHILD")) GTEST_SKIP() << "runs inside PasswordCheck.AgainstPamMatrix";
    EXPECT_EQ(platform::PasswordCheck::serviceName(), "vantor");
    EXPECT_EQ(check("s3cret \xC3\xA4"), Result::accepted);
    EXPECT_EQ(check("s3cret"), Result::rejected);
    EXPECT_EQ(check(std::string("s3cret \xC3\xA4\0x", 10)), Result::rejected);  // a NUL never reaches PAM
    EXPECT_EQ(platform::PasswordCheck::verify("nobody-here", reinterpret_cast<const std::uint8_t*>("x"), 1),
              Result::rejected);
}

TEST(PasswordCheck, AgainstPamMatrix) {
    if (!fs::exists(wrapper) || !fs::exists(matrix)) GTEST_SKIP() << "libpam-wrapper is not installed";
    TempDir dir;
    const auto passdb = dir.write("passdb", platform::PasswordCheck::currentUser() + ":s3cret \xC3\xA4:vantor\n");
    dir.write("services/vantor", std::string("auth required ") + matrix + " passdb=" + passdb.string() + "\n");
    auto env = environmentWithDisplay("");
    env.push_back(std::string("LD_PRELOAD=") + wrapper);
    env.push_back("PAM_WRAPPER=1");
    env.push_back("PAM_WRAPPER_SERVICE_DIR=" + (dir / "services").string());
    env.push_back("VANTOR_PAM_CHILD=1");
    const auto log = dir / "child.log";
    const int status = runChild({"/proc/self/exe", "--gtest_filter=PasswordCheckWrapped.*"}, env,
                                {log.string(), false, true});
    EXPECT_EQ(status, 0) << TempDir::read(log);
    EXPECT_NE(TempDir::read(log).find("[  PASSED  ] 1 test"), std::string::npos) << TempDir::read(log);

    // Without a stack of our own the check falls back to "other".
    ScopedEnv none("PAM_WRAPPER_SERVICE_DIR", dir.path().string());
    EXPECT_EQ(platform::PasswordCheck::serviceName(), "other");
}
