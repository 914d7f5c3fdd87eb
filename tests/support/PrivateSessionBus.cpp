/*
 * Writes a bus configuration into the temporary folder, forks a dbus-daemon on it and reads the
 * address the daemon prints on its standard output. That address doubles as the sign of success:
 * it stays empty on each early return of launch(), and ok() tests just that. The environment
 * variable is set last, once the address is known.
 */
#include "support/PrivateSessionBus.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace testsupport {

PrivateSessionBus::PrivateSessionBus(Kind kind) { launch(kind, {}); }

PrivateSessionBus::PrivateSessionBus(Kind kind, const std::vector<std::string>& serviceDirs) { launch(kind, serviceDirs); }

void PrivateSessionBus::launch(Kind kind, const std::vector<std::string>& serviceDirs) {
    const auto config = dir_ / "session.conf";
    {
        // The inner scope closes the stream, so the file is written out before the daemon starts
        // on it.
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path="
            << (dir_ / "bus").string()
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n";
        for (const auto& folder : serviceDirs) out << "  <servicedir>" << folder << "</servicedir>\n";
        out << "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string configArg = "--config-file=" + config.string();
    pid_ = fork();
    if (pid_ == 0) {
        // The copy made by dup2 has no close-on-exec flag; the two pipe ends themselves close at
        // exec.
        dup2(fds[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile", "--print-address",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy left open, a daemon that died early would bring no end of file, and the loop
    // below would wait out its 10 s.
    close(fds[1]);
    trackChild(pid_);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    // The address may come in pieces, so reading goes on until a newline; the 10 s count anew for
    // each piece.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    const auto nl = line.find('\n');
    if (nl == std::string::npos || nl == 0) {
        stop();
        return;
    }
    address_ = line.substr(0, nl);
    if (kind != Kind::own)
        env_ = std::make_unique<ScopedEnv>(kind == Kind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateSessionBus::~PrivateSessionBus() {
    stop();
    env_.reset();
}

void PrivateSessionBus::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Collects the ended child; pid_ = -1 then makes a second stop(), such as the
        // destructor's, do nothing.
        waitpid(pid_, &status, 0);
        untrackChild(pid_);
        pid_ = -1;
    }
}

}  // namespace testsupport
