#pragma once
// The built-in word tables of the word pictures, in their listed order.
#include <utility>
#include <vector>

namespace tolvin::word_picture_tables {
using Pair = std::pair<const char*, const char*>;  // word, symbol name or emoji
const std::vector<Pair>& symbols();
const std::vector<Pair>& emoji();
const std::vector<const char*>& blocked();
}  // namespace tolvin::word_picture_tables
