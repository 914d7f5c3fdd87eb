#pragma once
// The dust look's particle clouds, one per drawn line, made once and kept for the renderer to
// upload by id. The scene writes (`store`), the renderer reads (`line`); both may run on any
// thread, every access holds the bank's lock.
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Lyrics/SceneRecords.h"

namespace tolvin {

class DustLine {
public:
    DustLine(std::int64_t id, std::vector<DustParticle> particles, float spacing);

    const std::int64_t id;
    const std::vector<DustParticle> particles;
    const float spacing;  // particle spacing in drawable pixels

    // Whether the particles look the same at two readings of the line's clock (seconds since its
    // base time, seconds since its break): between a word's gathering and the next step of its
    // light, and before the break, nothing of them moves however far the clock went.
    bool restsBetween(float since0, float broken0, float since1, float broken1) const;

    // Where the particles that move or change their light between two readings of the clock
    // before the break can be at either (relative to the line's centre, in scene pixels), for an
    // em of `em` pixels and a particle size of `size`: each word's resting places grown by the
    // scatter its last particle still has at the earlier reading, the particle's radius and two
    // pixels. x0 > x1 when none does; false when a reading is no number.
    struct Box {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    };
    bool changedBetween(float since0, float since1, float em, float size, Box& box) const;

private:
    // Each word's particles (its resting places' box, the largest scatter and size factors, when
    // its last particle arrives, and where its light steps).
    struct Word {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        float away = 0, radius = 0, firstGathers = INFINITY, lastArrives = -INFINITY;
        float start = 0, end = 0;
    };
    std::vector<Word> words_;
    // The line's clock readings (seconds since its base time) round which some particle moves or
    // changes its light, as sorted, disjoint closed spans.
    std::vector<std::pair<float, float>> changes_;
};

class DustBank {
public:
    static constexpr std::size_t capacity = 6;
    // Ids stay exact as 32-bit floats: they wrap after this one back to 1.
    static constexpr std::int64_t lastID = 16777215;

    struct Made {
        std::vector<DustParticle> particles;
        float spacing = 0;
    };

    // `firstID`: the id of the first line made (the shared bank starts at 1).
    explicit DustBank(std::int64_t firstID = 1) : nextID_(firstID < 1 || firstID > lastID ? 1 : firstID) {}

    static DustBank& shared();

    // The line stored under `key`, or a new one made by `make` (called under the lock, so a
    // reader waits until it is complete). A new line past the sixth drops the oldest.
    std::shared_ptr<const DustLine> store(std::uint64_t key, const std::function<Made()>& make);
    // The stored line of that id, or none.
    std::shared_ptr<const DustLine> line(std::int64_t id) const;

    std::size_t count() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const DustLine>> lines_;
    std::vector<std::uint64_t> order_;  // oldest first
    std::int64_t nextID_;
};

}  // namespace tolvin
