#include "support/PulseAudioServer.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"

namespace testsupport {

namespace {

std::string quoteValue(const std::string& v) { return "'" + v + "'"; }

}  // namespace

PulseAudioServer::PulseAudioServer(const std::vector<Sink>& sinks) : sinks_(sinks) {
    const auto script = dir_ / "default.pa";
    {
        std::ofstream out(script);
        out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << (dir_ / "native").string() << "\n";
        for (const auto& s : sinks) {
            out << "load-module module-null-sink sink_name=" << s.name << (s.rewinds ? "" : " norewinds=1")
                << (s.rate > 0 ? " rate=" + std::to_string(s.rate) : std::string())
                << " sink_properties=\"device.description="
                << quoteValue(s.description);
            for (const auto& [k, v] : s.properties) out << " " << k << "=" << quoteValue(v);
            out << "\"\n";
        }
    }
    start();
}

bool PulseAudioServer::start() {
    if (pid_ > 0) return true;
    const auto script = dir_ / "default.pa";
    std::filesystem::remove(dir_ / "native");
    pid_ = spawnChild({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--disallow-exit", "--log-target=stderr", "--log-level=error", "-F", script.string()},
                      environment(), ChildOutput{(dir_ / "pulseaudio.log").string(), false, true});
    if (pid_ <= 0) return false;
    for (int i = 0; i < 200; ++i) {
        if (pactl({"info"}) == 0) break;
        if (waitExit(pid_, std::chrono::milliseconds(0)) >= 0) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Module indexes of the sinks, for tests that take one away.
    std::istringstream modules(pactlOutput({"list", "short", "modules"}));
    std::string line;
    while (std::getline(modules, line)) {
        std::istringstream fields(line);
        int index = -1;
        std::string module, args;
        fields >> index >> module;
        std::getline(fields, args);
        for (const auto& s : sinks_)
            if (module == "module-null-sink" && args.find("sink_name=" + s.name + " ") != std::string::npos)
                modules_[s.name] = index;
    }
    return true;
}

PulseAudioServer::~PulseAudioServer() { stop(); }

std::vector<std::string> PulseAudioServer::environment() const {
    // The daemon and pactl keep their cookie and runtime files in the test's folder.
    return {"HOME=" + dir_.path().string(), "XDG_RUNTIME_DIR=" + dir_.path().string(),
            "XDG_CONFIG_HOME=" + dir_.path().string(), "PATH=/usr/bin:/bin", "LC_ALL=C"};
}

std::string PulseAudioServer::server() const { return "unix:" + (dir_ / "native").string(); }

int PulseAudioServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"pactl", "--server=" + server()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, environment(), {}, std::chrono::seconds(10));
}

std::string PulseAudioServer::pactlOutput(const std::vector<std::string>& arguments) const {
    const auto file = dir_ / "pactl.out";
    std::vector<std::string> argv{"pactl", "--server=" + server()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    runChild(argv, environment(), ChildOutput{file.string()}, std::chrono::seconds(10));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int PulseAudioServer::moduleOf(const std::string& sink) const {
    auto it = modules_.find(sink);
    return it == modules_.end() ? -1 : it->second;
}

void PulseAudioServer::stop() {
    if (pid_ <= 0) return;
    endChild(pid_);
    pid_ = -1;
}

}  // namespace testsupport
