#pragma once
// Path arithmetic on '/'-separated relative names, as archives and bundles store them.
#include <string_view>

namespace platform {

// Whether a link at `linkPath` (relative to a root) pointing at `target`, taken from the folder
// that holds the link, stays inside that root. Absolute and empty targets never do.
bool linkStaysInside(std::string_view linkPath, std::string_view target);

}  // namespace platform
