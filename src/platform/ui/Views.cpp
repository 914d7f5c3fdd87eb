// The view functions, modifiers, leaf views and the layout context.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/graphics/MulticolorSymbols.h"
#include "platform/graphics/Symbols.h"
#include "platform/graphics/TextCache.h"
#include "platform/ui/Indicators.h"
#include "platform/ui/Kit.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/Nodes.h"

namespace platform::ui {

namespace {

// Builds trees of view nodes and supplies the layout machinery that turns them into drawable
// elements. View functions and modifiers wrap a node in another one, and many replace non-finite
// numbers before layout sees them. A pass then asks nodes for sizes through
// LayoutContext::measure, which answers from caches where it can, and places them through
// LayoutContext::place. The context carries the environment, whose hash is part of the key for
// kept sizes, and a path that identifies a view from pass to pass. Text goes through
// TextLayoutCache in both steps, so what is drawn matches what was measured.
std::uint64_t mix(std::uint64_t x) {
    // Without this addition an input of 0 would stay 0 through the shifts and multiplications. The
    // steps are reversible, so two different inputs give two different results.
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// One shared empty node stands in for a null one, so that views made by the constructors below
// have a node to call without a check.
const std::shared_ptr<const ViewNode>& emptyNode() {
    static const std::shared_ptr<const ViewNode> n = std::make_shared<EmptyNode>();
    return n;
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// With wrap false the change is applied to the child's own element; with wrap true the child gets
// a new element around it. Properties that are assigned outright, such as a clip or a shadow, use
// a wrapper so that two of them on one view do not overwrite each other; those that combine, such
// as opacity, do not need one.
View effect(const View& v, EffectNode::Apply apply, bool wrap, std::string kind = "Effect") {
    return View(std::make_shared<EffectNode>(v, std::move(apply), wrap, std::move(kind)));
}

// `layout`: the hash of what the change does to layout (0: unknown).
View environmentChange(const View& v, std::function<void(Environment&)> change, std::uint64_t layout = 0) {
    return View(std::make_shared<EnvironmentNode>(v, std::move(change), layout));
}

// Copies the bits without converting the number. 0.0 and -0.0 come out different, which is why
// LayoutHasher::add folds them first.
std::uint64_t bitsOf(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// A font field that changes the size of text must be added here, or sizes kept for the old value
// would be used for the new one. The two flags share one number: monospaced digits without italic
// give 2, both give 3.
std::uint64_t fontHash(const Font& f) {
    return LayoutHasher(0x666f6e74)
        .add(f.size)
        .add(std::uint64_t(f.weight))
        .add(std::uint64_t(f.width))
        .add(std::uint64_t(f.design))
        .add(std::uint64_t(f.monospacedDigits) * 2 + std::uint64_t(f.italic))
        .add(f.family)
        .done();
}

// Tags of environment changes whose values layout never reads.
enum class LookChange : std::uint64_t { foreground = 101, custom, disabled };

// Composes a drawing transform about an anchor of the element's frame.
void transformAbout(Element& e, const AffineTransform& t, UnitPoint anchor) {
    // Moves the anchor to the origin, applies t, and moves it back. Scaling by 2 about (50, 50)
    // takes the point (60, 50) to (10, 0), then (20, 0), then (70, 50). The result follows the
    // transforms already on the element.
    Point a = anchor.in(e.frame);
    auto about = AffineTransform::translation(-a.x, -a.y).concatenating(t).concatenating(AffineTransform::translation(a.x, a.y));
    e.transform = e.transform.concatenating(about);
}

}  // namespace

std::uint64_t mixHash(std::uint64_t x) { return mix(x); }

std::uint64_t hashString(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    // The unsigned char keeps bytes above 127 from being sign-extended, which would make the hash
    // depend on the platform's char. The multiplication after each byte makes the order of the
    // characters count.
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// --- LayoutContext ------------------------------------------------------------------

LayoutHasher& LayoutHasher::add(double v) {
    if (v == 0) v = 0;  // -0 and 0 lay out alike
    return add(bitsOf(v));
}

// Covers the values layout may depend on and leaves out the foreground style, so a change of
// colour keeps the sizes already measured. A new environment field that affects size has to be
// added here, or measure returns sizes kept for the old value. The last number packs three values:
// colour scheme 1, motion not reduced and enabled give 1 * 4 + 0 + 1 = 5.
std::uint64_t environmentLayoutHash(const Environment& e) {
    return LayoutHasher(0x656e76)
        .add(fontHash(e.font))
        .add(std::uint64_t(e.lineLimit))
        .add(std::uint64_t(e.truncation))
        .add(std::uint64_t(e.multilineTextAlignment))
        .add(e.minimumScaleFactor)
        .add(e.lineSpacing)
        .add(e.tracking)
        .add(e.displayScale)
        .add(std::uint64_t(e.colorScheme) * 4 + std::uint64_t(e.reduceMotion) * 2 + std::uint64_t(e.isEnabled))
        .done();
}

std::size_t MeasureCache::hashOf(const Key& k) {
    std::uint64_t h = mix(k.hash ^ mix(k.environment + std::uint64_t(k.axis)));
    h = mix(h ^ bitsOf(k.w));
    return std::size_t(mix(h ^ bitsOf(k.h)));
}

// Finds the key's slot, or the empty one where it belongs, by linear probing. A slot holds the
// entry's number plus one, with 0 for empty. The mask works because the table's size is a power of
// two (64, then doubled), and the loop ends because store keeps at least half the slots empty. The
// reference is good until the next reindex.
std::uint32_t& MeasureCache::slotFor(const Key& k) {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t i = hashOf(k) & mask;; i = (i + 1) & mask) {
        std::uint32_t& slot = index_[i];
        if (slot == 0 || entry(slot - 1).key == k) return slot;
    }
}

void MeasureCache::reindex(std::size_t slots) {
    index_.assign(slots, 0);
    for (std::size_t i = 0; i < count_; ++i) slotFor(entry(i).key) = std::uint32_t(i + 1);
}

// Stamping the entry with the current fill_ is what lets it survive the next clear-out in endPass.
// The size pointed to stays put while entries are added, since blocks do not move, but endPass may
// shift it.
const Size* MeasureCache::find(const Key& k) {
    if (index_.empty()) return nullptr;
    const std::uint32_t slot = slotFor(k);
    if (slot == 0) return nullptr;
    Entry& e = entry(slot - 1);
    e.fill = fill_;
    return &e.size;
}

void MeasureCache::store(const Key& k, Size s) {
    ++misses_;
    // Grows before the slot is looked up, since reindexing would invalidate the reference. With 64
    // slots the 32nd entry still fits (64 > 64 is false), and the 33rd doubles the table to 128.
    if ((count_ + 1) * 2 > index_.size()) reindex(std::max<std::size_t>(64, index_.size() * 2));
    std::uint32_t& slot = slotFor(k);
    if (slot != 0) {
        entry(slot - 1) = Entry{k, s, fill_};
        return;
    }
    // A new block is needed just when the entries fill the ones there are. After clear the blocks
    // remain, so a cache in use again fills those first, without allocating.
    if (count_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlock));
    entry(count_) = Entry{k, s, fill_};
    slot = std::uint32_t(++count_);
}

void MeasureCache::endPass() {
    // A kept subtree answers for everything inside it, so what a pass did not ask for may still
    // be needed by the next: only a full table lets go of what went unasked since it last did.
    if (count_ <= kCapacity) return;
    std::size_t kept = 0;
    // Packs the survivors to the front. The write position never passes the read position, so no
    // entry is overwritten before it has been looked at.
    for (std::size_t i = 0; i < count_; ++i)
        if (entry(i).fill == fill_) entry(kept++) = entry(i);
    count_ = kept;
    // Rounds up to whole blocks: if a block held 4 entries, 5 survivors would need (5 + 3) / 4 =
    // 2.
    blocks_.resize((count_ + kBlock - 1) / kBlock);
    // The survivors have moved, so the numbers in the table are wrong until it is rebuilt. Its
    // size can stay, as there are no more entries than before.
    reindex(index_.size());
    ++fill_;
}

// Keeps the blocks and the table's capacity for reuse. release gives the memory back by swapping
// with empty vectors, which clearing alone does not do.
void MeasureCache::clear() {
    count_ = 0;
    index_.clear();
}

void MeasureCache::release() {
    count_ = 0;
    std::vector<std::unique_ptr<Entry[]>>().swap(blocks_);
    std::vector<std::uint32_t>().swap(index_);
}

std::size_t LayoutPass::EnvironmentKeyHash::operator()(const std::pair<const void*, const Environment*>& k) const {
    return std::size_t(mix(reinterpret_cast<std::uintptr_t>(k.first) ^ mix(reinterpret_cast<std::uintptr_t>(k.second))));
}

std::size_t LayoutPass::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = mix(reinterpret_cast<std::uintptr_t>(k.node) ^ mix(k.path));
    auto bits = [](double d) {
        std::uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    };
    h = mix(h ^ bits(k.w));
    h = mix(h ^ bits(k.h));
    return std::size_t(h);
}

// Derives the child's path from the parent's path and the child's index, so the same place in the
// tree gets the same path in the next pass. Pressed states, focus and styled buttons are looked up
// by path: a view given another index is a different view to them.
LayoutContext LayoutContext::child(std::uint64_t index) const {
    LayoutContext c = *this;
    c.path_ = mix(path_ ^ mix(index + 1));
    return c;
}

// The pointer and the hash are taken in the initialiser list, before the body moves env away. The
// context holds a bare pointer, so the pass must keep the environment alive, and the context must
// not outlive the pass.
LayoutContext::LayoutContext(LayoutPass& pass, std::shared_ptr<const Environment> env, std::uint64_t path)
    : pass_(&pass), env_(env.get()), envHash_(environmentLayoutHash(*env)), path_(path) {
    pass.keptEnvironments.push_back(std::move(env));
}

LayoutContext LayoutContext::withEnvironment(std::shared_ptr<const Environment> env) const {
    LayoutContext c = *this;
    c.env_ = env.get();
    c.envHash_ = environmentLayoutHash(*env);
    pass_->keptEnvironments.push_back(std::move(env));
    return c;
}

// Takes the hash computed when the environment was derived, and adds nothing to keptEnvironments
// because the derived record itself owns the environment.
LayoutContext LayoutContext::withEnvironment(const LayoutPass::DerivedEnvironment& env) const {
    LayoutContext c = *this;
    c.env_ = env.environment.get();
    c.envHash_ = env.hash;
    return c;
}

LayoutContext LayoutContext::withStackAxis(std::optional<Axis> axis) const {
    LayoutContext c = *this;
    c.stackAxis_ = axis;
    return c;
}

LayoutContext LayoutContext::withPath(std::uint64_t path) const {
    LayoutContext c = *this;
    c.path_ = path;
    return c;
}

LayoutContext LayoutContext::withVisibleRect(Rect r) const {
    LayoutContext c = *this;
    if (visible_) r = r.intersection(*visible_);
    c.visible_ = &pass_->visibleRects.emplace_back(r);
    return c;
}

Size LayoutContext::measure(const View& v, const ProposedSize& p) const {
    // Unspecified lengths are keyed by a value no real proposal takes.
    constexpr double kUnspecified = -1e300;
    const ViewNode* node = v.node().get();
    double w = p.width.value_or(kUnspecified), h = p.height.value_or(kUnspecified);
    // NaN and negative lengths become 0, so that a bad answer from a node does not spread through
    // its parents' sums. Infinity is let through.
    auto clean = [](Size s) {
        if (std::isnan(s.width) || s.width < 0) s.width = 0;
        if (std::isnan(s.height) || s.height < 0) s.height = 0;
        return s;
    };
    // A hashed subtree's size depends on its hash, environment, axis and proposal alone: kept
    // across passes and shared by equal subtrees.
    if (auto hash = pass_->kept ? layoutHash(v) : 0) {
        // Neither the node nor its path is in this key, so two equal subtrees in different places
        // share one size. The axis is stored as 0 for none and as its number plus one otherwise.
        MeasureCache::Key k{hash, envHash_, stackAxis_ ? int(*stackAxis_) + 1 : 0, w, h};
        if (auto found = pass_->kept->find(k)) return *found;
        Size s = clean(node->sizeThatFits(p, *this));
        pass_->kept->store(k, s);
        return s;
    }
    // Without a hash the size is good for this pass alone, keyed by node and path. Adding 7 keeps
    // an axis whose number is 0 apart from no axis, which leaves the path unchanged.
    LayoutPass::Key k{node, path_ ^ (stackAxis_ ? std::uint64_t(*stackAxis_) + 7 : 0), w, h};
    auto& m = pass_->measured;
    if (const Size* found = m.find(k)) return *found;
    Size s = clean(node->sizeThatFits(p, *this));
    m.emplace(k, s);
    return s;
}

// Asks the node for a fixed hash first, and otherwise for one that depends on what it builds in
// this context, as a button's does. A result of 0 means unknown; it is remembered as well, so the
// work is done once per pass, and measure then falls back to its per-pass table.
std::uint64_t LayoutContext::layoutHash(const View& v) const {
    const ViewNode* node = v.node().get();
    if (auto h = node->layoutHash()) return h;
    LayoutPass::Key k{node, path_, -3, -3};
    if (const auto* found = pass_->builtHashes.find(k)) return *found;
    std::uint64_t h = node->builtLayoutHash(*this);
    pass_->builtHashes.emplace(k, h);
    return h;
}

// Turns elements off but never on, so a view that disabled itself stays disabled in an enabled
// environment.
Element LayoutContext::place(const View& v, const Rect& r) const {
    Element e = v.node()->place(r, *this);
    if (!env_->isEnabled) e.isEnabled = false;
    return e;
}

// --- Text cache ---------------------------------------------------------------------

// Leading-aligned text that fits unwrapped lays out the same in any larger space: one entry
// serves the measuring and the placing of it (the cache keeps several times more rows). A
// single line lays out the same at any height as well, since a height keeps at least one line:
// the stacks' probes at no height or a negative one would otherwise shape it again each.
static bool naturalServes(const TextOptions& o, Size proposal, Size natural, bool oneLine) {
    // The comparisons are negated so that a NaN width fails them. For natural text of 80 by 16 on
    // one line, an offer of 200 by 0 is served; for two lines of 80 by 32, an offer of 200 by 20
    // is not.
    if (o.alignment != TextAlignment::leading || !(proposal.width > 0) || !(natural.width <= proposal.width)) return false;
    return natural.height <= proposal.height || (oneLine && !std::isnan(proposal.height));
}

static bool isOneLine(const TextMetrics& m) { return m.lineCount == 1 && !m.truncated; }

std::string TextLayoutCache::key(const std::string& text, const TextOptions& o, Size proposal) {
    // The options' numbers as bytes, then the text (formatting them cost more than the lookup).
    struct Head {
        double size, minimumScaleFactor, lineSpacing, tracking, width, height;
        int weight, fontWidth, design, digits, italic, lineLimit, truncation, alignment;
    } head{};
    head = {o.font.size, o.minimumScaleFactor, o.lineSpacing, o.tracking, proposal.width, proposal.height,
            int(o.font.weight), int(o.font.width), int(o.font.design), int(o.font.monospacedDigits), int(o.font.italic),
            o.lineLimit, int(o.truncation), int(o.alignment)};
    // The struct is copied in as raw bytes, so equal options give equal keys. Callers pass a
    // proposal of {0, 0} to get a key for the text and its options alone.
    std::string key(reinterpret_cast<const char*>(&head), sizeof head);
    key += o.font.family;
    // The separator keeps family and text apart: family A with text BC and family AB with text C
    // would otherwise share a key.
    key += '\x1f';
    key += text;
    return key;
}

// Leading-aligned text laid out at a width without truncation breaks its lines the same at any
// width from its widest line up to that one (each line fits, and the next word did not fit
// even in the larger width), and at any height its lines fit in: one layout serves them all.
// Placing adds a hair of slack to the measured width; the lines measured are kept there too,
// so what is drawn is what was measured.
bool TextLayoutCache::Span::serves(const TextOptions& o, Size proposal) const {
    // An exact match holds for truncated or centred text too. Otherwise, for lines laid out at
    // width 200 that came to 180 by 32, an offer of 190 by 40 is served; 170 is not, as a line
    // would break, nor is 220, where another word might fit.
    if (proposal.width == width && proposal.height == height) return true;
    constexpr double kPlacingSlack = 0.05;
    return o.alignment == TextAlignment::leading && !truncated && proposal.width > 0 && proposal.height > 0 &&
           size.width <= proposal.width && proposal.width <= width + kPlacingSlack && size.height <= proposal.height;
}

TextLayoutCache::Span* TextLayoutCache::findSpan(const std::string& textKey, const TextOptions& o, Size proposal,
                                                 bool needsLayout) {
    auto it = spans_.find(textKey);
    if (it == spans_.end()) return nullptr;
    // A span outlives the layout it was made from, holding it weakly: measuring needs the recorded
    // size alone, while placing needs the layout still to exist.
    for (auto& span : it->second)
        if (span.serves(o, proposal) && (!needsLayout || !span.layout.expired())) return &span;
    return nullptr;
}

void TextLayoutCache::addSpan(const std::string& textKey, Size proposal, const std::shared_ptr<const TextLayout>& layout) {
    // At capacity the whole table goes at once; the spans are a shortcut, and losing them costs
    // another lookup or layout. The list for one text drops its oldest span instead.
    if (spans_.size() >= kSizeCapacity) spans_.clear();
    auto& list = spans_[textKey];
    if (list.size() >= kSpansPerText) list.erase(list.begin());
    list.push_back({proposal.width, proposal.height, layout->size(), layout->metrics().truncated,
                    isOneLine(layout->metrics()), layout});
}

TextLayoutCache::Natural TextLayoutCache::natural(const std::string& text, const TextOptions& o, const std::string& textKey) {
    const Size unbounded{kInfinity, kInfinity};
    if (const Span* span = findSpan(textKey, o, unbounded, false)) return {span->size, span->oneLine};
    auto l = layout(text, o, unbounded);
    return {l->size(), isOneLine(l->metrics())};
}

Size TextLayoutCache::measure(const std::string& text, const TextOptions& o, Size proposal) {
    bool unbounded = std::isinf(proposal.width) && std::isinf(proposal.height);
    const std::string textKey = key(text, o, {0, 0});
    // An offer with limits tries the natural size first: text that fits as it is needs no layout
    // at the offered width. The unbounded case skips this, since it is the natural size itself.
    if (!unbounded) {
        const Natural n = natural(text, o, textKey);
        if (naturalServes(o, proposal, n.size, n.oneLine)) return n.size;
    }
    if (const Span* span = findSpan(textKey, o, proposal, false)) return span->size;
    // Kept with the placed layouts: the width a stack places text at is nearly always one its
    // measuring already laid the same lines out at.
    return layout(text, o, proposal)->size();
}

std::shared_ptr<const TextLayout> TextLayoutCache::layout(const std::string& text, const TextOptions& o, Size proposal) {
    bool unbounded = std::isinf(proposal.width) && std::isinf(proposal.height);
    if (!unbounded && o.alignment == TextAlignment::leading && proposal.width > 0 && !std::isnan(proposal.height)) {
        // Recurses once: the inner call is unbounded and so skips this branch. Text that fits is
        // served by its natural layout, giving one cached layout for many offered sizes.
        auto natural = layout(text, o, {kInfinity, kInfinity});
        if (naturalServes(o, proposal, natural->size(), isOneLine(natural->metrics()))) return natural;
    }
    std::string key = TextLayoutCache::key(text, o, proposal);
    if (auto it = map_.find(key); it != map_.end()) {
        // Splicing moves the node to the front without invalidating the iterator stored in the
        // entry, and keeps order_ sorted from most to least recently used.
        order_.splice(order_.begin(), order_, it->second.position);
        return it->second.layout;
    }
    const std::string textKey = TextLayoutCache::key(text, o, {0, 0});
    if (const Span* span = findSpan(textKey, o, proposal, true)) return span->layout.lock();
    // Shaped once for the process: a fresh host of a page shown before finds its texts there.
    auto layout = TextLayoutStore::shared().layout(text, o, proposal);
    // Evicts the least recently used layout. Text elements that still draw it are unaffected, as
    // their closures share ownership.
    if (map_.size() >= kCapacity) {
        map_.erase(order_.back());
        order_.pop_back();
    }
    // Pushed before the entry is made, because the entry keeps an iterator to this very node for
    // later splicing.
    order_.push_front(key);
    map_.emplace(key, Entry{layout, order_.begin()});
    addSpan(textKey, proposal, layout);
    return layout;
}

std::size_t TextLayoutCache::longestText() const {
    std::size_t longest = 0;
    for (const auto& [key, entry] : map_) longest = std::max(longest, entry.layout->text().size());
    return longest;
}

// --- View ---------------------------------------------------------------------------

View::View() : node_(emptyNode()) {}
View::View(std::shared_ptr<const ViewNode> node) : node_(node ? std::move(node) : emptyNode()) {}
View::View(const Shape& shape) : View(shape.fill()) {}

bool View::isEmpty() const { return node_->isEmptyView(); }

// Later lines override earlier ones, from general to specific: with all 10, horizontal 4 and
// leading 2, the result is top 10, bottom 10, trailing 4, leading 2. Unset and non-finite values
// leave the field as it is.
EdgeInsets Padding::insets() const {
    EdgeInsets e;
    auto set = [](double& field, std::optional<double> v) {
        if (v && std::isfinite(*v)) field = *v;
    };
    set(e.top, all); set(e.leading, all); set(e.bottom, all); set(e.trailing, all);
    set(e.leading, horizontal); set(e.trailing, horizontal);
    set(e.top, vertical); set(e.bottom, vertical);
    set(e.top, top); set(e.leading, leading); set(e.bottom, bottom); set(e.trailing, trailing);
    return e;
}

View View::frame(const Frame& f) const {
    bool fixed = f.width || f.height;
    bool flexible = f.minWidth || f.idealWidth || f.maxWidth || f.minHeight || f.idealHeight || f.maxHeight;
    // A node is given either fixed or flexible lengths, so a mix is split: the fixed frame goes
    // inside and the flexible one around it. The second call has no fixed lengths left, which ends
    // the recursion.
    if (fixed && flexible) {
        Frame a;
        a.width = f.width;
        a.height = f.height;
        a.alignment = f.alignment;
        Frame b = f;
        b.width.reset();
        b.height.reset();
        return View(std::make_shared<FrameNode>(*this, a)).frame(b);
    }
    return View(std::make_shared<FrameNode>(*this, f));
}

View View::frame(double width, double height, Alignment a) const {
    Frame f;
    f.width = width;
    f.height = height;
    f.alignment = a;
    return frame(f);
}

View View::padding(double all) const { return padding(EdgeInsets::all(finiteOr(all, 0))); }
View View::padding(const Padding& p) const { return padding(p.insets()); }
View View::padding(const EdgeInsets& e) const {
    EdgeInsets c(finiteOr(e.top, 0), finiteOr(e.leading, 0), finiteOr(e.bottom, 0), finiteOr(e.trailing, 0));
    return View(std::make_shared<PaddingNode>(*this, c));
}

View View::fixedSize(bool horizontal, bool vertical) const {
    return View(std::make_shared<FixedSizeNode>(*this, horizontal, vertical));
}

View View::layoutPriority(double priority) const {
    return View(std::make_shared<LayoutPriorityNode>(*this, finiteOr(priority, 0)));
}

View View::aspectRatio(std::optional<double> ratio, ContentMode mode) const {
    if (ratio && !(std::isfinite(*ratio) && *ratio > 0)) ratio.reset();
    return View(std::make_shared<AspectRatioNode>(*this, ratio, mode));
}

// Works just on an image that has no modifier yet. Once a modifier has wrapped it, the outermost
// node is no longer an ImageNode and the view comes back unchanged, so this must come first in the
// chain.
View View::resizable() const {
    if (auto img = dynamic_cast<const ImageNode*>(node_.get())) return img->resizable();
    return *this;
}

View View::background(const View& v, Alignment a) const {
    return View(std::make_shared<LayerNode>(*this, v, a, false));
}
View View::background(const ShapeStyle& style) const { return background(Rectangle().fill(style)); }
View View::background(const ShapeStyle& style, const Shape& shape) const { return background(shape.fill(style)); }
View View::overlay(const View& v, Alignment a) const { return View(std::make_shared<LayerNode>(*this, v, a, true)); }
View View::border(const ShapeStyle& style, double width) const { return overlay(Rectangle().strokeBorder(style, width)); }

// Multiplies into the element's opacity, so nested uses combine: 0.5 and 0.5 give 0.25. NaN is
// caught first and counts as opaque, because clamp would let it through.
View View::opacity(double o) const {
    double v = std::isnan(o) ? 1 : std::clamp(o, 0.0, 1.0);
    return effect(*this, [v](Element& e, const LayoutContext&) { e.opacity *= v; }, false);
}

View View::offset(double x, double y) const {
    double dx = finiteOr(x, 0), dy = finiteOr(y, 0);
    return effect(*this, [dx, dy](Element& e, const LayoutContext&) {
        e.transform = e.transform.concatenating(AffineTransform::translation(dx, dy));
    }, false);
}

View View::scaleEffect(double s, UnitPoint anchor) const { return scaleEffect(s, s, anchor); }
View View::scaleEffect(double sx, double sy, UnitPoint anchor) const {
    double x = finiteOr(sx, 1), y = finiteOr(sy, 1);
    return effect(*this, [x, y, anchor](Element& e, const LayoutContext&) {
        transformAbout(e, AffineTransform::scaling(x, y), anchor);
    }, false);
}

View View::rotationEffect(double radians, UnitPoint anchor) const {
    double r = finiteOr(radians, 0);
    return effect(*this, [r, anchor](Element& e, const LayoutContext&) {
        transformAbout(e, AffineTransform::rotation(r), anchor);
    }, false);
}

View View::rotationEffect(LiveAngle angle, UnitPoint anchor) const {
    if (!angle.radians) return *this;
    auto live = std::make_shared<const LiveAngle>(std::move(angle));
    return effect(*this, [live, anchor](Element& e, const LayoutContext&) {
        e.liveTurn = live;
        e.liveAnchor = anchor.in(e.frame);
    }, true, "Turn");
}

// Borrows the live rotation's field with no angle set, and therefore needs a wrapper of its own:
// on the element of a turning view it would replace the angle. Rates below 1 become 1.
View View::drawnEachFrame(int maxFrameRate, std::function<bool()> changed) const {
    const int rate = std::max(1, maxFrameRate);
    auto watch = std::make_shared<const LiveAngle>(LiveAngle{.changed = std::move(changed)});
    return effect(*this, [rate, watch](Element& e, const LayoutContext&) {
        e.liveTurn = watch;  // no angle: its watch alone
        e.liveFrameRate = rate;
    }, true, "EachFrame");
}

View View::clipShape(const Shape& shape, FillRule rule) const {
    return effect(*this, [shape, rule](Element& e, const LayoutContext&) {
        e.clip = shape.path(e.frame);
        e.clipRule = rule;
    }, true, "Clip");
}
View View::clipped() const { return clipShape(Rectangle()); }
View View::cornerRadius(double radius, RoundedCornerStyle style) const {
    return clipShape(RoundedRectangle(radius, style));
}

View View::shadow(Color color, double radius, double x, double y) const {
    if (!(color.a > 0)) return *this;  // an invisible shadow costs nothing
    platform::Shadow s;
    s.color = color;
    s.radius = std::max(0.0, finiteOr(radius, 0));
    s.offset = {finiteOr(x, 0), finiteOr(y, 0)};
    return effect(*this, [s](Element& e, const LayoutContext&) { e.shadow = s; }, true, "Shadow");
}

View View::blur(double radius, bool opaque) const {
    double r = std::max(0.0, finiteOr(radius, 0));
    if (r == 0) return *this;
    return effect(*this, [r, opaque](Element& e, const LayoutContext&) {
        e.blur = r;
        e.opaqueBlur = opaque;
    }, true, "Blur");
}

View View::blendMode(BlendMode mode) const {
    return effect(*this, [mode](Element& e, const LayoutContext&) { e.blendMode = mode; }, true, "Blend");
}

View View::mask(const View& m, Alignment a) const {
    // The mask is laid over the content as a second child. destinationIn then keeps the content
    // where the mask is opaque, and the group confines that blend to these two layers; without it,
    // what lies behind would be affected as well.
    View layered(std::make_shared<LayerNode>(*this, m, a, true));
    return effect(layered, [](Element& e, const LayoutContext&) {
        e.kind = "Mask";
        e.group = true;
        if (e.children.size() == 2) {
            Element& m = e.children[1];
            m.blendMode = BlendMode::destinationIn;
            m.hitTestingAllowed = false;
            m.accessibility.hidden = true;
        }
    }, false);
}

View View::compositingGroup() const {
    return effect(*this, [](Element& e, const LayoutContext&) { e.group = true; }, true, "Group");
}

View View::hidden(bool isHidden) const {
    if (!isHidden) return *this;
    return effect(*this, [](Element& e, const LayoutContext&) {
        e.opacity = 0;
        e.hitTestingAllowed = false;
        e.accessibility.hidden = true;
    }, true, "Hidden");
}

View View::font(const Font& f) const {
    return environmentChange(*this, [f](Environment& e) { e.font = f; }, fontHash(f));
}
// The layout tag is the same for whatever colour is given, since colour does not change sizes:
// what was measured survives a recolouring.
View View::foregroundColor(std::optional<Color> c) const {
    return environmentChange(*this, [c](Environment& e) {
        if (c) e.foregroundStyle = ShapeStyle(*c);
        else e.foregroundStyle.reset();
    }, std::uint64_t(LookChange::foreground));
}
View View::foregroundStyle(const ShapeStyle& style) const {
    return environmentChange(*this, [style](Environment& e) {
        // The foreground style of a foreground style is what was there already.
        if (!style.isForeground()) e.foregroundStyle = style;
    }, std::uint64_t(LookChange::foreground));
}
View View::lineLimit(int lines) const {
    int n = std::max(0, lines);
    // The modifiers from here to reduceMotion seed their hash with a number of their own, so that
    // lineSpacing(2) and tracking(2) do not come out alike.
    return environmentChange(*this, [n](Environment& e) { e.lineLimit = n; }, LayoutHasher(1).add(std::uint64_t(n)).done());
}
View View::truncation(TruncationMode mode) const {
    return environmentChange(*this, [mode](Environment& e) { e.truncation = mode; }, LayoutHasher(2).add(std::uint64_t(mode)).done());
}
View View::multilineTextAlignment(TextAlignment a) const {
    return environmentChange(*this, [a](Environment& e) { e.multilineTextAlignment = a; }, LayoutHasher(3).add(std::uint64_t(a)).done());
}
View View::minimumScaleFactor(double f) const {
    double v = std::isfinite(f) ? std::clamp(f, 0.01, 1.0) : 1;
    return environmentChange(*this, [v](Environment& e) { e.minimumScaleFactor = v; }, LayoutHasher(4).add(v).done());
}
View View::lineSpacing(double points) const {
    double v = finiteOr(points, 0);
    return environmentChange(*this, [v](Environment& e) { e.lineSpacing = v; }, LayoutHasher(5).add(v).done());
}
View View::tracking(double points) const {
    double v = finiteOr(points, 0);
    return environmentChange(*this, [v](Environment& e) { e.tracking = v; }, LayoutHasher(6).add(v).done());
}
View View::colorScheme(ColorScheme scheme) const {
    return environmentChange(*this, [scheme](Environment& e) { e.colorScheme = scheme; }, LayoutHasher(7).add(std::uint64_t(scheme)).done());
}
View View::reduceMotion(bool on) const {
    return environmentChange(*this, [on](Environment& e) { e.reduceMotion = on; }, LayoutHasher(8).add(std::uint64_t(on)).done());
}
View View::disabled(bool isDisabled) const {
    if (!isDisabled) return *this;
    return environmentChange(*this, [](Environment& e) { e.isEnabled = false; }, std::uint64_t(LookChange::disabled));
}
View View::transformEnvironment(std::function<void(Environment&)> change) const {
    // No hash is given, because the caller's function may set anything, including what layout
    // depends on.
    return environmentChange(*this, std::move(change));
}
// Values of caller-defined keys reach layout only through builders, which have no hash.
View View::customEnvironment(std::function<void(Environment&)> change) const {
    return environmentChange(*this, std::move(change), std::uint64_t(LookChange::custom));
}

View View::contentShape(const Shape& shape) const {
    return effect(*this, [shape](Element& e, const LayoutContext&) {
        e.hitArea = HitArea::shape;
        e.hitShape = shape.path(e.frame);
    }, false);
}

View View::allowsHitTesting(bool allowed) const {
    if (allowed) return *this;
    return effect(*this, [](Element& e, const LayoutContext&) { e.hitTestingAllowed = false; }, false);
}

View View::onHover(std::function<void(bool)> action) const {
    return effect(*this, [action](Element& e, const LayoutContext& ctx) {
        // The wrapper is a new element, so the environment's enablement is copied onto it; without
        // this a disabled view would still look enabled to input handling.
        e.isEnabled = ctx.environment().isEnabled;
        e.ensureHandlers().hover = action;
    }, true, "Hover");
}

View View::onTapGesture(int count, std::function<void()> action) const {
    int n = std::max(1, count);
    return effect(*this, [n, action](Element& e, const LayoutContext& ctx) {
        e.isEnabled = ctx.environment().isEnabled;
        // Appended, not assigned: EffectNode::place applies a second tap to the same element, so
        // single and double taps end up in one list.
        e.ensureHandlers().taps.push_back({n, action});
    }, true, "Tap");
}

View View::onLongPressGesture(LongPressGesture g) const {
    if (!(std::isfinite(g.minimumDuration) && g.minimumDuration >= 0)) g.minimumDuration = 0.5;
    if (!(std::isfinite(g.maximumDistance) && g.maximumDistance >= 0)) g.maximumDistance = 10;
    return effect(*this, [g](Element& e, const LayoutContext& ctx) {
        e.isEnabled = ctx.environment().isEnabled;
        e.ensureHandlers().longPress = g;
    }, true, "LongPress");
}
View View::onLongPressGesture(std::function<void()> action) const {
    LongPressGesture g;
    g.onEnded = std::move(action);
    return onLongPressGesture(g);
}

View View::gesture(DragGesture drag) const {
    if (!(std::isfinite(drag.minimumDistance) && drag.minimumDistance >= 0)) drag.minimumDistance = 10;
    return effect(*this, [drag](Element& e, const LayoutContext& ctx) {
        e.isEnabled = ctx.environment().isEnabled;
        e.ensureHandlers().drag = drag;
    }, true, "Drag");
}

View View::onAppear(std::function<void()> action) const {
    Lifecycle l;
    l.appear = std::move(action);
    return View(std::make_shared<LifecycleNode>(*this, std::move(l)));
}
View View::onDisappear(std::function<void()> action) const {
    Lifecycle l;
    l.disappear = std::move(action);
    return View(std::make_shared<LifecycleNode>(*this, std::move(l)));
}
View View::task(std::string id, std::function<platform::TaskHandle()> start) const {
    Lifecycle l;
    l.taskID = std::move(id);
    l.startTask = std::move(start);
    return View(std::make_shared<LifecycleNode>(*this, std::move(l)));
}

View View::onScrollWheel(std::function<void(const ScrollEvent&)> action) const {
    return effect(*this, [action](Element& e, const LayoutContext& ctx) {
        e.isEnabled = ctx.environment().isEnabled;
        e.ensureHandlers().scrollWheel = action;
    }, true, "ScrollWheel");
}

View View::id(const std::string& identity) const { return View(std::make_shared<IdNode>(*this, identity)); }

namespace {
// Copies just the fields that are set. Outer modifiers run after inner ones, so the outermost
// value wins field by field while the rest stays. Traits are merged instead: adding one keeps
// those the view gave itself.
void describe(Element& e, const Accessibility& a, const LayoutContext& ctx) {
    auto& t = e.accessibility;
    // Actions make the element something to operate, so it must follow the environment's
    // enablement; the && keeps it from being enabled again.
    if (a.actions) e.isEnabled = e.isEnabled && ctx.environment().isEnabled;
    if (a.label) t.label = a.label;
    if (a.value) t.value = a.value;
    if (a.identifier) t.identifier = a.identifier;
    if (a.hint) t.hint = a.hint;
    if (a.traits) t.traits = AccessibilityTrait(std::uint32_t(t.traits.value_or(AccessibilityTrait::none)) |
                                                std::uint32_t(*a.traits));
    if (a.hidden) t.hidden = a.hidden;
    if (a.children) t.children = a.children;
    if (a.role) t.role = a.role;
    if (a.minValue) t.minValue = a.minValue;
    if (a.maxValue) t.maxValue = a.maxValue;
    if (a.currentValue) t.currentValue = a.currentValue;
    if (a.step) t.step = a.step;
    if (a.actions) t.actions = a.actions;
}
}  // namespace

View View::accessibility(const Accessibility& a) const {
    return effect(*this, [a](Element& e, const LayoutContext& ctx) { describe(e, a, ctx); }, false);
}
// make runs at placement, so the description is as fresh as the last time the view was placed.
View View::liveAccessibility(std::function<Accessibility()> make) const {
    return effect(*this, [make](Element& e, const LayoutContext& ctx) {
        if (make) describe(e, make(), ctx);
    }, false);
}
View View::accessibilityIdentifier(const std::string& id) const {
    Accessibility a;
    a.identifier = id;
    return accessibility(a);
}
View View::accessibilityLabel(const std::string& label) const {
    Accessibility a;
    a.label = label;
    return accessibility(a);
}
View View::accessibilityValue(const std::string& value) const {
    Accessibility a;
    a.value = value;
    return accessibility(a);
}
View View::accessibilityHidden(bool hidden) const {
    Accessibility a;
    a.hidden = hidden;
    return accessibility(a);
}
View View::help(const std::string& text) const {
    return effect(*this, [text](Element& e, const LayoutContext& ctx) {
        // The colour scheme is stored with the text because ViewHost shows the tooltip later,
        // outside the layout, where the environment is no longer at hand.
        e.help = std::make_shared<const HelpText>(HelpText{text, ctx.environment().colorScheme});
        // Also the hint, unless the view gives one of its own (before or after).
        if (!e.accessibility.hint) e.accessibility.hint = text;
    }, false, "Help");
}

// --- Building blocks ----------------------------------------------------------------

View HStack(std::vector<View> c) { return HStack(VerticalAlignment::center, 8, std::move(c)); }
View HStack(double spacing, std::vector<View> c) { return HStack(VerticalAlignment::center, spacing, std::move(c)); }
View HStack(VerticalAlignment a, double spacing, std::vector<View> c) {
    // The alignment is stored as a plain int so that one node class serves both directions; its
    // meaning depends on the axis passed with it.
    return View(std::make_shared<StackNode>(Axis::horizontal, int(a), spacing, std::move(c)));
}
View VStack(std::vector<View> c) { return VStack(HorizontalAlignment::center, 8, std::move(c)); }
View VStack(double spacing, std::vector<View> c) { return VStack(HorizontalAlignment::center, spacing, std::move(c)); }
View VStack(HorizontalAlignment a, double spacing, std::vector<View> c) {
    return View(std::make_shared<StackNode>(Axis::vertical, int(a), spacing, std::move(c)));
}
View ZStack(std::vector<View> c, Alignment a) { return View(std::make_shared<ZStackNode>(std::move(c), a)); }
View Group(std::vector<View> c) { return View(std::make_shared<GroupNode>(std::move(c))); }
View Spacer(std::optional<double> minLength) { return View(std::make_shared<SpacerNode>(minLength)); }
View ColorView(Color c) {
    auto v = Rectangle().fill(c);
    return v;
}
View Text(std::string text) { return View(std::make_shared<TextNode>(sanitizeUTF8(text))); }
View Image(ImageRef image, ImageOptions options) { return View(std::make_shared<ImageNode>(std::move(image), options)); }
View Symbol(std::string name, std::optional<double> pointSize) {
    if (pointSize && !(std::isfinite(*pointSize) && *pointSize > 0)) pointSize.reset();
    if (!hasSymbol(name)) return View();
    return View(std::make_shared<SymbolNode>(std::move(name), pointSize));
}
View Canvas(std::function<void(platform::Canvas&, Size)> draw) { return View(std::make_shared<CanvasNode>(std::move(draw))); }
View MulticolorSymbol(std::string name, double pointSize) {
    if (!hasMulticolorSymbol(name)) return Symbol(std::move(name), pointSize);
    // Copied first, because name is moved into the drawing closure. The canvas gives itself no
    // accessibility label, so the symbol's name serves as one.
    const std::string label = name;
    return Canvas([name = std::move(name)](platform::Canvas& c, Size s) { drawMulticolorSymbol(c, name, {0, 0, s.width, s.height}); })
        .frame(pointSize, pointSize)
        .accessibility(Accessibility{.label = label, .traits = AccessibilityTrait::image});
}
View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    return View(std::make_shared<GeometryReaderNode>(std::move(content)));
}
View EnvironmentReader(std::function<View(const Environment&)> content) {
    return View(std::make_shared<ComponentNode>(ComponentNode::Reads{}, std::move(content)));
}
View ScrollView(View content, Axis axis) { return View(std::make_shared<ScrollViewNode>(std::move(content), axis)); }
View ScrollView(View content, ScrollRows rows) {
    // Row-based scrolling needs a positive, finite row height; without one this falls back to an
    // ordinary vertical scroll view.
    if (!(rows.rowHeight > 0) || !std::isfinite(rows.rowHeight)) return ScrollView(std::move(content), Axis::vertical);
    if (!(rows.margin >= 0) || !std::isfinite(rows.margin)) rows.margin = 0;
    return View(std::make_shared<ScrollViewNode>(std::move(content), Axis::vertical, std::move(rows)));
}

View Button(View label, std::function<void()> action) {
    // The label is passed twice: the function dims it while pressed for the default look, and the
    // plain copy lets a custom style draw its own pressed look without that dimming on top.
    return View(std::make_shared<ButtonNode>(
        [label](bool pressed) { return pressed ? label.opacity(0.6) : label; }, std::move(action), label));
}
View Button(std::function<View(bool)> label, std::function<void()> action) {
    return View(std::make_shared<ButtonNode>(std::move(label), std::move(action)));
}
View Button(std::string title, std::function<void()> action) { return Button(Text(std::move(title)), std::move(action)); }
View Button(std::function<View(bool)> label, std::function<void()> action, ButtonOptions options) {
    return View(std::make_shared<ButtonNode>(std::move(label), std::move(action), std::nullopt, options.dimsWhenDisabled));
}

const char* accessibilityRoleName(AccessibilityRole role) {
    switch (role) {
        case AccessibilityRole::none: return "";
        case AccessibilityRole::button: return "button";
        case AccessibilityRole::toggle: return "toggle";
        case AccessibilityRole::slider: return "slider";
        case AccessibilityRole::segmentedControl: return "segmentedControl";
        case AccessibilityRole::popUpButton: return "popUpButton";
        case AccessibilityRole::menuButton: return "menuButton";
        case AccessibilityRole::group: return "group";
        case AccessibilityRole::image: return "image";
        case AccessibilityRole::link: return "link";
    }
    return "";
}

// --- Shape views --------------------------------------------------------------------

View Shape::fill(ShapeStyle style, FillRule rule) const {
    return View(std::make_shared<ShapeNode>(*this, ShapeNode::Mode::fill, std::move(style), StrokeStyle{}, rule));
}
View Shape::stroke(ShapeStyle style, StrokeStyle s) const {
    return View(std::make_shared<ShapeNode>(*this, ShapeNode::Mode::stroke, std::move(style), std::move(s), FillRule::nonZero));
}
View Shape::stroke(ShapeStyle style, double lineWidth) const {
    StrokeStyle s;
    s.lineWidth = std::max(0.0, finiteOr(lineWidth, 1));
    return stroke(std::move(style), s);
}
View Shape::strokeBorder(ShapeStyle style, StrokeStyle s) const {
    return View(std::make_shared<ShapeNode>(*this, ShapeNode::Mode::strokeBorder, std::move(style), std::move(s), FillRule::nonZero));
}
View Shape::strokeBorder(ShapeStyle style, double lineWidth) const {
    StrokeStyle s;
    s.lineWidth = std::max(0.0, finiteOr(lineWidth, 1));
    return strokeBorder(std::move(style), s);
}
Shape::operator View() const { return fill(); }

// --- Nodes --------------------------------------------------------------------------

std::optional<double> SingleChildNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    return ctx.child(0).baseline(child_, first, size);
}

