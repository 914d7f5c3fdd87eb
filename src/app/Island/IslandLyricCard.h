#pragma once
// What the lyric card reads of the island when a card is asked for: the feature switch, the
// playing song and its cover, the song's lyrics and its stored nudge. Main thread.
#include "app/Extras/LyricCardController.h"

namespace tolvin {

class IslandController;

LyricCardSource lyricCardSource(const IslandController& island);

}  // namespace tolvin
