// The composition kit: matched geometry, keyed ForEach, content transitions, 3-D turns,
// styles, ViewThatFits, TimelineView and scroll readers.

#include "platform/ui/Kit.h"
#include "platform/ui/Indicators.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "platform/runtime/Clock.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/Nodes.h"
#include "platform/ui/PopoverToggle.h"
#include "platform/ui/Shape.h"

namespace platform::ui {

namespace {

// Ids start at 1 and the counter is atomic, so two threads asking at once still get different
// values.
std::uint64_t uniqueID() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// Used before clamping, because std::clamp hands a NaN straight back.
double kitFinite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The transaction of the change being laid out, as this subtree's reduce-motion setting has it.
std::optional<Animation> layoutTransaction(const LayoutContext& ctx) {
    // An empty result means the change is not animated. That is the case without view state,
    // without a host link, or when no transaction is set on the link.
    ViewState* store = ctx.pass().state;
    if (!store || !store->link || !store->link->transaction) return std::nullopt;
    if (ctx.environment().reduceMotion) return store->link->transaction->forReducedMotion();
    return store->link->transaction;
}

// Takes the view state's own clock when it has one, so fades are timed by the same source as the
// rest of that state.
double nowOf(const ViewState* store) { return store && store->now ? store->now() : currentTimeSource()(); }

}  // namespace

// --- Namespaces ---------------------------------------------------------------------

namespace {
// The id is drawn when the box is made and stays with it, so each build that gets the same slot
// back sees the same namespace.
struct NamespaceBox final : detail::StateSlot {
    Namespace ns{uniqueID()};
};
}  // namespace

// The id lives in a state slot of the build, which is what keeps it stable between builds. If no
// box comes back, each call returns a fresh id, and views tagged with it match nothing from an
// earlier call.
Namespace namespaceState() {
    auto slot = detail::nextSlot([] { return std::make_shared<NamespaceBox>(); }, detail::isA<NamespaceBox>, nullptr);
    auto box = std::dynamic_pointer_cast<NamespaceBox>(slot);
    return box ? box->ns : Namespace{uniqueID()};
}

// --- Matched geometry ---------------------------------------------------------------

namespace {

// Shares one animated rectangle per group through the view state: a source writes its layout
// rectangle as the target, and the others read the current value. Only placing is affected. The
// measured size is the child's own, so the space reserved in the parent does not follow the group.
class MatchedGeometryNode final : public SingleChildNode {
public:
    MatchedGeometryNode(View child, std::uint64_t group, MatchedGeometryProperties properties, UnitPoint anchor, bool source)
        : SingleChildNode(std::move(child)), group_(group), properties_(properties), anchor_(anchor), source_(source) {}
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        return ctx.child(0).measure(child_, p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        ViewState* store = ctx.pass().state;
        if (!store) return ctx.child(0).place(child_, r);
        Rect shown = r;
        // A group in flight redraws the component placing this view, not the whole host.
        std::optional<BuildScope> owner;
        if (const auto component = detail::placingComponent()) owner.emplace(store, component, &ctx.environment(), &ctx.pass());
        auto it = store->matched.find(group_);
        if (source_) {
            // Records that the group had a source in this pass.
            store->liveMatched.insert(group_);
            if (it == store->matched.end()) {
                // The first sighting starts at the source's own rectangle, so nothing flies in
                // from elsewhere.
                it = store->matched.emplace(group_, Animated<Rect>(r, store->now)).first;
            } else if (!(it->second.target() == r)) {
                // A new target animates under the current transaction. Without one, a motion
                // already under way is retargeted to the new rectangle, and a resting group takes
                // it directly.
                if (auto a = layoutTransaction(ctx)) it->second.set(r, a);
                else if (it->second.isAnimating()) it->second.retarget(r);
                else it->second.set(r);
            }
            shown = it->second.value();  // notes the pass as animating while it moves
        } else if (it != store->matched.end()) {
            // A view placed before its source in the same pass reads what the group held until
            // then. If the group has no entry yet, the view stays at its own rectangle.
            shown = it->second.value();
        }
        Rect at = combine(r, shown);
        return ctx.child(0).place(child_, at);
    }

private:
    Rect combine(const Rect& own, const Rect& group) const {
        // A group rectangle with a non-finite left edge or width is ignored, and the view keeps
        // its layout rectangle.
        if (!std::isfinite(group.minX()) || !std::isfinite(group.width())) return own;
        switch (properties_) {
        case MatchedGeometryProperties::frame: return group;
        // Keeps the view's size and lays its anchor on the group's anchor. With a centre anchor, a
        // 20 by 10 view and a group at (100, 0) sized 40 by 20, the shared point is (120, 10) and
        // the view's origin becomes (110, 5).
        case MatchedGeometryProperties::position: {
            Point a = anchor_.in(group);
            return Rect(a.x - anchor_.x * own.width(), a.y - anchor_.y * own.height(), own.width(), own.height());
        }
        // Takes the group's size but holds the view's own anchor still. With a centre anchor, a
        // view at (0, 0) sized 20 by 10 and a 40 by 20 group give an origin of (-10, -5).
        case MatchedGeometryProperties::size: {
            Point a = anchor_.in(own);
            return Rect(a.x - anchor_.x * group.width(), a.y - anchor_.y * group.height(), group.width(), group.height());
        }
        }
        return own;
    }
    std::uint64_t group_;
    MatchedGeometryProperties properties_;
    UnitPoint anchor_;
    bool source_;
};

}  // namespace

View View::matchedGeometryEffect(const std::string& id, Namespace ns, MatchedGeometryProperties properties, UnitPoint anchor,
                                 bool isSource) const {
    // The namespace id goes into the hash, so the same string in two namespaces names two
    // different groups.
    std::uint64_t group = mixHash(mixHash(ns.id) ^ hashString(id));
    return View(std::make_shared<MatchedGeometryNode>(*this, group, properties, anchor, isSource));
}

// --- Keyed ForEach ------------------------------------------------------------------

namespace {

// Carries a transition without changing layout. keyedForEach looks for this node only as the
// outermost node of an item, so a modifier applied after transition() hides the tag and the item
// falls back to opacity.
class TransitionTagNode final : public SingleChildNode {
public:
    TransitionTagNode(View child, Transition t) : SingleChildNode(std::move(child)), transition(std::move(t)) {}
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        return ctx.child(0).measure(child_, p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override { return ctx.child(0).place(child_, r); }
    // Forwarded so that a tagged spacer still answers as a spacer to the stack around it.
    const std::optional<double>* spacerMinLength() const override { return child_.node()->spacerMinLength(); }
    Transition transition;
};

// One item of a keyed list: its identity comes from the list and its key, not from where it
// sits, and while it enters or leaves its length along the stack grows from (or shrinks to) 0.
class KeyedItemNode final : public SingleChildNode {
public:
    KeyedItemNode(View child, std::uint64_t path, double extent)
        : SingleChildNode(std::move(child)), path_(path), extent_(extent) {}
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        // At full extent, or outside a stack, the item is measured as if this node were not there.
        // Otherwise the proposal along the stack is dropped, so the natural length does not depend
        // on the shrinking space, and that length is scaled: an item 40 long at extent 0.25
        // reports 10.
        auto axis = ctx.stackAxis();
        if (extent_ >= 1 || !axis) return inner(ctx).measure(child_, p);
        ProposedSize q = p;
        q.along(*axis).reset();
        Size s = inner(ctx).measure(child_, q);
        return makeSize(*axis, along(s, *axis) * extent_, across(s, *axis));
    }
    // A partly grown item is laid out at its full natural length from the slot's origin and
    // clipped to the slot. Its content is therefore uncovered or covered as the slot changes, not
    // squeezed.
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        auto axis = ctx.stackAxis();
        if (extent_ >= 1 || !axis) return inner(ctx).place(child_, r);
        ProposedSize q(r.size);
        q.along(*axis).reset();
        Size s = inner(ctx).measure(child_, q);
        Element e;
        e.kind = "ForEachItem";
        e.frame = r;
        e.key = path_;
        e.clip = Path::rect(r);
        e.children.push_back(inner(ctx).place(child_, Rect(r.origin, s)));
        return e;
    }

private:
    // Measuring and placing both go through here, so they agree on a path that depends on the list
    // and key alone. View state stored under that path follows the item when the order changes.
    LayoutContext inner(const LayoutContext& ctx) const { return ctx.withPath(path_).child(0); }
    std::uint64_t path_;
    double extent_;
};

// What the list remembers between builds: its items in shown order, including those still leaving.
// Content is kept in each entry because a departing item is no longer among the caller's items but
// must still be drawn. The start time and animation mean something only while the phase is not
// present.
struct KeyedListBox final : detail::StateSlot {
    enum class Phase { present, inserting, leaving };
    struct Entry {
        std::string key;
        View content;
        Transition transition;
        Phase phase = Phase::present;
        double start = 0;
        Animation animation;
    };
    std::vector<Entry> entries;
    // Goes into the item paths and the geometry namespace, so equal keys in two lists do not share
    // state or motion.
    std::uint64_t list = uniqueID();
    // False until the first build, which keeps the initial items from animating in.
    bool built = false;
};

}  // namespace

