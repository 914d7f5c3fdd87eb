// Layout nodes: stacks, spacers, frames, padding, layers, fixed size, aspect ratio, scroll views.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/ui/LayoutContext.h"
#include "platform/ui/Nodes.h"

namespace platform::ui {

namespace {

// Sizes and positions views for the layout nodes. A parent offers a size, `sizeThatFits` measures
// the children through the context and answers with the node's own size, and `place` later
// receives the final rectangle and returns an element tree. Placing measures the children again
// against the final rectangle rather than reusing earlier results, so both passes must use the
// same child indices and stack axis. `baseline` repeats the placing arithmetic from the origin to
// say where the text sits. The scroll view alone also reads and writes state that outlives a
// layout, keyed by element path: offsets, the last centred row and pending scroll requests.
double finiteOr(std::optional<double> v, double fallback) { return v && std::isfinite(*v) ? *v : fallback; }

// NaN lengths from callers are treated as absent; negatives as 0.
std::optional<double> cleanLength(std::optional<double> v, bool allowInfinity) {
    // This test has to come first: NaN would pass through the comparisons below unnoticed.
    if (!v || std::isnan(*v)) return std::nullopt;
    // Only positive infinity can survive, and only where the caller allows it. Minus infinity
    // becomes absent, whereas a finite negative such as -5 becomes 0 on the next line.
    if (std::isinf(*v)) return allowInfinity && *v > 0 ? v : std::nullopt;
    return std::max(0.0, *v);
}

// Replaces groups by their members, however deeply nested, and drops empty views, keeping source
// order. The child indices used while measuring and placing count this flat list, so an empty view
// takes neither an index nor spacing.
void flatten(const std::vector<View>& in, std::vector<View>& out) {
    for (const auto& v : in) {
        if (v.isEmpty()) continue;
        if (auto g = v.node()->groupChildren()) {
            flatten(*g, out);
            continue;
        }
        out.push_back(v);
    }
}

}  // namespace

// --- Stack --------------------------------------------------------------------------

StackNode::StackNode(Axis axis, int alignment, double spacing, std::vector<View> children)
    : axis_(axis), alignment_(alignment), spacing_(std::isfinite(spacing) ? spacing : 0) {
    // Has to run before the hash is built, which reads the flattened `children_`.
    flatten(children, children_);
    // The alignment belongs in the hash because it can change the measured size: baseline
    // alignment may make a row taller than its tallest child.
    layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::stack))
                      .add(std::uint64_t(axis_))
                      .add(std::uint64_t(alignment_))
                      .add(spacing_)
                      .add(children_)
                      .done();
}

// Builds the hash from what the context reports for the children under this stack's axis. A 0
// means that no hash is available, so one such child makes the whole stack answer 0.
std::uint64_t StackNode::builtLayoutHash(const LayoutContext& ctx) const {
    LayoutHasher h{std::uint64_t(LayoutKind::stack)};
    h.add(std::uint64_t(axis_)).add(std::uint64_t(alignment_)).add(spacing_);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        auto c = ctx.child(i).withStackAxis(axis_).layoutHash(children_[i]);
        if (!c) return 0;
        h.add(c);
    }
    return h.add(std::uint64_t(children_.size())).done();
}

