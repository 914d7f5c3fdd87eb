#pragma once
// Giving the sound back when the process that changed it is gone. The equalizer's sink outlives a
// crash (the server keeps a module it loaded), so two things undo it from the restore record:
//
//  - at launch, before the equalizer starts and even when it is off, undoLeftovers() removes any
//    sink of ours a previous run left and puts back the default output it replaced;
//  - while routes exist, a guardian: this executable in guard mode, started with the first route,
//    reads a pipe; when the pipe closes without "closed" (the program died), it does the same.
//
// Only our own sinks (named dev.tolvin.eq.*) are touched, and a saved default is restored only
// when it still exists and the default was still ours.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Audio/EQRestoreStore.h"
#include "platform/audio/AudioRouting.h"

namespace tolvin {

struct EQRecoveryReport {
    std::vector<std::string> unloaded;           // our sinks removed
    std::optional<std::string> restoredDefault;  // the default output put back
    int movedStreams = 0;                        // streams that played into our sinks, moved back
    bool complete = true;                        // false: something could not be undone; the record stays
};

namespace EQRecovery {
// `within`: the server gets that many seconds in all, however many requests undoing takes.
EQRecoveryReport undoLeftovers(platform::AudioRouting& routing, const EQRestoreStore& store,
                               std::optional<double> within = std::nullopt);
// The same on the environment's sound server and the user's record; nothing without either.
EQRecoveryReport undoLeftoversHere(std::optional<double> within = std::nullopt);
}  // namespace EQRecovery

// The watched side of the guardian. spawn() starts `executable guardArgument <fd>` in a session of
// its own (a terminal's ^C is not for it) with the pipe's reading end; the writing end stays here,
// closed on exec so no other child keeps it open.
class EQGuardian {
public:
    static constexpr const char* guardArgument = "--equalizer-guard";
    static constexpr const char* closedWord = "closed";
    // Once the pipe closed, the guardian is done within this many seconds, answered or not.
    static constexpr double undoBudget = 2;

    // Absent when it cannot be started (logged); the equalizer runs without one then.
    static std::unique_ptr<EQGuardian> spawn(const std::string& executable);
    // The guard mode's body: reads `fd` to its end; unless it read "closed", runs `undo`. 0.
    static int run(int fd, const std::function<void()>& undo);
    // argv holds the guard mode: runs it (undoing on this machine's server) and gives the exit status.
    static std::optional<int> runIfAsked(int argc, char** argv);

    // Without "closed": the guardian undoes (what a crash looks like to it).
    ~EQGuardian();
    EQGuardian(const EQGuardian&) = delete;
    EQGuardian& operator=(const EQGuardian&) = delete;

    // The route is gone for good: the guardian ends without undoing anything.
    void closed();
    int pid() const { return pid_; }

private:
    EQGuardian(int fd, int pid) : fd_(fd), pid_(pid) {}
    int fd_;
    int pid_;
};

}  // namespace tolvin
