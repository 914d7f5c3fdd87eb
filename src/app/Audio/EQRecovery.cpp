/*
 * Takes back what the equalizer changed on the sound server, working from the restore record and
 * the sinks found there. undoLeftovers() does the work on a given server and store, and
 * undoLeftoversHere() looks both up and calls it. EQGuardian runs the same undoing in a second
 * process: spawn() starts it with the reading end of a pipe, runIfAsked() recognises that mode
 * from the arguments, and run() blocks until the pipe ends. The pipe is how the guardian learns of
 * our end, so its closing without the agreed word triggers the undoing.
 */
#include "app/Audio/EQRecovery.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/foundation/Logger.h"

extern char** environ;

namespace tolvin {

namespace {
const platform::Logger& recoveryLog() {
    static const platform::Logger logger("equalizer");
    return logger;
}
bool isOwnSink(const std::string& name) { return EQRestoreRecord::isOwnSinkName(name); }
}  // namespace

// Sinks, default and streams are read before anything is changed, because unloading our sinks
// alters what the later decisions rest on. A failed unload or default change leaves complete false
// and so keeps the record for another attempt; a stream that could not be listed or moved does
// not.
EQRecoveryReport EQRecovery::undoLeftovers(platform::AudioRouting& routing, const EQRestoreStore& store,
                                           std::optional<double> within) {
    if (within) routing.limitCalls(within);
    EQRecoveryReport report;
    platform::AudioRoutingFailure failure;
    if (!routing.reachable()) {
        report.complete = false;
        return report;
    }
    const auto record = store.read();
    const auto sinks = routing.sinks(failure);
    const auto current = routing.defaultSink(failure);
    // The default is an optional inside an optional: the outer one is empty when the request
    // failed, the inner one when the server has no default, which is no error here.
    if (!sinks || !current) {
        report.complete = false;
        return report;
    }
    std::set<std::uint32_t> ours;
    for (const auto& sink : *sinks)
        if (isOwnSink(sink.name)) ours.insert(sink.index);
    if (ours.empty() && !record) return report;

    std::vector<std::uint32_t> carried;
    if (auto inputs = routing.sinkInputs(failure))
        for (const auto& input : *inputs)
            if (ours.contains(input.sink)) carried.push_back(input.index);

    for (const auto& sink : *sinks) {
        if (!ours.contains(sink.index)) continue;
        if (routing.unloadSink(sink.name, failure)) {
            report.unloaded.push_back(sink.name);
        } else {
            recoveryLog().error("a leftover equalizer sink could not be removed: ", failure.step, " (", failure.code, ")");
            report.complete = false;
        }
    }

    // Only while the default was ours (or there was none): a default the user chose since stays.
    const bool defaultWasOurs = !*current || isOwnSink(**current);
    if (record && record->savedDefault && !isOwnSink(*record->savedDefault) && defaultWasOurs) {
        const std::string& saved = *record->savedDefault;
        // A saved device that is no longer listed is skipped without marking the report
        // incomplete, so the record is still cleared below and does not come up again at each
        // launch.
        bool exists = false;
        for (const auto& sink : *sinks) exists = exists || sink.name == saved;
        if (exists) {
            if (routing.setDefaultSink(saved, failure)) {
                report.restoredDefault = saved;
                for (auto input : carried)
                    if (routing.moveSinkInput(input, saved, failure)) ++report.movedStreams;
            } else {
                report.complete = false;
            }
        }
    }
    if (report.complete) store.clear();
    if (!report.unloaded.empty() || report.restoredDefault)
        recoveryLog().notice("gave the sound back: ", report.unloaded.size(), " sink(s) removed",
                     report.restoredDefault ? ", default output restored" : "");
    return report;
}

EQRecoveryReport EQRecovery::undoLeftoversHere(std::optional<double> within) {
    auto store = EQRestoreStore::standard();
    auto routing = platform::AudioRouting::pulse();
    if (!store || !routing) {
        EQRecoveryReport report;
        report.complete = false;
        return report;
    }
    return undoLeftovers(*routing, *store, within);
}

std::unique_ptr<EQGuardian> EQGuardian::spawn(const std::string& executable) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        recoveryLog().error("no pipe for the equalizer's guardian: ", std::strerror(errno));
        return nullptr;
    }
    constexpr int childFD = 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 stays open across exec, while both original ends close there. The
    // guardian must not inherit the writing end: holding it, its own read would never reach the
    // end of the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[0], childFD);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals are inherited through exec, so the guardian starts with an empty
    // mask and default handling for these four, whatever this process has set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string fdText = std::to_string(childFD);
    char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(guardArgument), const_cast<char*>(fdText.c_str()),
                    nullptr};
    pid_t pid = 0;
    const int status = posix_spawn(&pid, executable.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    // posix_spawn returns the error number itself, so status and not errno goes into the message.
    if (status != 0) {
        ::close(fds[1]);
        recoveryLog().error("the equalizer's guardian did not start: ", std::strerror(status));
        return nullptr;
    }
    return std::unique_ptr<EQGuardian>(new EQGuardian(fds[1], pid));
}

int EQGuardian::run(int fd, const std::function<void()>& undo) {
    // Holds at most 127 bytes: a read is appended only while fewer than 64 are held, so 63 held
    // plus a full read of 64 is the largest case.
    std::string heard;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Only the word matters; a peer that writes more is not trusted with memory.
            if (heard.size() < 64) heard.append(buffer, std::size_t(n));
            continue;
        }
        // An interrupted read is repeated. Any other error counts as the end of the pipe, so the
        // undoing runs unless the word had already arrived.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    if (heard.find(closedWord) == std::string::npos && undo) undo();
    return 0;
}

// Returns nothing when the arguments are not the guard mode, so the caller carries on as usual. A
// malformed descriptor gives 2 without undoing anything; an empty one parses as 0 and is refused
// by the lower bound.
std::optional<int> EQGuardian::runIfAsked(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], guardArgument) != 0) return std::nullopt;
    char* end = nullptr;
    const long fd = std::strtol(argv[2], &end, 10);
    if (!end || *end != '\0' || fd < 3 || fd > 1024) return 2;
    return run(int(fd), [] { (void)EQRecovery::undoLeftoversHere(undoBudget); });
}

EQGuardian::~EQGuardian() {
    if (fd_ >= 0) ::close(fd_);
    // Reaped without waiting when it is still at work; the system reaps it otherwise at our end.
    if (pid_ > 0) (void)::waitpid(pid_, nullptr, WNOHANG);
}

void EQGuardian::closed() {
    if (fd_ < 0) return;
    const std::string word = closedWord;
    ssize_t written = 0;
    // A write this short goes into a pipe whole or not at all, so only an interruption needs
    // another try.
    do {
        written = ::write(fd_, word.data(), word.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd_);
    // Makes a second call return at once and keeps the destructor from closing the same number
    // again.
    fd_ = -1;
    if (pid_ > 0) (void)::waitpid(pid_, nullptr, WNOHANG);
    pid_ = -1;
}

}  // namespace tolvin