// Shares the length along the axis among the children and returns their sizes in source order,
// whatever order they were served in. Needs at least one child: `n - 1` is unsigned and would wrap
// around for an empty stack, so the callers return early in that case.
std::vector<Size> StackNode::distribute(const ProposedSize& p, const LayoutContext& ctx) const {
    const std::size_t n = children_.size();
    std::vector<Size> sizes(n);
    auto across = axis_ == Axis::horizontal ? p.height : p.width;
    auto prop = [&](std::optional<double> alongLength) {
        return axis_ == Axis::horizontal ? ProposedSize(alongLength, across) : ProposedSize(across, alongLength);
    };
    auto childCtx = [&](std::size_t i) { return ctx.child(i).withStackAxis(axis_); };
    auto alongP = p.along(axis_);
    // Without a length to share there is no competition, so each child simply takes its ideal
    // length.
    if (!alongP) {
        for (std::size_t i = 0; i < n; ++i) sizes[i] = childCtx(i).measure(children_[i], prop(std::nullopt));
        return sizes;
    }
    // The gaps are taken off first. With 208 offered, two children and a spacing of 8, there are
    // 200 to share.
    double available = *alongP - spacing_ * double(n - 1);

    struct Info {
        std::size_t index;
        double priority, minimum, ideal, flexibility;
    };
    std::vector<Info> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto c = childCtx(i);
        // Three probes with the same cross length find how far the child can give way: its length
        // when offered nothing, when offered unlimited room, and when left to choose.
        double lo = along(c.measure(children_[i], prop(0.0)), axis_);
        double hi = along(c.measure(children_[i], prop(kInfinity)), axis_);
        double ideal = along(c.measure(children_[i], prop(std::nullopt)), axis_);
        // Infinity is tested before subtracting, since infinity minus infinity is NaN and a NaN
        // key would break the ordering the sort relies on.
        double flex = std::isinf(hi) ? kInfinity : std::max(0.0, hi - lo);
        order[i] = {i, children_[i].node()->layoutPriority(), lo, ideal, flex};
    }
    // Higher priority first; within a priority the least flexible child chooses first, so
    // what it leaves is shared among the ones that can use it.
    std::stable_sort(order.begin(), order.end(), [](const Info& a, const Info& b) {
        // Exact comparison is enough, as priorities are copied and not computed. Children equal in
        // both keys stay in source order because the sort is stable.
        if (a.priority != b.priority) return a.priority > b.priority;
        return a.flexibility < b.flexibility;
    });
    double remaining = available;
    std::size_t k = 0;
    while (k < n) {
        // `k` to `end` is a run of equal priority, contiguous thanks to the sort.
        std::size_t end = k;
        while (end < n && order[end].priority == order[k].priority) ++end;
        // Keep the minimum of every lower-priority child free.
        double reserved = 0;
        // `j` starts after the group, so these are the minimums of children still to be served.
        // They are only held back from this group: `remaining` is not reduced by them, and the
        // next group can use them.
        for (std::size_t j = end; j < n; ++j) reserved += order[j].minimum;
        double groupAvailable = remaining - reserved;
        double groupMinimum = 0, groupIdeal = 0;
        for (std::size_t j = k; j < end; ++j) {
            groupMinimum += order[j].minimum;
            groupIdeal += order[j].ideal;
        }
        // Where every ideal length fits, a long child is not squeezed to an even share beside
        // short ones that leave room to spare.
        const bool idealsFit = groupIdeal <= groupAvailable;
        for (std::size_t j = k; j < end; ++j) {
            std::size_t left = end - j;
            // Taken off before `room` is worked out, so that `groupMinimum` covers only the
            // children after this one.
            groupMinimum -= order[j].minimum;
            // Never so much that the children after it must go below their minimum: a length the
            // minimums add up to then holds them all, as measuring found.
            double room = std::max(0.0, groupAvailable - groupMinimum);
            // Two children share 200. If the first has an ideal of 150 and the second of 40 with a
            // minimum of 10, the even share is 100 and the room 190, so the first is offered 150
            // and the second the 50 left. If the ideals do not fit, say 100 is free and the
            // minimums are 20 and 70, the first is offered its room of 30 rather than the share of
            // 50.
            double share = groupAvailable / double(left);
            double offer = std::min(room, idealsFit ? std::max(share, order[j].ideal) : share);
            std::size_t i = order[j].index;
            sizes[i] = childCtx(i).measure(children_[i], prop(offer));
            double used = along(sizes[i], axis_);
            // What counts is the length the child took, not the one it was offered, so whatever it
            // leaves unused raises the share of those after it.
            groupAvailable -= used;
            remaining -= used;
        }
        k = end;
    }
    return sizes;
}

// The children's sizes in a stack placed at `size`. A stack measured without a length along its
// axis (in a scroll view) or with room to spare is placed at its children's ideal lengths added
// up: those are the lengths it measured, so they are the ones it places.
std::vector<Size> StackNode::placedSizes(Size size, const LayoutContext& ctx) const {
    // `distribute` must not be called without children.
    if (children_.empty()) return {};
    ProposedSize p(size);
    // Only the length along the axis is left open. The cross length stays, because it can change
    // the ideal length, as with text that wraps.
    ProposedSize open = axis_ == Axis::horizontal ? ProposedSize(std::nullopt, size.height) : ProposedSize(size.width, std::nullopt);
    auto ideal = distribute(open, ctx);
    double total = spacing_ * double(children_.size() - 1);
    for (auto s : ideal) total += along(s, axis_);
    const double length = along(size, axis_);
    // The tolerance absorbs rounding from adding the lengths up: about a millionth of the length,
    // and never less than 1e-6. Any larger difference means the stack was given another length,
    // which is then shared out afresh.
    if (std::abs(total - length) <= 1e-6 * std::max(1.0, length)) return ideal;
    return distribute(p, ctx);
}

