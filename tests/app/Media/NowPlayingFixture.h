#pragma once
// A now-playing service over fake players, a fake workspace and an in-process notification
// centre, on the virtual clock. Scripts still run on the runner's real queue: settle() waits for
// them (in real time) without moving virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/App/Preferences.h"
#include "app/Media/NowPlayingService.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "platform/scripting/DistributedNotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "support/doubles/FakeScriptEngine.h"
#include "support/doubles/FakeWorkspace.h"

namespace tolvin::testing {

inline const std::string kSpotify = "com.spotify.client";
inline const std::string kMusic = "com.apple.Music";

class NowPlayingFixture : public ::testing::Test {
protected:
    platform::VirtualTime vt;
    std::shared_ptr<platform::FakeScriptEngine> engine = std::make_shared<platform::FakeScriptEngine>();
    std::shared_ptr<platform::InProcessDistributedNotificationCenter> centre =
        std::make_shared<platform::InProcessDistributedNotificationCenter>();
    std::shared_ptr<platform::FakeWorkspace> workspace = std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(platform::UserDefaults::ephemeral());

    // Covers served by address; a delay (virtual seconds) per address; every fetch asked.
    std::map<std::string, platform::Data> covers;
    std::map<std::string, double> coverDelay;
    std::vector<std::string> fetched;

    std::shared_ptr<NowPlayingService> service;

    void makeService() {
        NowPlayingService::Environment env;
        env.engine = engine;
        env.distributed = centre;
        env.workspace = workspace;
        auto fetch = [this](platform::URL url) -> platform::Task<std::optional<platform::Data>> {
            const std::string address = url.absoluteString();
            fetched.push_back(address);
            auto delay = coverDelay.find(address);
            if (delay != coverDelay.end()) co_await platform::sleepFor(delay->second);
            auto it = covers.find(address);
            if (it == covers.end()) co_return std::nullopt;
            co_return it->second;
        };
        env.artworkLoader = ArtworkLoader(fetch, fetch);
        service = NowPlayingService::make(preferences, env);
    }

    // A player that runs and answers.
    void run(const std::string& bundleID, platform::FakeScriptEngine::Player player) {
        engine->setPlayer(bundleID, std::move(player));
        workspace->launch(bundleID, false);
    }
    platform::FakeScriptEngine::Player playing(std::string trackID = "t1", double position = 10) {
        platform::FakeScriptEngine::Player p;
        p.state = "playing";
        p.trackID = std::move(trackID);
        p.position = position;
        p.duration = 200;
        return p;
    }
    void update(const std::string& bundleID, const std::function<void(platform::FakeScriptEngine::Player&)>& change) {
        auto p = engine->player(bundleID);
        ASSERT_TRUE(p);
        change(*p);
        engine->setPlayer(bundleID, *p);
    }

    // Runs what is due now and waits for every script and decode in flight (never call it while
    // a player hangs).
    void settle() {
        auto& loop = platform::RunLoop::main();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            vt.runPending();
            if (service->pendingWork() == 0 && !loop.hasPostedWork()) {
                vt.runPending();
                if (service->pendingWork() == 0 && !loop.hasPostedWork()) return;
            }
            loop.runUntil([&] { return service->pendingWork() == 0 || loop.hasPostedWork(); }, 1);
        }
        FAIL() << "the service never settled";
    }
    void advance(double seconds) {
        // Step so that work finishing on other threads lands before the next timer.
        const double step = 0.05;
        double left = seconds;
        settle();
        while (left > 1e-9) {
            const double d = std::min(step, left);
            vt.advance(d);
            settle();
            left -= d;
        }
    }

    int statusRuns(const std::string& bundleID) const {
        int n = 0;
        for (const auto& s : engine->executed())
            if (s.operation == "status" && s.target == bundleID) ++n;
        return n;
    }
    std::vector<platform::ScriptSource> runsOf(const std::string& operation) const {
        std::vector<platform::ScriptSource> out;
        for (const auto& s : engine->executed())
            if (s.operation == operation) out.push_back(s);
        return out;
    }
};

}  // namespace tolvin::testing
