/*
 * Gives tests throwaway folders and temporary environment variables, both undone by destructors. A
 * TempDir puts the process id in its folder's name, and the first one in a process uses such ids
 * to remove folders whose creator is gone. TempXDG joins the two: it owns one TempDir and points
 * the home and XDG variables into it.
 */
#include "support/TempDir.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

constexpr std::string_view kPrefix = "vantor-test-";

void makeWritableAndRemove(const fs::path& path) {
    std::error_code ec;
    // Make everything writable first so a test that dropped permissions still cleans up.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a directory on the next increment, so rights added now come in time.
        // Links are left out because permissions would change their target.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

}  // namespace

void TempDir::sweepLeftovers(const fs::path& tmp) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(tmp, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kPrefix, 0) != 0) continue;
        const std::string rest = name.substr(kPrefix.size());
        const auto dash = rest.find('-');
        if (dash == std::string::npos || dash == 0) continue;  // no creator recorded
        pid_t pid = 0;
        // At most nine digits, so pid cannot overflow a 32-bit int. A rest of 4321-Ab3dEf has its
        // dash at 4 and gives pid 4321.
        bool digits = dash <= 9;
        for (std::size_t i = 0; digits && i < dash; ++i) {
            if (rest[i] < '0' || rest[i] > '9') digits = false;
            else pid = pid * 10 + (rest[i] - '0');
        }
        if (!digits || pid <= 0 || pid == getpid()) continue;
        struct stat st{};
        // lstat does not follow links, so only real directories of this user go on to removal.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        // Signal 0 only tests for the process. EPERM would mean it exists under another user, so
        // only ESRCH counts as gone.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        makeWritableAndRemove(it->path());
    }
}

TempDir::TempDir() {
    static const bool swept = [] {
        sweepLeftovers(fs::temp_directory_path());
        return true;
    }();
    (void)swept;
    std::string tmpl = (fs::temp_directory_path() / (std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() { makeWritableAndRemove(path_); }

fs::path TempDir::write(const std::string& rel, const std::string& contents) const {
    fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << contents;
    return p;
}

std::string TempDir::read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied because setenv may invalidate the pointer; an empty optional records that the
    // variable was unset.
    if (const char* v = std::getenv(name_.c_str())) old_ = std::string(v);
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
}

TempXDG::TempXDG() {
    for (auto sub : {"home", "data", "cache", "config", "runtime"}) fs::create_directories(dir_.path() / sub);
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    // env_ is declared after dir_, so the variables are restored before the folder they name is
    // removed.
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home().string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", data().string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", cache().string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config().string()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime().string()));
}

}  // namespace testsupport