std::optional<double> EnvironmentNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    return inner(ctx).baseline(child_, first, size);
}

std::optional<double> TextNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    // At no width (a stack's smallest size) the lines are the natural ones, as measuring has them.
    const double width = size.width > 0 ? size.width + 0.02 : kInfinity;
    // Uses the same slack of 0.02 as place does, so this asks for the layout that will be drawn.
    auto layout = ctx.pass().text->layout(text_, ctx.environment().textOptions(), {width, size.height + 0.02});
    return first ? layout->metrics().firstBaseline : layout->metrics().lastBaseline;
}

Element EmptyNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "Empty";
    e.frame = r;
    e.key = ctx.path();
    return e;
}

Size GroupNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    return ZStackNode(children_, Alignment::center()).sizeThatFits(p, ctx);
}
Element GroupNode::place(const Rect& r, const LayoutContext& ctx) const {
    return ZStackNode(children_, Alignment::center()).place(r, ctx);
}

Element EffectNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element child = ctx.child(0).place(child_, r);
    // Several tap gestures on one view (single and double) share one element.
    if (!wrap_ || (kind_ == "Tap" && child.kind == "Tap")) {
        apply_(child, ctx);
        return child;
    }
    Element e;
    e.kind = kind_;
    // Taken from the child, not from r, since the child may have settled on another frame; clips
    // and anchors then follow what was placed.
    e.frame = child.frame;
    e.key = ctx.path();
    e.children.push_back(std::move(child));
    apply_(e, ctx);
    return e;
}

