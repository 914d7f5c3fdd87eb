/*
 * Hands addresses to an external opener program and keeps the one workspace object that callers
 * share. An address passes the scheme check, then the opener is chosen, then a child process is
 * started. Showing files goes the same way, since it is turned into opening a folder. Problems are
 * logged here, and callers see only an OpenResult.
 */
#include "platform/workspace/Workspace.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/Logger.h"
#include "platform/runtime/Process.h"

namespace platform {

namespace {
// Guards the slot below; both accessors hold it for their whole body, so two first callers cannot
// each create a workspace.
std::mutex sharedMutex;
std::shared_ptr<Workspace>& sharedSlot() {
    static std::shared_ptr<Workspace> slot;
    return slot;
}
}  // namespace

// The system workspace is built on first request. Callers get their own shared_ptr, so a workspace
// they hold outlives a later setShared().
std::shared_ptr<Workspace> Workspace::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<SystemWorkspace>();
    return slot;
}

// After null, the next shared() builds a new SystemWorkspace with its own notification center;
// observers of the earlier one are not carried over.
void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(workspace);
}

namespace {

const Logger& log() {
    static const Logger logger("workspace");
    return logger;
}

// Returns the first match in PATH order. With "/a::/b" it tries /a, skips the empty entry and
// tries /b.
std::optional<std::filesystem::path> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon, find gives npos, cut to the size; start then becomes size + 1
        // and ends the loop.
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::filesystem::path candidate = std::filesystem::path(dir) / program;
            // Directories also pass X_OK, hence the regular file test.
            if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

bool Workspace::canOpen(const URL& url) const {
    const std::string scheme = url.scheme().value_or("");
    return scheme == "http" || scheme == "https" || scheme == "file";
}

// The result covers only the start: a non-zero exit comes after `opened` was returned and reaches
// just the log.
OpenResult SystemWorkspace::open(const URL& url) {
    if (!canOpen(url)) {
        const std::string scheme = url.scheme().value_or("");
        log().notice("no handler on this system for ", scheme.empty() ? std::string("scheme-less") : scheme,
                     " addresses: not opened");
        return OpenResult::unavailable;
    }
    // A configured opener is not checked beforehand; if launching it throws, the result is
    // `failed`, not `unavailable`.
    const auto opener = opener_ ? opener_ : onPath("xdg-open");
    if (!opener) {
        log().error("xdg-open is not installed: ", priv(url.absoluteString()), " not opened");
        return OpenResult::unavailable;
    }
    Process::Options options;
    options.executable = opener->string();
    // The scheme was checked, so the address cannot pass for an option.
    options.arguments = {url.absoluteString()};
    options.standardError = Process::Stdio::discard;
    try {
        auto process = Process::launch(std::move(options));
        // The address is captured by value because the handler can run after `url` is gone.
        process->onExit([address = url.absoluteString()](const Process::Termination& t) {
            if (!t.succeeded()) log().error("the desktop could not open ", priv(address), " (status ", t.status, ")");
        });
    } catch (const std::exception& e) {
        log().error("could not start ", opener->string(), ": ", e.what());
        return OpenResult::failed;
    }
    return OpenResult::opened;
}

OpenResult Workspace::reveal(const std::vector<URL>&) {
    log().notice("this workspace cannot show files in a file manager");
    return OpenResult::unavailable;
}

std::vector<URL> fileAddresses(const std::vector<URL>& urls) {
    std::vector<URL> out;
    for (const auto& u : urls)
        if (u.filePath()) out.push_back(u);
    return out;
}

OpenResult SystemWorkspace::reveal(const std::vector<URL>& files) {
    const auto local = fileAddresses(files);
    if (local.empty()) {
        log().notice("nothing to show: no file addresses");
        return OpenResult::unavailable;
    }
    // For /a/b.txt this opens /a; files after the first have no effect.
    return open(URL::fileURL(local.front().filePath()->parent_path(), true));
}

}  // namespace platform
