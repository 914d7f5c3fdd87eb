// The route's sink on a private daemon (PulseAudio, then PipeWire's pulse server): the restore
// record comes before every change and goes once the server confirmed the sink is gone.
#include <gtest/gtest.h>

#include <fstream>

#include "app/Audio/EQRouteSink.h"
#include "app/Audio/ProcessTap.h"
#include "support/ChildProcess.h"
#include "support/PulseAudioServer.h"
#include "support/TempDir.h"

namespace tolvin::eq_route_sink_test {

using testsupport::PulseAudioServer;

// The listing carries each module's index and arguments, so comparing it as text before and after
// shows a sink left behind as well as one loaded anew under another index.
std::string modules(const PulseAudioServer& server) { return server.pactlOutput({"list", "short", "modules"}); }

// These run on a private PulseAudio daemon and on PipeWire's pulse server.
class EQRouteSinkOn : public ::testing::TestWithParam<testsupport::SoundServer> {};

TEST_P(EQRouteSinkOn, LoadsAtTheDeviceRateWithItsRecordAndLeavesNothingBehind) {
    if (!testsupport::soundServerInstalled(GetParam()) || !testsupport::onPath("paplay"))
        GTEST_SKIP() << "needs the server and paplay";
    PulseAudioServer server({PulseAudioServer::Sink{"speakers", "Speakers", {}, true, 44100}}, GetParam());
    ASSERT_TRUE(server.ok());
    const auto before = modules(server);
    testsupport::TempDir dir;
    // Neither folder exists yet, so writing the record has to create them.
    const EQRestoreStore store(dir / "Vantor" / "Equalizer" / "route.json");
    auto routing = platform::AudioRouting::pulse(server.server());
    {
        EQRouteSink sink(routing, store, 44100, std::string("speakers"));
        EXPECT_TRUE(EQRestoreRecord::isOwnSinkName(sink.name())) << sink.name();
        const auto listing = server.pactlOutput({"list", "sinks"});
        EXPECT_NE(listing.find("Name: " + sink.name()), std::string::npos) << listing;
        EXPECT_NE(listing.find("Description: Vantor Equalizer"), std::string::npos) << listing;
        EXPECT_NE(listing.find("float32le 2ch 44100Hz"), std::string::npos) << listing;
        EXPECT_NE(modules(server).find(std::to_string(sink.module()) + "\tmodule-null-sink\tsink_name=" + sink.name()),
                  std::string::npos);
        const auto record = store.read();
        ASSERT_TRUE(record);
        // The module index is known only once the server has loaded the sink, so a record written
        // before that has to be completed afterwards.
        EXPECT_EQ(*record, (EQRestoreRecord{std::string("speakers"), sink.module(), sink.name()}));

        // Read back straight from the disk: the new default must be stored at once, not when the
        // sink goes, since a crash in between would lose it.
        sink.saveDefault(std::string("usb"));
        EXPECT_EQ(store.read()->savedDefault, std::string("usb"));

        EXPECT_TRUE(sink.destroy());
        EXPECT_FALSE(store.read());
        EXPECT_EQ(modules(server), before);
        EXPECT_TRUE(sink.destroy());  // twice is harmless
    }
    // Dropped without destroy(): the sink still goes.
    {
        EQRouteSink sink(routing, store, 44100, std::nullopt);
        EXPECT_NE(modules(server), before);
    }
    // Read without waiting, so the destructor must have unloaded the sink by the time the scope
    // ends.
    EXPECT_EQ(modules(server), before);
    EXPECT_FALSE(store.read());
}

TEST_P(EQRouteSinkOn, ChangesNothingWhenTheRecordCannotBeWrittenFirst) {
    if (!testsupport::soundServerInstalled(GetParam()) || !testsupport::onPath("paplay"))
        GTEST_SKIP() << "needs the server and paplay";
    PulseAudioServer server({PulseAudioServer::Sink{"speakers", "Speakers", {}}}, GetParam());
    ASSERT_TRUE(server.ok());
    const auto before = modules(server);
    testsupport::TempDir dir;
    // A plain file in the folder's place makes creating the path fail even for root, whom
    // permission bits would not stop.
    std::ofstream(dir / "Vantor") << "a file where the folder goes";
    const EQRestoreStore store(dir / "Vantor" / "Equalizer" / "route.json");
    try {
        EQRouteSink sink(platform::AudioRouting::pulse(server.server()), store, 48000, std::nullopt);
        ADD_FAILURE() << "built without its record";
    } catch (const ProcessTapError& e) {
        // The step tells this failure from one of the server's, which would also throw a
        // ProcessTapError and leave the modules unchanged.
        EXPECT_EQ(e.step(), "write record");
    }
    EXPECT_EQ(modules(server), before);
}

// The address names a socket that does not exist, so the record is written but loading the sink
// fails. The constructor throws, which means no destructor runs: whatever is to be kept or undone
// is settled before the exception leaves it.
TEST(EQRouteSink, FailsAsCreateDeviceWithoutAServerAndKeepsTheRecordItCouldNotUndo) {
    testsupport::TempDir dir;
    const EQRestoreStore store(dir / "route.json");
    try {
        EQRouteSink sink(platform::AudioRouting::pulse("unix:" + (dir / "none").string(), 0.5), store, 48000,
                         std::string("speakers"));
        ADD_FAILURE() << "built without a server";
    } catch (const ProcessTapError& e) {
        EXPECT_EQ(e.step(), "create device");
        EXPECT_NE(e.status(), 0);
    }
    // Nothing was confirmed gone, so the record stays for a later start; it names only our sink.
    const auto record = store.read();
    // Stops the test here if there is no record, as the next lines dereference it.
    ASSERT_TRUE(record);
    EXPECT_TRUE(EQRestoreRecord::isOwnSinkName(record->sinkName));
    EXPECT_EQ(record->savedDefault, std::string("speakers"));
}

// Runs each TEST_P above once per sound server; the test without a server is a plain TEST and runs
// once.
INSTANTIATE_TEST_SUITE_P(Servers, EQRouteSinkOn, ::testing::ValuesIn(testsupport::soundServers()),
                         testsupport::SoundServerCaseName());

}  // namespace tolvin::eq_route_sink_test
