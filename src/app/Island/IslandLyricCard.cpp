/*
 * Gathers a snapshot for the lyric card out of the island's services and the shared nudge store.
 * It is a plain read that changes nothing.
 */
#include "app/Island/IslandLyricCard.h"

#include "app/Island/IslandController.h"
#include "app/Lyrics/LyricsNudgeStore.h"
#include "app/Lyrics/LyricsService.h"
#include "app/Media/NowPlayingService.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Features/FeatureRegistry.h"

namespace tolvin {

// Services the island lacks leave their fields at the defaults.
LyricCardSource lyricCardSource(const IslandController& island) {
    LyricCardSource s;
    s.featureActive = island.features() && island.features()->isActive(FeatureCatalog::lyricCard);
    if (island.nowPlaying()) {
        s.current = island.nowPlaying()->current();
        s.artwork = island.nowPlaying()->artwork();
        s.artworkTrack = island.nowPlaying()->artworkTrack();
    }
    if (island.lyrics()) s.lyrics = island.lyrics()->lyrics.get();
    // Nudges are looked up by track id, so this must follow the read of the current song.
    if (s.current && s.current->track) s.nudge = LyricsNudgeStore::shared().nudges.get().offset(s.current->track->id);
    return s;
}

}  // namespace tolvin
