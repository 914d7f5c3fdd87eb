// Real-time scheduling asked of RealtimeKit, played by python3-dbusmock on a private bus: what is
// asked, within the service's limits, the fall-back to a nice level, and a bus without the service.
// The route asks for its own thread once its first pipe runs.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "platform/audio/AudioRouting.h"
#include "platform/audio/RealtimeKit.h"
#include "support/ChildProcess.h"
#include "support/DbusMock.h"
#include "support/PrivateSessionBus.h"
#include "support/PulseAudioServer.h"

namespace realtime_kit_test {

using platform::audio::RealtimeResult;
using Kind = RealtimeResult::Kind;

// The same string serves as bus name and as interface name of the mocked object.
const std::string kName = "org.freedesktop.RealtimeKit1";
const std::string kPath = "/org/freedesktop/RealtimeKit1";

// The module is looked for at one fixed path, so a dbusmock installed elsewhere makes these tests
// skip.
bool toolsPresent() {
    return testsupport::onPath("gdbus") && std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock");
}

// A RealtimeKit with the given limits; each method answers or refuses.
struct Service {
    // Returns early when the bus or the mock fails to start, leaving ok false. Tests must assert
    // ok before going on, because calls() dereferences mock, which is null if the bus never came
    // up.
    Service(int maxPriority, int minNice, bool realtimeAnswers, bool niceAnswers) {
        if (!bus.ok()) return;
        mock = std::make_unique<testsupport::DbusMock>(bus.address(), testsupport::DbusMock::Object{kName, kPath, kName});
        if (!mock->ok()) return;
        // Arguments are GVariant text, hence the inner quotes and the typed values in angle
        // brackets. The && chain stops at the first failing call, so ok means that the properties
        // and both methods are in place. The signatures differ in the second argument: "tu" takes
        // an unsigned priority, "ti" a signed nice level.
        ok = mock->call(kPath, "org.freedesktop.DBus.Mock.AddProperties",
                        {"'" + kName + "'", "{'MaxRealtimePriority': <int32 " + std::to_string(maxPriority) +
                                                ">, 'MinNiceLevel': <int32 " + std::to_string(minNice) +
                                                ">, 'RTTimeUSecMax': <int64 200000>}"}) == 0 &&
             addMethod("MakeThreadRealtime", "tu", realtimeAnswers) && addMethod("MakeThreadHighPriority", "ti", niceAnswers);
    }
    // The last argument is Python that the mock runs on each call; raising there turns the reply
    // into a D-Bus error carrying the text "not allowed", which the refused case looks for in the
    // result.
    bool addMethod(const std::string& name, const std::string& signature, bool answers) {
        const std::string code = answers ? "''" : "'raise dbus.exceptions.DBusException(\"not allowed\", name=\"org.freedesktop.DBus.Error.AccessDenied\")'";
        return mock->call(kPath, "org.freedesktop.DBus.Mock.AddMethod", {"'" + kName + "'", "'" + name + "'", "'" + signature + "'", "''", code}) == 0;
    }
    std::string calls() const {
        std::string out;
        mock->call(kPath, "org.freedesktop.DBus.Mock.GetCalls", {}, &out);
        return out;
    }
    // Declared before mock so that it is destroyed after it: the mock needs its bus until it has
    // gone.
    testsupport::PrivateSessionBus bus;
    std::unique_ptr<testsupport::DbusMock> mock;
    bool ok = false;
};

TEST(RealtimeKit, AsksWithinTheServicesLimitsAndFallsBackToANiceLevel) {
    if (!toolsPresent()) GTEST_SKIP() << "gdbus or python3-dbusmock is not installed";
    struct Case {
        const char* name;
        int maxPriority, minNice;
        bool realtimeAnswers, niceAnswers;
        Kind kind;
        // The real-time priority or the nice level, depending on kind; 0 when both requests are
        // refused.
        int priority;
        const char* asked;  // the last call, as the mock logged it
    };
    // Every case asks for priority 5 and nice level -11. A maximum of 20 leaves 5 alone, while 3
    // lowers it to 3; a minimum nice level of -15 leaves -11 alone, while -5 raises it to -5.
    const Case cases[] = {
        {"real-time at the asked priority", 20, -15, true, true, Kind::realtime, 5, "'MakeThreadRealtime', [<uint64 TID>, <uint32 5>]"},
        {"capped by the service", 3, -15, true, true, Kind::realtime, 3, "'MakeThreadRealtime', [<uint64 TID>, <uint32 3>]"},
        {"refused: the nice level", 20, -15, false, true, Kind::highPriority, -11, "'MakeThreadHighPriority', [<uint64 TID>, <-11>]"},
        {"refused: the nice level, capped", 20, -5, false, true, Kind::highPriority, -5, "'MakeThreadHighPriority', [<uint64 TID>, <-5>]"},
        {"both refused", 20, -15, false, false, Kind::refused, 0, "'MakeThreadHighPriority'"},
    };
    const pid_t tid = ::gettid();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus and mock for each case, so the log holds no calls from an earlier one.
        Service service(c.maxPriority, c.minNice, c.realtimeAnswers, c.niceAnswers);
        ASSERT_TRUE(service.ok);
        const auto result = platform::audio::makeThreadRealtime(tid, 5, -11, service.bus.address());
        EXPECT_EQ(result.kind, c.kind) << result.detail;
        EXPECT_EQ(result.priority, c.priority);
        const std::string calls = service.calls();
        // TID is replaced here because the thread id is known only at run time. The brackets in
        // the expected text need no escaping: it is the subject of the replacement, and find
        // compares literally.
        EXPECT_NE(calls.find(std::regex_replace(c.asked, std::regex("TID"), std::to_string(tid))), std::string::npos) << calls;
        if (c.kind == Kind::refused) EXPECT_NE(result.detail.find("not allowed"), std::string::npos) << result.detail;
        // The service serves only a process whose real-time CPU time is limited to its maximum.
        rlimit limit{};
        // RLIMIT_RTTIME counts microseconds, like the 200000 the mock gives as RTTimeUSecMax. An
        // unlimited value is a huge number and would fail both checks. The limit belongs to the
        // whole process and is checked after refusals too.
        ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
        EXPECT_LE(limit.rlim_max, rlim_t(200000));
        EXPECT_LE(limit.rlim_cur, rlim_t(200000));
    }
}

