#pragma once
#include <string>

namespace tolvin {

// Clock text of a song position or duration: "4:05", "1:02:05".
namespace TimeFormat {

// Whole seconds (rounded down) as "m:ss", or "h:mm:ss" from one hour on.
// Zero, negative and non-finite values read "0:00".
std::string clock(double seconds);

}  // namespace TimeFormat
}  // namespace tolvin
