#pragma once
#include <algorithm>
// What a node sees while it is measured and placed: the environment, its identity path,
// the enclosing stack's axis, and the pass-wide caches and view-local state.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/graphics/Text.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Element.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

namespace platform {
class TaskHandle;
}

namespace platform::ui {

namespace detail {
struct StateSlot;
struct HostLink;
}  // namespace detail

// What onAppear / onDisappear / task modifiers placed in a pass want from the host.
struct Lifecycle {
    std::uint64_t key = 0;
    std::function<void()> appear, disappear;
    std::optional<std::string> taskID;
    std::function<platform::TaskHandle()> startTask;
};

// How long a scroll view's overlay indicator stays after its last scroll.
inline constexpr double kScrollIndicatorLinger = 0.9;

// View-local state that outlives one layout: kept by the host, keyed by identity path.
struct ViewState {
    std::unordered_map<std::uint64_t, bool> pressed;
    // What each button (through its style, if any) made last, by the button's path: the same
    // button placed again under the same style, press and enablement keeps it (and the state
    // inside it), so a neighbour's change does not build and repaint every button around it.
    struct StyledButton {
        std::shared_ptr<const void> node, style;
        bool pressed = false, enabled = true;
        std::uint64_t environment = 0, pass = 0;
        View body;
        std::shared_ptr<bool> stale = std::make_shared<bool>(false);  // what making it read changed
        platform::ObservationHandle observation;
    };
    std::unordered_map<std::uint64_t, StyledButton> styledButtons;
    std::uint64_t passNumber = 0;
    std::unordered_map<std::uint64_t, Point> scrollOffset;
    // Scroll views whose offset the user moved since the last layout: a component holding one
    // is placed again (its body kept), and only the scroll view's frame is repainted.
    std::unordered_set<std::uint64_t> scrolledViews;
    // Overlay scroll indicators: shown while a scroll view scrolls (until the time kept here)
    // or holds the pointer.
    std::unordered_map<std::uint64_t, double> scrollIndicatorUntil;
    std::unordered_set<std::uint64_t> scrollHovered;
    // The row each row-snapping scroll view was last told to centre.
    std::unordered_map<std::uint64_t, std::size_t> scrollCentredRow;
    // state() and animated() slots; those not reached in a layout are dropped after it.
    std::unordered_map<std::uint64_t, std::shared_ptr<detail::StateSlot>> slots;
    std::unordered_set<std::uint64_t> liveSlots;
    std::shared_ptr<detail::HostLink> link;
    TimeSource now;
    bool animating = false;  // something read in this layout is still moving
    std::unordered_set<std::uint64_t> animatingOwners;  // the components that read it
    // The frames a second each owner's moving values need at most (absent or 0: every frame).
    std::unordered_map<std::uint64_t, int> animatingRates;
    void noteAnimating(std::uint64_t owner, int maxFrameRate) {
        animating = true;
        const bool first = animatingOwners.insert(owner).second;
        int& rate = animatingRates[owner];
        if (first) rate = maxFrameRate;
        else if (rate > 0) rate = maxFrameRate > 0 ? std::max(rate, maxFrameRate) : 0;
    }
    int animatingRate(std::uint64_t owner) const {
        auto it = animatingRates.find(owner);
        return it == animatingRates.end() ? 0 : it->second;
    }