View View::transition(const Transition& t) const { return View(std::make_shared<TransitionTagNode>(*this, t)); }

// Compares the new items with the entries of the previous build, gives each a phase, weaves
// departing items back in, then wraps each in its transition, its geometry group and a
// KeyedItemNode. The memory is a slot of the current build, so the list relies on getting the same
// slot back each time.
View detail::keyedForEach(std::vector<std::pair<std::string, View>> items) {
    auto slot = nextSlot([] { return std::make_shared<KeyedListBox>(); }, isA<KeyedListBox>, nullptr);
    auto box = std::dynamic_pointer_cast<KeyedListBox>(slot);
    if (!box) box = std::make_shared<KeyedListBox>();  // outside a build: no memory, no motion
    double t = buildTimeSource()();
    auto animation = effective(buildTransaction());
    // Motion starts only if this change carries an animation and the list has been built before.
    bool animate = animation && box->built;
    box->built = true;
    using Phase = KeyedListBox::Phase;

    // Keys are unique within a list: a repeated key gets a suffix so both items still show.
    std::unordered_set<std::string> seen;
    std::vector<KeyedListBox::Entry> fresh;
    for (auto& [key, view] : items) {
        std::string k = key;
        // Keys "a", "a" become "a" and "a#2". If "a#2" is already taken, the counter moves on to
        // "a#3". Which of the repeats gets which suffix depends on their order.
        for (int n = 2; !seen.insert(k).second; ++n) k = key + "#" + std::to_string(n);
        Transition tr = Transition::opacity();
        // The tag points into the view's node, so the transition is copied here, before the view
        // is moved into its entry.
        if (auto tag = dynamic_cast<const TransitionTagNode*>(view.node().get())) tr = tag->transition;
        fresh.push_back({k, std::move(view), std::move(tr), KeyedListBox::Phase::present, 0, Animation()});
    }
    // These pointers refer to the box's entries, which must stay untouched until the loop below
    // has finished. They are moved out only after that.
    std::unordered_map<std::string, const KeyedListBox::Entry*> old;
    for (const auto& e : box->entries) old[e.key] = &e;
    for (auto& e : fresh) {
        auto it = old.find(e.key);
        if (it == old.end()) {
            if (animate) e.phase = Phase::inserting, e.start = t, e.animation = *animation;
            continue;
        }
        const auto& before = *it->second;
        // An item that returns while leaving starts its insertion from the beginning rather than
        // from its current length. Without an animation it is simply present again.
        if (before.phase == Phase::leaving) {
            if (animate) e.phase = Phase::inserting, e.start = t, e.animation = *animation;
        } else {
            // An insertion under way keeps its start time, so a rebuild in the middle does not
            // restart it.
            e.phase = before.phase, e.start = before.start, e.animation = before.animation;
        }
    }
    // Items gone from the list leave from where they were: after the item that preceded them.
    std::unordered_map<std::string, std::vector<KeyedListBox::Entry>> after;
    std::vector<KeyedListBox::Entry> atFront;
    std::unordered_set<std::string> kept;
    for (const auto& e : fresh) kept.insert(e.key);
    // The nearest earlier item that is still in the list. With old order a, b, c, d and new order
    // a, d, c, the departed b is filed after a, and the result is a, b, d, c. Items gone before
    // any kept one go to the front.
    std::optional<std::string> anchor;
    for (auto& e : box->entries) {
        if (kept.count(e.key)) {
            anchor = e.key;
            continue;
        }
        // An entry already leaving keeps its clock and finishes even if this build has no
        // animation. A newly missing one is dropped at once in that case.
        if (e.phase != Phase::leaving) {
            if (!animate) continue;
            e.phase = Phase::leaving, e.start = t, e.animation = *animation;
        }
        (anchor ? after[*anchor] : atFront).push_back(std::move(e));
    }
    std::vector<KeyedListBox::Entry> merged = std::move(atFront);
    for (auto& e : fresh) {
        // Copied because the entry is moved on the next line, and the key is still needed to look
        // up what follows it.
        std::string key = e.key;
        merged.push_back(std::move(e));
        if (auto it = after.find(key); it != after.end())
            for (auto& l : it->second) merged.push_back(std::move(l));
    }
    // Finished motion settles; finished departures go.
    bool moving = false;
    // The predicate also changes entries: a finished insertion becomes present and stays, and only
    // a finished departure is erased. Whatever is still unfinished marks the list as moving.
    std::erase_if(merged, [&](KeyedListBox::Entry& e) {
        if (e.phase == Phase::present) return false;
        if (e.animation.isFinished(t - e.start)) {
            if (e.phase == Phase::leaving) return true;
            e.phase = Phase::present;
            return false;
        }
        moving = true;
        return false;
    });
    box->entries = std::move(merged);
    if (moving) noteAnimating();

    Namespace ns{box->list};
    std::vector<View> out;
    for (const auto& e : box->entries) {
        double p = 1;
        // Progress may overshoot or be non-finite, and the clamp keeps the length between nothing
        // and natural size. For a departure it is turned round: at progress 0.25 the item still
        // has 0.75 of its length.
        if (e.phase != Phase::present) p = std::clamp(kitFinite(e.animation.progress(t - e.start), 1), 0.0, 1.0);
        if (e.phase == Phase::leaving) p = 1 - p;
        // The insertion stays applied at its end so the item's structure (and its view state)
        // is the same while and after it enters.
        const auto& change = e.phase == Phase::leaving ? e.transition.removal : e.transition.insertion;
        // A transition without a function for this direction leaves the content as it is. The item
        // still grows or shrinks along the stack.
        View v = change ? change(e.content, p) : e.content;
        // A departing item is still drawn but must not take taps meant for the items closing in on
        // it.
        if (e.phase == Phase::leaving) v = v.allowsHitTesting(false);
        // Geometry is grouped by key and not by position, so an item's rectangle is followed
        // across a reorder.
        v = v.matchedGeometryEffect(e.key, ns);
        std::uint64_t path = mixHash(box->list ^ hashString(e.key));
        out.push_back(View(std::make_shared<KeyedItemNode>(v, path, p)));
    }
    return Group(std::move(out));
}

