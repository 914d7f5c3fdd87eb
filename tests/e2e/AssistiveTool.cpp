/*
 * Runs the accessibility client as a child process and returns the JSON it wrote to a file. Both
 * dump() and act() go through client(), which starts the child, calls the caller's callback, waits
 * for the exit and then parses the output. act() uses that callback to release its steps through a
 * fifo once the application's log shows a listener.
 */
#include "AssistiveTool.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "AppUnderXvfb.h"
#include "support/ChildProcess.h"

namespace e2e {

AssistiveTool::Json AssistiveTool::client(const std::vector<std::string>& arguments,
                                          const std::function<void()>& whileRunning, bool errorExpected) {
    const std::string output = (folder_ / ("client-" + std::to_string(++runs_) + ".json")).string();
    const pid_t pid = bus_.startClient(arguments, output);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};
    if (whileRunning) whileRunning();
    EXPECT_EQ(testsupport::waitExit(pid, std::chrono::seconds(120)), 0);
    const std::string text = readFile(output);
    // With exceptions off, empty or malformed text gives a discarded value instead of throwing.
    Json j = Json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << text;
    if (!errorExpected) {
        EXPECT_FALSE(j.contains("error")) << text;
    }
    return j;
}

AssistiveTool::Json AssistiveTool::dump(const std::string& application) {
    Json tree;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Errors are accepted here so that an early failed walk can be retried; the check after
        // the loop judges the last answer.
        tree = client({"dump", application}, {}, true);
        if (!tree.is_object() || !tree.contains("error")) break;
    }
    EXPECT_FALSE(tree.contains("error")) << tree.dump();
    return tree;
}

AssistiveTool::Json AssistiveTool::act(const std::string& application, const Json& steps, bool errorExpected,
                                       const std::function<void()>& afterGo) {
    // client() increments runs_ before naming its output, so with runs_ at 2, steps-3.json and
    // go-3 match client-3.json.
    const std::string n = std::to_string(runs_ + 1);
    const std::string script = (folder_ / ("steps-" + n + ".json")).string();
    std::ofstream(script) << steps.dump();
    const std::string fifo = (folder_ / ("go-" + n)).string();
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading too, since a write-only open would block until the client opened its end.
    const int go = open(fifo.c_str(), O_RDWR);
    EXPECT_GE(go, 0);
    if (go < 0) return {};
    // Whether the application's last word on tools was that one listens. The tool before this one
    // has ended: once the application has heard so, this one's listener is the one it hears of
    // next, so what the test does meanwhile is sent as events.
    const auto listening = [&] {
        const std::string log = readFile(appLog_);
        const auto on = log.rfind("an assistive tool listens"), off = log.rfind("no assistive tool listens any more");
        return on != std::string::npos && (off == std::string::npos || on > off);
    };
    // Without this wait, the previous tool's line could pass for this one's.
    EXPECT_TRUE(waitFor([&] { return !listening(); }, std::chrono::seconds(20)));
    Json out = client({"act", application, fifo, script}, [&] {
        EXPECT_TRUE(waitFor(listening, std::chrono::seconds(20)));
        EXPECT_EQ(write(go, "go\n", 3), 3);
        if (afterGo) afterGo();
    }, errorExpected);
    close(go);
    return out;
}

}  // namespace e2e