    // A component's last body, reused while the tree above it is the same and nothing it
    // depends on (its state, the observables its body read) changed.
    struct CachedComponent {
        const void* node = nullptr;
        std::shared_ptr<const void> keep;
        View view;
        std::vector<std::uint64_t> slots;
        platform::ObservationHandle observation;
        bool animating = false;  // its body read a moving value
        int animatingRate = 0;   // at most this many frames a second (0: every frame)
        std::uint64_t environment = 0;  // the environment's layout hash it was built under
        // An environment reader's: the keys its body read, and the environment it read them in.
        std::vector<const void*> reads;
        std::shared_ptr<const Environment> readIn;
        // Its layout, reused in passes where only other components changed.
        std::vector<std::pair<ProposedSize, Size>> sizes;
        std::optional<Rect> placedIn;
        std::shared_ptr<const Element> placed;
        std::vector<Lifecycle> lifecycle;         // what placing it recorded (nested ones too)
        std::vector<std::uint64_t> scrollViews;
        std::vector<std::uint64_t> nested;  // components inside it: one of them dirty, no reuse
    };
    std::unordered_map<std::uint64_t, CachedComponent> components;
    std::unordered_set<std::uint64_t> dirtyComponents, liveComponents, rebuiltComponents;
    std::uint64_t bodyRuns = 0;  // component bodies run (the root's included)
    std::vector<std::uint64_t> rootSlots;  // the host body's own slots
    bool animatingRoot = false;            // the host body read a moving value
    int animatingRootRate = 0;
    // Matched geometry: the frame each (namespace, id) group shows, animated toward its
    // source's frame. Groups not placed in a full pass are dropped after it.
    std::unordered_map<std::uint64_t, Animated<Rect>> matched;
    std::unordered_set<std::uint64_t> liveMatched;
    // Content transitions: what each view showed last and what is still fading out.
    struct ContentFade {
        std::string signature;
        std::shared_ptr<const Element> shown, leaving;
        double start = 0;
        Animation animation;
    };
    std::unordered_map<std::uint64_t, ContentFade> contentFades;
    std::unordered_set<std::uint64_t> liveFades;
    // The next date (seconds since 1970) of each timeline shown, by its content's component.
    std::unordered_map<std::uint64_t, double> timelineWakes;
    bool passReusedComponents = false;
    bool passSawPopover = false;  // a popover modifier was placed in this pass
    bool passSawDialog = false;   // a dialog modifier was placed in this pass
    // Keyboard focus, and the state of views made outside this library's core (text fields).
    std::optional<std::uint64_t> focused;
    std::unordered_map<std::uint64_t, std::shared_ptr<void>> custom;
};

struct LayoutPass;

// While alive, state() and animated() calls on this thread take slots under `path`.
class BuildScope {
public:
    BuildScope(ViewState* store, std::uint64_t path, const Environment* env, LayoutPass* pass = nullptr);
    ~BuildScope();
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

