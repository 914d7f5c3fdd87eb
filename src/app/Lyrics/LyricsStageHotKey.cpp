/*
 * Makes the shared hot key on first use, with a server lookup.
 */
#include "app/Lyrics/LyricsStageHotKey.h"

namespace tolvin {

LyricsStageHotKey& LyricsStageHotKey::shared() {
    static LyricsStageHotKey key([] { return platform::WindowServer::sharedPointer(); });
    return key;
}

}  // namespace tolvin
