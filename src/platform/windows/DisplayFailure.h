#pragma once
// Why an X display could not be opened, in words for the person who started us. Xlib only says
// that it failed (and xcb prints the server's own refusal on stderr); this tells the cases apart by
// trying the display's socket itself:
//   - no name at all ($DISPLAY empty or unset),
//   - a name that is not an X display name,
//   - nothing answering there (no X server runs on it, or it died and left its socket),
//   - an X server that took the connection and then refused us (X authorization, most often).
#include <string>

namespace platform {

// `name` null or empty means no display was named. Called after opening the display failed.
std::string describeDisplayFailure(const char* name);

}  // namespace platform