    ViewState* store_;
    std::uint64_t path_;
    const Environment* env_;
    LayoutPass* pass_;
    BuildScope* outer_;
    std::uint64_t next_ = 0;
    std::vector<std::uint64_t>* usedSlots = nullptr;
};

// The scope paths of a host's own body and of its layout pass (readers' closures).
inline constexpr std::uint64_t kRootScopePath = ~0x9e3779b97f4a7c15ull;
inline constexpr std::uint64_t kPassScopePath = kRootScopePath - 1;



// Laid-out paragraphs reused across passes (Pango layout is the expensive part), and the sizes
// text takes in the proposals stacks make while measuring.
class TextLayoutCache {
public:
    std::shared_ptr<const TextLayout> layout(const std::string& text, const TextOptions& options, Size proposal);
    // The size of layout(text, options, proposal). Sizes are kept apart from layouts and many
    // more of them: a page's stacks ask each label for several widths every pass. One layout
    // answers every width that breaks its lines alike (Span), so a label probed at several
    // widths and placed at one is laid out once or twice, not once a width.
    Size measure(const std::string& text, const TextOptions& options, Size proposal);
    void clear() { map_.clear(); order_.clear(); spans_.clear(); }
    std::size_t size() const { return map_.size(); }
    // Bytes of the longest text among the kept layouts (what a long field costs to lay out).
    std::size_t longestText() const;

private:
    static std::string key(const std::string& text, const TextOptions& o, Size proposal);
    static constexpr std::size_t kCapacity = 1024;
    static constexpr std::size_t kSizeCapacity = 16384;
    static constexpr std::size_t kSpansPerText = 6;
    // What a text laid out at one proposal gave: the sizes of a text at several proposals
    // (a page's stacks ask each label for several widths every pass) are kept apart from the
    // layouts, which the LRU below owns, so measuring never keeps a layout alive.
    struct Span {
        double width, height;  // the proposal
        Size size;
        bool truncated;
        bool oneLine;
        std::weak_ptr<const TextLayout> layout;
        bool serves(const TextOptions& o, Size proposal) const;
    };
    // The text's unbounded size, and whether that is one whole line.
    struct Natural {
        Size size;
        bool oneLine;
    };
    Natural natural(const std::string& text, const TextOptions& o, const std::string& textKey);
    Span* findSpan(const std::string& textKey, const TextOptions& o, Size proposal, bool needsLayout);
    void addSpan(const std::string& textKey, Size proposal, const std::shared_ptr<const TextLayout>& layout);
    // By text and options (the key at a zero proposal).
    std::unordered_map<std::string, std::vector<Span>> spans_;
    struct Entry {
        std::shared_ptr<const TextLayout> layout;
        std::list<std::string>::iterator position;
    };
    std::unordered_map<std::string, Entry> map_;
    std::list<std::string> order_;
};

// Sizes of hashed subtrees (ViewNode::layoutHash), kept from one pass to the next: a new tree
// with the same inputs answers from here without measuring again. Keyed by the subtree's hash,
// the hash of its environment's text look, scale, colour scheme and the like, the enclosing
// stack's axis and the proposal, so a subtree that changed is never answered for by its old
// sizes. When the table holds more than kCapacity sizes, those not asked for since it last
// filled are dropped.
//
// A page asks for thousands of sizes a pass, most of them kept ones: the sizes sit in dense
// blocks with an open-addressed index over them, each stamped with the fill it was last asked
// for in, so a lookup is one probe sequence and neither a hit nor the dropping allocates a node.
// The blocks never move: one growing array was copied into new memory at each doubling, and
// the Lyrics page's 10 000 sizes took about 2 MB of new pages to hold 0.7 MB.
class MeasureCache {
public:
    struct Key {
        std::uint64_t hash, environment;
        int axis;
        double w, h;
        bool operator==(const Key&) const = default;
    };
    const Size* find(const Key& k);
    void store(const Key& k, Size s);
    // Ends a pass: what it did not ask for goes.
    void endPass();
    static constexpr std::size_t kCapacity = 16384;
    void clear();
    // Empties the table and gives back its room (a window whose content has gone for a while).
    void release();
    std::size_t size() const { return count_; }
    // Subtrees measured because no kept size answered (tests read what a change cost).
    std::uint64_t misses() const { return misses_; }

private:
    struct Entry {
        Key key;
        Size size;
        std::uint32_t fill;
    };
    static std::size_t hashOf(const Key& k);
    // The index slot holding `k`, or the empty one where it would go.
    std::uint32_t& slotFor(const Key& k);
    void reindex(std::size_t slots);
    static constexpr std::size_t kBlock = 256;
    Entry& entry(std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> index_;  // 0: empty, else 1 + a place in the blocks; at most half full
    // Sizes stamped with fill_ were asked for since the table last filled.
    std::uint32_t fill_ = 0;
    std::uint64_t misses_ = 0;
};

struct LayoutPass {
    ViewState* state = nullptr;
    // Sizes kept between passes (the host's); absent, only this pass's table is used.
    MeasureCache* kept = nullptr;
    // Only components changed since the last pass: clean ones keep their sizes and elements.
    bool reuseClean = false;
    TextLayoutCache* text = nullptr;
    struct Key {
        const void* node;
        std::uint64_t path;
        double w, h;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    // A pass's table of small values: open addressing in one array, so the thousands of entries
    // a page's pass makes cost no allocation each (a node-based table spent more in the
    // allocator than in its lookups).
    template <typename V>
    class Table {
    public:
        const V* find(const Key& k) const {
            if (slots_.empty()) return nullptr;
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t i = KeyHash{}(k) & mask;; i = (i + 1) & mask) {
                const Slot& s = slots_[i];
                if (!s.used) return nullptr;
                if (s.key == k) return &s.value;
            }
        }
        // Keeps the value already there under `k`, as a map's emplace does.
        void emplace(const Key& k, const V& v) {
            if ((size_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? 64 : slots_.size() * 2);
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t i = KeyHash{}(k) & mask;; i = (i + 1) & mask) {
                Slot& s = slots_[i];
                if (!s.used) {
                    s = {k, v, true};
                    ++size_;
                    return;
                }
                if (s.key == k) return;
            }
        }
        void reserve(std::size_t n) {
            std::size_t capacity = 64;
            while (capacity < n * 2) capacity *= 2;
            if (capacity > slots_.size()) grow(capacity);
        }
        std::size_t size() const { return size_; }