LayoutContext EnvironmentNode::inner(const LayoutContext& ctx) const {
    // Keyed by node and outer environment, so change_ runs once per pass for that pair, and
    // measuring and placing see the same Environment object. That also lets nested environment
    // nodes, keyed by this object's address, find their own entries.
    auto& made = ctx.pass().environments[{this, &ctx.environment()}];
    if (!made.environment) {
        auto env = std::make_shared<Environment>(ctx.environment());
        bool enabled = env->isEnabled;
        change_(*env);
        // A subtree can be disabled but never re-enabled below a disabled ancestor.
        env->isEnabled = env->isEnabled && enabled;
        made.hash = environmentLayoutHash(*env);
        made.environment = std::move(env);
    }
    return ctx.child(0).withEnvironment(made);
}
Size EnvironmentNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    return inner(ctx).measure(child_, p);
}
Element EnvironmentNode::place(const Rect& r, const LayoutContext& ctx) const { return inner(ctx).place(child_, r); }

Size IdNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // The id is mixed into the path before the child's path is derived, so changing the id gives
    // the whole subtree a new identity. place must do exactly the same, or state and sizes stored
    // by path would not match.
    return ctx.withPath(ctx.path() ^ hashString(id_)).child(0).measure(child_, p);
}
Element IdNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e = ctx.withPath(ctx.path() ^ hashString(id_)).child(0).place(child_, r);
    e.tag = hashString(id_);  // the outermost id names the element for scroll readers
    return e;
}

