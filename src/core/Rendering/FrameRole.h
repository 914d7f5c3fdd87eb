#pragma once

namespace tolvin {

// How battery saving and covering windows cap a frame-clock subscriber.
//   interactive: something the user looks at or handles; never lowered
//   ambient:     runs on its own at a screen edge or the lock screen; 30 while saving
//   desktop:     drawn on the desktop behind other windows; 30 while saving, 10 (5) when covered
enum class FrameRole { interactive, ambient, desktop };

}  // namespace tolvin