// --- Content transitions ------------------------------------------------------------

namespace {

// Gathers texts and symbol labels depth first. The separator keeps "ab", "c" apart from "a", "bc".
// Colour, position and unlabelled symbols do not count, so changing only those starts no
// transition.
void contentSignature(const Element& e, std::string& out) {
    if (e.text) out += *e.text + '\x1f';
    if (e.kind == "Symbol" && e.accessibility.label) out += "symbol:" + *e.accessibility.label + '\x1f';
    for (const auto& c : e.children) contentSignature(c, out);
}

// Remembers the last placed element and its signature per path, and overlays old and new while a
// change fades. Layout size is that of the new content from the start.
class ContentTransitionNode final : public SingleChildNode {
public:
    ContentTransitionNode(View child, ContentTransition t) : SingleChildNode(std::move(child)), t_(t) {}
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        return ctx.child(0).measure(child_, p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        // The child must be placed first, because the signature is read from the finished element.
        Element now = ctx.child(0).place(child_, r);
        ViewState* store = ctx.pass().state;
        if (!store || t_.kind == ContentTransition::Kind::identity) return now;
        std::string sig;
        contentSignature(now, sig);
        std::uint64_t key = ctx.path();
        store->liveFades.insert(key);
        double t = nowOf(store);
        auto [it, isNew] = store->contentFades.try_emplace(key);
        auto& fade = it->second;
        // Nothing fades on first sight. The remembered element is stored before any fade is
        // applied, so a change in mid-fade sends the newest full content out and drops the older
        // one.
        if (!isNew && fade.signature != sig && fade.shown) {
            if (auto a = layoutTransaction(ctx)) {
                fade.leaving = fade.shown;
                fade.start = t;
                fade.animation = *a;
            }
        }
        // Updated only after the comparison above, and even when no animation applies, so the same
        // change is not detected again in a later pass.
        fade.signature = sig;
        fade.shown = std::make_shared<const Element>(now);
        if (fade.leaving && fade.animation.isFinished(t - fade.start)) fade.leaving.reset();
        if (!fade.leaving) return now;
        detail::noteAnimating();
        double p = std::clamp(kitFinite(fade.animation.progress(t - fade.start), 1), 0.0, 1.0);
        Element in = now, out = *fade.leaving;
        // The two opacities are complementary and multiply what each element already had: at
        // progress 0.25 the old one keeps 0.75 of its opacity and the new one has 0.25.
        out.opacity *= 1 - p;
        // The outgoing copy is only a picture. It takes no hits and is hidden from accessibility,
        // so the content is not announced twice.
        out.hitTestingAllowed = false;
        out.accessibility.hidden = true;
        in.opacity *= p;
        if (t_.kind == ContentTransition::Kind::numericText) {
            // Both copies travel the same way. With a height of 20, h is 12, so at progress 0.25
            // the old content is offset by -3 and the new by +9, reaching 0 at the end. Counting
            // down flips both signs.
            double dir = t_.countsDown ? -1 : 1;
            double h = r.height() * 0.6;
            out.transform = out.transform.concatenating(AffineTransform::translation(0, -dir * h * p));
            in.transform = in.transform.concatenating(AffineTransform::translation(0, dir * h * (1 - p)));
        } else if (t_.kind == ContentTransition::Kind::symbolReplace) {
            // Scales about the element's centre by moving the centre to the origin and back, since
            // a bare scale would also shift the element.
            auto about = [](const Rect& f, double s) {
                Point c = f.center();
                return AffineTransform::translation(-c.x, -c.y)
                    .concatenating(AffineTransform::scaling(s, s))
                    .concatenating(AffineTransform::translation(c.x, c.y));
            };
            // The old symbol shrinks from full to half size while the new one grows from half to
            // full. Both are at 0.75 halfway through.
            out.transform = out.transform.concatenating(about(out.frame, 1 - 0.5 * p));
            in.transform = in.transform.concatenating(about(in.frame, 0.5 + 0.5 * p));
        }
        Element e;
        e.kind = "ContentTransition";
        e.frame = r;
        e.key = key;
        e.children.push_back(std::move(out));
        e.children.push_back(std::move(in));
        return e;
    }

private:
    ContentTransition t_;
};

}  // namespace

