/*
 * Checks the shell script that swaps in a new copy of the app after the old one quits, and the
 * record of paths that script is built from. The script waits for the old process, starts the new
 * copy and looks for a marker file; if none appears in time, it puts the previous copy back. The
 * record also travels as JSON with its paths as file URLs, so both forms are compared exactly.
 */
#include <gtest/gtest.h>

#include "core/Update/PendingInstall.h"
#include "core/Update/RelaunchScript.h"
#include "support/TempDir.h"

namespace tolvin::relaunch_script_test {

// Keeps empty pieces, so a text ending in a line break would yield one more, empty line. The count
// of 15 below therefore also depends on the script having no final line break.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return out;
        start = nl + 1;
    }
}

TEST(RelaunchScript, TheFifteenLines) {
    const PendingInstall p{"2.1", "/home/u/Applications/Vantor.app", "/home/u/Applications/.Vantor-previous.app",
                           "/home/u/.cache/app.vantor.mac/updates/launched-2.1"};
    const std::string text = RelaunchScript::make(4242, p, 60, RelaunchScript::standardOpener);
    const auto l = lines(text);
    ASSERT_EQ(l.size(), 15u);
    EXPECT_EQ(l[0], "#!/bin/sh");
    // Signal 0 is not delivered and only tests whether the process exists, so the script polls
    // every 0.2 s and starts the new copy only once the old one is gone.
    EXPECT_EQ(l[1], "while /bin/kill -0 4242 2>/dev/null; do /bin/sleep 0.2; done");
    // A session of its own and no open streams let the app outlive the script. Its process id is
    // kept in new for the kill further down.
    EXPECT_EQ(l[2], "/usr/bin/setsid '/home/u/Applications/Vantor.app/Contents/MacOS/Vantor' </dev/null >/dev/null 2>&1 & new=$!");
    EXPECT_EQ(l[4], "while [ $i -lt 60 ]; do");
    EXPECT_EQ(l[5], "  if [ -f '/home/u/.cache/app.vantor.mac/updates/launched-2.1' ]; then exit 0; fi");
    EXPECT_EQ(l[9], "if [ -d '/home/u/Applications/.Vantor-previous.app' ]; then");
    EXPECT_EQ(l[10], "  /bin/kill -TERM \"$new\"");
    // The new copy is moved aside before the previous one takes its place, and is deleted only
    // once that has worked. If the second move fails, the first is undone, so the installed path
    // is not left empty.
    EXPECT_EQ(l[12], "  if /bin/mv '/home/u/Applications/Vantor.app' '/home/u/Applications/.Vantor-failed.app'; then "
                     "if /bin/mv '/home/u/Applications/.Vantor-previous.app' '/home/u/Applications/Vantor.app'; then "
                     "/bin/rm -rf '/home/u/Applications/.Vantor-failed.app'; else /bin/mv "
                     "'/home/u/Applications/.Vantor-failed.app' '/home/u/Applications/Vantor.app'; fi; fi");
    EXPECT_EQ(l[13], "  /usr/bin/setsid '/home/u/Applications/Vantor.app/Contents/MacOS/Vantor' </dev/null >/dev/null 2>&1 &");
    EXPECT_EQ(text.substr(text.size() - 2), "fi");
    EXPECT_EQ(lines(RelaunchScript::make(-7, p, 0, "x"))[1], "while /bin/kill -0 -7 2>/dev/null; do /bin/sleep 0.2; done");
}

TEST(RelaunchScript, Quoting) {
    // Within single quotes the shell expands nothing, so only the single quote itself needs care:
    // the text is closed, an escaped quote added and the text opened again. An empty string still
    // has to yield a pair of quotes, or the argument would vanish.
    EXPECT_EQ(RelaunchScript::shellQuoted("/Applications/It's.app"), "'/Applications/It'\\''s.app'");
    EXPECT_EQ(RelaunchScript::shellQuoted(""), "''");
    EXPECT_EQ(RelaunchScript::shellQuoted("$(rm -rf ~) `x` \"y\""), "'$(rm -rf ~) `x` \"y\"'");
}

TEST(PendingInstall, JSONFormAndRefusals) {
    const PendingInstall p{"2.1", "/home/u/Applications/Vantor.app", "/home/u/Applications/.Vantor-previous.app",
                           "/home/u/.cache/app.vantor.mac/updates/launched-2.1"};
    const auto json = p.toJSON();
    // The app is a directory, so its URL ends in a slash, while the marker is a plain file and has
    // none.
    EXPECT_EQ(json["installed"], "file:///home/u/Applications/Vantor.app/");
    EXPECT_EQ(json["marker"], "file:///home/u/.cache/app.vantor.mac/updates/launched-2.1");
    EXPECT_EQ(PendingInstall::fromJSON(json), p);
    const PendingInstall odd{"2.1", "/tmp/a b/It's.app", "/tmp/a b/.It's-previous.app", "/tmp/m"};
    EXPECT_EQ(PendingInstall::fromJSON(nlohmann::json::parse(odd.toJSON().dump())), odd);
    // In turn: no marker, a version that is a number, a web address, a path without a scheme, and
    // an array. Each has to throw, so no half-filled record reaches the script.
    for (const char* bad : {R"({"version":"2.1","installed":"file:///a/","backup":"file:///b/"})",
                            R"({"version":2,"installed":"file:///a/","backup":"file:///b/","marker":"file:///m"})",
                            R"({"version":"2","installed":"https://x/a/","backup":"file:///b/","marker":"file:///m"})",
                            R"({"version":"2","installed":"a/","backup":"file:///b/","marker":"file:///m"})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_ANY_THROW(PendingInstall::fromJSON(nlohmann::json::parse(bad)));
    }
}

TEST(PendingInstall, BackupBesideTheInstalledCopy) {
    // The backup stays in the same folder, which makes the move back a rename within one file
    // system. The leading dot hides it.
    const std::filesystem::path backup = backupPath("/home/u/Applications/Vantor.app");
    EXPECT_EQ(backup, "/home/u/Applications/.Vantor-previous.app");
}

}  // namespace tolvin::relaunch_script_test
