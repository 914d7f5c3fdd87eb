#pragma once
// One rendering of a view host, read at many points. ViewHost::colorAt draws the whole host for
// every point it is asked, so a test that scans a region takes the picture once.
#include <cmath>

#include "platform/ui/ViewHost.h"

namespace testsupport {

class HostPicture {
public:
    explicit HostPicture(platform::ui::ViewHost& host) : image_(host.render()), scale_(host.scale()) {}

    // What host.colorAt(p) would answer while nothing changes.
    platform::Color colorAt(platform::Point p) const {
        if (!image_) return platform::Color::clear();
        return image_->pixel(int(std::floor(p.x * scale_)), int(std::floor(p.y * scale_)));
    }

private:
    platform::ImageRef image_;
    double scale_;
};

}  // namespace testsupport
