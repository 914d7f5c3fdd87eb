// The audio watchers' rules on snapshots set by the test.
#include <gtest/gtest.h>

#include <cmath>

#include "app/System/AudioDevices.h"
#include "support/doubles/FakeAudioOutputs.h"

namespace audiorules_test {

using namespace tolvin;

namespace {

// Drives VolumeMonitor and AudioDevices with hand-built readings of the sound server and checks
// what they report. Each test passes a reading to a fake source with set() and looks at the result
// on the next lines without waiting, so the watchers' callbacks have to run inside that call.
// Order matters: what start() finds is what later readings are compared with, and a reading set
// before start() or after stop() must raise nothing by itself.
platform::AudioSink sink(std::uint32_t index, std::string name, std::optional<double> volume, bool muted = false) {
    return {index, name, "Out " + name, {{"device.bus", "usb"}}, volume, muted};
}

// The default output is given by sink name, not by index, and nullopt means there is none.
platform::AudioSnapshot snapshot(std::vector<platform::AudioSink> sinks, std::optional<std::string> def) {
    return {true, std::move(sinks), std::move(def)};
}

// The members are built in this order, so the source exists before the monitor made from it. The
// handler captures this, so a Rig has to stay where it was built.
struct Rig {
    std::shared_ptr<platform::FakeAudioOutputs> source = std::make_shared<platform::FakeAudioOutputs>();
    std::shared_ptr<VolumeMonitor> monitor = VolumeMonitor::make(source);
    std::vector<std::pair<double, bool>> reports;
    Rig() {
        monitor->onChange = [this](double l, bool m) { reports.emplace_back(l, m); };
    }
};

}  // namespace

TEST(VolumeMonitor, SmallStepsAddUpMuteFlipsAndOutputSwitchesReBaseline) {
    Rig r;
    r.source->set(snapshot({sink(1, "a", 0.5), sink(2, "b", 0.2)}, "a"));
    r.monitor->start();
    r.source->set(snapshot({sink(1, "a", 0.5004), sink(2, "b", 0.2)}, "a"));
    r.source->set(snapshot({sink(1, "a", 0.5008), sink(2, "b", 0.2)}, "a"));
    EXPECT_TRUE(r.reports.empty());  // each below 0.001 from the baseline, which stays at 0.5
    // 0.5012 is only 0.0004 above the reading before it but 0.0012 above the baseline of 0.5, so
    // it passes the 0.001 threshold. A baseline that moved with each reading would never report
    // such a slow slide.
    r.source->set(snapshot({sink(1, "a", 0.5012), sink(2, "b", 0.2)}, "a"));
    ASSERT_EQ(r.reports.size(), 1u);
    // The level stays the same, so the mute flip alone has to cause this report.
    r.source->set(snapshot({sink(1, "a", 0.5012, true), sink(2, "b", 0.2)}, "a"));
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_TRUE(r.reports[1].second);

    r.source->set(snapshot({sink(1, "a", 0.5012, true), sink(2, "b", 0.2)}, "b"));  // switch: silent
    EXPECT_EQ(r.reports.size(), 2u);
    // Both sinks change, but only "b" is the default now: its step from 0.2 to 0.3 is reported and
    // the level of "a" is not.
    r.source->set(snapshot({sink(1, "a", 0.9), sink(2, "b", 0.3)}, "b"));
    ASSERT_EQ(r.reports.size(), 3u);
    EXPECT_DOUBLE_EQ(r.reports[2].first, 0.3);

    r.source->set(snapshot({sink(1, "a", 0.9)}, std::nullopt));  // no default: nothing
    r.source->set(snapshot({sink(1, "a", 0.1)}, std::nullopt));
    EXPECT_EQ(r.reports.size(), 3u);
    r.monitor->stop();
    r.source->set(snapshot({sink(1, "a", 0.7)}, "a"));
    EXPECT_EQ(r.reports.size(), 3u);
}

TEST(VolumeMonitor, WithoutABaselineTheFirstReadableLevelIsReported) {
    Rig r;
    r.source->set(snapshot({sink(1, "a", std::nullopt)}, "a"));
    r.monitor->start();
    // The sink had no level at start(), so there is nothing to compare 0.4 with. It is reported,
    // not silently taken as the baseline.
    r.source->set(snapshot({sink(1, "a", 0.4)}, "a"));
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_DOUBLE_EQ(r.reports[0].first, 0.4);
}

TEST(AudioDevices, DefaultChangesAnnounceListedOutputsOnlyAndVolumeWritesClamp) {
    auto source = std::make_shared<platform::FakeAudioOutputs>();
    source->set(snapshot({sink(1, "a", 0.5), sink(2, "b", 0.2)}, "a"));
    auto devices = AudioDevices::make(source);
    std::vector<std::uint32_t> announced;
    devices->onDefaultChange = [&](const OutputDevice& d) { announced.push_back(d.id); };
    devices->start();
    // A repeated start() must not subscribe twice, or the switch to "b" below could be announced
    // more than once.
    devices->start();
    EXPECT_TRUE(announced.empty());

    auto blank = sink(3, "c", 0.1);
    // Spaces instead of an empty string: a name with nothing visible in it has to count as blank
    // too.
    blank.description = "   ";
    source->set(snapshot({sink(1, "a", 0.5), sink(2, "b", 0.2), blank}, "c"));  // a blank name is not listed
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(devices->outputs.peek().size(), 2u);
    source->set(snapshot({sink(1, "a", 0.5), sink(2, "b", 0.2)}, "b"));
    EXPECT_EQ(announced, std::vector<std::uint32_t>{2});

    // Both values are out of range, so they reach the source as 0 and 1, addressed to the default
    // sink by name.
    devices->setVolume(-0.2);
    devices->setVolume(1.7);
    ASSERT_EQ(source->volumeWrites.size(), 2u);
    EXPECT_EQ(source->volumeWrites[0], (std::pair<std::string, double>{"b", 0}));
    EXPECT_EQ(source->volumeWrites[1], (std::pair<std::string, double>{"b", 1}));

    devices->isMuted.set(true);
    source->set(snapshot({sink(1, "a", 0.5)}, std::nullopt));
    // Losing the default output clears the volume, while the mute state set above survives the
    // same reading.
    EXPECT_FALSE(devices->volume.peek());
    EXPECT_TRUE(devices->isMuted.peek());  // kept without a default output
    devices->setVolume(0.3);
    // The value is still taken over locally, although no write goes out.
    EXPECT_EQ(devices->volume.peek(), 0.3);
    EXPECT_EQ(source->volumeWrites.size(), 2u);  // nothing to write to

    devices->stop();
    source->set(snapshot({sink(1, "a", 0.5), sink(2, "b", 0.2)}, "a"));
    EXPECT_EQ(announced.size(), 1u);
    EXPECT_EQ(devices->outputs.peek().size(), 1u);  // the last values stay
}

// The sound server's first answer comes after start(), and it answers again after a restart with
// new sink indexes: neither is a switch of output. Only a switch within one connection is.
TEST(AudioDevices, TheFirstAnswerAfterStartOrAReconnectIsABaselineAndSwitchesCountByName) {
    auto source = std::make_shared<platform::FakeAudioOutputs>();
    auto devices = AudioDevices::make(source);
    std::vector<std::string> announced;
    devices->onDefaultChange = [&](const OutputDevice& d) { announced.push_back(d.uid); };
    devices->start();  // nothing has answered yet
    EXPECT_FALSE(devices->isConnected.peek());

    struct Step {
        const char* what;
        platform::AudioSnapshot reading;
        // The whole list expected so far, not just what this step adds.
        std::vector<std::string> announcedAfter;
    };
    const platform::AudioSnapshot away{};
    // Sink "a" goes from index 1 to 7 to 9 unannounced because outputs are compared by name. The
    // change from "b" to "a" across a lost connection is silent as well, but going from no default
    // to "a" within one connection is announced.
    const Step steps[] = {
        {"first answer", snapshot({sink(1, "a", 0.5), sink(2, "b", 0.2)}, "a"), {}},
        {"server gone", away, {}},
        {"same outputs, new indexes", snapshot({sink(7, "a", 0.5), sink(8, "b", 0.2)}, "a"), {}},
        {"the default sink made anew", snapshot({sink(9, "a", 0.5), sink(8, "b", 0.2)}, "a"), {}},
        {"a real switch", snapshot({sink(9, "a", 0.5), sink(8, "b", 0.2)}, "b"), {"b"}},
        {"server gone again", away, {"b"}},
        {"back with another default", snapshot({sink(3, "a", 0.5), sink(4, "b", 0.2)}, "a"), {"b"}},
        {"no default within a connection", snapshot({sink(3, "a", 0.5), sink(4, "b", 0.2)}, std::nullopt), {"b"}},
        {"a default appears", snapshot({sink(3, "a", 0.5), sink(4, "b", 0.2)}, "a"), {"b", "a"}},
    };
    for (const auto& step : steps) {
        source->set(step.reading);
        EXPECT_EQ(announced, step.announcedAfter) << step.what;
        EXPECT_EQ(devices->isConnected.peek(), step.reading.connected) << step.what;
    }

    // A restart of the watcher is a new start: its first reading is a baseline too.
    devices->stop();
    // The default moves to "b" while the watcher is stopped. The next start() takes "b" as its
    // baseline, so only the later move to "a" adds an entry.
    source->set(snapshot({sink(3, "a", 0.5), sink(4, "b", 0.2)}, "b"));
    devices->start();
    source->set(snapshot({sink(3, "a", 0.5), sink(4, "b", 0.2)}, "a"));
    EXPECT_EQ(announced, (std::vector<std::string>{"b", "a", "a"}));
}

}  // namespace audiorules_test