    private:
        struct Slot {
            Key key{};
            V value{};
            bool used = false;
        };
        void grow(std::size_t capacity) {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(capacity, Slot{});
            size_ = 0;
            for (const Slot& s : old)
                if (s.used) emplace(s.key, s.value);
        }
        std::vector<Slot> slots_;  // a power of two long, at most half full
        std::size_t size_ = 0;
    };
    // Sizes of subtrees without a layout hash, for this pass only.
    Table<Size> measured;
    // Hashes of what builders (and the nodes holding them) built in this pass.
    Table<std::uint64_t> builtHashes;
    // Environments the pass's environment modifiers made, one per modifier and outer
    // environment, so measuring a subtree again neither copies nor hashes one again.
    struct DerivedEnvironment {
        std::shared_ptr<const Environment> environment;
        std::uint64_t hash = 0;
    };
    struct EnvironmentKeyHash {
        std::size_t operator()(const std::pair<const void*, const Environment*>& k) const;
    };
    std::unordered_map<std::pair<const void*, const Environment*>, DerivedEnvironment, EnvironmentKeyHash> environments;
    std::vector<std::shared_ptr<const Environment>> keptEnvironments;  // what contexts point at
    // Views built during the pass (button labels, environment readers), so repeated
    // measuring reuses one tree and its cached sizes.
    std::unordered_map<Key, View, KeyHash> built;
    // Scroll views placed in this pass; the host forgets the offsets of the others.
    std::vector<std::uint64_t> scrollViews;
    std::vector<Lifecycle> lifecycle;
    // The parts of the host a scroll view or the host itself shows (what contexts point at).
    std::deque<Rect> visibleRects;
};

// The hash of what an environment gives layout: the text look, scale, colour scheme, motion and
// enablement (values of caller-defined keys reach layout only through builders, which are
// measured in every pass).
std::uint64_t environmentLayoutHash(const Environment& env);

class LayoutContext {
public:
    // The pass keeps `env` alive while its contexts point at it.
    LayoutContext(LayoutPass& pass, std::shared_ptr<const Environment> env, std::uint64_t path = 0x9e3779b97f4a7c15ull);

    const Environment& environment() const { return *env_; }
    std::uint64_t environmentHash() const { return envHash_; }
    std::uint64_t path() const { return path_; }
    std::optional<Axis> stackAxis() const { return stackAxis_; }
    LayoutPass& pass() const { return *pass_; }

    // The context of the child at `index` (or named by a hash).
    LayoutContext child(std::uint64_t index) const;
    LayoutContext withEnvironment(std::shared_ptr<const Environment> env) const;
    // An environment the pass already keeps, with its hash.
    LayoutContext withEnvironment(const LayoutPass::DerivedEnvironment& env) const;
    LayoutContext withStackAxis(std::optional<Axis> axis) const;
    LayoutContext withPath(std::uint64_t path) const;
    // What of the host shows around this view (host coordinates): the host's bounds, narrowed by
    // each enclosing scroll view. Views that build only what shows (lazy grids) read it.
    std::optional<Rect> visibleRect() const { return visible_ ? std::optional<Rect>(*visible_) : std::nullopt; }
    LayoutContext withVisibleRect(Rect r) const;

    // Measures a child through the pass cache.
    Size measure(const View& v, const ProposedSize& p) const;
    // The layout hash of `v` in this context: its own, else what it builds here (once per pass).
    std::uint64_t layoutHash(const View& v) const;
    Element place(const View& v, const Rect& r) const;
    std::optional<double> baseline(const View& v, bool first, Size size) const {
        return v.node()->baseline(first, size, *this);
    }

private:
    LayoutPass* pass_;
    const Environment* env_;
    std::uint64_t envHash_;
    std::uint64_t path_;
    std::optional<Axis> stackAxis_;
    const Rect* visible_ = nullptr;
};

std::uint64_t hashString(const std::string& s);
// Scrambles the bits of an identity (paths of children, ids within a namespace).
std::uint64_t mixHash(std::uint64_t x);

// Builds a node's layout hash from its kind, its parameters and its children's hashes; a child
// without one leaves the node without one.
class LayoutHasher {
public:
    explicit LayoutHasher(std::uint64_t kind) : h_(mixHash(kind)) {}
    LayoutHasher& add(std::uint64_t v) {
        h_ = mixHash(h_ ^ v);
        return *this;
    }
    LayoutHasher& add(double v);
    LayoutHasher& add(std::optional<double> v) { return v ? add(*v).add(std::uint64_t(1)) : add(std::uint64_t(2)); }
    LayoutHasher& add(const std::string& s) { return add(hashString(s)); }
    LayoutHasher& add(const View& child) {
        auto c = child.node()->layoutHash();
        if (!c) opaque_ = true;
        return add(c);
    }
    LayoutHasher& add(const std::vector<View>& children) {
        for (const auto& c : children) add(c);
        return add(std::uint64_t(children.size()));
    }
    // 0 when a child had none (a hash that comes out 0 is moved off it).
    std::uint64_t done() const { return opaque_ ? 0 : (h_ ? h_ : 1); }

private:
    std::uint64_t h_;
    bool opaque_ = false;
};

}  // namespace platform::ui