// Offsets of the children across the axis within `crossLength`, and the extent they cover.
// Baseline alignment lines the children's text baselines up (a view without text uses its
// bottom edge), with the highest-reaching child at the top.
std::vector<double> StackNode::crossOffsets(const std::vector<Size>& sizes, double crossLength, const LayoutContext& ctx,
                                            double* extent) const {
    std::vector<double> out(sizes.size());
    double c = 0;
    // Values from 3 up mean baselines: 3 the first one, higher values the last. They act only in a
    // horizontal stack; a vertical one with such a value leaves its offsets at 0.
    if (alignment_ >= 3 && axis_ == Axis::horizontal) {
        bool first = alignment_ == 3;
        std::vector<double> b(sizes.size());
        double top = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            auto cb = ctx.child(i).withStackAxis(axis_).baseline(children_[i], first, sizes[i]);
            // Two children of heights 20 and 30 with baselines at 5 and 25 give a `top` of 25 and
            // offsets of 20 and 0. The first then reaches down to 40, so the extent is 40 although
            // the tallest child has only 30.
            b[i] = cb.value_or(sizes[i].height);
            top = std::max(top, b[i]);
        }
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            out[i] = top - b[i];
            c = std::max(c, out[i] + sizes[i].height);
        }
    } else {
        for (auto sz : sizes) c = std::max(c, across(sz, axis_));
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Negative when a child is larger than the stack across the axis: centred, it then
            // sticks out equally on both sides. With alignment 0 the offset stays 0.
            double free = crossLength - across(sizes[i], axis_);
            if (alignment_ == 1) out[i] = free / 2;
            if (alignment_ == 2) out[i] = free;
        }
    }
    if (extent) *extent = c;
    return out;
}

// Adds the children's lengths and the gaps along the axis and takes the extent they cover across
// it.
Size StackNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    if (children_.empty()) return {};
    auto sizes = distribute(p, ctx);
    double a = spacing_ * double(children_.size() - 1), c = 0;
    for (auto s : sizes) a += along(s, axis_);
    // Only the extent is wanted here. It does not depend on the cross length, so 0 will do and the
    // offsets are thrown away.
    crossOffsets(sizes, 0, ctx, &c);
    // Negative spacing can outweigh the children's lengths, hence the floor at 0.
    return makeSize(axis_, std::max(0.0, a), c);
}

// Walks along the axis from the leading edge, putting each child at its cross offset. The children
// keep the sizes from `placedSizes`, so they may end short of the rectangle or run past it.
Element StackNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = axis_ == Axis::horizontal ? "HStack" : "VStack";
    e.frame = r;
    e.key = ctx.path();
    auto sizes = placedSizes(r.size, ctx);
    double pos = axis_ == Axis::horizontal ? r.minX() : r.minY();
    double crossStart = axis_ == Axis::horizontal ? r.minY() : r.minX();
    auto offsets = crossOffsets(sizes, across(r.size, axis_), ctx, nullptr);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Size s = sizes[i];
        double c = crossStart + offsets[i];
        Rect cr = axis_ == Axis::horizontal ? Rect(pos, c, s.width, s.height) : Rect(c, pos, s.width, s.height);
        e.children.push_back(ctx.child(i).withStackAxis(axis_).place(children_[i], cr));
        pos += along(s, axis_) + spacing_;
    }
    return e;
}

// Finds the stack's baseline from its children's, measured from the top of the stack. The first
// baseline comes from the earliest child that has one, the last from the latest; children without
// one are passed over.
std::optional<double> StackNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    if (children_.empty()) return std::nullopt;
    auto sizes = placedSizes(size, ctx);
    auto offsets = crossOffsets(sizes, across(size, axis_), ctx, nullptr);
    double pos = 0;
    std::vector<std::optional<double>> found(children_.size());
    for (std::size_t i = 0; i < children_.size(); ++i) {
        auto b = ctx.child(i).withStackAxis(axis_).baseline(children_[i], first, sizes[i]);
        // The child's own baseline counts from its top edge, which lies at `pos` in a column and
        // at the cross offset in a row.
        if (b) found[i] = (axis_ == Axis::vertical ? pos : offsets[i]) + *b;
        pos += along(sizes[i], axis_) + spacing_;
    }
    if (first) {
        for (auto& f : found)
            if (f) return f;
    } else {
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            if (*it) return *it;
    }
    return std::nullopt;
}

// --- ZStack -------------------------------------------------------------------------

