#pragma once
// Laid-out text kept for the whole process: a fresh view host, a second settings page or a
// redrawn label asks for a text it has laid out before and gets the same layout back, without
// shaping it again.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Text.h"

namespace platform {

// A bounded LRU of TextLayouts keyed by everything a layout is made from: the text, every
// field of the options (font size, weight, width, design, family, digits, italic, line limit,
// truncation, minimum scale, alignment, spacing, tracking) and the proposal (width and height
// constraint, so wrapping and truncation). The canvas scale is not part of it: layout is
// unhinted and the same at every scale. The language and direction come from the text and the
// process's locale, which do not change while it runs.
//
// Pango objects belong to the thread that made them, so a layout is only handed to the thread
// that built it: each thread has its share of the entries, all under one byte bound. Safe to
// call from any thread; layouts are built and released outside the table's lock (both take
// lockFonts()).
class TextLayoutStore {
public:
    static constexpr std::size_t kDefaultByteBound = std::size_t(8) << 20;

    explicit TextLayoutStore(std::size_t byteBound = kDefaultByteBound);
    ~TextLayoutStore();
    TextLayoutStore(const TextLayoutStore&) = delete;
    TextLayoutStore& operator=(const TextLayoutStore&) = delete;

    // The process's store, shared by every view host.
    static TextLayoutStore& shared();

    // The layout TextLayout(text, options, proposal) gives, kept or made now.
    std::shared_ptr<const TextLayout> layout(std::string_view text, const TextOptions& options, Size proposal);

    struct Stats {
        std::uint64_t hits = 0, misses = 0, evictions = 0;
        std::size_t entries = 0, bytes = 0, byteBound = 0;
    };
    Stats stats() const;
    void clear();
    // Bytes an entry is counted at: the key and an estimate of what Pango keeps for the text
    // (glyph strings, log attributes, lines) over a fixed cost of the layout's objects.
    static std::size_t entryBytes(std::size_t keyBytes, std::size_t textBytes);

private:
    struct Entry {
        std::shared_ptr<const TextLayout> layout;
        std::size_t bytes = 0;
        std::list<std::string>::iterator position;
    };
    static std::string key(std::string_view text, const TextOptions& o, Size proposal);

    mutable std::mutex mutex_;
    std::size_t bound_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, Entry> map_;
    std::list<std::string> order_;  // most recently used first
    Stats counts_;
};

}  // namespace platform
