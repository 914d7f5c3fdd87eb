#pragma once
// Covers of MPRIS players. A player names its cover by address (mpris:artUrl): a local file or
// a web address. Local files are read here, carefully; web addresses go to the caller's fetch
// (the application's policed client, which allows only its known hosts).
#include <cstddef>
#include <functional>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Task.h"

namespace platform {

inline constexpr std::size_t mprisArtworkByteLimit = 16u * 1024u * 1024u;

// The bytes of a file URL's cover: only a regular file reached without a symbolic link as its
// last step, owned by this user, not empty and at most `maxBytes` long. Absent otherwise.
std::optional<Data> readLocalArtwork(const URL& url, std::size_t maxBytes = mprisArtworkByteLimit);

// Fetches a cover address on the main thread; absent on any failure.
using ArtworkFetch = std::function<Task<std::optional<Data>>(URL)>;

// The cover fetch for MPRIS players: a file URL is read on a worker thread by readLocalArtwork;
// every other address is handed to `remote` (absent `remote`: no cover).
ArtworkFetch mprisArtworkFetch(ArtworkFetch remote);

// `fetch` made callable from a worker thread: it runs on the main loop and the caller waits at
// most `timeout` seconds for its bytes (absent after that; a late answer is dropped). Never call
// it on the main thread.
std::function<std::optional<Data>(const URL&, double timeout)> blockingArtworkFetch(ArtworkFetch fetch);

}  // namespace platform
