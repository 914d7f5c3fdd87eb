#pragma once

namespace platform {

// Posted on the main thread, with the window as object, after a window's frame changed (by
// setFrame or by the window manager). Views inside read the window's screen again.
inline constexpr const char* windowDidChangeFrameNotification = "WindowDidChangeFrame";

}  // namespace platform