// Text: measured with the space offered; placed with a hair of slack so rounding in the
// text engine never wraps a line that fit when measured.
Size TextNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    Size proposal{p.width.value_or(kInfinity), p.height.value_or(kInfinity)};
    // A zero width is a stack asking how small the text can get: nothing, at the height of
    // its natural layout (laying text out into no width at all is slow and says no more).
    if (p.width && !(*p.width > 0)) {
        Size natural = ctx.pass().text->measure(text_, ctx.environment().textOptions(), {kInfinity, proposal.height});
        // Rounded up to a 64th, not to the nearest, so the text still fits in the size reported:
        // 15.3 becomes 980 / 64 = 15.3125.
        return {0, std::ceil(natural.height * 64) / 64};
    }
    Size s = ctx.pass().text->measure(text_, ctx.environment().textOptions(), proposal);
    return {std::ceil(s.width * 64) / 64, std::ceil(s.height * 64) / 64};
}

Element TextNode::place(const Rect& r, const LayoutContext& ctx) const {
    const auto& env = ctx.environment();
    Size proposal{r.width() + 0.02, r.height() + 0.02};
    auto layout = ctx.pass().text->layout(text_, env.textOptions(), proposal);
    Element e;
    e.kind = "Text";
    e.frame = r;
    e.key = ctx.path();
    e.text = text_;
    e.hitArea = HitArea::frame;
    e.accessibility.traits = AccessibilityTrait::staticText;
    Paint paint = env.foregroundPaint(r);
    Point origin = r.origin;
    // The closure owns the layout, and its paint was resolved for this frame, so drawing needs
    // neither the text cache nor the environment.
    e.draw = [layout, paint, origin](platform::Canvas& c) { c.drawText(*layout, origin, paint); };
    return e;
}

