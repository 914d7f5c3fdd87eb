/*
 * Reads and sets player volumes by running one script per player. levels() and set() are
 * coroutines that await each script before starting the next and call done after the last.
 * setNow() skips the runner's queue and drives its engine directly on the calling thread.
 */
#include "app/Tools/PlayerVolumeControl.h"

#include <cmath>
#include <limits>

#include "app/Media/ReplyDescriptor.h"
#include "platform/runtime/Task.h"

namespace tolvin {

// Reals lose their fraction before the clamp: 70.9 gives 70 and 3e9 gives 2147483647. NaN and
// infinity give nothing, since they have no integer value.
std::optional<std::int64_t> ScriptPlayerVolume::parseLevel(const Descriptor& reply) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    if (reply.kind == Descriptor::Kind::integer)
        return std::clamp<std::int64_t>(reply.integer, std::int64_t(lo), std::int64_t(hi));
    if (reply.kind == Descriptor::Kind::real && std::isfinite(reply.real))
        return static_cast<std::int64_t>(std::clamp(std::trunc(reply.real), lo, hi));
    return std::nullopt;
}

void ScriptPlayerVolume::levels(std::vector<PlayerApp> players, std::function<void(PlayerLevels)> done) {
    if (players.empty()) {
        // Posted rather than called, so done never runs inside levels(), even with nothing to ask.
        platform::RunLoop::main().post([done = std::move(done)] { done({}); });
        return;
    }
    platform::spawn([runner = runner_, players = std::move(players), done = std::move(done)]() -> platform::Task<> {
        PlayerLevels out;
        for (PlayerApp app : players) {
            auto outcome = co_await runner->run(PlayerVolumeScripts::read(app), true, &ScriptPlayerVolume::parseLevel);
            // Three things must hold: the run succeeded, the reply parsed as a number, and it is
            // not negative. A level of 0 is kept.
            if (auto* level = std::get_if<0>(&outcome); level && *level && **level >= 0)
                out[std::string(bundleIdentifier(app))] = **level;
        }
        done(std::move(out));
    });
}

void ScriptPlayerVolume::set(PlayerLevels levels, std::function<void()> done) {
    platform::spawn([runner = runner_, levels = std::move(levels), done = std::move(done)]() -> platform::Task<> {
        for (const auto& [id, level] : levels) {
            auto app = playerAppFromRawValue(id);
            // An id that names no known player is skipped and the others are still set.
            if (!app) continue;
            co_await runner->run(PlayerVolumeScripts::write(*app, level), false, [](const Descriptor&) {});
        }
        if (done) done();
    });
}

void ScriptPlayerVolume::setNow(const PlayerLevels& levels) {
    auto& engine = *runner_->engine();
    for (const auto& [id, level] : levels) {
        auto app = playerAppFromRawValue(id);
        if (!app) continue;
        // Straight on this thread: at quit no queue or task would run any more.
        auto compiled = engine.compile(scriptSource(PlayerVolumeScripts::write(*app, level)));
        // A script that does not compile is passed over, and the result of running one is not
        // looked at.
        if (compiled.script) engine.execute(*compiled.script);
    }
}

}  // namespace tolvin
