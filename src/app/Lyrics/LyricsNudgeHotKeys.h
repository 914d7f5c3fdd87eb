#pragma once
// option+Left / option+Right nudge the playing track's lyrics by -0.1 s / +0.1 s.
// Every reader adds the nudge to the lyrics time, so option+Left makes the words come
// later and option+Right sooner. The two global hot keys exist only while some holder
// (the island's lyrics page on screen) wants them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lyrics/LyricsNudgeStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/windows/HotKey.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

class LyricsNudgeHotKeys {
public:
    static constexpr std::uint32_t signature = platform::fourCharCode("TVLN");
    static constexpr std::uint32_t laterID = 1;   // option+Left, one step back: the words come later
    static constexpr std::uint32_t soonerID = 2;  // option+Right, one step on: the words come sooner

    using TrackID = std::function<std::optional<std::string>()>;
    using ServerProvider = std::function<std::shared_ptr<platform::WindowServer>()>;

    // On the shared window server and the shared nudge store.
    static LyricsNudgeHotKeys& shared();

    // `server` is asked when the keys are registered; `store` null means the shared store.
    LyricsNudgeHotKeys(ServerProvider server, LyricsNudgeStore* store);
    ~LyricsNudgeHotKeys();
    LyricsNudgeHotKeys(const LyricsNudgeHotKeys&) = delete;
    LyricsNudgeHotKeys& operator=(const LyricsNudgeHotKeys&) = delete;

    // Names the track a press nudges (the latest holder wins) and registers the keys for the
    // first holder.
    void acquire(TrackID trackID);
    // The last holder's release unregisters the keys; a release without a holder does nothing.
    void release();

    int users() const { return users_; }
    std::size_t registeredCount() const { return refs_.size(); }
    bool hasHandler() const { return handler_.isActive(); }

private:
    void registerKeys();
    void unregisterKeys();
    bool handle(const platform::HotKeyID& id);

    ServerProvider serverProvider_;
    LyricsNudgeStore* store_;
    TrackID trackID_ = [] { return std::optional<std::string>(); };
    int users_ = 0;
    std::shared_ptr<platform::WindowServer> server_;  // where the keys are registered now
    std::vector<platform::HotKeyRef> refs_;
    platform::ObserverToken handler_;
};

}  // namespace tolvin
