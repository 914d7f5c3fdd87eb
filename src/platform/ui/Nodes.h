/*
 * Turns a tree of views into sizes and then into placed Elements: sizeThatFits answers a proposal,
 * place fills the rect settled on, and a wrapper reaches its child through the LayoutContext
 * rather than by calling the child itself. Nodes around one child share SingleChildNode, which
 * supplies hashing, priority and baselines for them to override where they differ. A layout hash
 * stands for what a node contributes to layout, and 0 means it is not known; a child's 0 makes its
 * wrapper's hash 0 too. layoutHash_ is worked out during construction without a context, while
 * builtLayoutHash answers for the context it is given.
 */
#pragma once
// The node classes behind the view functions (internal to the view layer and its tests).

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Element.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Kinds mixed into layout hashes.
enum class LayoutKind : std::uint64_t {
    // Numbering starts at 1, which keeps every kind apart from the 0 that stands for no hash. The
    // kind goes into the hasher first, so nodes with equal parameters but different kinds start
    // from different values.
    empty = 1, group, stack, zstack, spacer, frame, padding, layer, fixedSize, aspectRatio, scrollView, priority,
    effect, environment, id, text, image, symbol, shape, canvas, geometryReader, lifecycle
};

// Takes no room whatever it is offered, so the kind alone is enough for its hash.
class EmptyNode final : public ViewNode {
public:
    EmptyNode() { layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::empty)).done(); }
    Size sizeThatFits(const ProposedSize&, const LayoutContext&) const override { return {}; }
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    bool isEmptyView() const override { return true; }
};

class GroupNode final : public ViewNode {
public:
    // The hash has to read the member: the parameter of nearly the same name has been moved from
    // by the time the body runs.
    explicit GroupNode(std::vector<View> children) : children_(std::move(children)) {
        layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::group)).add(children_).done();
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    // The pointer is to this node's own vector, so it must not outlive the node.
    const std::vector<View>* groupChildren() const override { return &children_; }

private:
    std::vector<View> children_;
};

class StackNode final : public ViewNode {
public:
    // alignment: 0 leading/top, 1 centre, 2 trailing/bottom (across the axis)
    StackNode(Axis axis, int alignment, double spacing, std::vector<View> children);
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    std::uint64_t builtLayoutHash(const LayoutContext& ctx) const override;

private:
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

private:
    std::vector<Size> distribute(const ProposedSize& p, const LayoutContext& ctx) const;
    std::vector<Size> placedSizes(Size size, const LayoutContext& ctx) const;
    std::vector<double> crossOffsets(const std::vector<Size>& sizes, double crossLength, const LayoutContext& ctx,
                                     double* extent) const;
    Axis axis_;
    int alignment_;
    double spacing_;
    std::vector<View> children_;
};

class ZStackNode final : public ViewNode {
public:
    // The body has to be sought through both hashes: what the children build can depend on the
    // context, which is why builtLayoutHash is overridden as well.
    ZStackNode(std::vector<View> children, Alignment a);  // hashed by its children
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    std::uint64_t builtLayoutHash(const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

private:
    Alignment alignment_;
    std::vector<View> children_;
};

class SpacerNode final : public ViewNode {
public:
    // The minimum is the one value a spacer contributes, so it is hashed with the kind and nothing
    // else is.
    explicit SpacerNode(std::optional<double> minLength) : minLength_(minLength) {
        layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::spacer)).add(minLength_).done();
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    // Carries two answers: a non-null pointer says that this is a spacer, and the optional behind
    // it whether a minimum was given. It is therefore non-null even when no length was set; test
    // the pointer first, then the optional.
    const std::optional<double>* spacerMinLength() const override { return &minLength_; }

private:
    std::optional<double> minLength_;
};

