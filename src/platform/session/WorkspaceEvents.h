#pragma once
// Posts the workspace's sleep, session and space notifications on a workspace centre:
//   willSleepNotification               logind's PrepareForSleep(true)
//   sessionDidResignActiveNotification  our session's Active changed and now reads false
//   activeSpaceDidChangeNotification    _NET_CURRENT_DESKTOP of the X root changed value
// from one LoginSession::watch and one X connection of its own that listens to the root's
// properties. Either part that cannot be had (no system bus, no X display) is left out and logged.
//
//   platform::WorkspaceEvents::start();        // once per process: the shared workspace's centre
//
// Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/session/LoginSession.h"

namespace platform {

class RunLoopSource;

class WorkspaceEvents {
public:
    // Watches `session` (null: none) and the X display `display` (empty: $DISPLAY; none: no X).
    WorkspaceEvents(NotificationCenter& centre, std::shared_ptr<LoginSession> session,
                    std::optional<std::string> display);
    ~WorkspaceEvents();
    WorkspaceEvents(const WorkspaceEvents&) = delete;
    WorkspaceEvents& operator=(const WorkspaceEvents&) = delete;

    // The process's watchers on the shared workspace's centre, made on the first call and kept.
    static void start();

    bool watchesSession() const { return watch_ != nullptr; }
    bool watchesSpaces() const { return display_ != nullptr; }
    // The root's _NET_CURRENT_DESKTOP as last read; none without one.
    std::optional<std::uint32_t> currentSpace() const { return space_; }

private:
    void readSpace(bool post);
    void drain();

    NotificationCenter& centre_;
    std::shared_ptr<LoginSession> session_;
    std::unique_ptr<LoginSession::Watch> watch_;
    void* display_ = nullptr;  // Display*
    unsigned long root_ = 0;
    unsigned long atom_ = 0;
    std::shared_ptr<RunLoopSource> source_;
    std::optional<std::uint32_t> space_;
};

}  // namespace platform
