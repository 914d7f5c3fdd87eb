#pragma once
// A few boxes kept apart in a fixed array, for changed areas drawn and sent part by part: a box
// that meets one joins it, and once every place is taken a new box joins the one it grows least.
// Joined, a box may now meet others, so it is taken out and added again. No allocation.
#include <array>
#include <cstddef>

namespace platform {

// `meet(a, b)`: whether the two join; `unite(a, b)`: the box round both; `area(a)`: its size.
template <class Box, std::size_t N, class Meet, class Unite, class Area>
void addBoxApart(std::array<Box, N>& boxes, std::size_t& count, Box box, Meet meet, Unite unite, Area area) {
    for (;;) {
        std::size_t join = count;
        for (std::size_t i = 0; i < count && join == count; ++i)
            if (meet(boxes[i], box)) join = i;
        if (join == count && count == N) {
            decltype(area(box)) least{};
            for (std::size_t i = 0; i < count; ++i) {
                const auto growth = area(unite(boxes[i], box)) - area(boxes[i]);
                if (join == count || growth < least) join = i, least = growth;
            }
        }
        if (join == count) {
            boxes[count++] = box;
            return;
        }
        box = unite(boxes[join], box);
        boxes[join] = boxes[--count];
    }
}

}  // namespace platform
