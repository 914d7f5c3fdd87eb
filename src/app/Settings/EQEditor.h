#pragma once
// The equalizer's band editor: the response of the current gains drawn on a log-frequency
// axis with a dot per band, above a row of ten vertical faders. It holds no settings: it shows
// the gains it is given and reports each change through `set` and `reset`. Main thread.
#include <functional>
#include <string>
#include <vector>

#include "core/Audio/EQEditorMath.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Shape.h"
#include "platform/ui/View.h"

namespace platform::ui {
// The curve's gains glide element by element when they change inside an animation.
template <>
struct VectorArithmetic<tolvin::EQGainVector> {
    static tolvin::EQGainVector add(const tolvin::EQGainVector& a, const tolvin::EQGainVector& b) { return a + b; }
    static tolvin::EQGainVector sub(const tolvin::EQGainVector& a, const tolvin::EQGainVector& b) { return a - b; }
    static tolvin::EQGainVector scale(const tolvin::EQGainVector& a, double s) { return a.scaled(s); }
};
}  // namespace platform::ui

namespace tolvin {

// The outlines, for any rectangle. The curve takes 120 samples; closed, it runs back along the
// 0 dB line so it bounds the area between the two.
platform::Path eqCurvePath(const EQGainVector& gains, bool closed, const platform::Rect& rect);
platform::Path eqBandDotsPath(const EQGainVector& gains, const platform::Rect& rect);
platform::Path eqGridPath(const platform::Rect& rect);
platform::Path eqZeroLinePath(const platform::Rect& rect);

// Shapes whose gains animate with the transaction that changed them (each takes a state slot:
// call them unconditionally in a component's body).
platform::ui::Shape EQCurveShape(const EQGainVector& gains, bool closed);
platform::ui::Shape EQBandDots(const EQGainVector& gains);
platform::ui::Shape EQGrid();
platform::ui::Shape EQZeroLine();

// The response panel ("eq.response"): one accessibility element naming the matching preset.
platform::ui::View EQCurveView(std::vector<double> gains);

// One fader ("eq.band.<label>"): a relative drag in half decibels, a double click back to 0,
// whole-decibel accessibility steps.
platform::ui::View EQBandSlider(std::string label, double gain, std::function<void(double)> set,
                                std::function<void()> reset);

// The whole editor: the response, 112 points, over the faders, 158 points. `gains` is read
// where it is shown: a change of one band, read through observables, builds and draws again the
// curve and that band's fader alone (call it from the body that shows the editor, not the
// components inside: each call follows its own reads).
platform::ui::View EQEditor(std::function<std::vector<double>()> gains, std::function<void(double gain, int band)> set,
                            std::function<void(int band)> reset);
// Fixed gains.
platform::ui::View EQEditor(std::vector<double> gains, std::function<void(double gain, int band)> set,
                            std::function<void(int band)> reset);

}  // namespace tolvin
