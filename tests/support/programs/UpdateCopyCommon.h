#pragma once
// What the updater's two end-to-end programs share: the bundle they run from and the launch log
// the test reads. Each start appends "<role> <version> <pid> <event>" to $HOME/launches, one
// line written at once, so the test learns every process it must end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/Update/UpdateModel.h"
#include "platform/foundation/InfoPlist.h"

namespace update_copy {

namespace fs = std::filesystem;

// Contents/ of the bundle this program runs from (…/Contents/MacOS/Vantor).
inline std::optional<fs::path> contents() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.parent_path().filename() != "MacOS") return std::nullopt;
    return self.parent_path().parent_path();
}

inline tolvin::RunningCopy runningCopy() {
    const auto c = contents();
    std::ifstream in(c ? *c / "Info.plist" : fs::path("/nonexistent"), std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    return tolvin::RunningCopy::from(c, platform::parseInfo(xml));
}

inline void note(const std::string& role, const std::string& version, const std::string& event) {
    const char* home = std::getenv("HOME");
    if (!home) return;
    std::ostringstream line;
    line << role << ' ' << version << ' ' << ::getpid() << ' ' << event << '\n';
    const std::string text = line.str();
    const int fd = ::open((fs::path(home) / "launches").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace update_copy
