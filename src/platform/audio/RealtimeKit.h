#pragma once
// Real-time scheduling for an audio thread through the desktop's RealtimeKit service
// (org.freedesktop.RealtimeKit1 on the system bus), where one runs. An unprivileged process cannot
// raise a thread's scheduling itself; the service does it within the limits it publishes.
#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::audio {

struct RealtimeResult {
    enum class Kind {
        realtime,      // SCHED_RR at `priority`
        highPriority,  // refused real-time; nice level `priority` instead
        unavailable,   // no system bus or no service on it
        refused,       // the service refused both
    };
    Kind kind = Kind::unavailable;
    int priority = 0;
    std::string detail;  // the bus's error, for the log
};

// Asks RealtimeKit on the bus at `address` (none: DBUS_SYSTEM_BUS_ADDRESS, else the system socket)
// to make thread `tid` of this process real-time at `priority`, capped by the service's
// MaxRealtimePriority. The service only serves a process whose RLIMIT_RTTIME is within its
// RTTimeUSecMax, so a larger or unlimited limit is lowered to that first. When real-time is refused
// it asks for the nice level `nice` (capped by MinNiceLevel). Blocks for up to `timeout` seconds a
// call: call it from neither the audio thread nor the main thread.
RealtimeResult makeThreadRealtime(pid_t tid, int priority, int nice, const std::optional<std::string>& address = std::nullopt,
                                  double timeout = 2);

}  // namespace platform::audio