// Base of the nodes that wrap one child; layout priority passes through them.
class SingleChildNode : public ViewNode {
public:
    explicit SingleChildNode(View child) : child_(std::move(child)) {}
    // Used when the child can only be hashed in a context. It joins the parameters kept by
    // hashWith with the child's hash from childContext, so a node that measures its child in
    // another context must override childContext or this method. It returns 0 when hashWith never
    // ran or the child has no hash here.
    std::uint64_t builtLayoutHash(const LayoutContext& ctx) const override {
        if (!params_) return 0;
        auto c = childContext(ctx).layoutHash(child_);
        return c ? LayoutHasher(params_).add(c).done() : 0;
    }

protected:
    // Hashes this node by its kind and parameters with its child's hash (or, for a child that
    // builds, what it builds in each context).
    void hashWith(LayoutHasher params) {
        // Kept apart from layoutHash_ because the child's hash may be unknown now: layoutHash_
        // then becomes 0, but builtLayoutHash can still combine these parameters with what the
        // child turns out to be. Derived constructors call this in their body, once the members
        // they hash are initialised.
        params_ = params.done();
        auto c = child_.node()->layoutHash();
        layoutHash_ = c ? LayoutHasher(params_).add(c).done() : 0;
    }
    static LayoutHasher hashKind(LayoutKind k) { return LayoutHasher(std::uint64_t(k)); }
    // The context the child is measured in.
    virtual LayoutContext childContext(const LayoutContext& ctx) const { return ctx.child(0); }
    // 0 until hashWith has run, which builtLayoutHash takes as unknown.
    std::uint64_t params_ = 0;

public:
    // The outermost answer wins: LayoutPriorityNode returns its own value without asking further
    // in, and ScrollViewNode returns 0.
    double layoutPriority() const override { return child_.node()->layoutPriority(); }
    // Modifiers that keep the child's frame keep its baselines.
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

protected:
    View child_;
};

class FrameNode final : public SingleChildNode {
public:
    FrameNode(View child, const Frame& f);
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    // A frame can be larger or smaller than its child, so the pass-through of the base does not
    // fit here.
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

private:
    Frame f_;
};