ZStackNode::ZStackNode(std::vector<View> children, Alignment a) : alignment_(a) {
    flatten(children, children_);
    layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::zstack)).add(children_).done();
}

std::uint64_t ZStackNode::builtLayoutHash(const LayoutContext& ctx) const {
    LayoutHasher h{std::uint64_t(LayoutKind::zstack)};
    for (std::size_t i = 0; i < children_.size(); ++i) {
        // Layers have no main axis. Clearing it keeps a spacer in here from acting as if it stood
        // directly in an outer stack, and measuring and placing clear it too, so the hash
        // describes the same layout.
        auto c = ctx.child(i).withStackAxis(std::nullopt).layoutHash(children_[i]);
        if (!c) return 0;
        h.add(c);
    }
    return h.add(std::uint64_t(children_.size())).done();
}

// Offers the full proposal to each layer and takes the largest width and height, which may come
// from different layers: 100 by 20 and 40 by 60 give 100 by 60.
Size ZStackNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    Size out;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Size s = ctx.child(i).withStackAxis(std::nullopt).measure(children_[i], p);
        out.width = std::max(out.width, s.width);
        out.height = std::max(out.height, s.height);
    }
    return out;
}

Element ZStackNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "ZStack";
    e.frame = r;
    e.key = ctx.path();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        auto c = ctx.child(i).withStackAxis(std::nullopt);
        // The final size can differ from the one proposed during measuring, so the layers choose
        // again before being aligned.
        Size s = c.measure(children_[i], ProposedSize(r.size));
        e.children.push_back(c.place(children_[i], Rect(alignment_.place(s, r), s)));
    }
    return e;
}

std::optional<double> ZStackNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    Rect r(Point(), size);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        auto c = ctx.child(i).withStackAxis(std::nullopt);
        Size s = c.measure(children_[i], ProposedSize(size));
        // The first layer in source order that has a baseline decides, moved down by its aligned
        // position.
        if (auto b = c.baseline(children_[i], first, s)) return alignment_.place(s, r).y + *b;
    }
    return std::nullopt;
}

// --- Spacer -------------------------------------------------------------------------

Size SpacerNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // An absent or non-finite minimum becomes 8, and a negative one 0 on the next line.
    double m = finiteOr(minLength_, 8);
    m = std::max(0.0, m);
    // With no length proposed the spacer takes its minimum, and with infinity it answers infinity.
    // `distribute` therefore sees it as unlimited in flexibility and serves it after less flexible
    // children of the same priority.
    auto fill = [m](std::optional<double> v) { return v ? std::max(m, *v) : m; };
    auto axis = ctx.stackAxis();
    // Outside a stack it fills both directions. Inside one it has no extent across the axis, so it
    // never makes the stack thicker.
    if (!axis) return {fill(p.width), fill(p.height)};
    if (*axis == Axis::horizontal) return {fill(p.width), 0};
    return {0, fill(p.height)};
}

Element SpacerNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "Spacer";
    e.frame = r;
    e.key = ctx.path();
    return e;
}

// --- Frame --------------------------------------------------------------------------

FrameNode::FrameNode(View child, const Frame& f) : SingleChildNode(std::move(child)), f_(f) {
    // Only the two maximums may be infinite, which is how a frame asks to fill the space offered.
    f_.width = cleanLength(f.width, false);
    f_.height = cleanLength(f.height, false);
    f_.minWidth = cleanLength(f.minWidth, false);
    f_.idealWidth = cleanLength(f.idealWidth, false);
    f_.maxWidth = cleanLength(f.maxWidth, true);
    f_.minHeight = cleanLength(f.minHeight, false);
    f_.idealHeight = cleanLength(f.idealHeight, false);
    f_.maxHeight = cleanLength(f.maxHeight, true);
    // Hashes the cleaned values, so a NaN width and an absent one count as the same frame.
    hashWith(hashKind(LayoutKind::frame)
                 .add(f_.width).add(f_.height)
                 .add(f_.minWidth).add(f_.idealWidth).add(f_.maxWidth)
                 .add(f_.minHeight).add(f_.idealHeight).add(f_.maxHeight));
}

namespace {

// The sizing rules for one direction, so that width and height go through the same code. A fixed
// length overrides the other three.
struct AxisFrame {
    std::optional<double> fixed, lo, ideal, hi;
    // Tests whether a limit is present, not its value: a minimum of 0 still makes the frame
    // flexible.
    bool flexible() const { return lo || ideal || hi; }