ImageNode::ImageNode(ImageRef image, ImageOptions options) : image_(std::move(image)), options_(options) {
    Size natural = image_ ? image_->size() : Size{};
    // Hashes the natural size and not the picture, so swapping in an image of equal size keeps the
    // sizes already measured.
    layoutHash_ = LayoutHasher(std::uint64_t(LayoutKind::image)).add(natural.width).add(natural.height).add(std::uint64_t(options_.resizable)).done();
}

View ImageNode::resizable() const {
    ImageOptions o = options_;
    o.resizable = true;
    return View(std::make_shared<ImageNode>(image_, o));
}

Size ImageNode::sizeThatFits(const ProposedSize& p, const LayoutContext&) const {
    Size natural = image_ ? image_->size() : Size{};
    if (!options_.resizable) return natural;
    return p.replacingUnspecified(natural);
}

Element ImageNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "Image";
    e.frame = r;
    e.key = ctx.path();
    e.hitArea = HitArea::frame;
    e.accessibility.traits = AccessibilityTrait::image;
    if (image_ && !r.isEmpty()) {
        auto img = image_;
        auto q = options_.interpolation;
        if (options_.isTemplate) {
            Paint tint = ctx.environment().foregroundPaint(r);
            e.draw = [img, r, tint](platform::Canvas& c) { c.drawImageMask(*img, r, tint); };
        } else {
            e.draw = [img, r, q](platform::Canvas& c) { c.drawImage(*img, r, q); };
        }
    }
    return e;
}