class PaddingNode final : public SingleChildNode {
public:
    PaddingNode(View child, EdgeInsets insets) : SingleChildNode(std::move(child)), insets_(insets) {
        // All four insets count, since each takes room from the child or moves it. They are read
        // from insets_, and a new field that affects the size would have to be added here too.
        hashWith(hashKind(LayoutKind::padding).add(insets_.top).add(insets_.leading).add(insets_.bottom).add(insets_.trailing));
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

private:
    EdgeInsets insets_;
};

// Draws a second view with the child, while the child alone decides the size. The layer, its
// alignment and `overlay` stay out of the hash, so changing just those leaves the layout hash as
// it was. Should the layer ever affect the size, it would have to join the hash.
class LayerNode final : public SingleChildNode {
public:
    LayerNode(View child, View layer, Alignment a, bool overlay)
        : SingleChildNode(std::move(child)), layer_(std::move(layer)), alignment_(a), overlay_(overlay) {
        hashWith(hashKind(LayoutKind::layer));  // the layer takes the child's size
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    View layer_;
    Alignment alignment_;
    bool overlay_;
};

class FixedSizeNode final : public SingleChildNode {
public:
    FixedSizeNode(View child, bool h, bool v) : SingleChildNode(std::move(child)), h_(h), v_(v) {
        // Packs the two flags into one number from 0 to 3: horizontal alone gives 2, vertical
        // alone 1, both 3, so no two combinations hash alike.
        hashWith(hashKind(LayoutKind::fixedSize).add(std::uint64_t(h_) * 2 + std::uint64_t(v_)));
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    bool h_, v_;
};

class AspectRatioNode final : public SingleChildNode {
public:
    AspectRatioNode(View child, std::optional<double> ratio, ContentMode mode)
        : SingleChildNode(std::move(child)), ratio_(ratio), mode_(mode) {
        // Both values are hashed because the same child at the same ratio can come out at
        // different sizes under another content mode.
        hashWith(hashKind(LayoutKind::aspectRatio).add(ratio_).add(std::uint64_t(mode_)));
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    // Takes the context as well as the proposal, so the child's own measure can be consulted when
    // no ratio was given.
    ProposedSize childProposal(const ProposedSize& p, const LayoutContext& ctx) const;
    std::optional<double> ratio_;
    ContentMode mode_;
};

// Overlay scroll indicators' size.
inline constexpr double kScrollIndicatorThickness = 5, kScrollIndicatorInset = 2, kScrollIndicatorMinimum = 24;

// Shows a child that may be longer than the view along one axis. To the layout around it, it
// stands alone: the child's priority, baselines and the surrounding stack's axis all stop here.
class ScrollViewNode final : public SingleChildNode {
public:
    ScrollViewNode(View child, Axis axis) : SingleChildNode(std::move(child)), axis_(axis) {
        hashWith(hashKind(LayoutKind::scrollView).add(std::uint64_t(axis_)));
    }
    // With rows described by the caller, the row height, margin and centring join the hash, as
    // they bear on the content's layout. rows_ is set in the initialiser list, so reading through
    // it here is valid; in nodes made by the other constructor it is empty and must be tested
    // first.
    ScrollViewNode(View child, Axis axis, ScrollRows rows)
        : SingleChildNode(std::move(child)), axis_(axis), rows_(std::move(rows)) {
        hashWith(hashKind(LayoutKind::scrollView).add(std::uint64_t(axis_)).add(rows_->rowHeight).add(rows_->margin)
                     .add(std::uint64_t(rows_->centred)));
    }
    // Clears the stack axis, so that content does not behave as if it sat directly in the stack
    // around the scroll view. builtLayoutHash goes through this too, which keeps the hash in step
    // with the context the content is measured in.
    LayoutContext childContext(const LayoutContext& ctx) const override { return ctx.child(0).withStackAxis(std::nullopt); }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    // A priority set inside the content concerns the content alone and must not win room for the
    // scroll view among its neighbours.
    double layoutPriority() const override { return 0; }
    // Content moves under the view, so its baselines give neighbours nothing steady to align to.
    std::optional<double> baseline(bool, Size, const LayoutContext&) const override { return std::nullopt; }

private:
    // The thin bar over the trailing (or bottom) edge while it scrolls or holds the pointer.
    std::optional<Element> scrollIndicator(std::uint64_t key, const Rect& r, Size content, Point offset,
                                           const LayoutContext& ctx) const;
    Axis axis_;
    // Empty unless the constructor taking rows was used.
    std::optional<ScrollRows> rows_;
};

// Sizes and places exactly as its child does; what it changes is the answer to layoutPriority,
// which the container around it reads.
class LayoutPriorityNode final : public SingleChildNode {
public:
    LayoutPriorityNode(View child, double p) : SingleChildNode(std::move(child)), priority_(p) {
        // The priority is hashed although this node's own size does not depend on it, because the
        // container's sharing of space can.
        hashWith(hashKind(LayoutKind::priority).add(priority_));
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        // Measuring and placing both use child(0), so the child has the same path in either step.
        return ctx.child(0).measure(child_, p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override { return ctx.child(0).place(child_, r); }
    double layoutPriority() const override { return priority_; }

private:
    double priority_;
};

// A modifier that leaves layout alone and changes the placed element: drawing effects,
// hit testing, gestures, accessibility. `wrap` puts the child in its own element first.
class EffectNode final : public SingleChildNode {
public:
    using Apply = std::function<void(Element&, const LayoutContext&)>;
    EffectNode(View child, Apply apply, bool wrap, std::string kind = "Effect")
        : SingleChildNode(std::move(child)), apply_(std::move(apply)), wrap_(wrap), kind_(std::move(kind)) {
        // Neither the hash nor sizeThatFits looks at apply_, so an Apply that altered the child's
        // size would go unnoticed by both. It must confine itself to the placed element.
        hashWith(hashKind(LayoutKind::effect));  // effects leave layout alone
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        return ctx.child(0).measure(child_, p);
    }
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    // Forwarded so that a spacer with an effect on it still counts as a spacer. Wrappers that do
    // not forward this, such as PaddingNode, hide the spacer inside them.
    const std::optional<double>* spacerMinLength() const override { return child_.node()->spacerMinLength(); }

private:
    Apply apply_;
    bool wrap_;
    std::string kind_;
};

// Lays its child out in a changed copy of the environment. childContext is not overridden and
// would return the context without the change, so the methods that reach the child go through
// inner() instead, builtLayoutHash among them.
class EnvironmentNode final : public SingleChildNode {
public:
    // `changeHash`: what the change does to layout (the values it sets that layout reads), 0
    // when unknown (a caller's own change: the node has no layout hash then).
    EnvironmentNode(View child, std::function<void(Environment&)> change, std::uint64_t changeHash = 0)
        : SingleChildNode(std::move(child)), change_(std::move(change)) {
        // Without a changeHash hashWith is skipped and params_ stays 0. The override of
        // builtLayoutHash does not read params_, so such a node can still be hashed once there is
        // a context.
        if (changeHash) hashWith(hashKind(LayoutKind::environment).add(changeHash));
    }
    std::uint64_t builtLayoutHash(const LayoutContext& ctx) const override {
        // What the change made is in the inner environment's hash.
        auto in = inner(ctx);
        // The child is hashed in the changed context, the one it is laid out in; a 0 from it is
        // passed on as 0.
        auto c = in.layoutHash(child_);
        return c ? LayoutHasher(std::uint64_t(LayoutKind::environment)).add(in.environmentHash()).add(c).done() : 0;
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    const std::optional<double>* spacerMinLength() const override { return child_.node()->spacerMinLength(); }
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

private:
    LayoutContext inner(const LayoutContext& ctx) const;
    std::function<void(Environment&)> change_;
};

// Gives its child an identity of the caller's choosing by mixing the id into the path.
class IdNode final : public SingleChildNode {
public:
    IdNode(View child, std::string id) : SingleChildNode(std::move(child)), id_(std::move(id)) {
        hashWith(hashKind(LayoutKind::id).add(id_));
    }
    LayoutContext childContext(const LayoutContext& ctx) const override {
        // The id is folded into the path before stepping to the child, so everything below gets a
        // path that depends on it. Whatever is kept by path, such as the key LifecycleNode
        // records, therefore starts afresh when the id changes. Measuring and placing need this
        // same path, or the child would be looked up as two different ones.
        return ctx.withPath(ctx.path() ^ hashString(id_)).child(0);
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    std::string id_;
};

class TextNode final : public ViewNode {
public:
    explicit TextNode(std::string text) : text_(std::move(text)) {
        // Covers the string alone. What the environment adds to the size is not in it, so equal
        // hashes mean equal text, not equal sizes under different environments.
        layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::text)).add(text_).done();
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

private:
    std::string text_;
};

class ImageNode final : public ViewNode {
public:
    ImageNode(ImageRef image, ImageOptions options);
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    // Const, so the result is a View to use in place of this one; the node itself stays as it is.
    View resizable() const;

private:
    ImageRef image_;
    ImageOptions options_;
};

class SymbolNode final : public ViewNode {
public:
    SymbolNode(std::string name, std::optional<double> pointSize) : name_(std::move(name)), pointSize_(pointSize) {
        // An absent size is hashed as absent rather than resolved, because font() needs an
        // environment and there is none during construction.
        layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::symbol)).add(name_).add(pointSize_).done();
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    Font font(const Environment& env) const;
    std::string name_;
    std::optional<double> pointSize_;
};

class ShapeNode final : public ViewNode {
public:
    enum class Mode { fill, stroke, strokeBorder };
    ShapeNode(Shape shape, Mode mode, ShapeStyle style, StrokeStyle stroke, FillRule rule)
        : shape_(std::move(shape)), mode_(mode), style_(std::move(style)), stroke_(std::move(stroke)), rule_(rule) {
        // Mode, style, stroke and fill rule are left out, so a recoloured shape, or one switched
        // from fill to stroke, keeps its layout hash.
        layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::shape)).done();  // takes what it is offered
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    Shape shape_;
    Mode mode_;
    ShapeStyle style_;
    StrokeStyle stroke_;
    FillRule rule_;
};

class CanvasNode final : public ViewNode {
public:
    explicit CanvasNode(std::function<void(platform::Canvas&, Size)> draw) : draw_(std::move(draw)) {
        // The drawing function cannot be compared and has no say in the size, so the kind
        // suffices.
        layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::canvas)).done();
    }
    // Takes what is offered, with a default standing in for a side the proposal leaves open.
    Size sizeThatFits(const ProposedSize& p, const LayoutContext&) const override { return p.replacingUnspecified(); }
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    std::function<void(platform::Canvas&, Size)> draw_;
};

// Builds its content from the geometry it was given. The size comes from the proposal alone, so
// measuring does not call content_, and what the content holds cannot affect the layout around it.
class GeometryReaderNode final : public ViewNode {
public:
    explicit GeometryReaderNode(std::function<View(const GeometryProxy&)> content) : content_(std::move(content)) {
        layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::geometryReader)).done();  // takes what it is offered
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext&) const override { return p.replacingUnspecified(); }
    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    std::function<View(const GeometryProxy&)> content_;
};

// Its label comes from a function of a bool, so no hash is set at construction and builtLayoutHash
// answers per context. The node must be owned by a shared_ptr, as shared_from_this throws
// otherwise.
class ButtonNode final : public ViewNode, public std::enable_shared_from_this<ButtonNode> {
public:
    // `plain`: the label before the automatic look's press feedback (what a style is given).
    ButtonNode(std::function<View(bool)> label, std::function<void()> action, std::optional<View> plain = std::nullopt,
               bool dims = true)
        : label_(std::move(label)), action_(std::move(action)), plain_(std::move(plain)), dims_(dims) {}
    std::uint64_t builtLayoutHash(const LayoutContext& ctx) const override;
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override {
        // The label is built for this context and asked in child(0), so the baseline belongs to
        // the label as it stands now.
        return ctx.child(0).baseline(build(ctx), first, size);
    }

private:
    View build(const LayoutContext& ctx) const;
    std::function<View(bool)> label_;
    std::function<void()> action_;
    std::optional<View> plain_;
    bool dims_ = true;
};

// A view whose content is known only once its function has run, so it has no hash at construction.
// Like ButtonNode, it must be owned by a shared_ptr for shared_from_this to work.
class ComponentNode final : public ViewNode, public std::enable_shared_from_this<ComponentNode> {
public:
    explicit ComponentNode(std::function<View()> body) : body_(std::move(body)) {}
    // An environment reader: a component whose body is built from the environment it is placed
    // in, and built again only when what it read of that environment changed.
    struct Reads {};
    // The empty Reads tag selects this constructor, which fills read_ and leaves body_ empty; the
    // other does the reverse.
    ComponentNode(Reads, std::function<View(const Environment&)> read) : read_(std::move(read)) {}
    std::uint64_t builtLayoutHash(const LayoutContext& ctx) const override;
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override;
    Element place(const Rect& r, const LayoutContext& ctx) const override;
    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override;

private:
    View build(const LayoutContext& ctx) const;
    View runBody(const LayoutContext& ctx, std::vector<const void*>* reads) const;
    // One of these two is set, depending on the constructor. Check which before calling, as an
    // empty std::function throws when called.
    std::function<View()> body_;
    std::function<View(const Environment&)> read_;
};

class LifecycleNode final : public SingleChildNode {
public:
    LifecycleNode(View child, Lifecycle what) : SingleChildNode(std::move(child)), what_(std::move(what)) {
        hashWith(hashKind(LayoutKind::lifecycle));
    }
    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        return ctx.child(0).measure(child_, p);
    }
    // Registers with the pass only here, so measuring a view does not count as showing it. The
    // entry goes in before the child is placed, which puts an outer node's entry ahead of those
    // inside it.
    Element place(const Rect& r, const LayoutContext& ctx) const override {
        // A copy, because the node is const and can be placed again under another path.
        Lifecycle l = what_;
        // The node's own path, not its child's, is what identifies it from one pass to the next.
        l.key = ctx.path();
        ctx.pass().lifecycle.push_back(std::move(l));
        return ctx.child(0).place(child_, r);
    }
    const std::optional<double>* spacerMinLength() const override { return child_.node()->spacerMinLength(); }

private:
    Lifecycle what_;
};

namespace detail {
// The component being placed on this thread (0: none). Values that move while laid out (a
// matched geometry in flight) belong to it, so its frames rebuild and redraw it alone rather
// than the whole host.
std::uint64_t placingComponent();
}  // namespace detail

}  // namespace platform::ui
