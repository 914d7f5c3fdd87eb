// Giving the sound back after a crash, on a private daemon: only our own sinks go, a saved default
// comes back only when it still exists and the default was still ours, the record goes once all
// is undone; and the guardian's reading of its pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/Audio/EQRecovery.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"
#include "support/TempDir.h"

namespace tolvin::eq_recovery_test {

using testsupport::PulseAudioServer;

std::string defaultSink(const PulseAudioServer& server) {
    auto out = server.pactlOutput({"get-default-sink"});
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool hasSink(const PulseAudioServer& server, const std::string& name) {
    return server.pactlOutput({"list", "short", "sinks"}).find(name) != std::string::npos;
}

TEST(EQRecovery, UndoesOnlyOurSinksAndRestoresOnlyADefaultThatStillExists) {
    if (!testsupport::onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    const std::string ours = "dev.tolvin.eq.1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    const struct {
        const char* name;
        bool writeRecord;
        std::optional<std::string> saved;
        bool defaultOurs;  // else the user picked "usb" after the crash
        std::string expectedDefault;
        bool restored;
    } cases[] = {
        {"saved default comes back", true, std::string("speakers"), true, "speakers", true},
        {"saved default gone: left to the server", true, std::string("gone.device"), true, "", false},
        {"the user's default since stays", true, std::string("speakers"), false, "usb", false},
        {"no record: the sink still goes", false, std::nullopt, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PulseAudioServer server({PulseAudioServer::Sink{"speakers", "Speakers", {}}, PulseAudioServer::Sink{"usb", "USB", {}}});
        ASSERT_TRUE(server.ok());
        // What a crashed run leaves: our null sink as the default, a sink of someone else beside it.
        const std::string loaded = server.pactlOutput({"load-module", "module-null-sink", "sink_name=" + ours});
        ASSERT_FALSE(loaded.empty());
        const auto module = std::uint32_t(std::stoul(loaded));
        ASSERT_EQ(server.pactl({"load-module", "module-null-sink", "sink_name=dev.other.eq.sink"}), 0);
        ASSERT_EQ(server.pactl({"set-default-sink", c.defaultOurs ? ours : "usb"}), 0);
        testsupport::TempDir dir;
        const EQRestoreStore store(dir / "Vantor" / "Equalizer" / "route.json");
        if (c.writeRecord) store.write(EQRestoreRecord{c.saved, module, ours});

        auto routing = platform::AudioRouting::pulse(server.server());
        const auto report = EQRecovery::undoLeftovers(*routing, store);
        EXPECT_TRUE(report.complete);
        EXPECT_EQ(report.unloaded, std::vector<std::string>{ours});
        EXPECT_FALSE(hasSink(server, ours));
        EXPECT_TRUE(hasSink(server, "dev.other.eq.sink")) << "not ours: left alone";
        EXPECT_EQ(report.restoredDefault.has_value(), c.restored);
        if (!c.expectedDefault.empty()) {
            EXPECT_EQ(defaultSink(server), c.expectedDefault);
        }
        EXPECT_NE(defaultSink(server), ours);
        EXPECT_FALSE(store.read()) << "the record goes once everything is undone";

        // Nothing left: a second run changes nothing.
        const auto again = EQRecovery::undoLeftovers(*routing, store);
        EXPECT_TRUE(again.unloaded.empty());
        EXPECT_FALSE(again.restoredDefault);
    }
}

// The guardian undoes when its pipe closes without "closed", and only then.
TEST(EQGuardian, UndoesOnlyWhenThePipeClosesWithoutClosed) {
    const struct {
        const char* name;
        std::string written;
        bool undone;
    } cases[] = {
        {"closed", "closed", false},
        {"closed in pieces after noise", "xxclosed", false},
        {"nothing: the program died", "", true},
        {"something else", "close", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([fd = fds[1], text = c.written] {
            if (!text.empty()) {
                EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
            }
            ::close(fd);
        });
        bool undone = false;
        EXPECT_EQ(EQGuardian::run(fds[0], [&] { undone = true; }), 0);
        writer.join();
        EXPECT_EQ(undone, c.undone);
    }
    // Its command line: only the guard mode with a plausible descriptor.
    const char* plain[] = {"vantor", nullptr};
    EXPECT_EQ(EQGuardian::runIfAsked(1, const_cast<char**>(plain)), std::nullopt);
    const char* bad[] = {"vantor", EQGuardian::guardArgument, "1x", nullptr};
    EXPECT_EQ(EQGuardian::runIfAsked(3, const_cast<char**>(bad)), 2);
}

// The built program in guard mode, on a private daemon: dropped without "closed" (the program
// died), it puts the saved default back and removes our sink; told "closed", it leaves all as is.
TEST(EQGuardian, TheBuiltProgramGivesTheSoundBackWhenItsPeerDies) {
    if (!testsupport::onPath("pulseaudio")) GTEST_SKIP() << "pulseaudio is not installed";
    const std::string program = VANTOR_BINARY_DIR "/Vantor.app/Contents/MacOS/Vantor";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "the program is not built";
    const std::string ours = "dev.tolvin.eq.2b4e28ba-2fa1-11d2-883f-0016d3cca427";
    for (bool dies : {true, false}) {
        SCOPED_TRACE(dies ? "the peer dies" : "the peer closes");
        PulseAudioServer server({PulseAudioServer::Sink{"speakers", "Speakers", {}}, PulseAudioServer::Sink{"usb", "USB", {}}});
        ASSERT_TRUE(server.ok());
        testsupport::TempDir dir;
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::setenv("PULSE_SERVER", server.server().c_str(), 1);
        const std::string loaded = server.pactlOutput({"load-module", "module-null-sink", "sink_name=" + ours});
        ASSERT_FALSE(loaded.empty());
        ASSERT_EQ(server.pactl({"set-default-sink", ours}), 0);
        auto store = EQRestoreStore::standard();
        ASSERT_TRUE(store);
        store->write(EQRestoreRecord{std::string("usb"), std::uint32_t(std::stoul(loaded)), ours});

        auto guardian = EQGuardian::spawn(program);
        ASSERT_TRUE(guardian);
        const int pid = guardian->pid();
        if (dies) {
            guardian.reset();
            int status = 0;
            ::waitpid(pid, &status, 0);  // reaped here, or already by the handle
            EXPECT_FALSE(hasSink(server, ours));
            EXPECT_EQ(defaultSink(server), "usb");
            EXPECT_FALSE(store->read());
        } else {
            guardian->closed();
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(hasSink(server, ours));
            EXPECT_EQ(defaultSink(server), ours);
            EXPECT_TRUE(store->read());
        }
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace tolvin::eq_recovery_test