View View::contentTransition(const ContentTransition& t) const {
    return View(std::make_shared<ContentTransitionNode>(*this, t));
}

// --- 3-D rotation -------------------------------------------------------------------

std::optional<ProjectiveTransform> ProjectiveTransform::inverted() const {
    // Divides the adjugate by the determinant, with the matrix stored row by row. The three
    // cofactors of the first row serve both the determinant and the first column of the result.
    const double* a = m;
    double c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8], c2 = a[3] * a[7] - a[4] * a[6];
    double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    // Written as a negated comparison so that a NaN determinant also fails. A plane turned
    // edge-on, such as 90 degrees about the y axis, has no inverse and ends here.
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return std::nullopt;
    ProjectiveTransform r;
    double k = 1 / det;
    r.m[0] = c0 * k;
    r.m[1] = (a[2] * a[7] - a[1] * a[8]) * k;
    r.m[2] = (a[1] * a[5] - a[2] * a[4]) * k;
    r.m[3] = c1 * k;
    r.m[4] = (a[0] * a[8] - a[2] * a[6]) * k;
    r.m[5] = (a[2] * a[3] - a[0] * a[5]) * k;
    r.m[6] = c2 * k;
    r.m[7] = (a[1] * a[6] - a[0] * a[7]) * k;
    r.m[8] = (a[0] * a[4] - a[1] * a[3]) * k;
    return r;
}

