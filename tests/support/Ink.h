#pragma once
// Counting a view host's drawn pixels by how dark they are, for tests of colour schemes.
#include <utility>

#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"

namespace testsupport {

// Pixels of `r` whose mean channel is below `darkBelow` (first) and above `lightAbove` (second).
inline std::pair<int, int> darkAndLightInk(platform::ui::ViewHost& host, const platform::Rect& r, double darkBelow,
                                           double lightAbove) {
    int dark = 0, light = 0;
    const HostPicture picture(host);
    for (double y = r.minY() + 0.5; y < r.maxY(); y += 1)
        for (double x = r.minX() + 0.5; x < r.maxX(); x += 1) {
            const platform::Color c = picture.colorAt({x, y});
            const double l = (c.r + c.g + c.b) / 3;
            if (l < darkBelow) ++dark;
            if (l > lightAbove) ++light;
        }
    return {dark, light};
}

}  // namespace testsupport
