/*
 * Works out a program's folders from environment variables, with fallbacks, and a bundle's folders
 * from the path of the running executable. The functions only compute paths, except
 * privateDirectory, which creates or tightens a folder, and userTemporaryDirectory, which relies
 * on it. Nothing is cached, so a changed variable shows at the next call.
 */
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessIdentity.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::paths {

namespace {

std::optional<fs::path> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // An empty or relative value counts as unset.
    if (!v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

}  // namespace

fs::path home() {
    if (auto h = absoluteEnv("HOME")) return *h;
    struct passwd pw;
    struct passwd* result = nullptr;
    char buf[4096];
    // A user without an entry gives a return of 0 with a null result, hence both tests. pw_dir
    // points into buf, so it is copied into a path before returning.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return fs::path(result->pw_dir);
    return fs::path("/");
}

fs::path dataHome() { return absoluteEnv("XDG_DATA_HOME").value_or(home() / ".local/share"); }
fs::path configHome() { return absoluteEnv("XDG_CONFIG_HOME").value_or(home() / ".config"); }
fs::path cacheHome() { return absoluteEnv("XDG_CACHE_HOME").value_or(home() / ".cache"); }

std::vector<fs::path> dataDirectories() {
    std::vector<fs::path> dirs{dataHome()};
    const char* list = std::getenv("XDG_DATA_DIRS");
    const std::string all = list && *list ? list : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Empty and relative entries are skipped. With "/a::/b", start 0 gives /a, start 3 is empty,
    // start 4 gives /b, and start 7 passes the size of 6 and ends the loop.
    while (start <= all.size()) {
        const auto end = std::min(all.find(':', start), all.size());
        if (end > start && all[start] == '/') dirs.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

std::optional<fs::path> runtimeDirectory() { return absoluteEnv("XDG_RUNTIME_DIR"); }

std::optional<fs::path> appRuntimeDirectory() {
    auto runtime = runtimeDirectory();
    if (!runtime) return std::nullopt;
    return *runtime / ProcessIdentity::current().folderName();
}

fs::path temporaryDirectory() { return absoluteEnv("TMPDIR").value_or(fs::path("/tmp")); }

std::optional<fs::path> userTemporaryDirectory() {
    if (auto runtime = appRuntimeDirectory(); runtime && privateDirectory(*runtime)) return runtime;
    const fs::path cache = cacheHome() / ProcessIdentity::current().folderName();
    // The outer folder must come first, because privateDirectory makes one level at a time.
    if (privateDirectory(cache) && privateDirectory(cache / "tmp")) return cache / "tmp";
    return std::nullopt;
}

bool privateDirectory(const fs::path& folder) {
    if (folder.empty()) return false;
    // A name already taken is no failure yet; the checks below decide whether what is there will
    // do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused even when it leads to a folder of
    // this user.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // Any group or other permission triggers the chmod: 0755 & 077 is 055, so the mode is reset,
    // while 0700 gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

std::optional<fs::path> executable() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
}

// Judges by names alone, without looking at the disk: /x/A.app/Contents/MacOS/tool gives
// /x/A.app/Contents, and a program elsewhere gives nothing.
std::optional<fs::path> bundleContents(const fs::path& program) {
    const auto macOS = program.parent_path();
    const auto contents = macOS.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    return contents;
}

std::optional<fs::path> bundleContents() {
    auto exe = executable();
    if (!exe) return std::nullopt;
    return bundleContents(*exe);
}

std::optional<fs::path> bundleResources() {
    auto contents = bundleContents();
    if (!contents) return std::nullopt;
    return *contents / "Resources";
}

}  // namespace platform::paths