namespace {

// The plane z = 0 turned about `axis` through `anchor`, seen by an eye at `distance` in front of
// the anchor (infinite: parallel projection).
ProjectiveTransform turn(double angle, Axis3D axis, Point anchor, double distance) {
    // The axis is brought to unit length, as the rotation formula requires. A zero or non-finite
    // axis returns the default transform.
    double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    ProjectiveTransform out;
    if (!(n > 0) || !std::isfinite(n)) return out;
    double x = axis.x / n, y = axis.y / n, z = axis.z / n, c = std::cos(angle), s = std::sin(angle), v = 1 - c;
    // Rodrigues: the first two columns act on (x, y, 0).
    double r11 = c + x * x * v, r12 = x * y * v - z * s;
    double r21 = y * x * v + z * s, r22 = c + y * y * v;
    // These give the depth of the turned point, which only the perspective divisor uses.
    double r31 = z * x * v - y * s, r32 = z * y * v + x * s;
    // For parallel projection k is 0, which makes the bottom row 0, 0, 1. With k above 0, a turn
    // of 60 degrees about y and a distance of 200, the point 100 right of the anchor has depth
    // -86.6 and divisor 1.433, so it lands at 50 / 1.433, about 34.9.
    double k = std::isfinite(distance) && distance > 0 ? 1 / distance : 0;
    double ax = anchor.x, ay = anchor.y;
    // Rows on (x - ax, y - ay, 1): x' = ax w + X, y' = ay w + Y, w = 1 - Z / distance.
    double m0 = r11 - ax * r31 * k, m1 = r12 - ax * r32 * k;
    double m3 = r21 - ay * r31 * k, m4 = r22 - ay * r32 * k;
    double m6 = -r31 * k, m7 = -r32 * k;
    // The third column is chosen so that the anchor maps to itself with a divisor of exactly 1.
    out.m[0] = m0, out.m[1] = m1, out.m[2] = ax - m0 * ax - m1 * ay;
    out.m[3] = m3, out.m[4] = m4, out.m[5] = ay - m3 * ax - m4 * ay;
    out.m[6] = m6, out.m[7] = m7, out.m[8] = 1 - m6 * ax - m7 * ay;
    return out;
}

}  // namespace

View View::rotation3DEffect(double radians, Axis3D axis, UnitPoint anchor, double perspective) const {
    // A non-finite angle counts as 0, and an angle of 0 returns the view without an extra node. A
    // non-finite perspective becomes 1 and a negative one 0.
    double angle = kitFinite(radians, 0);
    double p = std::isfinite(perspective) ? std::max(0.0, perspective) : 1;
    if (angle == 0) return *this;
    return View(std::make_shared<EffectNode>(*this, [angle, axis, anchor, p](Element& e, const LayoutContext&) {
        // The eye distance scales with the larger side, so the depth effect looks alike at
        // different sizes: a 200 by 100 frame with perspective 0.5 is seen from 400. Perspective 0
        // or an empty frame gives parallel projection.
        double extent = std::max(e.frame.width(), e.frame.height());
        double distance = p > 0 && extent > 0 ? extent / p : kInfinity;
        e.projection = turn(angle, axis, anchor.in(e.frame), distance);
    }, true, "Rotation3D"));
}