    // What the child is offered. A proposal is held within the limits, with the maximum applied
    // last so that it wins over a larger minimum. Without a proposal the child gets the ideal, or
    // nothing if that is absent too.
    std::optional<double> proposeToChild(std::optional<double> p) const {
        if (fixed) return fixed;
        if (!flexible()) return p;
        if (!p) return ideal;
        double v = *p;
        if (lo) v = std::max(v, *lo);
        if (hi) v = std::min(v, *hi);
        return v;
    }
    double result(std::optional<double> p, double child) const {
        if (fixed) return *fixed;
        if (!flexible()) return child;
        if (!p && ideal) return *ideal;
        // A minimum lets the frame go below its child, down to the proposal; a maximum lets it
        // grow beyond the child, up to the proposal. With limits 100 and 200, a child of 50 and a
        // proposal of 150, the first step gives 100 and the second 150. With an infinite maximum
        // alone and a proposal of 300, the frame becomes 300.
        double w = child, pw = p.value_or(child);
        if (lo) w = std::max(*lo, std::min(w, pw));
        if (hi) w = std::min(*hi, std::max(w, pw));
        return w;
    }
};

// The values fill `AxisFrame` by position: fixed, minimum, ideal, maximum.
AxisFrame horizontalOf(const Frame& f) { return {f.width, f.minWidth, f.idealWidth, f.maxWidth}; }
AxisFrame verticalOf(const Frame& f) { return {f.height, f.minHeight, f.idealHeight, f.maxHeight}; }

}  // namespace

Size FrameNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    auto h = horizontalOf(f_), v = verticalOf(f_);
    ProposedSize cp(h.proposeToChild(p.width), v.proposeToChild(p.height));
    Size cs = ctx.child(0).measure(child_, cp);
    return {h.result(p.width, cs.width), v.result(p.height, cs.height)};
}

Element FrameNode::place(const Rect& r, const LayoutContext& ctx) const {
    auto h = horizontalOf(f_), v = verticalOf(f_);
    // The proposal is rebuilt from the final rectangle, since the original one is not kept. The
    // child may come out smaller or larger than the frame, and the alignment settles where it
    // goes.
    ProposedSize cp(h.proposeToChild(r.width()), v.proposeToChild(r.height()));
    auto c = ctx.child(0);
    Size cs = c.measure(child_, cp);
    Element e;
    e.kind = "Frame";
    e.frame = r;
    e.key = ctx.path();
    e.children.push_back(c.place(child_, Rect(f_.alignment.place(cs, r), cs)));
    return e;
}

// Must use the same proposal and alignment as `place`, or the reported baseline would miss the
// text as drawn.
std::optional<double> FrameNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    auto h = horizontalOf(f_), v = verticalOf(f_);
    ProposedSize cp(h.proposeToChild(size.width), v.proposeToChild(size.height));
    auto c = ctx.child(0);
    Size cs = c.measure(child_, cp);
    auto b = c.baseline(child_, first, cs);
    if (!b) return std::nullopt;
    return f_.alignment.place(cs, Rect(Point(), size)).y + *b;
}

// --- Padding ------------------------------------------------------------------------

Size PaddingNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // An absent length stays absent, so the child can still choose its ideal. Insets larger than
    // the proposal offer it 0 rather than a negative length.
    auto shrink = [](std::optional<double> v, double by) -> std::optional<double> {
        if (!v) return std::nullopt;
        return std::max(0.0, *v - by);
    };
    ProposedSize cp(shrink(p.width, insets_.horizontal()), shrink(p.height, insets_.vertical()));
    Size cs = ctx.child(0).measure(child_, cp);
    // With insets of 16 on both sides, a proposal of 100 offers the child 68; if it takes 50, the
    // result is 82. Negative insets could push the sum below 0, hence the floor.
    return {std::max(0.0, cs.width + insets_.horizontal()), std::max(0.0, cs.height + insets_.vertical())};
}

Element PaddingNode::place(const Rect& r, const LayoutContext& ctx) const {
    Rect inner = r.inset(insets_);
    // A rectangle smaller than the insets makes `inner` negative in extent, and a negative length
    // must not be proposed.
    Size avail{std::max(0.0, inner.width()), std::max(0.0, inner.height())};
    auto c = ctx.child(0);
    Size cs = c.measure(child_, ProposedSize(avail));
    Element e;
    e.kind = "Padding";
    e.frame = r;
    e.key = ctx.path();
    e.children.push_back(c.place(child_, Rect(Alignment::center().place(cs, inner), cs)));
    return e;
}

