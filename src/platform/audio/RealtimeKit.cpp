/*
 * Asks a system service over D-Bus to raise one thread's scheduling, falling back from real-time
 * to a better nice level. It opens a bus connection for the call, reads the service's published
 * limits, and brings the process's RLIMIT_RTTIME within them before making the real-time request.
 * A failure at that stage becomes text that both triggers the fallback and ends up in the result's
 * detail. Nothing is kept between calls except the changed resource limit, which belongs to the
 * whole process.
 */
#include "platform/audio/RealtimeKit.h"

#include <sys/resource.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/bus/SystemBus.h"

namespace platform::audio {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";

// A property of the service as a 64-bit number; none when it cannot be read.
std::optional<std::int64_t> property(sd_bus* bus, const char* name, char type) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::int64_t> value;
    if (sd_bus_get_property(bus, kService, kPath, kService, name, &error, &reply, type == 'x' ? "x" : "i") >= 0) {
        if (type == 'x') {
            std::int64_t v = 0;
            if (sd_bus_message_read(reply, "x", &v) >= 0) value = v;
        } else {
            std::int32_t v = 0;
            if (sd_bus_message_read(reply, "i", &v) >= 0) value = v;
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return value;
}

// Calls `member` (thread id, then a priority of `signature`'s second type); "" on success, else the error.
std::string ask(sd_bus* bus, const char* member, const char* signature, std::uint64_t tid, std::int64_t priority) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // sd_bus_call_method is variadic and reads its arguments by the signature, so each cast must
    // match its letter's width: 64 bits for "t", 32 for "u" and "i".
    const int r = signature[1] == 'u'
                      ? sd_bus_call_method(bus, kService, kPath, kService, member, &error, &reply, signature, tid,
                                           std::uint32_t(priority))
                      : sd_bus_call_method(bus, kService, kPath, kService, member, &error, &reply, signature, tid,
                                           std::int32_t(priority));
    std::string failure;
    if (r < 0) failure = error.message ? error.message : error.name ? error.name : "call failed";
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return failure;
}

}  // namespace

RealtimeResult makeThreadRealtime(pid_t tid, int priority, int nice, const std::optional<std::string>& address, double timeout) {
    RealtimeResult result;
    sd_bus* bus = openSystemBus(address);
    if (!bus) {
        result.detail = "no system bus";
        return result;
    }
    // A NaN or infinite timeout becomes 2 s, and 0 becomes 10 ms. The limit applies to each call,
    // and up to five are made, so the total wait can be longer.
    const double seconds = std::isfinite(timeout) ? std::clamp(timeout, 0.01, 60.0) : 2.0;
    sd_bus_set_method_call_timeout(bus, std::uint64_t(seconds * 1e6));

    // This first read doubles as the check that the service answers; on failure the result keeps
    // its default kind, unavailable.
    const auto maxPriority = property(bus, "MaxRealtimePriority", 'i');
    if (!maxPriority) {
        result.detail = "no RealtimeKit on the system bus";
        sd_bus_flush_close_unref(bus);
        return result;
    }
    const auto rtTimeMax = property(bus, "RTTimeUSecMax", 'x');
    const auto minNice = property(bus, "MinNiceLevel", 'i');

    // The service refuses a process that could hog a core: its CPU time under real-time scheduling
    // must be limited, at most to what the service allows.
    bool limited = false;
    if (rtTimeMax && *rtTimeMax > 0) {
        rlimit limit{};
        if (getrlimit(RLIMIT_RTTIME, &limit) == 0) {
            const auto allowed = rlim_t(*rtTimeMax);
            if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > allowed || limit.rlim_cur > allowed) {
                // The hard limit drops too, which an unprivileged process cannot raise again, and
                // it stays lowered even if the request is then refused.
                limit.rlim_cur = limit.rlim_max = allowed;
                limited = setrlimit(RLIMIT_RTTIME, &limit) == 0;
            } else {
                limited = true;
            }
        }
    }
    // With a maximum of 20, a priority of 50 becomes 20 and 0 becomes 1. The inner max keeps the
    // upper bound from falling below 1, which std::clamp requires.
    const int rt = std::clamp(priority, 1, std::max(int(*maxPriority), 1));
    std::string failure = limited ? ask(bus, "MakeThreadRealtime", "tu", std::uint64_t(tid), rt) : "RLIMIT_RTTIME not set";
    if (failure.empty()) {
        result.kind = RealtimeResult::Kind::realtime;
        result.priority = rt;
    } else {
        // Lower nice values are stronger, so max applies the cap: -15 against a minimum of -11
        // gives -11.
        const int level = std::max(nice, minNice ? int(*minNice) : nice);
        const std::string second = ask(bus, "MakeThreadHighPriority", "ti", std::uint64_t(tid), level);
        if (second.empty()) {
            result.kind = RealtimeResult::Kind::highPriority;
            result.priority = level;
            result.detail = failure;
        } else {
            result.kind = RealtimeResult::Kind::refused;
            result.detail = failure + "; " + second;
        }
    }
    sd_bus_flush_close_unref(bus);
    return result;
}

}  // namespace platform::audio
