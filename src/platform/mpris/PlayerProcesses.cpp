/*
 * Maps process ids to player identities by asking the bus daemon for its names and then for the
 * process behind each player's name. The calls run one after another on one connection, so with
 * three players on the bus up to four waits of `timeout` can add up.
 */
#include "platform/mpris/PlayerProcesses.h"

#include "platform/mpris/Bus.h"
#include "platform/mpris/Players.h"

namespace platform::mpris {

namespace {

constexpr const char* busDaemon = "org.freedesktop.DBus";

MessagePtr callDaemon(sd_bus* bus, const char* method, const char* name, double timeout) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, busDaemon, "/org/freedesktop/DBus", busDaemon, method) < 0)
        return nullptr;
    // Owns the request from here on, so the early returns below release it.
    MessagePtr request(call);
    if (name && sd_bus_message_append(call, "s", name) < 0) return nullptr;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call(bus, call, timeoutMicroseconds(timeout), nullptr, &reply) < 0) return nullptr;
    return MessagePtr(reply);
}

}  // namespace

std::map<int, std::string> playerProcesses(const std::optional<std::string>& busAddress, double timeout) {
    std::map<int, std::string> out;
    auto bus = openBus(busAddress);
    if (!bus) return out;
    auto names = callDaemon(bus.get(), "ListNames", nullptr, timeout);
    char** list = nullptr;
    if (!names || sd_bus_message_read_strv(names.get(), &list) < 0) return out;
    const auto spotify = busName(spotifyBundleID);
    for (char** n = list; n && *n; ++n) {
        const std::string name = *n;
        // The strings and the array are the caller's to free; the copy above lets this one go
        // before the `continue` below.
        free(*n);
        std::string identity;
        if (spotify && name == *spotify)
            identity = spotifyBundleID;
        else if (isLocalPlayerName(name))
            identity = musicBundleID;
        else
            continue;
        auto reply = callDaemon(bus.get(), "GetConnectionUnixProcessID", name.c_str(), timeout);
        std::uint32_t pid = 0;
        // A failed lookup, as when the owner has left since ListNames, skips just that name. A
        // process with several names keeps the first identity found.
        if (reply && sd_bus_message_read(reply.get(), "u", &pid) >= 0 && pid > 0) out.emplace(int(pid), identity);
    }
    free(list);
    return out;
}

}  // namespace platform::mpris
