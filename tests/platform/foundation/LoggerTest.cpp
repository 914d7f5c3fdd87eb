/*
 * Checks what a log call produces, seen either through a LogCapture or on the real stderr. A live
 * capture receives the lines as records and keeps them off stderr, so the stderr tests redirect
 * descriptor 2 to a file and the line-shape test uses no capture. Environment variables set for
 * one scope choose the lowest level written and whether private values are shown. The last test
 * logs from four threads at once into one capture.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "platform/foundation/Logger.h"
#include "support/TempDir.h"

namespace loggertest {

using namespace platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Sends fd 2 to a file while alive.
class StderrToFile {
public:
    explicit StderrToFile(const std::filesystem::path& p) : path_(p) {
        // The original descriptor has to be duplicated before dup2 replaces it, or there would be
        // nothing to go back to.
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() { restore(); }
    // Puts stderr back before reading, so nothing more can land in the file. The destructor's
    // later restore then does nothing.
    std::string finish() {
        restore();
        return TempDir::read(path_);
    }

private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // -1 marks stderr as already restored, so a second call neither repeats the dup2 nor
            // closes a descriptor number that may by then belong to something else.
            saved_ = -1;
        }
    }
    std::filesystem::path path_;
    int saved_ = -1;
};

TEST(Logger, CaptureSeesEveryLevelWithSubsystemAndCategory) {
    LogCapture capture;
    Logger log("app.vantor.mac", "Migration");
    log.debug("d");
    // The arguments are joined without separators, so the spaces come from the literals. A bool
    // prints as a word and an empty optional as nil.
    log.info("copied ", 3, " files; ok=", true, " missing=", std::optional<int>());
    log.error("failed");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, LogLevel::debug);
    EXPECT_EQ(lines[1].message, "copied 3 files; ok=true missing=nil");
    EXPECT_EQ(lines[1].subsystem, "app.vantor.mac");
    EXPECT_EQ(lines[1].category, "Migration");
    EXPECT_EQ(lines[2].level, LogLevel::error);
    EXPECT_TRUE(capture.contains("failed"));
    // The text matches but the category is "Migration", so both conditions must hold for a line to
    // count.
    EXPECT_EQ(capture.matching("copied", std::string_view("Other")).size(), 0u);
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Logger, PrivateValuesAreHiddenUnlessSwitchedOn) {
    Logger log("s", "c");
    {
        // Unset explicitly, so the result does not depend on the environment the tests are started
        // in.
        ScopedEnv env("VANTOR_LOG_PRIVATE", std::nullopt);
        LogCapture capture;
        log.info("path ", priv(std::string("/home/me/secret")), " count ", priv(5));
        EXPECT_EQ(capture.lines().at(0).message, "path <private> count <private>");
    }
    {
        ScopedEnv env("VANTOR_LOG_PRIVATE", std::string("1"));
        LogCapture capture;
        log.info("path ", priv(std::string("/home/me/secret")));
        EXPECT_EQ(capture.lines().at(0).message, "path /home/me/secret");
    }
}

TEST(Logger, StderrLineShapeLevelsAndEscaping) {
    TempDir dir;
    ScopedEnv level("VANTOR_LOG_LEVEL", std::string("notice"));
    StderrToFile redirect(dir / "stderr");
    Logger log("sub", "cat");
    log.info("below the level");
    // Text from outside cannot forge a second line or carry terminal controls.
    log.notice("title: ", std::string("evil\nfake line\x1b[31m"), " %s %n");
    // The byte FF cannot occur in UTF-8 and comes out as the replacement character, three bytes
    // long.
    log.error("bad utf8 \xFF");
    std::string out = redirect.finish();
    EXPECT_EQ(out.find("below the level"), std::string::npos);
    EXPECT_NE(out.find(" notice [sub:cat] title: evil\\nfake line\\x1b[31m %s %n\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" error [sub:cat] bad utf8 \xEF\xBF\xBD\n"), std::string::npos) << out;
    // Two newlines for two lines: the one inside the title was escaped and the info line was
    // dropped.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST(Logger, CapturesNestAndSilenceStderr) {
    TempDir dir;
    StderrToFile redirect(dir / "stderr");
    Logger log("s", "c");
    LogCapture outer;
    {
        LogCapture inner;
        log.info("both");
        EXPECT_EQ(inner.lines().size(), 1u);
    }
    log.info("outer only");
    // The outer capture also received the line logged while the inner one was alive, so it has
    // two.
    EXPECT_EQ(outer.lines().size(), 2u);
    EXPECT_EQ(redirect.finish(), "");
}

TEST(Logger, ConcurrentLoggingKeepsEveryLine) {
    LogCapture capture;
    Logger log("s", "c");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 250; ++i) log.info("t", t, " i", i);
        });
    // Joining first makes sure all 4 × 250 lines have been logged before they are counted.
    for (auto& th : threads) th.join();
    EXPECT_EQ(capture.lines().size(), 1000u);
}

}  // namespace

}  // namespace loggertest
