#pragma once
// What the island shows for a peek: a row as tall as the notch with the peek's icon on the left
// wing and a small accessory on the right one, and one line of text under the notch. It fills the
// size the surface gives it. Main thread.
//
//   island->content.peek = [](const auto& island, const Peek& peek) { return PeekView(peek, island); };
//
// Everything a peek animates (the icon's bounce, the ring filling, the headphone turn) belongs to
// the peek's id, so a new peek of the same kind plays again and a replacing one starts from rest.
#include <memory>
#include <string>

#include "core/Island/PeekQueue.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

platform::ui::View PeekView(const Peek& peek, std::shared_ptr<IslandController> island);
// Title and subtitle, the empty ones left out, joined by ", ".
std::string peekAccessibilityLabel(const Peek& peek);

}  // namespace tolvin