// --- Styles -------------------------------------------------------------------------

namespace {
// A style whose makeBody is empty means that none was set, so readers test makeBody before calling
// it.
const EnvironmentKey<ButtonStyle> kButtonStyle{};
const EnvironmentKey<ToggleStyle> kToggleStyle{};
const EnvironmentKey<LabeledContentStyle> kLabeledContentStyle{};
}  // namespace

// Null tells the caller to use its built-in look. The pointer is borrowed from the environment and
// is not owned by the caller.
const ButtonStyle* detail::buttonStyle(const Environment& env) {
    const auto& s = env.get(kButtonStyle);
    return s.makeBody ? &s : nullptr;
}

ButtonStyle ButtonStyle::plain() {
    return {[](const ButtonStyleConfiguration& c) { return c.label; }};
}

View View::buttonStyle(const ButtonStyle& style) const {
    // One stored style for every layout: a button placed again under it keeps what it made.
    auto shared = std::make_shared<const ButtonStyle>(style);
    return customEnvironment([shared](Environment& e) { e.share(kButtonStyle, shared); });
}

std::shared_ptr<const void> detail::storedButtonStyle(const Environment& env) { return env.stored(kButtonStyle); }
// Styles are stored once, like the button style: a reader that read one sees the same one in the
// next layout and keeps what it built.
View View::toggleStyle(const ToggleStyle& style) const {
    auto shared = std::make_shared<const ToggleStyle>(style);
    return customEnvironment([shared](Environment& e) { e.share(kToggleStyle, shared); });
}
View View::labeledContentStyle(const LabeledContentStyle& style) const {
    auto shared = std::make_shared<const LabeledContentStyle>(style);
    return customEnvironment([shared](Environment& e) { e.share(kLabeledContentStyle, shared); });
}

namespace {

// The automatic toggle: the label, then a switch whose knob slides.
View automaticToggle(const ToggleStyleConfiguration& c) {
    bool on = c.isOn.get();
    Color track = on ? Color::hex(0x3584E4) : Color::white(0.75);
    View knob = Circle().fill(Color::white()).shadow(Color::black().opacity(0.25), 1, 0, 0.5).frame(14, 14);
    // The knob is 14 wide in a track of 32 by 18, so an offset of 7 either way leaves a margin of
    // 2 at the end, equal to the margin above and below.
    View sw = ZStack({Capsule().fill(track), knob.offset(on ? 7 : -7, 0)}).frame(32, 18);
    return HStack(8, {c.label, Spacer(0), sw});
}

View automaticLabeledContent(const LabeledContentStyleConfiguration& c) {
    return HStack(8, {c.label, Spacer(0), c.content.foregroundStyle(ShapeStyle::scheme(Color::white(0.4), Color::white(0.6)))});
}

}  // namespace

View Toggle(View label, Binding<bool> isOn) {
    // The body is built inside an environment reader, so the style and the enabled flag are those
    // in force where the toggle stands.
    return EnvironmentReader([label, isOn](const Environment& env) {
        ToggleStyleConfiguration c{label, isOn, env.isEnabled};
        const auto& style = env.get(kToggleStyle);
        View body = style.makeBody ? style.makeBody(c) : automaticToggle(c);
        bool on = isOn.get();
        // The tap and the accessibility value are added around whichever body was chosen, so a
        // style only has to draw. The rectangular content shape makes the gap between label and
        // switch tappable too.
        return body.contentShape(Rectangle())
            .onTapGesture([isOn] { isOn.set(!isOn.get()); })
            .accessibility({.value = on ? "1" : "0", .traits = AccessibilityTrait::button});
    });
}
View Toggle(std::string title, Binding<bool> isOn) { return Toggle(Text(std::move(title)), std::move(isOn)); }

View LabeledContent(View label, View content) {
    return EnvironmentReader([label, content](const Environment& env) {
        LabeledContentStyleConfiguration c{label, content};
        const auto& style = env.get(kLabeledContentStyle);
        return style.makeBody ? style.makeBody(c) : automaticLabeledContent(c);
    });
}
View LabeledContent(std::string title, View content) { return LabeledContent(Text(std::move(title)), std::move(content)); }

// --- ViewThatFits -------------------------------------------------------------------

