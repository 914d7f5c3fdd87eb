// Opening addresses: web and file addresses reach the desktop's opener as one argument, with no
// shell between; addresses this system has no handler for are unavailable, never a success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/runtime/RunLoop.h"
#include "platform/workspace/Workspace.h"
#include "support/TempDir.h"

namespace workspace_test {

using platform::OpenResult;
using platform::SystemWorkspace;
using platform::URL;

namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An opener that records how many arguments it got and each one on its own line in `record`.
std::filesystem::path recordingOpener(const testsupport::TempDir& dir, const std::filesystem::path& record) {
    const auto opener = dir.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + record.string() + "'\n");
    EXPECT_EQ(::chmod(opener.c_str(), 0700), 0);
    return opener;
}

}  // namespace

TEST(SystemWorkspace, OpensWebAndFileAddressesWithTheOpenerAsOneArgument) {
    testsupport::TempDir dir;
    const auto record = dir / "opened";
    SystemWorkspace workspace(recordingOpener(dir, record));

    const std::string tricky = "https://example.org/a%20b?q=1;touch%20x&r='$(id)'";
    const auto web = URL::parse(tricky);
    ASSERT_TRUE(web);
    EXPECT_EQ(workspace.open(*web), OpenResult::opened);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return readAll(record).size() > 0; }, 10));
    EXPECT_EQ(readAll(record), "1\n" + web->absoluteString() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));

    const auto file = URL::fileURL(dir / "song notes.txt");
    EXPECT_EQ(workspace.open(file), OpenResult::opened);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return readAll(record).find("notes") != std::string::npos; }, 10));
    EXPECT_NE(readAll(record).find("1\n" + file.absoluteString() + "\n"), std::string::npos);
}

TEST(SystemWorkspace, AddressesWithoutAHandlerAreUnavailable) {
    testsupport::TempDir dir;
    const auto record = dir / "opened";
    SystemWorkspace workspace(recordingOpener(dir, record));
    for (const char* address : {"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation",
                                "mailto:someone@example.org", "ftp://example.org/file"}) {
        const auto url = URL::parse(address);
        ASSERT_TRUE(url) << address;
        EXPECT_EQ(workspace.open(*url), OpenResult::unavailable) << address;
    }
    platform::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(std::filesystem::exists(record));

    // Without an opener program nothing can open even a web address.
    SystemWorkspace none(dir / "missing-opener");
    EXPECT_EQ(none.open(*URL::parse("https://example.org/")), OpenResult::failed);
}

}  // namespace workspace_test