Font SymbolNode::font(const Environment& env) const {
    Font f = env.font;
    if (pointSize_) f.size = *pointSize_;
    return f;
}

Size SymbolNode::sizeThatFits(const ProposedSize&, const LayoutContext& ctx) const {
    return symbolSize(name_, font(ctx.environment())).value_or(Size{});
}

Element SymbolNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "Symbol";
    e.frame = r;
    e.key = ctx.path();
    e.hitArea = HitArea::frame;
    e.accessibility.label = name_;
    e.accessibility.traits = AccessibilityTrait::image;
    Paint tint = ctx.environment().foregroundPaint(r);
    std::string name = name_;
    // Kept to its frame: a symbol never paints over its neighbours.
    e.draw = [name, r, tint](platform::Canvas& c) {
        c.save();
        c.clipToRect(r);
        drawSymbol(c, name, r, tint);
        c.restore();
    };
    return e;
}

namespace {

// The centre line of a stroke kept inside the outline, for the shapes whose outline moved inward
// is the same shape in the box inset by half the width (circles and, mitred, rectangles): a
// stroke of it paints what a stroke of twice the width clipped to the outline paints, without
// the clip, which costs the rasteriser as much again. None for other shapes (a continuous
// corner's offset is another curve), a dashed stroke, a stroke as wide as the shape, or an
// outline that is not one closed figure.
std::optional<Path> borderCentreLine(const Shape& shape, const Path& outline, const Rect& r, const StrokeStyle& s) {
    const std::string& kind = shape.name();
    const bool rectangle = kind == "Rectangle";
    if (!rectangle && kind != "Circle") return std::nullopt;
    // Cairo bevels a right angle under a miter limit below its ratio, the square root of two.
    if (rectangle && !(s.join == LineJoin::miter && std::isfinite(s.miterLimit) && s.miterLimit >= 1.5))
        return std::nullopt;
    const double w = s.lineWidth;
    if (!s.dash.empty() || !std::isfinite(w) || !(w > 0) || !(w < std::min(r.width(), r.height()))) return std::nullopt;
    const auto& elements = outline.elements();
    const auto moves = std::count_if(elements.begin(), elements.end(), [](const auto& el) { return el.verb == Path::Verb::move; });
    if (moves != 1 || elements.back().verb != Path::Verb::close) return std::nullopt;
    // For width 4 on a 100 by 40 rectangle the line returned is 96 by 36, inset by 2, and a stroke
    // of 4 along it reaches from the outline to 4 inside.
    return shape.path(r.insetBy(w / 2, w / 2));
}

}  // namespace

