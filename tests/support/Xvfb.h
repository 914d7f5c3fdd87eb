#pragma once
// Xvfb for a test, on a display number it picks itself (-displayfd: no race between test programs
// started in parallel), 1280x800 at 24 bits, stopped at the end; and the X tools run against it.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace testsupport {

class Xvfb {
public:
    // `extraArguments` go to Xvfb after ours (e.g. {"-auth", file} for a server that wants a cookie).
    explicit Xvfb(const std::vector<std::string>& extraArguments = {});  // check ok() before use
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& display() const { return display_; }  // ":N"
    pid_t pid() const { return pid_; }  // the server's process (its processor time, for benchmarks)

    // Runs a program (xdotool, xwd, ...) on this display with this process's environment: its exit
    // status, or -1 (see runChild).
    int run(const std::vector<std::string>& argv, const ChildOutput& output = {}) const;
    // xdotool with `args`, e.g. {"key", "alt+Right"}. `mousemove X Y` arrives as a mouse's
    // motion does (its last pixel is a relative XTest move, not a warp), so the server's raw
    // events report it.
    int xdotool(const std::vector<std::string>& args, const ChildOutput& output = {}) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testsupport
