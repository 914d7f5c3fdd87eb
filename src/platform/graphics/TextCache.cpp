#include "platform/graphics/TextCache.h"

#include <atomic>
#include <cstring>

namespace platform {

namespace {

// A number of the calling thread's own, never reused (thread ids are, once a thread ends).
std::uint64_t threadSerial() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t serial = next.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

template <typename T>
void appendBytes(std::string& out, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

}  // namespace

TextLayoutStore::TextLayoutStore(std::size_t byteBound) : bound_(byteBound) { counts_.byteBound = byteBound; }

TextLayoutStore::~TextLayoutStore() {
    // Layouts release their Pango objects under the font lock, which is taken after ours elsewhere.
    decltype(map_) entries;
    {
        std::lock_guard lock(mutex_);
        entries.swap(map_);
        order_.clear();
    }
}

TextLayoutStore& TextLayoutStore::shared() {
    // Never destroyed: threads may still lay out text while the process exits.
    static TextLayoutStore* store = new TextLayoutStore();
    return *store;
}

std::size_t TextLayoutStore::entryBytes(std::size_t keyBytes, std::size_t textBytes) {
    // Measured on the heap: about 1.7 KiB for a 12-byte label, 48 bytes a text byte from 100 up.
    constexpr std::size_t kLayoutBytes = 1536;  // layout, context share, attribute list, one line
    constexpr std::size_t kPerTextByte = 48;    // glyph info, clusters, log attributes, items
    return sizeof(Entry) + 2 * keyBytes + kLayoutBytes + kPerTextByte * textBytes;
}

std::string TextLayoutStore::key(std::string_view text, const TextOptions& o, Size proposal) {
    // Each field by its bytes (no struct padding can slip in), then the family and the text.
    std::string k;
    k.reserve(128 + o.font.family.size() + text.size());
    appendBytes(k, threadSerial());
    appendBytes(k, proposal.width);
    appendBytes(k, proposal.height);
    appendBytes(k, o.font.size);
    appendBytes(k, int(o.font.weight));
    appendBytes(k, int(o.font.width));
    appendBytes(k, int(o.font.design));
    appendBytes(k, o.font.monospacedDigits);
    appendBytes(k, o.font.italic);
    appendBytes(k, o.lineLimit);
    appendBytes(k, int(o.truncation));
    appendBytes(k, o.minimumScaleFactor);
    appendBytes(k, int(o.alignment));
    appendBytes(k, o.lineSpacing);
    appendBytes(k, o.tracking);
    appendBytes(k, std::uint64_t(o.font.family.size()));
    k += o.font.family;
    k += text;
    return k;
}

std::shared_ptr<const TextLayout> TextLayoutStore::layout(std::string_view text, const TextOptions& options,
                                                          Size proposal) {
    std::string k = key(text, options, proposal);
    {
        std::lock_guard lock(mutex_);
        if (auto it = map_.find(k); it != map_.end()) {
            order_.splice(order_.begin(), order_, it->second.position);
            ++counts_.hits;
            return it->second.layout;
        }
        ++counts_.misses;
    }
    // Built outside the table's lock: shaping takes the font lock, and a caller may hold that.
    auto made = std::make_shared<const TextLayout>(text, options, proposal);
    const std::size_t bytes = entryBytes(k.size(), made->text().size());
    std::vector<std::shared_ptr<const TextLayout>> released;  // freed after the lock is let go
    {
        std::lock_guard lock(mutex_);
        if (bytes > bound_) return made;  // larger than the whole store: handed out, not kept
        if (auto it = map_.find(k); it != map_.end()) {
            // Another call on this thread (a nested one) kept it meanwhile.
            order_.splice(order_.begin(), order_, it->second.position);
            return it->second.layout;
        }
        while (bytes_ + bytes > bound_ && !order_.empty()) {
            auto last = map_.find(order_.back());
            bytes_ -= last->second.bytes;
            released.push_back(std::move(last->second.layout));
            map_.erase(last);
            order_.pop_back();
            ++counts_.evictions;
        }
        order_.push_front(k);
        map_.emplace(std::move(k), Entry{made, bytes, order_.begin()});
        bytes_ += bytes;
    }
    return made;
}

TextLayoutStore::Stats TextLayoutStore::stats() const {
    std::lock_guard lock(mutex_);
    Stats s = counts_;
    s.entries = map_.size();
    s.bytes = bytes_;
    s.byteBound = bound_;
    return s;
}

void TextLayoutStore::clear() {
    decltype(map_) entries;
    {
        std::lock_guard lock(mutex_);
        entries.swap(map_);
        order_.clear();
        bytes_ = 0;
    }
}

}  // namespace platform
