#pragma once
// Reading and setting the players' own volume for the timer's alarm. Completions run on the main
// loop; the scripts of one call run one after another on the runner's queue.
#include <functional>
#include <memory>
#include <vector>

#include "app/Media/AppleScriptRunner.h"
#include "core/Tools/PlayerVolume.h"

namespace tolvin {

class PlayerVolumeControl {
public:
    virtual ~PlayerVolumeControl() = default;
    // The levels of the players that answered with one (0 included); players that are not
    // running or whose script failed are left out.
    virtual void levels(std::vector<PlayerApp> players, std::function<void(PlayerLevels)> done) = 0;
    // Sets each known player's level (held to 0 … 100); failures are ignored.
    virtual void set(PlayerLevels levels, std::function<void()> done = {}) = 0;
    // The same, on the calling thread, returning when every script has run (at quit).
    virtual void setNow(const PlayerLevels& levels) = 0;
};

class ScriptPlayerVolume final : public PlayerVolumeControl {
public:
    // A runner of its own, so the volume never waits behind the now-playing scripts.
    explicit ScriptPlayerVolume(std::shared_ptr<AppleScriptRunner> runner = std::make_shared<AppleScriptRunner>())
        : runner_(std::move(runner)) {}

    void levels(std::vector<PlayerApp> players, std::function<void(PlayerLevels)> done) override;
    void set(PlayerLevels levels, std::function<void()> done = {}) override;
    void setNow(const PlayerLevels& levels) override;

    const std::shared_ptr<AppleScriptRunner>& runner() const { return runner_; }

    // A read script's answer as a level: a number, held to 32 bits; nothing for anything else.
    static std::optional<std::int64_t> parseLevel(const Descriptor& reply);

private:
    std::shared_ptr<AppleScriptRunner> runner_;
};

}  // namespace tolvin
