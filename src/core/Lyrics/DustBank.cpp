#include "core/Lyrics/DustBank.h"

#include <algorithm>

namespace tolvin {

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