namespace {

class ViewThatFitsNode final : public ViewNode {
public:
    ViewThatFitsNode(std::vector<View> candidates, std::optional<Axis> axis) : candidates_(std::move(candidates)), axis_(axis) {}
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        if (candidates_.empty()) return {};
        std::size_t i = choose(p, ctx);
        // The candidate's index is also its child index, so each alternative keeps its own path
        // and state.
        return ctx.child(i).measure(candidates_[i], p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        if (candidates_.empty()) return EmptyNode().place(r, ctx);
        // The choice is made again for the final rectangle, which may differ from the earlier
        // proposal. The chosen view is then measured and centred in it.
        std::size_t i = choose(ProposedSize(r.size), ctx);
        auto c = ctx.child(i);
        Size s = c.measure(candidates_[i], ProposedSize(r.size));
        return c.place(candidates_[i], Rect(Alignment::center().place(s, r), s));
    }

private:
    std::size_t choose(const ProposedSize& p, const LayoutContext& ctx) const {
        bool h = !axis_ || *axis_ == Axis::horizontal, v = !axis_ || *axis_ == Axis::vertical;
        for (std::size_t i = 0; i + 1 < candidates_.size(); ++i) {
            // A checked axis is left unspecified to get the ideal length, while an unchecked one
            // keeps its proposal. Checking width only with 200 by 50 proposed, candidates with
            // ideal widths 260 and 180 give the second one.
            ProposedSize q(h ? std::nullopt : p.width, v ? std::nullopt : p.height);
            Size ideal = ctx.child(i).measure(candidates_[i], q);
            // An axis without a proposed length cannot rule a candidate out. The small tolerance
            // absorbs rounding.
            bool fits = (!h || !p.width || ideal.width <= *p.width + 1e-9) && (!v || !p.height || ideal.height <= *p.height + 1e-9);
            if (fits) return i;
        }
        // The last candidate is the fallback and is taken without a fit check. The list must not
        // be empty here, which both callers check first.
        return candidates_.size() - 1;
    }
    std::vector<View> candidates_;
    std::optional<Axis> axis_;
};

}  // namespace

View ProgressSpinner(double size, Color color) {
    return Component([size, color] {
        // Starts false and turns true on appearing, because the animation needs a change from 0 to
        // a full turn to run on. Each repeat starts over from 0, which looks the same as a full
        // turn, so no jump shows.
        auto turning = state(false);
        const double turn = animated(turning.get() ? 2 * M_PI : 0.0, Animation::linear(1).repeatForever(false));
        return Circle()
            .trim(0.08, 0.78)
            .stroke(color, StrokeStyle{.lineWidth = std::max(1.5, size / 8), .cap = LineCap::round})
            .frame(size, size)
            .rotationEffect(turn)
            .onAppear([turning] { turning.set(true); })
            .accessibility(Accessibility{.label = "Loading", .identifier = "progress.spinner",
                                         .children = AccessibilityChildren::ignore});
    });
}

View ViewThatFits(std::vector<View> candidates, std::optional<Axis> axis) {
    // An empty view would fit any space and win over the real candidates after it.
    std::erase_if(candidates, [](const View& v) { return v.isEmpty(); });
    return View(std::make_shared<ViewThatFitsNode>(std::move(candidates), axis));
}

// --- TimelineView -------------------------------------------------------------------

TimelineSchedule TimelineSchedule::periodic(Date from, double by) {
    TimelineSchedule s;
    // A non-finite start leaves the schedule without dates, so it has neither a current nor a next
    // entry. A period that is not positive and finite leaves just the start date.
    if (std::isfinite(from.secondsSince1970)) s.dates_.push_back(from);
    // A period too short to mean anything redraws at most once a frame.
    if (std::isfinite(by) && by > 0) s.period_ = std::max(by, 1.0 / 120);
    return s;
}

TimelineSchedule TimelineSchedule::explicitDates(std::vector<Date> dates) {
    TimelineSchedule s;
    // Non-finite dates go before sorting, since NaN breaks the ordering that std::sort and the
    // later binary searches depend on.
    std::erase_if(dates, [](const Date& d) { return !std::isfinite(d.secondsSince1970); });
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    s.dates_ = std::move(dates);
    return s;
}

std::optional<Date> TimelineSchedule::entry(Date now) const {
    if (dates_.empty() || now < dates_.front()) return std::nullopt;
    if (period_) {
        // Counts whole periods since the start: from 100 with a period of 5, a time of 112 gives 2
        // periods and the entry 110.
        double n = std::floor(now.timeIntervalSince(dates_.front()) / *period_);
        Date d{dates_.front().secondsSince1970 + n * *period_};
        if (now < d) d.secondsSince1970 -= *period_;  // rounding
        return d;
    }
    // Finds the first date after now and steps back one. The check at the top guarantees that
    // there is a date to step back to.
    auto it = std::upper_bound(dates_.begin(), dates_.end(), now);
    return *(it - 1);
}

