/*
 * Keeps view state between builds and reruns only the component bodies that need it. A BuildScope
 * marks the body running on this thread, and the slot, environment, time and animation helpers
 * find the host's ViewState through it. ComponentNode::build() reuses or reruns a body; measuring
 * and placing both start from it and reuse earlier results while the component and those inside it
 * are unchanged. Writes return through HostLink, which notes the running animation and then
 * invalidates the owner. The end supplies a timer-driven frame clock for when none is installed.
 */
#include "platform/ui/State.h"

#include <algorithm>

#include "platform/runtime/RunLoop.h"
#include "platform/ui/FrameClock.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/Nodes.h"

namespace platform::ui {

namespace {

// The innermost scope on this thread, or null when no body is being built. Scopes form a chain
// through outer_.
thread_local BuildScope* currentScope = nullptr;
thread_local std::uint64_t currentPlacingComponent = 0;
thread_local std::optional<Animation> currentTransaction;

// The same call in the same component gets the same key in each build, which is how state is found
// again. Adding 1 to the index keeps the first call, index 0, from leaving the path unmixed.
std::uint64_t slotKey(std::uint64_t path, std::uint64_t index) {
    std::uint64_t x = path ^ (0xa0761d6478bd642full * (index + 1));
    x = (x ^ (x >> 32)) * 0xe7037ed1a0b428dbull;
    return x ^ (x >> 29);
}

}  // namespace

BuildScope::BuildScope(ViewState* store, std::uint64_t path, const Environment* env, LayoutPass* pass)
    : store_(store), path_(path), env_(env), pass_(pass), outer_(currentScope) {
    // The destructor puts the outer scope back, so scopes must end in the reverse order of their
    // creation.
    currentScope = this;
}
BuildScope::~BuildScope() { currentScope = outer_; }

void detail::HostLink::takeTransaction() {
    // A change made outside withAnimation leaves an earlier animation in place rather than
    // clearing it.
    if (currentTransaction) transaction = currentTransaction;
}

void detail::HostLink::changed(std::uint64_t owner) {
    // Stored before invalidate runs, so the host's callback already finds the animation there.
    if (currentTransaction) transaction = currentTransaction;
    ++writes;
    if (invalidate) invalidate(owner);
}

std::shared_ptr<detail::StateSlot> detail::nextSlot(const std::function<std::shared_ptr<StateSlot>()>& make,
                                                    const std::function<bool(const StateSlot&)>& fits,
                                                    std::weak_ptr<HostLink>* link) {
    BuildScope* s = currentScope;
    // Without a store the slot belongs to the caller alone and its link stays unset: it doesn't
    // survive to another build, and writing to it notifies no host.
    if (!s || !s->store_) return make();
    // Position in the call order is the only identity within a component. If a body skips its
    // first call, the second one takes index 0 and with it the first one's slot.
    std::uint64_t key = slotKey(s->path_, s->next_++);
    auto& slot = s->store_->slots[key];
    s->store_->liveSlots.insert(key);
    // A slot of another type means the body's calls changed order: start that one afresh.
    if (!slot || !fits(*slot)) slot = make();
    slot->owner = s->path_;
    // Lets build() keep these slots alive later without running the body that asks for them.
    if (s->usedSlots) s->usedSlots->push_back(key);
    if (link) *link = s->store_->link;
    return slot;
}

const Environment* platform::ui::detail::buildEnvironment() { return currentScope ? currentScope->env_ : nullptr; }

TimeSource detail::buildTimeSource() {
    // The store's own time source wins, so values in one host follow that host's clock.
    if (currentScope && currentScope->store_ && currentScope->store_->now) return currentScope->store_->now;
    return currentTimeSource();
}

std::optional<Animation> detail::buildTransaction() {
    if (currentScope && currentScope->store_ && currentScope->store_->link) return currentScope->store_->link->transaction;
    return std::nullopt;
}

std::optional<Animation> detail::effective(std::optional<Animation> a) {
    // No animation stays no animation. Outside a build there is no environment, and the animation
    // is returned unchanged.
    if (!a) return a;
    const Environment* env = buildEnvironment();
    if (env && env->reduceMotion) return a->forReducedMotion();
    return a;
}

std::uint64_t detail::placingComponent() { return currentPlacingComponent; }

void detail::noteAnimating(int maxFrameRate) {
    if (currentScope && currentScope->store_) currentScope->store_->noteAnimating(currentScope->path_, maxFrameRate);
}

void withAnimation(Animation animation, const std::function<void()>& change) {
    // Saved so that calls can nest: the inner animation applies during the inner change, then the
    // outer one again. The destructor restores it even if the change throws.
    auto outer = currentTransaction;
    currentTransaction = animation;
    struct Restore {
        std::optional<Animation> v;
        ~Restore() { currentTransaction = v; }
    } restore{outer};
    if (change) change();
}

std::optional<Animation> currentAnimation() { return currentTransaction; }

// --- Component ----------------------------------------------------------------------

namespace {
// Whether a reader's environment reads as it did when its body was built (what layout reads
// is in the environment's layout hash, compared beside this).
bool sameReads(const ViewState::CachedComponent& c, const Environment& now) {
    if (!c.readIn) return true;  // not a reader
    if (c.readIn->foregroundStyle != now.foregroundStyle) return false;
    for (const void* key : c.reads)
        if (!c.readIn->sameValue(key, now)) return false;
    return true;
}
}  // namespace

View ComponentNode::runBody(const LayoutContext& ctx, std::vector<const void*>* reads) const {
    // Only a reader is handed the environment and has its reads recorded; a plain body takes
    // nothing.
    if (!read_) return body_ ? body_() : View();
    auto* outer = detail::environmentReads;
    // Points the recorder at this reader's list. Restoring the outer one keeps a nested reader
    // from adding to or cutting off its parent's list.
    detail::environmentReads = reads;
    struct Restore {
        std::vector<const void*>* outer;
        ~Restore() { detail::environmentReads = outer; }
    } restore{outer};
    return read_(ctx.environment());
}

// Looks first in this pass's table, then in the component's cache from earlier passes, and runs
// the body only when neither serves. Measuring, placing and baseline queries can therefore each
// call it without rerunning the body within a pass.
View ComponentNode::build(const LayoutContext& ctx) const {
    LayoutPass::Key k{this, ctx.path(), -2, -2};
    auto& built = ctx.pass().built;
    if (auto it = built.find(k); it != built.end()) return it->second;
    ViewState* store = ctx.pass().state;
    std::uint64_t path = ctx.path();
    View v;
    if (!store) {
        v = runBody(ctx, nullptr);
    } else {
        store->liveComponents.insert(path);
        auto& cache = store->components[path];
        // Built under another colour scheme, font or scale (an ancestor changed it): what it
        // placed resolved its inks and sizes there, so it is built again.
        if (cache.node == this && !store->dirtyComponents.count(path) && cache.environment == ctx.environmentHash() &&
            sameReads(cache, ctx.environment())) {
            v = cache.view;
            // The body isn't run, so its calls can't mark their slots or report an animation; both
            // are repeated from the cache. Otherwise slots still in use would look abandoned.
            for (auto key : cache.slots) store->liveSlots.insert(key);
            if (cache.animating) store->noteAnimating(path, cache.animatingRate);
        } else {
            // The old observation ends before the body runs again and registers a new one. The
            // slot list is emptied because nextSlot appends to it.
            cache.observation.cancel();
            cache.slots.clear();
            BuildScope scope(store, path, &ctx.environment(), &ctx.pass());
            scope.usedSlots = &cache.slots;
            // Held weakly, so a change that arrives after the host is gone does nothing.
            std::weak_ptr<detail::HostLink> link = store->link;
            // What the body reads marks this component alone, not the whole pass around it.
            platform::detail::pushTracking(nullptr);
            // Pops the tracking level even if the body throws.
            struct Barrier {
                ~Barrier() { platform::detail::popTracking(); }
            } barrier;
            std::vector<const void*> reads;
            v = platform::withObservationTracking([&] { return runBody(ctx, read_ ? &reads : nullptr); },
                                                  [link, path] {
                                                      auto l = link.lock();
                                                      if (!l) return;
                                                      // The animation is taken before the component is
                                                      // invalidated, the same order as in changed().
                                                      // Unlike changed(), this doesn't count as a write.
                                                      l->takeTransaction();
                                                      if (l->invalidate) l->invalidate(path);
                                                  },
                                                  &cache.observation);
            // Read after the body has run, since it is the body's animated values that report
            // themselves.
            cache.animating = store->animatingOwners.count(path) > 0;
            cache.animatingRate = store->animatingRate(path);
            // These were derived from the previous view. Clearing the placed element also stops
            // sizeThatFits() and place() from reusing old results for the new view.
            cache.sizes.clear();
            cache.nested.clear();
            cache.placedIn.reset();
            cache.placed.reset();
            cache.node = this;
            cache.environment = ctx.environmentHash();
            if (read_) {
                // A key read several times is kept once, so sameReads() compares it once.
                std::sort(reads.begin(), reads.end());
                reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
                cache.reads = std::move(reads);
                cache.readIn = std::make_shared<const Environment>(ctx.environment());
            } else {
                cache.reads.clear();
                cache.readIn.reset();
            }
            cache.keep = shared_from_this();  // so no later node can take this address
            cache.view = v;
            // The dirty mark gives way to a rebuilt mark, by which reusable() still sees that a
            // component inside a cached one has changed.
            store->dirtyComponents.erase(path);
            store->rebuiltComponents.insert(path);
            ++store->bodyRuns;
        }
    }
    built.emplace(k, v);
    return v;
}

namespace {
bool sameProposal(const ProposedSize& a, const ProposedSize& b) { return a.width == b.width && a.height == b.height; }

// Marks a reused component, the components inside it and their slots as still in the tree.
void keepComponentAlive(ViewState& store, std::uint64_t path) {
    store.liveComponents.insert(path);
    if (auto it = store.components.find(path); it != store.components.end()) {
        for (auto key : it->second.slots) store.liveSlots.insert(key);
        if (it->second.animating) store.noteAnimating(path, it->second.animatingRate);
    }
}
void keepAlive(ViewState& store, const ViewState::CachedComponent& c, std::uint64_t path) {
    keepComponentAlive(store, path);
    // The nested list already holds components of every depth, so one flat loop is enough.
    for (auto n : c.nested) keepComponentAlive(store, n);
}

void nestedComponents(const Element& e, std::vector<std::uint64_t>& out, bool top = true) {
    // The starting element is left out because it stands for the component whose list this is.
    if (e.component && !top) out.push_back(e.component);
    for (const auto& c : e.children) nestedComponents(c, out, false);
}

// Clean, and nothing inside it is waiting for a rebuild either.
bool reusable(const ViewState& store, const ViewState::CachedComponent& c) {
    // Both sets are needed: build() removes the dirty mark once a body has rerun, but an
    // ancestor's cached size and element are still out of date then.
    for (auto n : c.nested)
        if (store.dirtyComponents.count(n) || store.rebuiltComponents.count(n)) return false;
    return true;
}
// Its placed tree holds a scroll view at an offset that has since moved.
bool holdsScrolled(const ViewState& store, const ViewState::CachedComponent& c) {
    if (store.scrolledViews.empty()) return false;
    for (auto k : c.scrollViews)
        if (store.scrolledViews.count(k)) return true;
    return false;
}
}  // namespace

std::uint64_t ComponentNode::builtLayoutHash(const LayoutContext& ctx) const {
    auto c = ctx.child(0).layoutHash(build(ctx));
    // A zero from the built view is passed on as zero; mixing it in would make it look like an
    // ordinary hash.
    return c ? LayoutHasher(0x636f6d70).add(c).done() : 0;
}

Size ComponentNode::sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const {
    // Runs before the cache is consulted, since a rebuild here empties the sizes and the placed
    // element.
    View v = build(ctx);
    ViewState* store = ctx.pass().state;
    ViewState::CachedComponent* cache = nullptr;
    if (store)
        if (auto it = store->components.find(ctx.path()); it != store->components.end() && it->second.node == this)
            cache = &it->second;
    // Sizes are reused only for an exactly equal proposal, and only while the component has a
    // placed element and nothing inside it is dirty or rebuilt, as a change further in could alter
    // the size.
    if (cache && ctx.pass().reuseClean && cache->placed && reusable(*store, *cache))
        for (const auto& [q, s] : cache->sizes)
            if (sameProposal(q, p)) return s;
    Size s = ctx.child(0).measure(v, p);
    if (cache) cache->sizes.emplace_back(p, s);
    return s;
}

Element ComponentNode::place(const Rect& r, const LayoutContext& ctx) const {
    View v = build(ctx);
    LayoutPass& pass = ctx.pass();
    ViewState* store = pass.state;
    ViewState::CachedComponent* cache = nullptr;
    if (store)
        if (auto it = store->components.find(ctx.path()); it != store->components.end() && it->second.node == this)
            cache = &it->second;
    // The frame must match as well, because the cached elements carry positions from the earlier
    // placing.
    if (cache && pass.reuseClean && cache->placed && cache->placedIn == r && reusable(*store, *cache) &&
        !holdsScrolled(*store, *cache)) {
        // The subtree isn't visited, so its components and slots are marked alive here, and the
        // lifecycle entries and scroll views it would have added to the pass are copied in.
        keepAlive(*store, *cache, ctx.path());
        pass.lifecycle.insert(pass.lifecycle.end(), cache->lifecycle.begin(), cache->lifecycle.end());
        pass.scrollViews.insert(pass.scrollViews.end(), cache->scrollViews.begin(), cache->scrollViews.end());
        return *cache->placed;
    }
    // Marks where this component's entries begin. If the lifecycle list has 5 entries now and 8
    // after placing, the last 3 are saved with the component.
    std::size_t lifecycleFrom = pass.lifecycle.size(), scrollFrom = pass.scrollViews.size();
    // Its own element, so the host can tell what a rebuilt component covers.
    Element e;
    e.kind = "Component";
    e.frame = r;
    e.key = ctx.path();  // a focusable component is found again by it (focus, key chain)
    e.component = ctx.path();
    {
        struct Placing {
            // Takes the outer value before it is overwritten below, so that siblings placed later
            // see their own parent again.
            std::uint64_t outer = currentPlacingComponent;
            ~Placing() { currentPlacingComponent = outer; }
        } placing;
        currentPlacingComponent = ctx.path();
        Element content = ctx.child(0).place(v, r);
        // A reader's content takes its identity on its own element (unless that is already a
        // component's), so what is said of the reader from outside (its accessibility) stays on
        // the element its content made, as before it lasted.
        if (read_ && !content.component) {
            content.component = ctx.path();
            e = std::move(content);
        } else {
            e.children.push_back(std::move(content));
        }
    }
    if (store) {
        // Placing may have added entries to the map: look the cache up again.
        auto it = store->components.find(ctx.path());
        // Saves the result only if the entry still belongs to this node; otherwise another node's
        // cache would receive it.
        if (it != store->components.end() && it->second.node == this) {
            auto& c = it->second;
            c.placedIn = r;
            c.placed = std::make_shared<const Element>(e);
            // Rebuilt from the finished element, as the components inside may differ from the last
            // placing.
            c.nested.clear();
            nestedComponents(e, c.nested);
            c.lifecycle.assign(pass.lifecycle.begin() + lifecycleFrom, pass.lifecycle.end());
            c.scrollViews.assign(pass.scrollViews.begin() + scrollFrom, pass.scrollViews.end());
        }
    }
    return e;
}
std::optional<double> ComponentNode::baseline(bool first, Size size, const LayoutContext& ctx) const {
    return ctx.child(0).baseline(build(ctx), first, size);
}

// A parent's rebuild usually makes a new node here, which fails the node check in build() and runs
// the body again. State survives this because slots are keyed by path, not by node.
View Component(std::function<View()> body) { return View(std::make_shared<ComponentNode>(std::move(body))); }

// --- Frame clock --------------------------------------------------------------------

namespace {

class TimerFrameClock final : public FrameClock {
public:
    std::shared_ptr<void> requestFrames(std::function<void()> tick) override { return requestFrames(std::move(tick), 0); }
    std::shared_ptr<void> requestFrames(std::function<void()> tick, int maxFrameRate) override {
        // Rates from 1 to 59 are used as given; zero, negative and higher ones become 60. A
        // request for 30 ticks about every 33 ms, one for 120 about every 17 ms.
        const double rate = maxFrameRate > 0 && maxFrameRate < 60 ? maxFrameRate : 60;
        // Its lifetime is the subscription: when the last copy of the returned pointer goes, the
        // timer is invalidated and the ticks stop. The caller has to keep it.
        struct Token {
            std::shared_ptr<Timer> timer;
            ~Token() {
                if (timer) timer->invalidate();
            }
        };
        auto token = std::make_shared<Token>();
        token->timer = RunLoop::main().addTimer(1.0 / rate, true, [tick = std::move(tick)](Timer&) { tick(); });
        return token;
    }
};

// Returns a reference to a static made on first use, so the setter can replace the clock in place.
std::shared_ptr<FrameClock>& installedClock() {
    static std::shared_ptr<FrameClock> clock;
    return clock;
}

}  // namespace

std::shared_ptr<FrameClock> defaultFrameClock() {
    if (auto c = installedClock()) return c;
    // Created once and shared by later callers, and only if no clock is installed when first
    // asked.
    static auto timer = std::make_shared<TimerFrameClock>();
    return timer;
}

// Passing null removes the installed clock and brings the timer back for later calls.
void setDefaultFrameClock(std::shared_ptr<FrameClock> clock) { installedClock() = std::move(clock); }

}  // namespace platform::ui
