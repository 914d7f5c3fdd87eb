#include "core/Lyrics/DustBank.h"

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// The particles' vertex stage computes in 32-bit floats what is computed here: each span is
// widened by far more than their rounding can differ.
constexpr float margin = 1e-3f;
// After the break the particles drift and fade for this long, then are not drawn.
constexpr float driftSeconds = 2.2f;

}  // namespace

DustLine::DustLine(std::int64_t id, std::vector<DustParticle> made, float spacing)
    : id(id), particles(std::move(made)), spacing(spacing) {
    // The particles of a word lie together in the cloud, in the order of the words.
    for (const DustParticle& p : particles) {
        if (words_.empty() || words_.back().start != p.word.x || words_.back().end != p.word.y) {
            words_.push_back({});
            words_.back().start = p.word.x, words_.back().end = p.word.y;
        }
        Word& w = words_.back();
        w.x0 = std::min(w.x0, p.target.x), w.x1 = std::max(w.x1, p.target.x);
        w.y0 = std::min(w.y0, p.target.y), w.y1 = std::max(w.y1, p.target.y);
        w.away = std::max(w.away, std::fabs(0.6f + 2.4f * p.seed.y));
        w.radius = std::max(w.radius, std::fabs(0.7f + 0.6f * p.seed.w));
        const float arrive = p.word.x - 0.05f * p.seed.z;
        w.firstGathers = std::min(w.firstGathers, arrive - 0.6f);
        w.lastArrives = std::max(w.lastArrives, arrive);
    }
    words_.shrink_to_fit();
    // A particle gathers over the 0.6 s before it arrives (a little before its word starts: the
    // spans of a word's particles overlap, so they make one from its first to its last), its light
    // steps when its word starts, 0.18 s later, and when the word ends.
    std::vector<std::pair<float, float>> spans;
    spans.reserve(words_.size() * 4);
    for (const Word& w : words_) {
        spans.emplace_back(w.firstGathers - margin, w.lastArrives + margin);
        for (const float step : {w.start, w.start + 0.18f, w.end}) spans.emplace_back(step - margin, step + margin);
    }
    std::sort(spans.begin(), spans.end());
    for (const auto& sp : spans) {
        if (!changes_.empty() && sp.first <= changes_.back().second)
            changes_.back().second = std::max(changes_.back().second, sp.second);
        else
            changes_.push_back(sp);
    }
    changes_.shrink_to_fit();
}

bool DustLine::restsBetween(float since0, float broken0, float since1, float broken1) const {
    if (!std::isfinite(since0) || !std::isfinite(since1) || !std::isfinite(broken0) || !std::isfinite(broken1))
        return false;
    // Faded out whole after the drift: nothing is drawn whatever the clock says.
    if (broken0 >= driftSeconds + margin && broken1 >= driftSeconds + margin) return true;
    // Drifting after the break moves every particle.
    if (broken0 != broken1 && (broken0 > -margin || broken1 > -margin)) return false;
    if (since0 == since1) return true;
    const float lo = std::min(since0, since1), hi = std::max(since0, since1);
    // The first span ending at or after lo; the particles rest unless it begins by hi.
    const auto first = std::lower_bound(changes_.begin(), changes_.end(), lo,
                                        [](const std::pair<float, float>& sp, float t) { return sp.second < t; });
    return first == changes_.end() || first->first > hi;
}

bool DustLine::changedBetween(float since0, float since1, float em, float size, Box& box) const {
    box = {};
    if (!std::isfinite(since0) || !std::isfinite(since1) || !std::isfinite(em) || !std::isfinite(size)) return false;
    const float lo = std::min(since0, since1), hi = std::max(since0, since1);
    const auto meets = [lo, hi](float a, float b) { return a - margin <= hi && b + margin >= lo; };
    const auto smooth = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    };
    const double e = std::max(double(em), 1.0);
    for (const Word& w : words_) {
        const bool steps = meets(w.start, w.start) || meets(w.start + 0.18f, w.start + 0.18f) || meets(w.end, w.end);
        if (!steps && !meets(w.firstGathers, w.lastArrives)) continue;
        // The last particle to arrive is the farthest from its place; a hundredth more for the
        // device's rounding, as where the whole line can be is bounded.
        const double left = std::min(1 - smooth((double(lo) - (double(w.lastArrives) - 0.6)) / 0.6) + 0.01, 1.0);
        const double a = left * double(w.away) * e;
        const double r = std::max(double(size), 0.75) * double(w.radius) + 2;
        box.x0 = std::min(box.x0, float(w.x0 - a - r)), box.x1 = std::max(box.x1, float(w.x1 + a + r));
        box.y0 = std::min(box.y0, float(w.y0 - a - r)), box.y1 = std::max(box.y1, float(w.y1 + a + r));
    }
    return true;
}

DustBank& DustBank::shared() {
    static DustBank bank;
    return bank;
}

std::shared_ptr<const DustLine> DustBank::store(std::uint64_t key, const std::function<Made()>& make) {
    const std::lock_guard guard(lock_);
    if (const auto found = lines_.find(key); found != lines_.end()) return found->second;
    Made made = make ? make() : Made{};
    auto line = std::make_shared<const DustLine>(nextID_, std::move(made.particles), made.spacing);
    nextID_ = nextID_ % lastID + 1;
    const bool full = order_.size() >= capacity;
    lines_[key] = line;
    order_.push_back(key);
    if (full) {
        lines_.erase(order_.front());
        order_.erase(order_.begin());
    }
    return line;
}

std::shared_ptr<const DustLine> DustBank::line(std::int64_t id) const {
    const std::lock_guard guard(lock_);
    const auto found = std::find_if(lines_.begin(), lines_.end(),
                                    [id](const auto& entry) { return entry.second->id == id; });
    return found == lines_.end() ? nullptr : found->second;
}

std::size_t DustBank::count() const {
    const std::lock_guard guard(lock_);
    return lines_.size();
}

}  // namespace tolvin