std::optional<Date> TimelineSchedule::next(Date now) const {
    if (dates_.empty()) return std::nullopt;
    if (period_) {
        if (now < dates_.front()) return dates_.front();
        // Has a value here, because now is not before the first date.
        Date e = *entry(now);
        Date n{e.secondsSince1970 + *period_};
        // Keeps the result later than now when rounding puts the sum at or before it. Otherwise a
        // wake could be set for a moment already reached.
        if (!(now < n)) n.secondsSince1970 += *period_;
        return n;
    }
    auto it = std::upper_bound(dates_.begin(), dates_.end(), now);
    if (it == dates_.end()) return std::nullopt;
    return *it;
}

namespace {

class TimelineNode final : public ViewNode {
public:
    // The content is a component of its own: at a date only it is built and drawn again, not
    // whatever holds the timeline.
    TimelineNode(TimelineSchedule schedule, std::function<View(const TimelineContext&)> content)
        : schedule_(schedule), content_(Component([schedule, content = std::move(content)] {
              // Before the first scheduled date there is no entry, and the content is given the
              // current time instead.
              Date now = platform::currentClock()->now();
              return content ? content(TimelineContext{schedule.entry(now).value_or(now)}) : View();
          })) {}
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        return ctx.child(0).measure(content_, p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        const LayoutContext inner = ctx.child(0);
        if (auto* state = ctx.pass().state) {
            // Wakes are filed under the content's path, not this node's, to match the component
            // that is rebuilt. Each placing replaces the previous wake, and a schedule with no
            // dates left removes it.
            if (auto n = schedule_.next(platform::currentClock()->now())) state->timelineWakes[inner.path()] = n->secondsSince1970;
            else state->timelineWakes.erase(inner.path());
        }
        return inner.place(content_, r);
    }
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override {
        return ctx.child(0).baseline(content_, first, size);
    }

private:
    TimelineSchedule schedule_;
    View content_;
};

}  // namespace

View TimelineView(TimelineSchedule schedule, std::function<View(const TimelineContext&)> content) {
    return View(std::make_shared<TimelineNode>(std::move(schedule), std::move(content)));
}

// --- Scroll readers -----------------------------------------------------------------

void ScrollViewProxy::scrollTo(const std::string& id, std::optional<UnitPoint> anchor) const {
    // The proxy holds the host weakly, so a call after the host is gone does nothing.
    auto l = link_.lock();
    if (!l) return;
    // The request is only queued here, under the hash of the id, and the invalidation that follows
    // asks for the layout.
    l->scrollRequests.emplace_back(hashString(id), anchor);
    ++l->writes;  // not a change the body must see: only the layout
    if (l->invalidate) l->invalidate(kPassScopePath);
}

namespace {

// Measuring and placing both need the content, so the view is built once for each path in a pass
// and kept in the pass. Both steps then work on the same view, and the caller's function is not
// run twice for it.
class ScrollReaderNode final : public ViewNode {
public:
    explicit ScrollReaderNode(std::function<View(const ScrollViewProxy&)> content) : content_(std::move(content)) {}
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        return ctx.child(0).measure(build(ctx), p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override { return ctx.child(0).place(build(ctx), r); }

private:
    View build(const LayoutContext& ctx) const {
        LayoutPass::Key k{this, ctx.path(), 4, 4};
        auto& built = ctx.pass().built;
        if (auto it = built.find(k); it != built.end()) return it->second;
        // Weak, so a proxy captured in a button's action does not keep the host alive. With no
        // view state it stays empty and scrolling does nothing.
        std::weak_ptr<detail::HostLink> link;
        if (ctx.pass().state) link = ctx.pass().state->link;
        View v = content_ ? content_(ScrollViewProxy(link)) : View();
        built.emplace(k, v);
        return v;
    }
    std::function<View(const ScrollViewProxy&)> content_;
};

}  // namespace

View ScrollViewReader(std::function<View(const ScrollViewProxy&)> content) {
    return View(std::make_shared<ScrollReaderNode>(std::move(content)));
}

PopoverToggle popoverToggle() {
    auto shown = state<bool>(false);
    // A negative time means that the popover has not been dismissed yet.
    auto dismissedAt = state<double>(-1);
    // The shown flag is a snapshot for this build, whereas the two closures read and write the
    // live state.
    PopoverToggle t{shown.get(), {}, {}};
    t.toggle = [shown, dismissedAt] {
        double now = platform::currentClock()->continuous();
        // A click on the button can first dismiss the open popover and then arrive here, which
        // would open it again. After a dismissal at 10.0 s, a toggle at 10.1 is ignored and one at
        // 10.3 opens it. Closing is never held back.
        if (!shown.get() && dismissedAt.get() >= 0 && now - dismissedAt.get() < 0.25) return;
        shown.set(!shown.get());
    };
    t.dismissed = [shown, dismissedAt] {
        dismissedAt.set(platform::currentClock()->continuous());
        shown.set(false);
    };
    return t;
}

}  // namespace platform::ui