Size ShapeNode::sizeThatFits(const ProposedSize& p, const LayoutContext&) const {
    Size s = p.replacingUnspecified();
    // An infinite offer is a question about flexibility, answered as such.
    return s;
}

Element ShapeNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = shape_.name();
    e.frame = r;
    e.key = ctx.path();
    Path path = shape_.path(r);
    const auto& env = ctx.environment();
    Paint paint = style_.isForeground() ? env.foregroundPaint(r) : style_.resolve(r, env.foreground(), env.colorScheme);
    // A clear shape is given no hit area here, as there is nothing visible to click on.
    bool clear = style_.isForeground() ? (env.foregroundStyle && env.foregroundStyle->isClear()) : style_.isClear();
    if (!clear) {
        e.hitArea = HitArea::shape;
        // The whole outline counts as the hit shape even for a stroke, so the inside of a ring
        // takes clicks as well.
        e.hitShape = path;
    }
    auto mode = mode_;
    auto stroke = stroke_;
    auto rule = rule_;
    Path drawn = path;
    // When a centre line exists, an ordinary stroke replaces the one kept inside the outline, with
    // the same result. The hit shape set above still uses the full outline.
    if (mode == Mode::strokeBorder)
        if (auto line = borderCentreLine(shape_, path, r, stroke)) {
            drawn = std::move(*line);
            mode = Mode::stroke;
        }
    if (mode == Mode::fill && e.kind == "Rectangle")
        if (const Color* flat = std::get_if<Color>(&paint)) e.flatFill = *flat;
    e.draw = [path = std::move(drawn), paint, mode, stroke, rule](platform::Canvas& c) {
        switch (mode) {
        case Mode::fill: c.fill(path, paint, rule); break;
        case Mode::stroke: c.stroke(path, paint, stroke); break;
        case Mode::strokeBorder: c.strokeInside(path, paint, stroke); break;
        }
    };
    return e;
}