// Two ways to be unavailable, as distinct from refused: a running bus on which nobody owns the
// name, and an address where no bus listens.
TEST(RealtimeKit, WithoutTheServiceOrABusItIsUnavailable) {
    if (!toolsPresent()) GTEST_SKIP() << "gdbus or python3-dbusmock is not installed";
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.ok());
    EXPECT_EQ(platform::audio::makeThreadRealtime(::gettid(), 5, -11, bus.address()).kind, Kind::unavailable);
    EXPECT_EQ(platform::audio::makeThreadRealtime(::gettid(), 5, -11, "unix:path=/nonexistent/bus").kind, Kind::unavailable);
}

// The connection's thread runs the pipes' blocks: once a pipe runs, that thread (named pulse, of
// this process) is the one asked for.
TEST(RealtimeKit, TheRouteAsksForItsOwnThreadOnceAPipeRuns) {
    if (!toolsPresent() || !testsupport::soundServerInstalled(testsupport::SoundServer::pulseaudio))
        GTEST_SKIP() << "needs gdbus, python3-dbusmock and the sound server";
    Service service(20, -15, true, true);
    ASSERT_TRUE(service.ok);
    // The route is given no bus address, so the environment points it at the mock's bus. This must
    // happen before the route is created; as a local declared earlier, it is also undone only
    // after the pipe, the route and the server are destroyed.
    struct SystemBus {
        explicit SystemBus(const std::string& address) {
            // Copied before setenv, which may invalidate the pointer getenv returned. An empty
            // optional means the variable was not set, and the destructor then removes it.
            if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved = old;
            setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        }
        ~SystemBus() {
            if (saved) setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1); else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
        std::optional<std::string> saved;
    } systemBus(service.bus.address());
    testsupport::PulseAudioServer server({testsupport::PulseAudioServer::Sink{"speakers", "Speakers", {}},
                                          testsupport::PulseAudioServer::Sink{"usb", "USB", {}}},
                                         testsupport::SoundServer::pulseaudio);
    ASSERT_TRUE(server.ok());
    auto routing = platform::AudioRouting::pulse(server.server());
    platform::AudioRoutingFailure failure;
    // The pipe reads the monitor of one sink and plays into the other. Its callback does nothing,
    // since the test needs only a running pipe, not its sound.
    auto pipe = routing->pipe({"usb.monitor", "speakers", 48000, {}, 256}, [](const float*, std::size_t, float*, int) {}, failure);
    ASSERT_TRUE(pipe) << failure.step << " " << failure.code;
    // The matches point into calls, so that string must not change between the last search and the
    // reading of asked[1].
    std::smatch asked;
    const std::regex call("'MakeThreadRealtime', \\[<uint64 ([0-9]+)>, <uint32 5>\\]");
    std::string calls;
    // The request goes from a worker thread; the mock's log shows it once made (each reading is a
    // round trip to the mock).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass overwrites calls, and the log is read at least once whatever the deadline. The
    // search is repeated after the loop so that a timeout fails with the log printed.
    while (!std::regex_search(calls = service.calls(), asked, call) && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(std::regex_search(calls, asked, call)) << calls;
    std::string name;
    // This path exists only for a live thread of this process, so it is read before the pipe
    // stops. For any other id the file does not open, name stays empty and the comparison fails.
    std::getline(std::ifstream("/proc/self/task/" + asked[1].str() + "/comm"), name);
    EXPECT_EQ(name, "pulse");
    pipe->stop();
}

}  // namespace realtime_kit_test