std::optional<double> PaddingNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    Rect inner = Rect(Point(), size).inset(insets_);
    Size avail{std::max(0.0, inner.width()), std::max(0.0, inner.height())};
    auto c = ctx.child(0);
    Size cs = c.measure(child_, ProposedSize(avail));
    auto b = c.baseline(child_, first, cs);
    if (!b) return std::nullopt;
    return Alignment::center().place(cs, inner).y + *b;
}

// --- Background / overlay ------------------------------------------------------------

Size LayerNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // The layer has no say in the size, so adding a background or overlay does not move anything
    // around it.
    return ctx.child(0).measure(child_, p);
}

Element LayerNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = overlay_ ? "Overlay" : "Background";
    e.frame = r;
    e.key = ctx.path();
    // The layer has index 1 whether it lies above or below, and the content index 0. It is
    // measured against the content's rectangle, but may choose a larger size and stick out.
    auto lc = ctx.child(1).withStackAxis(std::nullopt);
    Size ls = lc.measure(layer_, ProposedSize(r.size));
    Element layer = lc.place(layer_, Rect(alignment_.place(ls, r), ls));
    Element content = ctx.child(0).place(child_, r);
    // The order of the children is what puts the layer in front of the content or behind it.
    if (overlay_) {
        e.children.push_back(std::move(content));
        e.children.push_back(std::move(layer));
    } else {
        e.children.push_back(std::move(layer));
        e.children.push_back(std::move(content));
    }
    return e;
}

// --- Fixed size ---------------------------------------------------------------------

Size FixedSizeNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // A fixed direction is proposed as absent, so the child takes its ideal length there even if
    // less is on offer.
    ProposedSize cp(h_ ? std::nullopt : p.width, v_ ? std::nullopt : p.height);
    return ctx.child(0).measure(child_, cp);
}

Element FixedSizeNode::place(const Rect& r, const LayoutContext& ctx) const {
    // The explicit optionals are needed because `nullopt` and a plain double have no common type
    // in a conditional expression.
    ProposedSize cp(h_ ? std::nullopt : std::optional<double>(r.width()), v_ ? std::nullopt : std::optional<double>(r.height()));
    auto c = ctx.child(0);
    Size cs = c.measure(child_, cp);
    // Returns the child's element without a wrapper of its own. A child larger than the rectangle
    // hangs over equally on opposite sides.
    return c.place(child_, Rect(Alignment::center().place(cs, r), cs));
}

// --- Aspect ratio -------------------------------------------------------------------

ProposedSize AspectRatioNode::childProposal(const ProposedSize& p, const LayoutContext& ctx) const {
    double ratio = ratio_.value_or(0);
    // Without a given ratio the child's ideal size supplies it. If that has no width or height,
    // the ratio stays 0 and the next check passes the proposal on unchanged.
    if (!ratio_) {
        Size ideal = ctx.child(0).measure(child_, ProposedSize::unspecified());
        if (ideal.width > 0 && ideal.height > 0) ratio = ideal.width / ideal.height;
    }
    // Written as a negation so that NaN is caught along with 0 and negative ratios.
    if (!(ratio > 0) || !std::isfinite(ratio)) return p;
    if (!p.width && !p.height) {
        Size ideal = ctx.child(0).measure(child_, ProposedSize::unspecified());
        return ProposedSize(ideal.width, ideal.width / ratio);
    }
    if (!p.width) return ProposedSize(*p.height * ratio, *p.height);
    if (!p.height) return ProposedSize(*p.width, *p.width / ratio);
    double w = *p.width, h = *p.height;
    // With a ratio of 2 and 300 by 100 offered, the width would need a height of 150, so the
    // height limits: fitting gives 200 by 100. Filling turns the choice round and gives 300 by
    // 150.
    bool widthLimits = (w / ratio <= h);
    if (mode_ == ContentMode::fill) widthLimits = !widthLimits;
    if (std::isinf(w) && std::isinf(h)) return p;
    // An infinite side cannot determine the other, so the finite one decides, for fitting and
    // filling alike.
    if (std::isinf(w)) widthLimits = false;
    if (std::isinf(h)) widthLimits = true;
    return widthLimits ? ProposedSize(w, w / ratio) : ProposedSize(h * ratio, h);
}

Size AspectRatioNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // The ratio shapes only the proposal. The size returned is the one the child picks, which may
    // have other proportions.
    return ctx.child(0).measure(child_, childProposal(p, ctx));
}

Element AspectRatioNode::place(const Rect& r, const LayoutContext& ctx) const {
    auto c = ctx.child(0);
    Size cs = c.measure(child_, childProposal(ProposedSize(r.size), ctx));
    return c.place(child_, Rect(Alignment::center().place(cs, r), cs));
}

