#pragma once
#include <optional>

namespace tolvin {

// When a layer refreshed at its own, lower rate is due again (three quarters of its period).
struct LayerRefresh {
    double fps = 0;

    explicit LayerRefresh(double fps_) : fps(fps_) {}

    std::optional<double> last() const { return last_; }
    bool isDue(double now) const {
        if (!last_ || fps <= 0 || now < *last_) return true;
        return now - *last_ >= 0.75 / fps;
    }
    void refreshed(double at) { last_ = at; }
    void invalidate() { last_.reset(); }

    friend bool operator==(const LayerRefresh&, const LayerRefresh&) = default;

private:
    std::optional<double> last_;
};

}  // namespace tolvin
