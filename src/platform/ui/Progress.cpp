/*
 * Draws the spinner as a component whose single bool of state, set on appearing, starts an endless
 * rotation.
 */
#include "platform/ui/Progress.h"

#include <numbers>

#include "platform/ui/Shape.h"
#include "platform/ui/State.h"

namespace platform::ui {

View ProgressSpinner(double diameter) {
    const double d = diameter > 0 ? diameter : 16;
    return Component([d] {
        auto spinning = state<bool>(false);
        // The first build aims at 0; the target's change to a full turn sets the animation going.
        const double turn = animated(spinning.get() ? 2 * std::numbers::pi : 0.0,
                                     Animation::linear(1).repeatForever(false));
        // Strokes straddle their path, hence the half-width padding: at 16 the circle is 14
        // across, the ring 16.
        const double line = d >= 14 ? 2 : 1.5;
        return ZStack({Circle().stroke(ShapeStyle::foreground(), line).opacity(0.25),
                       Circle().trim(0, 0.75).stroke(ShapeStyle::foreground(), StrokeStyle{.lineWidth = line, .cap = LineCap::round})
                           .rotationEffect(turn)})
            .padding(line / 2)
            .frame(d, d)
            .onAppear([spinning] { spinning.set(true); })
            .accessibility({.label = "In progress", .identifier = "progress.spinner"});
    });
}

}  // namespace platform::ui
