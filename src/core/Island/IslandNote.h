#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace tolvin {

// Fixed rules of the note field on the island's tools page.
struct IslandNote {
    static constexpr std::string_view placeholder = "Jot something down";
    // Seconds between an edit and its save.
    static constexpr double saveDelay = 0.5;

    // The note the field edits: the latest modified; among equal dates the
    // first in the list. Works on any note value with a comparable `modified`.
    template <class Note>
    static std::optional<Note> current(const std::vector<Note>& notes) {
        const Note* best = nullptr;
        for (const auto& note : notes)
            if (!best || best->modified < note.modified) best = &note;
        if (!best) return std::nullopt;
        return *best;
    }
};

}  // namespace tolvin
