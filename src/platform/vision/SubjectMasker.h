#pragma once
// The system masker: without a trained model, the subject of a cover is what stands out from its
// background. The background is modelled from the cover's border (a smooth colour surface plus the
// colours found along at least two of its sides); pixels that differ from it by more than the
// border's own variation seed a GrabCut segmentation, and the result is refused ("no subject")
// whenever it looks doubtful: too small or too large, scattered into many parts, made of thin
// strokes (text), mostly made of pixels that do not stand out, or without an outline (a glow).
#include <memory>

#include "platform/vision/Vision.h"

namespace platform::vision {

namespace subject {
// The picture is analysed with its longest side at this many pixels (never scaled up).
inline constexpr int workSide = 160;
// Border strip the background is learnt from, as a share of the longest working side.
inline constexpr double borderShare = 0.04;
// A pixel stands out when its colour distance (CIE Lab, ΔE 1976) to the background model is
// above max(minContrast, spreadFactor × the 75th percentile of that distance along the border).
inline constexpr double minContrast = 14;
inline constexpr double spreadFactor = 2.5;
// The found subject's share of the picture must lie within these bounds.
inline constexpr double minCoverage = 0.03;
inline constexpr double maxCoverage = 0.85;
// Parts under this share of the picture are dropped; more parts than maxParts is "scattered".
inline constexpr double minPart = 0.005;
inline constexpr int maxParts = 4;
// Share of the subject that survives an opening of radius openShare × longest side; strokes of
// text and fine texture do not.
inline constexpr double openShare = 0.025;
inline constexpr double minSolidity = 0.6;
// Share of the subject's pixels that must themselves stand out from the background.
inline constexpr double minStandOut = 0.5;
// Mean change of that distance across the subject's outline (in a 5-pixel window), as a share of
// the stand-out threshold: a glow has no outline.
inline constexpr double minEdge = 0.75;
}  // namespace subject

// A fresh masker on OpenCV; it keeps no state between calls, so one serves every thread. The
// search runs on the calling thread alone (OpenCV's own worker threads are turned off).
std::shared_ptr<ForegroundMasker> makeSubjectMasker();

}  // namespace platform::vision
