#pragma once
// A real's text as the JSON writer puts it, written into a caller's buffer: for writers that lay
// out a large document themselves and would otherwise go through a string for every number.
#include <cstddef>

namespace platform::json {

// Room the text of one real takes at most.
inline constexpr std::size_t realRoom = 40;

// `value` as `appendReal` writes it, at `out` (room for `realRoom` bytes); the text's end. Throws
// JSONError when not finite.
char* writeReal(char* out, double value, bool wholeAsInteger = true);

}  // namespace platform::json
