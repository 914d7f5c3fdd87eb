#pragma once
// The value model of a song's lyrics. Times are seconds of track time,
// already shifted by the LRC file's own offset tag.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvin {

enum class LyricsKind { synced, plain, instrumental };

std::string_view rawValue(LyricsKind kind);
std::optional<LyricsKind> lyricsKindFromRawValue(std::string_view raw);

struct LyricWord {
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const LyricWord&) const = default;
};

struct LRC;
struct LyricLine;

// The words of a line, read like a vector. A line parsed without word tags has its times
// estimated from its text, start and end when its words are first read (most lines of a long song
// are never read word by word); reading is safe from several threads at once. Only a line copies
// or moves one, so a line's words always belong to that line.
class LyricWords {
public:
    using value_type = LyricWord;
    using List = std::vector<LyricWord>;
    using iterator = List::iterator;
    using const_iterator = List::const_iterator;
    using size_type = List::size_type;
    using reference = LyricWord&;
    using const_reference = const LyricWord&;

    LyricWords() = default;
    LyricWords(List words) : list_(std::move(words)) {}
    LyricWords(std::initializer_list<LyricWord> words) : list_(words) {}
    LyricWords& operator=(List words) {
        list_ = std::move(words);
        state_.store(ready, std::memory_order_release);
        return *this;
    }

    const List& list() const {
        if (state_.load(std::memory_order_acquire) != ready) fill();
        return list_;
    }
    operator const List&() const { return list(); }
    size_type size() const { return list().size(); }
    bool empty() const { return list().empty(); }
    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const LyricWord& operator[](size_type i) const { return list()[i]; }
    const LyricWord& front() const { return list().front(); }
    const LyricWord& back() const { return list().back(); }

    List& list() { return const_cast<List&>(std::as_const(*this).list()); }
    iterator begin() { return list().begin(); }
    iterator end() { return list().end(); }
    LyricWord& operator[](size_type i) { return list()[i]; }
    LyricWord& front() { return list().front(); }
    LyricWord& back() { return list().back(); }
    void push_back(LyricWord w) { list().push_back(std::move(w)); }
    void reserve(size_type n) { list().reserve(n); }
    void clear() { list().clear(); }

    bool operator==(const LyricWords& other) const;
    bool operator==(const List& other) const { return list() == other; }

private:
    friend struct LyricLine;
    friend struct LRC;
    enum : std::uint8_t { ready, pending, filling };
    // A line's copy keeps the estimate pending: its line has the same text and times.
    LyricWords(const LyricWords& other) { copy(other); }
    LyricWords(LyricWords&& other) noexcept
        : list_(std::move(other.list_)), state_(other.state_.load(std::memory_order_relaxed)) {}
    LyricWords& operator=(const LyricWords& other) {
        if (this != &other) copy(other);
        return *this;
    }
    LyricWords& operator=(LyricWords&& other) noexcept {
        list_ = std::move(other.list_);
        state_.store(other.state_.load(std::memory_order_relaxed), std::memory_order_release);
        return *this;
    }
    // Estimated from the owning line on first read.
    void estimateLater() {
        list_.clear();
        state_.store(pending, std::memory_order_release);
    }
    // The other's list once no thread is filling it, or its pending estimate (its list untouched,
    // as another thread may start filling it).
    void copy(const LyricWords& other);
    // The state once no thread is filling the list.
    std::uint8_t settled() const;
    void fill() const;
    const LyricLine& line() const;

    mutable List list_;
    mutable std::atomic<std::uint8_t> state_{ready};
};

struct LyricLine {
    std::string text;
    double start = 0;
    double end = 0;
    LyricWords words;
    bool wordsAreTimed = false;

    bool operator==(const LyricLine&) const = default;
};

struct LyricsPosition {
    std::optional<int> lineIndex;
    std::optional<int> wordIndex;
    std::optional<int> nextLineIndex;
    double lineProgress = 0;
    double wordProgress = 0;

    bool operator==(const LyricsPosition&) const = default;
};

struct Lyrics {
    LyricsKind kind = LyricsKind::plain;
    std::vector<LyricLine> lines;
    std::map<std::string, std::string> metadata;
    double fileOffset = 0;

    bool operator==(const Lyrics&) const = default;

    // Kind instrumental, no lines, no metadata, offset 0.
    static const Lyrics& instrumental();

    bool isTimed() const { return kind == LyricsKind::synced; }
    // Instrumental lyrics are never empty.
    bool isEmpty() const { return kind != LyricsKind::instrumental && lines.empty(); }
    bool hasWordTags() const;

    // The line sung at time t (start inclusive, end exclusive), synced only.
    // Bisection; allocates nothing.
    std::optional<int> lineIndex(double t) const;
    LyricsPosition position(double t) const;
};

}  // namespace tolvin
