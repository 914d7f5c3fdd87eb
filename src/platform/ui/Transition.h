#pragma once
// Transitions: how a view enters and leaves when the content it stands for changes identity.
// Explicit like the rest of animation here: a Transitioned<Key> held by the view's owner keeps
// the outgoing content and the progress of both, driven by a time source.

#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class Edge { top, leading, bottom, trailing };

// A view's look along its insertion (progress 0: absent, 1: in place) and its removal
// (progress 1: in place, 0: gone).
struct Transition {
    std::function<View(const View&, double progress)> insertion;
    std::function<View(const View&, double progress)> removal;

    static Transition identity();
    static Transition opacity();
    // Scales from `from` about `anchor` while appearing.
    static Transition scale(double from, UnitPoint anchor = UnitPoint::center());
    // Moves in from (and out to) an edge by the view's own size.
    static Transition move(Edge edge);
    // Moves in from `edge` and out toward the opposite edge, fading as it leaves.
    static Transition push(Edge from);
    static Transition asymmetric(Transition insertion, Transition removal);
    // Both at once.
    Transition combined(const Transition& other) const;
};

// Moves a view by fractions of its own laid-out size (what edge transitions need).
View relativeOffset(const View& v, double fx, double fy);

template <typename Key>
class Transitioned {
public:
    explicit Transitioned(TimeSource now = currentTimeSource()) : now_(std::move(now)) {}

    // The content for `key`, with whatever is still leaving drawn beneath it. A new key with
    // an animation starts a transition; without one the content is simply replaced.
    View view(const Key& key, View content, const Transition& transition, std::optional<Animation> animation,
              Alignment alignment = Alignment::center()) {
        double t = now_ ? now_() : 0;
        if (!current_ || !(current_->key == key)) {
            if (current_ && animation) {
                leaving_.push_back({current_->content, t, *animation, transition.removal});
                current_ = Entry{key, content, t, *animation, transition.insertion};
            } else {
                leaving_.clear();
                current_ = Entry{key, content, t, std::nullopt, transition.insertion};
            }
        } else {
            current_->content = content;
        }
        std::erase_if(leaving_, [t](const Leaving& l) { return l.animation.isFinished(t - l.start); });
        std::vector<View> layers;
        for (const auto& l : leaving_) {
            double p = 1 - l.animation.progress(t - l.start);
            layers.push_back((l.removal ? l.removal(l.content, p) : l.content).allowsHitTesting(false));
        }
        // The insertion stays applied (at its end, a no-op) so the content's structure, and
        // with it its view state, is the same during and after the transition.
        double progress = 1;
        if (current_->animation && !current_->animation->isFinished(t - current_->start))
            progress = current_->animation->progress(t - current_->start);
        View in = current_->insertion ? current_->insertion(current_->content, progress) : current_->content;
        if (isAnimating()) detail::noteAnimating();
        // Always the same two slots, so the entering content keeps its identity (and its view
        // state) when a transition starts and ends.
        return ZStack({ZStack(std::move(layers), alignment), in}, alignment);
    }

    bool isAnimating() const {
        double t = now_ ? now_() : 0;
        for (const auto& l : leaving_)
            if (!l.animation.isFinished(t - l.start)) return true;
        return current_ && current_->animation && !current_->animation->isFinished(t - current_->start);
    }

private:
    struct Entry {
        Key key;
        View content;
        double start;
        std::optional<Animation> animation;
        std::function<View(const View&, double)> insertion;
    };
    struct Leaving {
        View content;
        double start;
        Animation animation;
        std::function<View(const View&, double)> removal;
    };
    TimeSource now_;
    std::optional<Entry> current_;
    std::vector<Leaving> leaving_;
};

}  // namespace platform::ui
