#pragma once
// A benchmark's island playing: a scripted player with a web cover starts, and the run loop and
// virtual clock turn until the now-playing service holds the song and its artwork.
#include <memory>

#include "app/Media/NowPlayingService.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/doubles/FakeScriptEngine.h"
#include "support/doubles/FakeWorkspace.h"

namespace benchsupport {

inline void startFakePlayer(platform::FakeScriptEngine& engine, platform::FakeWorkspace& workspace,
                            tolvin::NowPlayingService& nowPlaying, platform::VirtualTime& vt) {
    platform::FakeScriptEngine::Player p;
    p.trackID = "t1";
    p.position = 10;
    p.artworkURL = "https://i.scdn.co/image/a";
    engine.setPlayer("com.spotify.client", p);
    workspace.launch("com.spotify.client", false);
    nowPlaying.start();
    auto& loop = platform::RunLoop::main();
    for (int i = 0; i < 400 && !(nowPlaying.artwork() && nowPlaying.current()); ++i) {
        vt.runPending();
        loop.runUntil([&] { return loop.hasPostedWork(); }, 0.01);
    }
}

}  // namespace benchsupport
