#pragma once
// A two-finger swipe up on a touchpad as XInput2 reported it (valuator 3 vertical, increment 15;
// valuator 2 horizontal), then a pause: time in seconds, absolute values. Fed to the scroll
// decoder alone and, through it, to views in a window.
#include <map>
#include <vector>

namespace platform::test {

struct Recorded {
    double time;
    std::map<int, double> values;
};
inline const std::vector<Recorded> swipe = {
    {0.000, {{2, 0}, {3, 1000}}},  // first report: where the valuators start
    {0.012, {{3, 1003}}},
    {0.024, {{3, 1009}}},
    {0.036, {{2, 1.5}, {3, 1021}}},
    {0.048, {{3, 1036}}},
};

}  // namespace platform::test
