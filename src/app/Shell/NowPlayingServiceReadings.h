#pragma once
// The now-playing service as the lyrics service sees it: its current reading and its one
// reading hook. Lives with the shell so the lyrics area never depends on the media service.
#include <memory>
#include <optional>

#include "app/Lyrics/NowPlayingReadings.h"
#include "app/Media/NowPlayingService.h"

namespace tolvin {

class NowPlayingServiceReadings final : public NowPlayingReadings {
public:
    explicit NowPlayingServiceReadings(std::shared_ptr<NowPlayingService> service) : service_(std::move(service)) {}

    std::optional<PlaybackSnapshot> current() const override { return service_->current(); }
    void setOnReading(Hook hook) override { service_->onReading = std::move(hook); }

    const std::shared_ptr<NowPlayingService>& service() const { return service_; }

private:
    std::shared_ptr<NowPlayingService> service_;
};

}  // namespace tolvin