// --- Scroll view --------------------------------------------------------------------

namespace {
// The frame of the first element tagged `tag` (by .id()) in a placed subtree.
std::optional<Rect> taggedFrame(const Element& e, std::uint64_t tag) {
    std::optional<Rect> f;
    // The element's own tag wins over those below it; otherwise the search goes depth first and
    // stops at the first match.
    if (e.tag == tag) f = e.frame;
    for (auto it = e.children.begin(); !f && it != e.children.end(); ++it) f = taggedFrame(*it, tag);
    // Applied on the way back up, innermost first, so the frame ends in the coordinates outside
    // this element.
    if (f && !e.transform.isIdentity()) f = e.transform.apply(*f);
    return f;
}
}  // namespace

Size ScrollViewNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // The content gets no limit in the direction it scrolls, so it reports its full length.
    ProposedSize cp = axis_ == Axis::vertical ? ProposedSize(p.width, std::nullopt) : ProposedSize(std::nullopt, p.height);
    Size cs = ctx.child(0).withStackAxis(std::nullopt).measure(child_, cp);
    if (rows_) cs.height += 2 * rows_->margin;
    // Takes the offered length whenever it is finite, even if the content is shorter; otherwise
    // the content's length.
    auto pick = [](std::optional<double> v, double content) { return v && std::isfinite(*v) ? *v : content; };
    return {pick(p.width, cs.width), pick(p.height, cs.height)};
}

Element ScrollViewNode::place(const Rect& r, const LayoutContext& ctx) const {
    auto c = ctx.child(0).withStackAxis(std::nullopt).withVisibleRect(r);
    ProposedSize cp = axis_ == Axis::vertical ? ProposedSize(r.width(), std::nullopt) : ProposedSize(std::nullopt, r.height());
    Size cs = c.measure(child_, cp);
    const double margin = rows_ ? rows_->margin : 0;
    // From here on `cs` includes the margin above and below the rows, so the scroll range does
    // too.
    cs.height += 2 * margin;
    Element e;
    e.kind = "ScrollView";
    e.frame = r;
    e.key = ctx.path();
    e.clip = Path::rect(r);
    e.hitArea = HitArea::frame;
    auto& h = e.ensureHandlers();
    h.scrollAxis = axis_;
    h.scrollContentSize = cs;
    Point offset;
    auto& store = ctx.pass().state->scrollOffset;
    // The offset is kept by element path, which lets the position survive from one layout to the
    // next.
    if (auto it = store.find(e.key); it != store.end()) offset = it->second;
    if (rows_) {
        h.scrollRowHeight = rows_->rowHeight;
        h.onCentredRow = rows_->onCentredRow;
        // A new row to centre (or the first layout) moves the view; the user's scrolling does not
        // change the number, so it stays where they left it.
        auto& told = ctx.pass().state->scrollCentredRow;
        auto it = told.find(e.key);
        if (it == told.end() || it->second != rows_->centred) {
            // Row 3 at a height of 40 gives an offset of 120, which puts its top edge `margin`
            // below the top of the view.
            offset.y = double(rows_->centred) * rows_->rowHeight;
            told[e.key] = rows_->centred;
        }
    }
    double maxX = std::max(0.0, cs.width - r.width()), maxY = std::max(0.0, cs.height - r.height());
    // Content that has shrunk since the last layout can leave the stored offset too large. Content
    // that fits has a range of 0, and the direction that does not scroll is held at 0.
    offset.x = axis_ == Axis::horizontal ? std::clamp(offset.x, 0.0, maxX) : 0;
    offset.y = axis_ == Axis::vertical ? std::clamp(offset.y, 0.0, maxY) : 0;
    store[e.key] = offset;
    ctx.pass().scrollViews.push_back(e.key);
    Rect content;
    if (axis_ == Axis::vertical) {
        content = Rect(r.minX() + (r.width() - cs.width) / 2, r.minY() - offset.y + margin, cs.width, cs.height - 2 * margin);
    } else {
        content = Rect(r.minX() - offset.x, r.minY() + (r.height() - cs.height) / 2, cs.width, cs.height);
    }
    e.children.push_back(c.place(child_, content));
    // Scroll readers' requests for a view inside: scroll so it shows, then place again.
    auto& requests = ctx.pass().state->link->scrollRequests;
    // The requests are shared through the link. One whose tag is not found in this content is left
    // in place for another scroll view.
    for (auto it = requests.begin(); it != requests.end();) {
        auto target = taggedFrame(e.children.back(), it->first);
        if (!target) {
            ++it;
            continue;
        }
        Point next = offset;
        // For a view showing 0 to 400 and a target at 900 to 1000, an anchor of 0.5 adds 950 - 200
        // = 750, while no anchor adds just 1000 - 400 = 600. Without an anchor, a target that
        // starts too early or is longer than the view is lined up at its start, and one already
        // showing moves nothing.
        auto scrollAlong = [&](double& off, double lo, double hi, double viewLo, double viewHi, std::optional<double> anchor) {
            if (anchor) off += (lo + *anchor * (hi - lo)) - (viewLo + *anchor * (viewHi - viewLo));
            else if (lo < viewLo || hi - lo > viewHi - viewLo) off += lo - viewLo;
            else if (hi > viewHi) off += hi - viewHi;
        };
        auto a = it->second;
        if (axis_ == Axis::vertical)
            scrollAlong(next.y, target->minY(), target->maxY(), r.minY(), r.maxY(), a ? std::optional(a->y) : std::nullopt);
        else
            scrollAlong(next.x, target->minX(), target->maxX(), r.minX(), r.maxX(), a ? std::optional(a->x) : std::nullopt);
        next.x = std::clamp(next.x, 0.0, maxX);
        next.y = std::clamp(next.y, 0.0, maxY);
        // The request is used up even if the offset turns out not to change.
        it = requests.erase(it);
        if (next == offset) continue;
        // Content moves against the offset: scrolling 50 further down shifts it 50 up.
        Point shift{offset.x - next.x, offset.y - next.y};
        offset = next;
        store[e.key] = offset;
        e.children.back() = c.place(child_, content.offsetBy(shift.x, shift.y));
        // Kept in step so that a further request starts from where the content now lies.
        content = content.offsetBy(shift.x, shift.y);
    }
    // Added last because the loop above takes the final child to be the content.
    if (auto indicator = scrollIndicator(e.key, r, cs, offset, ctx)) e.children.push_back(std::move(*indicator));
    return e;
}

