#pragma once
// What a node sees while it is measured and placed: the environment, its identity path,
// the enclosing stack's axis, and the pass-wide caches and view-local state.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Text.h"
#include "platform/ui/Element.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

namespace platform::ui {

// View-local state that outlives one layout: kept by the host, keyed by identity path.
struct ViewState {
    std::unordered_map<std::uint64_t, bool> pressed;
    std::unordered_map<std::uint64_t, Point> scrollOffset;
    // Keyboard focus, and the state of views made outside this library's core (text fields).
    std::optional<std::uint64_t> focused;
    std::unordered_map<std::uint64_t, std::shared_ptr<void>> custom;
};

// Laid-out paragraphs reused across passes (Pango layout is the expensive part).
class TextLayoutCache {
public:
    std::shared_ptr<const TextLayout> layout(const std::string& text, const TextOptions& options, Size proposal);
    void clear() { map_.clear(); order_.clear(); }
    std::size_t size() const { return map_.size(); }

private:
    static constexpr std::size_t kCapacity = 1024;
    struct Entry {
        std::shared_ptr<const TextLayout> layout;
        std::list<std::string>::iterator position;
    };
    std::unordered_map<std::string, Entry> map_;
    std::list<std::string> order_;
};

struct LayoutPass {
    ViewState* state = nullptr;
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
    std::unordered_map<Key, Size, KeyHash> measured;
    // Views built during the pass (button labels, environment readers), so repeated
    // measuring reuses one tree and its cached sizes.
    std::unordered_map<Key, View, KeyHash> built;
    // Scroll views placed in this pass; the host forgets the offsets of the others.
    std::vector<std::uint64_t> scrollViews;
};

class LayoutContext {
public:
    LayoutContext(LayoutPass& pass, std::shared_ptr<const Environment> env, std::uint64_t path = 0x9e3779b97f4a7c15ull)
        : pass_(&pass), env_(std::move(env)), path_(path) {}

    const Environment& environment() const { return *env_; }
    const std::shared_ptr<const Environment>& environmentPtr() const { return env_; }
    std::uint64_t path() const { return path_; }
    std::optional<Axis> stackAxis() const { return stackAxis_; }
    LayoutPass& pass() const { return *pass_; }

    // The context of the child at `index` (or named by a hash).
    LayoutContext child(std::uint64_t index) const;
    LayoutContext withEnvironment(std::shared_ptr<const Environment> env) const;
    LayoutContext withStackAxis(std::optional<Axis> axis) const;
    LayoutContext withPath(std::uint64_t path) const;

    // Measures a child through the pass cache.
    Size measure(const View& v, const ProposedSize& p) const;
    Element place(const View& v, const Rect& r) const;
    std::optional<double> baseline(const View& v, bool first, Size size) const {
        return v.node()->baseline(first, size, *this);
    }

private:
    LayoutPass* pass_;
    std::shared_ptr<const Environment> env_;
    std::uint64_t path_;
    std::optional<Axis> stackAxis_;
};

std::uint64_t hashString(const std::string& s);

}  // namespace platform::ui
