// libFuzzer target for what an MPRIS player puts on the bus: a property dictionary (a{sv}) of
// any shape, the real keys and others, values of any D-Bus type and nesting, built as a real
// bus message and read as the watcher reads a GetAll reply or a PropertiesChanged signal, then
// turned into a reading. Nothing a player sends may crash us or give an unsound reading.
// fuzz-libs: platform_mpris
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <systemd/sd-bus.h>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "platform/mpris/BusValue.h"
#include "platform/mpris/Players.h"

namespace mpris_values_fuzz {

using fuzzinput::check;

namespace {

// A bus object that was started on one end of a socket pair: enough to make messages, never
// connected to a daemon.
sd_bus* offlineBus() {
    static sd_bus* bus = [] {
        int fds[2];
        sd_bus* b = nullptr;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0 || sd_bus_new(&b) < 0 ||
            sd_bus_set_fd(b, fds[0], fds[0]) < 0 || sd_bus_start(b) < 0) {
            __builtin_trap();
        }
        return b;
    }();
    return bus;
}

const char* const keys[] = {"PlaybackStatus", "Shuffle", "LoopStatus", "Position", "Metadata",
                            "mpris:trackid", "xesam:title", "xesam:album", "xesam:artist",
                            "mpris:length", "mpris:artUrl", "Rate", "Volume"};

int appendDictionary(sd_bus_message* m, fuzzinput::Reader& in, int depth);

// One variant's value; the append may fail for an invalid text, which only ends the message.
int appendVariant(sd_bus_message* m, fuzzinput::Reader& in, int depth) {
    const int kind = in.byte() % (depth < 4 ? 13 : 11);
    switch (kind) {
    case 0: { const std::string s = in.text(); return sd_bus_message_append(m, "v", "s", s.c_str()); }
    case 1: { const std::string s = in.text(); return sd_bus_message_append(m, "v", "o", s.c_str()); }
    case 2: return sd_bus_message_append(m, "v", "x", in.value<std::int64_t>());
    case 3: return sd_bus_message_append(m, "v", "t", in.value<std::uint64_t>());
    case 4: return sd_bus_message_append(m, "v", "i", in.value<std::int32_t>());
    case 5: return sd_bus_message_append(m, "v", "u", in.value<std::uint32_t>());
    case 6: return sd_bus_message_append(m, "v", "d", in.value<double>());
    case 7: return sd_bus_message_append(m, "v", "b", int(in.byte() & 1));
    case 8: return sd_bus_message_append(m, "v", "y", in.byte());
    case 9: {
        int r = sd_bus_message_open_container(m, 'v', "as");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
        for (int n = in.byte() % 6; r >= 0 && n > 0; --n) {
            const std::string s = in.text();
            r = sd_bus_message_append(m, "s", s.c_str());
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }
    case 10: return sd_bus_message_append(m, "v", "(ii)", in.value<std::int32_t>(), in.value<std::int32_t>());
    case 11: {
        int r = sd_bus_message_open_container(m, 'v', "a{sv}");
        if (r >= 0) r = appendDictionary(m, in, depth + 1);
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }
    default: {
        // A variant holding a variant.
        int r = sd_bus_message_open_container(m, 'v', "v");
        if (r >= 0) r = appendVariant(m, in, depth + 1);
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }
    }
}

int appendDictionary(sd_bus_message* m, fuzzinput::Reader& in, int depth) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (int n = in.byte() % 10; r >= 0 && n > 0 && !in.empty(); --n) {
        const std::uint8_t pick = in.byte();
        const std::string key = pick < 200 ? keys[pick % (sizeof keys / sizeof *keys)] : in.text();
        r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", key.c_str());
        if (r >= 0) r = appendVariant(m, in, depth);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace

VANTOR_FUZZ_TARGET(mpris_values_fuzz) {
    fuzzinput::Reader in(data, size);
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(offlineBus(), &m, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged") < 0) {
        __builtin_trap();
    }
    static std::uint64_t cookie = 0;
    if (appendDictionary(m, in, 0) >= 0 && sd_bus_message_seal(m, ++cookie, 0) >= 0 &&
        sd_bus_message_rewind(m, 1) >= 0) {
        platform::mpris::BusDictionary properties;
        if (platform::mpris::readDictionary(m, properties) >= 0) {
            const platform::mpris::PlayerReading r = platform::mpris::readingFromProperties(properties);
            check(r.state == "playing" || r.state == "paused" || r.state == "stopped");
            check(r.loopStatus == "None" || r.loopStatus == "Track" || r.loopStatus == "Playlist");
            check(std::isfinite(r.positionSeconds) && r.positionSeconds >= 0);
            check(r.durationMilliseconds >= 0);
            if (r.trackPath) check(sd_bus_object_path_is_valid(r.trackPath->c_str()));
        }
    }
    sd_bus_message_unref(m);
    return 0;
}

}  // namespace mpris_values_fuzz
