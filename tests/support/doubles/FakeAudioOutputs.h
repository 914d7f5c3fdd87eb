#pragma once
// Sound outputs the test sets; records what the code under test asked of them.
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/AudioOutputs.h"
#include "platform/runtime/HandlerList.h"

namespace platform {

// Snapshots set by the test; records what was asked.
class FakeAudioOutputs : public AudioOutputs {
public:
    AudioSnapshot current;
    std::vector<std::pair<std::string, double>> volumeWrites;
    std::vector<std::string> defaultWrites;
    std::vector<std::pair<std::string, bool>> muteWrites;

    AudioSnapshot snapshot() const override { return current; }
    ObserverToken observe(std::function<void()> handler) override { return handlers_.add(std::move(handler)); }
    void setVolume(const std::string& sinkName, double level) override { volumeWrites.emplace_back(sinkName, level); }
    void setDefaultOutput(const std::string& sinkName) override { defaultWrites.push_back(sinkName); }
    void setMuted(const std::string& sinkName, bool muted) override { muteWrites.emplace_back(sinkName, muted); }
    // Stores the snapshot and tells the observers when it changed (synchronously).
    void set(AudioSnapshot snapshot);

private:
    HandlerList handlers_;
};

}  // namespace platform