Element CanvasNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "Canvas";
    e.frame = r;
    e.key = ctx.path();
    e.hitArea = HitArea::frame;
    auto draw = draw_;
    e.draw = [draw, r](platform::Canvas& c) {
        if (!draw) return;
        // The drawing function works from its own origin at (0, 0) and may change the canvas
        // state, so both are undone afterwards. It is not clipped to the frame.
        c.save();
        c.translate(r.minX(), r.minY());
        draw(c, r.size);
        c.restore();
    };
    return e;
}

Element GeometryReaderNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "GeometryReader";
    e.frame = r;
    e.key = ctx.path();
    if (!content_) return e;
    // Built here, during placing, because this is when the final size is known. The stack axis is
    // dropped, as the content is not a direct child of the surrounding stack, and the content sits
    // at the frame's origin at the size it measures to.
    View content = content_(GeometryProxy{r.size, r});
    auto c = ctx.child(0).withStackAxis(std::nullopt);
    Size s = c.measure(content, ProposedSize(r.size));
    e.children.push_back(c.place(content, Rect(r.origin, s)));
    return e;
}

View ButtonNode::build(const LayoutContext& ctx) const {
    // One build per pass for a given place in the tree: measuring, hashing and placing must work
    // on the same View, or the button could be placed with a body other than the one measured. The
    // two 1s are fillers, since no proposal is involved.
    LayoutPass::Key k{this, ctx.path(), 1, 1};
    auto& built = ctx.pass().built;
    if (auto it = built.find(k); it != built.end()) return it->second;
    ViewState* state = ctx.pass().state;
    bool pressed = false;
    if (state)
        if (auto it = state->pressed.find(ctx.path()); it != state->pressed.end()) pressed = it->second;
    const auto* style = detail::buttonStyle(ctx.environment());
    const bool enabled = ctx.environment().isEnabled;
    auto stored = detail::storedButtonStyle(ctx.environment());
    // The same button placed again under the same style, press and enablement keeps what it made
    // (and the components inside), so a neighbour's change neither builds nor repaints it again.
    ViewState::StyledButton* made = nullptr;
    if (state)
        if (auto it = state->styledButtons.find(ctx.path()); it != state->styledButtons.end()) made = &it->second;
    View v;
    // The kept body is used again when nothing it was made from has changed: node, style, pressed
    // state, enablement and environment hash are the same, and nothing it read has marked it
    // stale. Leave out one of these tests and the button could show an outdated body.
    if (made && made->node.get() == static_cast<const void*>(this) && made->style == stored && made->pressed == pressed &&
        made->enabled == enabled && made->environment == ctx.environmentHash() && !*made->stale) {
        made->pass = state->passNumber;
        v = made->body;
    } else {
        auto make = [&] {
            if (style) {
                View label = plain_ ? *plain_ : (label_ ? label_(pressed) : View());
                return style->makeBody(ButtonStyleConfiguration{label, pressed, enabled});
            }
            View label = label_ ? label_(pressed) : View();
            return !enabled && dims_ ? label.opacity(0.45) : label;
        };
        if (!state) {
            v = make();
        } else {
            // The old body is about to be replaced; left running, its observation could still
            // invalidate the host for a view no longer shown.
            if (made) made->observation.cancel();
            // What the label read changes: it is made again.
            auto stale = std::make_shared<bool>(false);
            // Held weakly, so a change reported after the host has gone is ignored instead of
            // reaching into it.
            std::weak_ptr<detail::HostLink> link = state->link;
            platform::ObservationHandle observation;
            v = platform::withObservationTracking(make,
                                                  [stale, link] {
                                                      *stale = true;
                                                      if (auto l = link.lock(); l && l->invalidate) l->invalidate(kPassScopePath);
                                                  },
                                                  &observation);
            state->styledButtons[ctx.path()] = {shared_from_this(), std::move(stored), pressed, enabled, ctx.environmentHash(),
                                                state->passNumber, v, std::move(stale), std::move(observation)};
        }
    }
    built.emplace(k, v);
    return v;
}

std::uint64_t ButtonNode::builtLayoutHash(const LayoutContext& ctx) const {
    auto c = ctx.child(0).layoutHash(build(ctx));
    // 0 means unknown and must stay 0; otherwise the body's hash is hashed again under a tag, so
    // that a button and its bare label do not share one.
    return c ? LayoutHasher(0x627574746f6e).add(c).done() : 0;
}

Size ButtonNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    return ctx.child(0).measure(build(ctx), p);
}

namespace {
// Inside the button's frame, where its repaint reaches.
void drawFocusRing(platform::Canvas& c, const Rect& r) {
    const Rect in{r.minX() + 1.5, r.minY() + 1.5, std::max(0.0, r.width() - 3), std::max(0.0, r.height() - 3)};
    const double radius = std::min(7.0, std::min(in.width(), in.height()) / 2);
    c.stroke(Path::roundedRect(in, radius), Color(0.04, 0.52, 1.0, 0.6), StrokeStyle{.lineWidth = 3});
}
}  // namespace

Element ButtonNode::place(const Rect& r, const LayoutContext& ctx) const {
    Element e;
    e.kind = "Button";
    e.frame = r;
    e.key = ctx.path();
    e.hitArea = HitArea::frame;
    e.isEnabled = ctx.environment().isEnabled;
    auto& h = e.ensureHandlers();
    h.button = ButtonHandler{action_};
    // Focusable by Tab but not by a click, so pressing a button leaves a text field's focus alone;
    // focusables also skips a button inside an ordinary focusable view.
    h.input.focusable = true;
    h.input.byKeyboardOnly = true;
    e.accessibility.traits = AccessibilityTrait::button;
    e.children.push_back(ctx.child(0).place(build(ctx), r));
    // The ring of a button Tab reached, drawn over it (a press never focuses a button).
    if (const ViewState* state = ctx.pass().state; state && state->focused == e.key) {
        // Added after the body so that it draws on top, and left out of hit testing so that clicks
        // still reach the button.
        Element ring;
        ring.kind = "FocusRing";
        ring.frame = r;
        ring.hitTestingAllowed = false;
        ring.accessibility.hidden = true;
        ring.draw = [r](platform::Canvas& c) { drawFocusRing(c, r); };
        e.children.push_back(std::move(ring));
    }
    return e;
}

}  // namespace platform::ui
