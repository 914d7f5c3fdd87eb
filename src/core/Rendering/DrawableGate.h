#pragma once
#include <limits>

namespace tolvin {

// Decides whether a surface may ask its layer for the next drawable without blocking: counts the
// drawables handed out and not yet presented, keeps one in reserve, turns cautious (one in flight)
// for a while after slow requests, and presumes outstanding drawables lost after a second without
// progress. Not thread-safe: the owner serialises calls (presentations arrive on another thread).
class DrawableGate {
public:
    static constexpr double slowAsk = 0.004;
    static constexpr double overBudget = 0.008;
    static constexpr double repeatWindow = 1.0;
    static constexpr double cautiousFor = 2.0;
    static constexpr double lostAfter = 1.0;

    int waiting() const { return waiting_; }

    bool mayAsk(double now, int maximumDrawableCount);
    void asked(double start, double took, bool gotDrawable);
    void shown(double now);
    bool isCautious(double now) const { return now < cautiousUntil_; }

private:
    int waiting_ = 0;
    double progress_ = 0.0;
    double lastSlow_ = -std::numeric_limits<double>::infinity();
    double cautiousUntil_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tolvin
