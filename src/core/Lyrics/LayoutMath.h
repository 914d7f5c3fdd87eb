#pragma once
// Small helpers the looks' layouts share.
namespace tolvin::layout_math {

// Into 0...1; NaN gives 0.
inline double clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
// x² (3 − 2x), for x in 0...1.
inline double smoothstep(double x) { return x * x * (3 - 2 * x); }

}  // namespace tolvin::layout_math
