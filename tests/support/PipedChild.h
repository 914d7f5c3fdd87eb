#pragma once
// A program started with pipes on its standard input, output and error, for tests that talk to
// it the way its real caller does. Reads wait on the pipe (poll) for what they expect.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class PipedChild {
public:
    // argv[0] is a path; `env` is the whole environment. pid() is -1 when it could not start.
    PipedChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    pid_t pid() const { return pid_; }
    bool write(const void* bytes, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    void closeInput();
    // Exactly `size` bytes of standard output; absent when it ends first or `limit` passes.
    std::optional<std::string> readOutput(std::size_t size, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Standard error up to and including the next newline; absent as above.
    std::optional<std::string> readErrorLine(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Everything on standard error until it closes.
    std::string readErrorToEnd(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for the exit: its status, 128 + signal, or -1 when `limit` passed.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    bool fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point end);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string outBuffer_, errBuffer_;
    bool reaped_ = false;
    int status_ = -1;
};

// The process's environment with `overrides` ("NAME=value") put in place of their names.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);

}  // namespace testsupport