std::optional<Element> ScrollViewNode::scrollIndicator(std::uint64_t key, const Rect& r, Size content, Point offset,
                                                       const LayoutContext& ctx) const {
    const auto& state = *ctx.pass().state;
    const bool vertical = axis_ == Axis::vertical;
    const double length = vertical ? r.height() : r.width(), total = vertical ? content.height : content.width;
    // Half a unit of overflow is ignored, so rounding does not bring up an indicator. The first
    // test also keeps the divisor `total - length` above 0, and the second leaves a track of
    // positive length.
    if (!(total > length + 0.5) || !(length > 2 * kScrollIndicatorInset)) return std::nullopt;
    const auto until = state.scrollIndicatorUntil.find(key);
    // The clock is tested before it is called, as calling an empty function would throw.
    const bool scrolling = until != state.scrollIndicatorUntil.end() && state.now && state.now() < until->second;
    if (!scrolling && !state.scrollHovered.count(key)) return std::nullopt;
    // The thumb's share of the track is the share of the content that shows, and it moves with it.
    const double track = length - 2 * kScrollIndicatorInset;
    // The lower bound is capped by the track, because `std::clamp` requires it not to exceed the
    // upper one. A view of 200 on content of 800 gives a quarter of the track, unless the minimum
    // is longer.
    const double thumb = std::clamp(track * length / total, std::min(kScrollIndicatorMinimum, track), track);
    // At the largest offset the fraction is 1, so the thumb ends exactly at the end of the track.
    const double along = (vertical ? offset.y : offset.x) / (total - length) * (track - thumb);
    const double t = kScrollIndicatorThickness;
    const Rect bar = vertical ? Rect(r.maxX() - kScrollIndicatorInset - t, r.minY() + kScrollIndicatorInset + along, t, thumb)
                              : Rect(r.minX() + kScrollIndicatorInset + along, r.maxY() - kScrollIndicatorInset - t, thumb, t);
    const Color ink = ctx.environment().colorScheme == ColorScheme::dark ? Color(1, 1, 1, 0.45) : Color(0, 0, 0, 0.4);
    Element e;
    e.kind = "ScrollIndicator";
    e.frame = bar;
    // Keeps the bar from taking hits meant for the content beneath it.
    e.hitTestingAllowed = false;
    // Captures copies, since the element keeps this function after the locals are gone.
    e.draw = [bar, ink](platform::Canvas& canvas) { canvas.fill(Path::capsule(bar), ink); };
    return e;
}

}  // namespace platform::ui
