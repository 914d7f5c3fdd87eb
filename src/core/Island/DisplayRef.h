#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tolvin {

// A remembered display: its identifier and its name.
struct DisplayRef {
    std::string id;
    std::string name;

    // Exactly two strings with a non-empty identifier; anything else is no reference.
    static std::optional<DisplayRef> fromStored(const std::optional<std::vector<std::string>>& stored) {
        if (!stored || stored->size() != 2 || (*stored)[0].empty()) return std::nullopt;
        return DisplayRef{(*stored)[0], (*stored)[1]};
    }
    std::vector<std::string> stored() const { return {id, name}; }

    friend bool operator==(const DisplayRef&, const DisplayRef&) = default;
};

}  // namespace tolvin
