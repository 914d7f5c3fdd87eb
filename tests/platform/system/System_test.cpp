#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/system/AppService.h"
#include "platform/system/DynamicSymbols.h"
#include "support/TempDir.h"

namespace system_test {

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Runs a program (no shell) and gives its exit status and combined output.
std::pair<int, std::string> runProgram(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(DynamicSymbols, GlobalScopeAndMissingLibraries) {
    EXPECT_TRUE(DynamicSymbols::exists(std::nullopt, "dlopen"));
    // A library that cannot be opened falls back to the global scope.
    EXPECT_TRUE(DynamicSymbols::exists("/nonexistent/Library.framework/Library", "malloc"));
    EXPECT_FALSE(DynamicSymbols::exists(std::nullopt, "SLSMainConnectionID"));
    EXPECT_FALSE(DynamicSymbols::exists("/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight",
                                        "SLSSpaceCreate"));
    EXPECT_FALSE(DynamicSymbols::exists(
        "/System/Library/PrivateFrameworks/DisplayServices.framework/DisplayServices", "DisplayServicesGetBrightness"));
    EXPECT_FALSE(DynamicSymbols::exists(std::nullopt, ""));
    EXPECT_FALSE(DynamicSymbols::exists(std::nullopt, std::string("mal\0loc", 7)));
}

TEST(DynamicSymbols, OpensARealLibraryByPath) {
    // libm is on every machine; look for a function only it defines, through its path.
    for (const char* path : {"libm.so.6"}) EXPECT_TRUE(DynamicSymbols::exists(std::string(path), "cbrt"));
}

TEST(AutostartExec, QuotingAndItsInverse) {
    struct Case {
        std::string path;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {"/opt/Vantor.app/Contents/MacOS/Vantor", "\"/opt/Vantor.app/Contents/MacOS/Vantor\""},
        {"/home/a b/Vantor", "\"/home/a b/Vantor\""},
        {"/x/$HOME`id`/V", "\"/x/\\\\$HOME\\\\`id\\\\`/V\""},
        {"/x/\"q\"/V", "\"/x/\\\\\"q\\\\\"/V\""},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
        {"/x/100%/V %f", "\"/x/100%%/V %%f\""},
        {"/x/caf\xC3\xA9/V", "\"/x/caf\xC3\xA9/V\""},
        {"/x/new\nline", std::nullopt},
        {"/x/tab\there", std::nullopt},
        {"/x/bad\xFF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto value = AutostartEntry::execValue(c.path);
        EXPECT_EQ(value, c.value);
        if (value) {
            EXPECT_EQ(AutostartEntry::programOfExec(*value), c.path);
        }
    }
    EXPECT_EQ(AutostartEntry::programOfExec("/usr/bin/vantor --hidden"), "/usr/bin/vantor");
    EXPECT_FALSE(AutostartEntry::programOfExec("\"/unterminated"));
    EXPECT_FALSE(AutostartEntry::programOfExec(""));
}

class AutostartTest : public ::testing::Test {
protected:
    testsupport::TempXDG xdg;
    fs::path program = xdg.root() / "bundle dir" / "Vantor.app" / "Contents" / "MacOS" / "Vantor";
    AutostartEntry entry{"app.vantor.mac", "Vantor", program};
    fs::path file() const { return xdg.config() / "autostart" / "app.vantor.mac.desktop"; }
};

TEST_F(AutostartTest, RegisterWritesAValidEntryAndUnregisterRemovesIt) {
    EXPECT_EQ(entry.entryPath(), file());
    EXPECT_EQ(entry.status(), AppServiceStatus::notRegistered);
    entry.registerService();
    EXPECT_EQ(entry.status(), AppServiceStatus::enabled);
    EXPECT_EQ((fs::status(file()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

    auto [code, output] = runProgram({"desktop-file-validate", file().string()});
    EXPECT_EQ(code, 0) << output << "\n" << read(file());
    EXPECT_EQ(output, "");

    entry.registerService();  // again: same entry, still enabled
    EXPECT_EQ(entry.status(), AppServiceStatus::enabled);
    entry.unregisterService();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(entry.status(), AppServiceStatus::notRegistered);
    EXPECT_NO_THROW(entry.unregisterService());  // nothing there is not a failure
}

TEST_F(AutostartTest, EntriesSwitchedOffOrForAnotherCopyAreNotEnabled) {
    const std::string ours = "[Desktop Entry]\nType=Application\nName=Vantor\nExec=" +
                             *AutostartEntry::execValue(program) + "\n";
    struct Case {
        const char* name;
        std::string text;
        AppServiceStatus expected;
    };
    const std::vector<Case> cases = {
        {"ours", ours, AppServiceStatus::enabled},
        {"hidden by the session", ours + "Hidden=true\n", AppServiceStatus::notRegistered},
        {"switched off", ours + "X-GNOME-Autostart-enabled=false\n", AppServiceStatus::notRegistered},
        {"another copy", "[Desktop Entry]\nType=Application\nName=Vantor\nExec=/usr/bin/vantor\n",
         AppServiceStatus::notRegistered},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Vantor\n", AppServiceStatus::notRegistered},
        {"Exec in another group", "[Other]\nExec=" + *AutostartEntry::execValue(program) + "\n",
         AppServiceStatus::notRegistered},
        {"not text", std::string("\xFF\xFE\x00garbage", 10), AppServiceStatus::notRegistered},
    };
    fs::create_directories(file().parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file(), std::ios::trunc | std::ios::binary) << c.text;
        EXPECT_EQ(entry.status(), c.expected);
    }
}

TEST_F(AutostartTest, FailuresAreReportedNotHidden) {
    // A file where the autostart folder should be.
    std::ofstream(xdg.config() / "autostart") << "not a folder";
    try {
        entry.registerService();
        FAIL() << "register succeeded";
    } catch (const AppServiceError& e) {
        EXPECT_NE(e.localizedDescription().find("could not be saved"), std::string::npos) << e.what();
    }
    EXPECT_EQ(entry.status(), AppServiceStatus::notRegistered);

    AutostartEntry unlocatable{"app.vantor.mac", "Vantor", std::nullopt};
    EXPECT_EQ(unlocatable.status(), AppServiceStatus::notFound);
    EXPECT_THROW(unlocatable.registerService(), AppServiceError);

    AutostartEntry badPath{"app.vantor.mac", "Vantor", fs::path("/tmp/line\nbreak")};
    EXPECT_THROW(badPath.registerService(), AppServiceError);
}

TEST(AppService, MainAppIsTheRunningProgram) {
    testsupport::TempXDG xdg;
    auto service = AppService::mainApp("app.vantor.mac", "Vantor");
    EXPECT_EQ(service->status(), AppServiceStatus::notRegistered);
    service->registerService();
    EXPECT_EQ(service->status(), AppServiceStatus::enabled);
    auto text = read(xdg.config() / "autostart" / "app.vantor.mac.desktop");
    EXPECT_NE(text.find(fs::read_symlink("/proc/self/exe").string()), std::string::npos);
    service->unregisterService();
}

}  // namespace system_test
