#include "platform/ui/ViewHost.h"

#include <unordered_set>

#include "platform/foundation/Logger.h"
#include "platform/graphics/Blur.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"
#include "platform/ui/ReduceMotion.h"
#include "platform/ui/State.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::ui {

namespace {

double loopNow() { return platform::currentClock()->continuous(); }

bool invertible(const AffineTransform& t) {
    double d = t.determinant();
    return d != 0 && std::isfinite(d);
}

bool hiddenFromAccessibility(const Element& e) {
    return e.opacity <= 0 || e.accessibility.hidden.value_or(false);
}

void collectText(const Element& e, std::string& out) {
    if (hiddenFromAccessibility(e)) return;
    if (e.text) {
        if (!out.empty()) out += ' ';
        out += *e.text;
        return;
    }
    if (e.accessibility.label && e.kind == "Symbol") return;
    for (const auto& c : e.children) collectText(c, out);
}

// Walks the tree with each element's element->host transform.
template <typename F>
bool walk(const Element& e, const AffineTransform& parentToHost, F&& f) {
    AffineTransform toHost = e.transform.concatenating(parentToHost);
    if (f(e, toHost)) return true;
    for (const auto& c : e.children)
        if (walk(c, toHost, f)) return true;
    return false;
}

ElementInfo infoFor(const Element& e, const AffineTransform& toHost) {
    ElementInfo i;
    i.kind = e.kind;
    i.identifier = e.accessibility.identifier.value_or("");
    i.value = e.accessibility.value.value_or("");
    i.hint = e.accessibility.hint.value_or("");
    if (e.help) i.tooltip = e.help->text;
    collectText(e, i.text);
    if (e.text) i.text = *e.text;
    i.label = e.accessibility.label.value_or(i.text);
    i.traits = e.accessibility.traits.value_or(AccessibilityTrait::none);
    i.frame = toHost.apply(e.frame);
    i.isEnabled = e.isEnabled;
    i.role = e.accessibility.role.value_or(AccessibilityRole::none);
    i.minValue = e.accessibility.minValue;
    i.maxValue = e.accessibility.maxValue;
    i.currentValue = e.accessibility.currentValue;
    i.step = e.accessibility.step;
    if (const auto& acts = e.accessibility.actions)
        for (const auto& a : acts->named) i.actionNames.push_back(a.name);
    return i;
}

}  // namespace

namespace {
Size cleanSize(Size s) {
    auto ok = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    return {ok(s.width), ok(s.height)};
}
}  // namespace

struct ViewHost::Lifetimes {
    struct Live {
        std::function<void()> disappear;
        std::optional<std::string> taskID;
        platform::TaskHandle task;
    };
    std::unordered_map<std::uint64_t, Live> live;
    // Following the desktop's reduce motion: the system value the root environment last took.
    platform::ObserverToken systemMotion;
    bool systemMotionSeen = false;
};

ViewHost::ViewHost(Body body, Size size, double scale)
    : body_(std::move(body)), size_(cleanSize(size)), scale_(scale > 0 && std::isfinite(scale) ? scale : 1),
      env_(std::make_shared<Environment>()), link_(std::make_shared<detail::HostLink>()),
      lifetimes_(std::make_unique<Lifetimes>()) {
    link_->invalidate = [this](std::uint64_t owner) { componentChanged(owner); };
    auto env = std::make_shared<Environment>();
    env->reduceMotion = lifetimes_->systemMotionSeen = systemReducesMotion();
    env_ = std::move(env);
    if (platform::isMainThread())
        lifetimes_->systemMotion = observeSystemReducesMotion([this] {
            const bool was = lifetimes_->systemMotionSeen, now = systemReducesMotion();
            lifetimes_->systemMotionSeen = now;
            // A root environment given its own value keeps it.
            if (env_->reduceMotion != was || was == now) return;
            Environment e = *env_;
            e.reduceMotion = now;
            setEnvironment(std::move(e));
        });
    state_.link = link_;
    state_.now = [this] { return now(); };
}

ViewHost::ViewHost(View root, Size size, double scale) : ViewHost([root] { return root; }, size, scale) {}

void ViewHost::setBody(Body body) {
    body_ = std::move(body);
    changed();
}
void ViewHost::setRoot(View root) {
    setBody([root] { return root; });
}
void ViewHost::setSize(Size size) {
    size = cleanSize(size);
    if (size == size_) return;
    size_ = size;
    changed();
}
void ViewHost::setScale(double scale) {
    scale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
    changed();
}
void ViewHost::setEnvironment(Environment env) {
    env_ = std::make_shared<Environment>(std::move(env));
    changed();
}
void ViewHost::setTimeSource(TimeSource now) { now_ = std::move(now); }
void ViewHost::setOnNeedsDisplay(std::function<void()> cb) { onNeedsDisplay_ = std::move(cb); }
void ViewHost::setNeedsLayout() { changed(); }

void ViewHost::changed() {
    bodyDirty_ = true;
    relayout();
}

void ViewHost::relayout() {
    ++invalidations_;
    fullDamage_ = true;
    bool was = dirty_;
    dirty_ = true;
    if (!was && onNeedsDisplay_) onNeedsDisplay_();
}

// A button's pressed look is built with the component around it: that component alone is built
// and drawn again (everything, for a button outside any component).
void ViewHost::pressChanged(std::uint64_t owner) {
    if (owner) componentChanged(owner);
    else relayout();
}

void ViewHost::componentChanged(std::uint64_t owner) {
    if (owner == kRootScopePath) {
        changed();
        return;
    }
    if (owner == kPassScopePath) {
        relayout();
        return;
    }
    state_.dirtyComponents.insert(owner);
    bool full = fullDamage_;
    relayout();
    fullDamage_ = full;  // only the component: the layout finds what it covers
}

namespace {
thread_local HostWindow* runningWindow = nullptr;
}
HostWindow* actionHostWindow() { return runningWindow; }

void ViewHost::runActions(const std::vector<std::function<void()>>& actions) {
    if (actions.empty()) return;
    std::uint64_t before = link_->writes, marked = invalidations_;
    struct Restore {
        HostWindow* outer;
        ~Restore() { runningWindow = outer; }
    } restore{runningWindow};
    runningWindow = window_.get();
    for (const auto& a : actions)
        if (a) a();
    // What wrote view state or an observable a view reads marked its readers already.
    if (link_->writes == before && invalidations_ == marked) changed();
}

double ViewHost::now() const { return now_ ? now_() : loopNow(); }

ViewHost::~ViewHost() {
    closeDialogWindow();
    observation_.cancel();
    if (timer_) timer_->invalidate();
    if (timelineTimer_) timelineTimer_->invalidate();
    link_->invalidate = {};
    bodyObservation_.cancel();
    for (auto& [path, c] : state_.components) c.observation.cancel();
    for (auto& [path, b] : state_.styledButtons) b.observation.cancel();
    frames_.reset();
    for (auto& [key, l] : lifetimes_->live) l.task.cancel();
}

void ViewHost::setFrameClock(std::shared_ptr<FrameClock> clock) {
    frameClock_ = std::move(clock);
    if (frames_) {
        frames_.reset();
        changed();  // the next layout asks the new clock
    }
}

void ViewHost::advanceFrame() {
    auto owners = state_.animatingOwners;
    for (auto owner : owners) componentChanged(owner);
    std::vector<Rect> live;
    for (const auto& w : liveTurns_)
        if (w && w->frameRate > 0 && (!w->angle->changed || w->angle->changed())) live.push_back(w->reach);
    for (const auto& r : live) liveTurnChanged(r);
}

// Timelines: one main-loop timer for the earliest next date shown; at a date, the contents of
// the timelines due are built again (each its own component), nothing else.
void ViewHost::scheduleTimelines() {
    std::erase_if(state_.timelineWakes, [&](const auto& kv) { return !state_.components.count(kv.first); });
    std::optional<double> first;
    for (const auto& [owner, date] : state_.timelineWakes) first = std::min(first.value_or(date), date);
    if (first == timelineDate_ && timelineTimer_ && timelineTimer_->isValid()) return;
    if (timelineTimer_) timelineTimer_->invalidate();
    timelineTimer_.reset();
    timelineDate_ = first;
    if (!first) return;
    double delay = std::max(0.0, *first - platform::currentClock()->now().secondsSince1970);
    timelineTimer_ = platform::RunLoop::main().addTimer(delay, false, [this] {
        timelineTimer_.reset();
        timelineDate_.reset();
        const double now = platform::currentClock()->now().secondsSince1970;
        std::vector<std::uint64_t> due;
        for (const auto& [owner, date] : state_.timelineWakes)
            if (date <= now) due.push_back(owner);
        for (auto owner : due) {
            state_.timelineWakes.erase(owner);
            componentChanged(owner);
        }
        // Woken early (the wall clock moved): wait again for what is not due yet.
        if (due.empty()) scheduleTimelines();
    });
}

void ViewHost::afterLayout(std::vector<Lifecycle> seen) {
    std::erase_if(state_.slots, [&](const auto& kv) { return !state_.liveSlots.count(kv.first); });
    for (auto it = state_.components.begin(); it != state_.components.end();) {
        if (state_.liveComponents.count(it->first)) {
            ++it;
        } else {
            it->second.observation.cancel();
            it = state_.components.erase(it);
        }
    }
    link_->transaction.reset();
    link_->scrollRequests.clear();  // what no scroll view held
    if (!state_.passReusedComponents) {
        // Buttons not placed in a full pass have left.
        std::erase_if(state_.styledButtons, [&](const auto& kv) {
            const bool gone = kv.second.pass != state_.passNumber;
            if (gone) kv.second.observation.cancel();
            return gone;
        });
        // Matched groups and content fades seen nowhere in a full pass have left.
        std::erase_if(state_.matched, [&](const auto& kv) { return !state_.liveMatched.count(kv.first); });
        std::erase_if(state_.contentFades, [&](const auto& kv) { return !state_.liveFades.count(kv.first); });
    }
    scheduleTimelines();

    std::vector<std::function<void()>> calls;
    std::unordered_map<std::uint64_t, bool> present;
    auto& live = lifetimes_->live;
    for (auto& l : seen) {
        present[l.key] = true;
        auto [it, isNew] = live.try_emplace(l.key);
        auto& entry = it->second;
        if (l.disappear) entry.disappear = l.disappear;
        if (isNew && l.appear) calls.push_back(l.appear);
        if (l.taskID && (isNew || entry.taskID != l.taskID)) {
            entry.task.cancel();
            entry.taskID = l.taskID;
            auto start = l.startTask;
            calls.push_back([this, key = l.key, start] {
                if (!start) return;
                auto handle = start();
                if (auto it = lifetimes_->live.find(key); it != lifetimes_->live.end()) it->second.task = handle;
                else handle.cancel();  // left again before it started
            });
        }
    }
    for (auto it = live.begin(); it != live.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        it->second.task.cancel();
        if (it->second.disappear) calls.push_back(it->second.disappear);
        it = live.erase(it);
    }

    // Views drawn each frame ask for frames as moving values do, without a rebuild.
    int liveRate = 0;
    for (const auto& w : liveTurns_)
        if (w && w->frameRate > 0) liveRate = std::max(liveRate, w->frameRate);
    if (state_.animating || liveRate > 0) {
        // As many frames as the most demanding motion needs; one without a cap needs them all.
        int rate = liveRate;
        for (auto owner : state_.animatingOwners) {
            const int r = state_.animatingRate(owner);
            if (r <= 0) {
                rate = 0;
                break;
            }
            rate = std::max(rate, r);
        }
        if (!frames_ || rate != framesRate_) {
            auto clock = frameClock_ ? frameClock_ : defaultFrameClock();
            frames_.reset();
            frames_ = clock->requestFrames([this] { advanceFrame(); }, rate);
            framesRate_ = rate;
        }
    } else if (frames_) {
        frames_.reset();
    }

    // Appear and disappear actions may write state: that marks the host for the next frame.
    for (auto& c : calls) {
        try {
            c();
        } catch (const std::exception& e) {
            platform::Logger("ui").error("view lifetime action failed: ", e.what());
        }
    }
}

// One main-loop timer for the earliest deferred gesture; it only calls processTimers().
void ViewHost::rearmTimer() {
    std::optional<double> due;
    if (pendingTap_) due = pendingTap_->due;
    if (session_ && session_->longPressKey && !session_->longPressFired && !session_->dragKey)
        due = std::min(due.value_or(session_->longPressDue), session_->longPressDue);
    if (auto d = inputDue()) due = std::min(due.value_or(*d), *d);
    for (const auto& [key, until] : state_.scrollIndicatorUntil) due = std::min(due.value_or(until), until);
    if (due && timer_ && timer_->isValid() && armedDue_ == *due) return;
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!due) return;
    armedDue_ = *due;
    double delay = std::max(0.0, *due - now());
    timer_ = platform::RunLoop::main().addTimer(delay, false, [this] {
        // A gesture's action runs from the loop here: nothing it throws may escape into it.
        try {
            processTimers();
        } catch (const std::exception& e) {
            platform::Logger("ui").error("gesture action failed: ", e.what());
        } catch (...) {
            platform::Logger("ui").error("gesture action failed");
        }
    });
}

const Element& ViewHost::layout() {
    if (!dirty_) return root_;
    dirty_ = false;
    ++layouts_;
    observation_.cancel();
    std::vector<Lifecycle> seen;
    state_.liveSlots.clear();
    state_.liveComponents.clear();
    state_.rebuiltComponents.clear();
    bool fullDamage = fullDamage_;
    fullDamage_ = false;
    ++state_.passNumber;
    state_.animating = false;
    state_.animatingOwners.clear();
    state_.animatingRates.clear();
    state_.liveMatched.clear();
    state_.liveFades.clear();
    state_.passSawPopover = false;
    state_.passSawDialog = false;
    keyIndex_.clear();
    auto env = std::make_shared<Environment>(*env_);
    env->displayScale = scale_;
    bool bodyRan = bodyDirty_ || !lastView_;
    if (bodyRan) {
        // A new root tree: every component below is new, so none of the cached bodies apply.
        bodyDirty_ = false;
        bodyObservation_.cancel();
        state_.rootSlots.clear();
        BuildScope scope(&state_, kRootScopePath, env.get());
        scope.usedSlots = &state_.rootSlots;
        lastView_ = platform::withObservationTracking([&] { return body_ ? body_() : View(); },
                                                      [this] {
                                                          link_->takeTransaction();
                                                          changed();
                                                      },
                                                      &bodyObservation_);
        ++state_.bodyRuns;
    } else {
        for (auto key : state_.rootSlots) state_.liveSlots.insert(key);
        // Its moving values were not read again: they still move.
        if (state_.animatingRoot) state_.noteAnimating(kRootScopePath, state_.animatingRootRate);
    }
    state_.animatingRoot = state_.animatingOwners.count(kRootScopePath) > 0;
    state_.animatingRootRate = state_.animatingRate(kRootScopePath);
    View view = *lastView_;
    bool reuse = !fullDamage && !bodyRan;
    state_.passReusedComponents = reuse;
    bool dialogLayerMoved = false;
    auto build = [&] {
        LayoutPass pass;
        pass.state = &state_;
        pass.text = &text_;
        pass.kept = &kept_;
        pass.reuseClean = reuse;
        pass.measured.reserve(lastMeasured_);
        pass.builtHashes.reserve(lastBuiltHashes_);
        Rect bounds(0, 0, size_.width, size_.height);
        LayoutContext ctx = LayoutContext(pass, env).withVisibleRect(bounds);
        Size s = ctx.measure(view, ProposedSize(size_));
        Element root;
        root.kind = "Root";
        root.frame = bounds;
        root.children.push_back(ctx.place(view, Rect(Alignment::center().place(s, bounds), s)));
        if (placeDialogLayer(root, pass, env)) dialogLayerMoved = true;
        // Scroll views that are gone take their offsets with them.
        std::erase_if(state_.scrollOffset, [&](const auto& kv) {
            return std::find(pass.scrollViews.begin(), pass.scrollViews.end(), kv.first) == pass.scrollViews.end();
        });
        std::erase_if(state_.scrollCentredRow, [&](const auto& kv) {
            return std::find(pass.scrollViews.begin(), pass.scrollViews.end(), kv.first) == pass.scrollViews.end();
        });
        seen = std::move(pass.lifecycle);
        lastMeasured_ = pass.measured.size();
        lastBuiltHashes_ = pass.builtHashes.size();
        kept_.endPass();
        return root;
    };
    // What the pass itself reads (readers, button labels) lays out again; component bodies
    // have their own observations.
    {
        // Values read outside any body (in readers' closures) belong to the pass.
        BuildScope passScope(&state_, kPassScopePath, env.get());
        root_ = platform::withObservationTracking(build, [this] { relayout(); }, &observation_);
    }
    syncPopovers();
    if (bodyRan)
        for (auto& [key, layer] : scrollLayers_) layer.whole = true;
    collectDamage(fullDamage || dialogLayerMoved);
    state_.scrolledViews.clear();
    afterLayout(std::move(seen));
    finishDialogs();
    notifyLayoutObserver();
    return root_;
}

Size ViewHost::sizeThatFits(const ProposedSize& proposal) {
    LayoutPass pass;
    pass.state = &state_;
    pass.text = &text_;
    pass.kept = &kept_;
    LayoutContext ctx(pass, env_);
    View view;
    {
        BuildScope scope(&state_, ~ctx.path(), env_.get(), &pass);
        view = body_ ? body_() : View();
    }
    bool animating = state_.animating;
    auto dirty = state_.dirtyComponents;
    Size s = ctx.measure(view, proposal);
    state_.animating = animating;  // only a layout decides about frames
    // The next layout still rebuilds (and repaints) what was waiting for it.
    state_.dirtyComponents.insert(dirty.begin(), dirty.end());
    return s;
}

// --- Drawing ------------------------------------------------------------------------

namespace {

// The transform an element is drawn with: its live turn (read now), then its own transform.
AffineTransform drawnTransform(const Element& e) {
    if (!e.liveTurn || !e.liveTurn->radians) return e.transform;
    double r = e.liveTurn->radians();
    if (!std::isfinite(r)) r = 0;
    const Point a = e.liveAnchor;
    return AffineTransform::translation(-a.x, -a.y)
        .concatenating(AffineTransform::rotation(r))
        .concatenating(AffineTransform::translation(a.x, a.y))
        .concatenating(e.transform);
}

// Clips to `area` less `hole` (both device points, whatever the canvas transform).
void clipAround(platform::Canvas& c, const Rect& area, const Rect& hole) {
    const AffineTransform t = c.transform();
    c.setTransform(AffineTransform::identity());
    Path p;
    p.addRect(area);
    p.addRect(hole.intersection(area));
    c.clip(p, FillRule::evenOdd);
    c.setTransform(t);
}

// How far an element's own effects reach beyond what it draws.
double effectMargin(const Element& e) {
    double m = 3 * e.blur;
    if (e.shadow) m += 3 * e.shadow->radius + std::max(std::fabs(e.shadow->offset.x), std::fabs(e.shadow->offset.y));
    return m;
}

Rect visualBounds(const Element& e);

// A subtree's bounds (its own coordinates) widened to all it covers at any angle of its live turn.
Rect turnedReach(const Element& e, const Rect& bounds) {
    if (!e.liveTurn || !e.liveTurn->radians) return bounds;
    const Point a = e.liveAnchor;
    double r = 0;
    for (Point p : {Point{bounds.minX(), bounds.minY()}, Point{bounds.maxX(), bounds.minY()},
                    Point{bounds.minX(), bounds.maxY()}, Point{bounds.maxX(), bounds.maxY()}})
        r = std::max(r, std::hypot(p.x - a.x, p.y - a.y));
    return Rect(a.x - r, a.y - r, 2 * r, 2 * r);
}

// Where a subtree may paint, in its parent's coordinates: effects, any turn and its transform.
Rect reachInParent(const Element& e) {
    double m = effectMargin(e);
    return e.transform.apply(turnedReach(e, visualBounds(e).insetBy(-m, -m)));
}

// The same without the spill: frames, effects, turns and clips alone.
Rect paintedBounds(const Element& e) {
    Rect b = e.frame;
    for (const auto& c : e.children) {
        if (!(c.opacity > 0)) continue;
        double m = effectMargin(c);
        b = b.unionWith(c.transform.apply(turnedReach(c, paintedBounds(c).insetBy(-m, -m))));
    }
    if (e.clip) b = b.intersection(e.clip->boundingRect());
    return b;
}

// Bounds of everything a subtree may paint, in its parent's coordinates before its transform.
// Text ink and antialiasing may spill a little past any frame: once, not once per level (a
// deep component would otherwise reach far past what it draws and join its neighbours' damage).
Rect visualBounds(const Element& e) { return paintedBounds(e).insetBy(-2, -2); }

// Adds a changed area to a few separate rectangles, joining those it overlaps: two small things
// moving far apart (a turning record, level bars) then redraw and send only themselves, not
// everything between them. Past a handful, one rectangle holding them all.
constexpr std::size_t kMaxDamageRects = 4;
// A picture that says where its pixels changed may change in many small places at once (stars
// scattered over a field): each is kept apart up to this many.
constexpr std::size_t kMaxPictureDamageRects = 128;

void addDamageRect(std::vector<Rect>& rects, Rect r, std::size_t most = kMaxDamageRects) {
    if (r.isEmpty()) return;
    for (std::size_t i = 0; i < rects.size();) {
        if (rects[i].intersects(r)) {
            r = r.unionWith(rects[i]);
            rects.erase(rects.begin() + std::ptrdiff_t(i));
            i = 0;
        } else {
            ++i;
        }
    }
    rects.push_back(r);
    if (rects.size() > most) {
        Rect u;
        for (const auto& x : rects) u = u.unionWith(x);
        rects.assign(1, u);
    }
}

}  // namespace

void ViewHost::collectDamage(bool full) {
    Rect all(0, 0, size_.width, size_.height);
    std::unordered_map<std::uint64_t, ComponentPlace> places;
    places.reserve(componentPlaces_.size());
    Rect d;
    Rect reached;  // what changed itself, not only moved by a scroll: kept shadows there go
    std::vector<Rect> parts;
    auto repaint = [&](const Rect& r) {
        d = d.unionWith(r);
        addDamageRect(parts, r.intersection(all));
    };
    auto add = [&](const Rect& r) {
        repaint(r);
        reached = reached.unionWith(r);
    };
    // Components and where they draw, in host coordinates; inside a shadow or a blur, a change
    // reaches as far as that effect's subtree. A component that neither moved nor was rebuilt
    // keeps what it drew (and so does everything inside it).
    std::vector<std::shared_ptr<LiveTurnWatch>> turns;
    std::unordered_set<std::uint64_t> keptWhole;  // components kept as they were, unvisited
    auto watchTurn = [&](const Element& e, const AffineTransform& parent, std::uint64_t owner) {
        Rect reach = parent.apply(reachInParent(e));
        std::shared_ptr<LiveTurnWatch> w;
        for (auto& old : liveTurns_)
            if (old && old->angle == e.liveTurn) {
                w = std::move(old);
                break;
            }
        if (!w) {
            w = std::make_shared<LiveTurnWatch>();
            w->host = this;
            w->angle = e.liveTurn;
            if (e.liveTurn->observe) {
                std::weak_ptr<LiveTurnWatch> weak = w;
                w->token = e.liveTurn->observe([weak] {
                    if (auto self = weak.lock()) self->host->liveTurnChanged(self->reach);
                });
            }
        }
        w->reach = reach;
        w->component = owner;
        w->frameRate = e.liveFrameRate;
        turns.push_back(std::move(w));
    };
    // Inside a scroll view nothing paints outside its frame (`clip`); an effect's reach is
    // clipped by the scroll views around the effect alone. `scroll` is the innermost scroll view
    // around and its content's origin: what changed inside it, other than by its scrolling, is
    // drawn again in its kept picture.
    struct ScrollAround {
        std::uint64_t key = 0;
        Point origin;
    };
    auto relative = [](const Rect& r, Point origin) { return r.offsetBy(-origin.x, -origin.y); };
    std::function<void(const Element&, const AffineTransform&, std::optional<Rect>, std::optional<Rect>, std::uint64_t, ScrollAround)> visit =
        [&](const Element& e, const AffineTransform& parent, std::optional<Rect> effect, std::optional<Rect> clip,
            std::uint64_t owner, ScrollAround scroll) {
            if (e.liveTurn) watchTurn(e, parent, owner);
            AffineTransform toHost = e.transform.concatenating(parent);
            auto clipped = [&](const Rect& r) { return clip ? r.intersection(*clip) : r; };
            if (e.shadow || e.blur > 0) {
                double m = effectMargin(e);
                effect = clipped(toHost.apply(visualBounds(e).insetBy(-m, -m)));
            }
            if (e.handlers && e.handlers->scrollAxis) {
                Rect frame = clipped(toHost.apply(e.frame));
                // Moved by the user: its content shifts inside the frame, nothing outside changes.
                if (!full && state_.scrolledViews.count(e.key)) {
                    if (effect) add(*effect);
                    else repaint(frame);
                }
                clip = frame;
                scroll = {e.key, e.children.empty() ? Point() : toHost.apply(e.children[0].frame.origin)};
                // Its own content built again, or drawn other than moved: all of it is drawn again.
                const bool moved = toHost.a != 1 || toHost.b != 0 || toHost.c != 0 || toHost.d != 1;
                if (full || moved || state_.rebuiltComponents.count(owner ? owner : kRootScopePath))
                    if (auto layer = scrollLayers_.find(e.key); layer != scrollLayers_.end()) layer->second.whole = true;
            }
            if (e.component) {
                Rect frame = toHost.apply(e.frame);
                auto old = componentPlaces_.find(e.component);
                bool rebuilt = state_.rebuiltComponents.count(e.component) > 0;
                if (!full && !rebuilt && old != componentPlaces_.end() && old->second.frame == frame) {
                    places[e.component] = old->second;
                    // Components inside it may still have been rebuilt (and left it the same size),
                    // or moved with a scroll view it holds.
                    bool inner = false;
                    if (auto c = state_.components.find(e.component); c != state_.components.end()) {
                        for (auto n : c->second.nested) inner = inner || state_.rebuiltComponents.count(n);
                        for (auto k : c->second.scrollViews) inner = inner || state_.scrolledViews.count(k);
                    }
                    if (!inner) {
                        if (auto c = state_.components.find(e.component); c != state_.components.end()) {
                            for (auto n : c->second.nested)
                                if (auto o = componentPlaces_.find(n); o != componentPlaces_.end()) places[n] = o->second;
                            keptWhole.insert(e.component);
                            keptWhole.insert(c->second.nested.begin(), c->second.nested.end());
                            return;
                        }
                    }
                } else {
                    Rect b = clipped(toHost.apply(visualBounds(e)));
                    places[e.component] = {frame, b, scroll.key, scroll.origin};
                    if (!full) {
                        // Carried along by its scroll view alone, it is in the moved picture already,
                        // and nothing it holds changed.
                        const bool along = !rebuilt && old != componentPlaces_.end() && scroll.key && old->second.scroll == scroll.key &&
                                           relative(old->second.frame, old->second.origin) == relative(frame, scroll.origin);
                        if (along && !effect) {
                            repaint(b);
                            repaint(old->second.bounds);
                        } else {
                            add(effect ? *effect : b);
                            if (old != componentPlaces_.end()) add(old->second.bounds);
                        }
                        if (!along) {
                            if (scroll.key) scrollContentChanged(scroll.key, relative(effect ? *effect : b, scroll.origin));
                            if (old != componentPlaces_.end() && old->second.scroll)
                                scrollContentChanged(old->second.scroll, relative(old->second.bounds, old->second.origin));
                        }
                    }
                }
            }
            if (e.component) owner = e.component;
            for (const auto& c : e.children) visit(c, toHost, effect, clip, owner, scroll);
        };
    visit(root_, AffineTransform::identity(), std::nullopt, std::nullopt, 0, {});
    // Turns inside components kept whole keep their watches (and reaches: nothing moved).
    for (auto& old : liveTurns_)
        if (old && old->component && keptWhole.count(old->component)) turns.push_back(std::move(old));
    liveTurns_ = std::move(turns);
    if (!full)
        for (const auto& [path, p] : componentPlaces_)
            if (!places.count(path)) {
                add(p.bounds);  // gone
                if (p.scroll) scrollContentChanged(p.scroll, relative(p.bounds, p.origin));
            }
    // Pictures of scroll views that are gone go with them; after anything the host cannot place,
    // every picture is drawn again.
    std::erase_if(scrollLayers_, [&](const auto& kv) { return !state_.scrollOffset.count(kv.first); });
    std::erase_if(wheeled_, [&](std::uint64_t key) { return !state_.scrollOffset.count(key); });
    if (full)
        for (auto& [key, layer] : scrollLayers_) layer.whole = true;
    componentPlaces_ = std::move(places);
    if (full) {
        d = all;
        parts.assign(1, all);
    }
    forgetShadowsIn(full ? all : reached);
    d = d.intersection(all);
    if (d.isEmpty()) return;
    damage_ = damage_ ? damage_->unionWith(d) : d;
    for (const auto& r : parts) addDamageRect(damageRects_, r);
}

void ViewHost::forgetShadowsIn(const Rect& changed) {
    // A shadow's subtree that changed damages the shadow's whole reach (collectDamage): one kept
    // away from every change is still the one drawn. Shadows kept from pictures other than the
    // window's own are not placed on the host: they go at any change.
    std::erase_if(keptShadows_, [&](const KeptShadow& s) { return !s.host || s.host->intersects(changed); });
    nextKeptShadow_ = 0;
}

void ViewHost::scrollContentChanged(std::uint64_t scroll, const Rect& relative) {
    auto layer = scrollLayers_.find(scroll);
    if (layer == scrollLayers_.end() || layer->second.whole || relative.isEmpty()) return;
    auto& stale = layer->second.stale;
    // Past a few dozen changes, drawing it all costs no more.
    if (stale.size() >= 32) layer->second.whole = true;
    else stale.push_back(relative);
}

void ViewHost::damage(const Rect& area) { changedAlone(area, kMaxPictureDamageRects); }

void ViewHost::liveTurnChanged(const Rect& reach) { changedAlone(reach, kMaxDamageRects); }

void ViewHost::changedAlone(const Rect& reach, std::size_t most) {
    Rect r = reach.intersection(Rect(0, 0, size_.width, size_.height));
    if (r.isEmpty()) return;
    // Drawn live, a turn may be inside a scroll view's kept picture.
    for (auto& [key, layer] : scrollLayers_) layer.whole = true;
    forgetShadowsIn(r);
    damage_ = damage_ ? damage_->unionWith(r) : r;
    addDamageRect(damageRects_, r, most);
    // A pending layout asks for its display itself.
    if (!dirty_ && onNeedsDisplay_) onNeedsDisplay_();
}

Rect ViewHost::takeDamage() {
    layout();
    Rect d = damage_.value_or(Rect());
    damage_.reset();
    damageRects_.clear();
    return d;
}

std::vector<Rect> ViewHost::takeDamageRects() {
    std::vector<Rect> rects;
    takeDamageRects(rects);
    return rects;
}

void ViewHost::takeDamageRects(std::vector<Rect>& rects) {
    layout();
    rects.clear();
    if (damage_) rects.swap(damageRects_);
    damage_.reset();
    damageRects_.clear();
}

// Blur and shadow work on offscreen pictures only as large as the subtree's reach, so a
// small shadowed card in a large window costs little. A wide blur hides detail finer than a
// few pixels, so it is rendered and blurred at a lower resolution and scaled back up.
namespace {

int downsampleFactor(double sigmaPixels, double pixelsPerStep) {
    if (!(sigmaPixels > 0)) return 1;
    return std::clamp(int(sigmaPixels / pixelsPerStep), 1, 4);
}

// The part of `dest` that `img`, drawn scaled into it, paints at all: its pixels with any alpha,
// widened by two of them for the filter's reach, on whole device pixels.
Rect paintedPart(const platform::Image& img, const Rect& dest, double scale) {
    const int w = img.width(), h = img.height();
    if (w <= 0 || h <= 0) return Rect();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    const auto bytes = img.bytes();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bytes.data() + std::size_t(y) * img.stride();
        for (int x = 0; x < w; ++x)
            if (row[4 * x + 3]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = y;
            }
    }
    if (x1 < 0) return Rect();
    const double sx = dest.width() / w, sy = dest.height() / h;
    return Rect(dest.minX() + (x0 - 2) * sx, dest.minY() + (y0 - 2) * sy, (x1 - x0 + 5) * sx, (y1 - y0 + 5) * sy)
        .integral(scale)
        .intersection(dest);
}

}  // namespace

ImageRef ViewHost::renderOffscreen(platform::Canvas& c, const Element& e, const Rect& region, int factor) {
    platform::Canvas sub(region.size, c.scale() / factor);
    sub.setTransform(c.transform().concatenating(AffineTransform::translation(-region.minX(), -region.minY())));
    // A shadow, blur or turn needs all of its subtree, whatever region is being redrawn.
    auto cull = cull_, cullHost = cullHost_;
    cull_.reset();
    cullHost_.reset();
    drawContent(sub, e, false);
    cull_ = cull;
    cullHost_ = cullHost;
    return sub.makeImage();
}

namespace {

// The blurred (and, downsampled, tinted) shadow of an offscreen picture, kept by the picture's
// pixels: a page's knobs all cast the same small shadow, blurred once. Pictures are immutable
// and a host draws on one thread at a time, so each thread keeps its own few.
struct ShadowEntry {
    ImageRef picture, shadow;
    std::size_t hash = 0;
    double sigma = 0;
    Color tint;
    bool tinted = false;
};

thread_local std::vector<ShadowEntry> shadows_;
thread_local std::size_t nextShadow_ = 0;

ImageRef shadowOf(const ImageRef& picture, double sigma, const Color& tint, bool tinted) {
    const platform::Image& p = *picture;
    auto bytes = p.bytes();
    // Pictures up to a cover's size are kept (knobs, buttons, a cover moving with its page); a
    // card-sized one rarely repeats.
    bool keep = std::int64_t(p.width()) * p.height() <= 256 * 256;
    std::size_t hash = keep ? std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) : 0;
    for (const auto& s : shadows_) {
        const platform::Image& q = *s.picture;
        if (keep && s.hash == hash && s.sigma == sigma && s.tinted == tinted && (!tinted || s.tint == tint) && q.width() == p.width() &&
            q.height() == p.height() && q.scale() == p.scale() && std::equal(bytes.begin(), bytes.end(), q.bytes().begin()))
            return s.shadow;
    }
    ImageRef shadow = picture;
    if (sigma > 0) {
        BlurOptions bo;
        bo.clampEdges = false;
        // Small pictures blur faster on one thread than split over several.
        bo.threads = std::int64_t(p.width()) * p.height() < 200'000 ? 1 : 0;
        shadow = gaussianBlur(p, sigma, bo);
    }
    if (shadow && tinted) {
        // Tint at the small size, then scale the picture up: an image drawn scaled is much
        // cheaper to composite than a mask.
        platform::Canvas canvas(shadow->size(), shadow->scale());
        canvas.drawImageMask(*shadow, Rect(Point(), shadow->size()), tint);
        shadow = canvas.makeImage();
    }
    if (!shadow || !keep) return shadow;
    // A few dozen differently shaped shadows at most are on screen at once.
    constexpr std::size_t kShadows = 48;
    ShadowEntry entry{picture, shadow, hash, sigma, tint, tinted};
    if (shadows_.size() < kShadows) {
        shadows_.push_back(std::move(entry));
    } else {
        shadows_[nextShadow_] = std::move(entry);
        nextShadow_ = (nextShadow_ + 1) % kShadows;
    }
    return shadow;
}

}  // namespace

std::size_t ViewHost::sharedShadowCount() {
    return shadows_.size();
}

void ViewHost::releaseSharedShadows() {
    // Their pictures too: the offscreen pictures they were blurred from are the larger part.
    std::vector<ShadowEntry>().swap(shadows_);
    nextShadow_ = 0;
}

namespace {

// Whether anything in a subtree is drawn from a value read at draw time (it may change with no
// new tree).
bool drawsLive(const Element& e) {
    if (e.liveTurn) return true;
    for (const auto& c : e.children)
        if (drawsLive(c)) return true;
    return false;
}

// Kept shadows at most this many pixels each (after downsampling), and this many per host.
constexpr double kKeptShadowPixels = 1024 * 1024;
constexpr std::size_t kKeptShadows = 8;

}  // namespace

void ViewHost::drawWithEffects(platform::Canvas& c, const Element& e) {
    AffineTransform t = c.transform();
    double k = std::sqrt(std::fabs(t.determinant()));
    double m = effectMargin(e);
    Rect local = visualBounds(e).insetBy(-m, -m);
    const Rect canvasRect(Point(), c.size());
    Rect region = t.apply(local).intersection(t.apply(c.clipBounds())).intersection(canvasRect);
    region = region.integral(c.scale()).intersection(canvasRect);
    if (region.isEmpty()) return;
    auto options = [&](const platform::Image& img, bool clamp) {
        BlurOptions bo;
        bo.clampEdges = clamp;
        // Small pictures blur faster on one thread than split over several.
        bo.threads = std::int64_t(img.width()) * img.height() < 200'000 ? 1 : 0;
        return bo;
    };
    if (e.shadow && e.shadow->color.a > 0) {
        int f = downsampleFactor(e.shadow->radius * k * c.scale(), 2);
        // The whole shadow, kept until its subtree changes; or the part being redrawn.
        const Rect whole = t.apply(local).intersection(canvasRect).integral(c.scale()).intersection(canvasRect);
        KeptShadow* kept = nullptr;
        for (auto& s : keptShadows_)
            // Placed again, an element is a new one under the same identity.
            if ((s.element == &e || (e.key && s.key == e.key)) && s.transform == t && s.canvas == c.size() && s.scale == c.scale() && s.region == whole &&
                s.factor == f)
                kept = &s;
        ImageRef mask;
        Rect at = region;
        // Where a kept mask is wholly transparent it leaves the pixels as they are: not drawn.
        std::optional<Rect> painted;
        if (kept) {
            mask = kept->mask;
            at = whole;
            if (e.blendMode == BlendMode::normal) painted = kept->painted;
        } else {
            const double px = c.scale() / f;
            const bool keep = whole.width() * px * whole.height() * px <= kKeptShadowPixels && !drawsLive(e);
            if (keep) at = whole;
            mask = renderOffscreen(c, e, at, f);
            if (mask) mask = shadowOf(mask, e.shadow->radius > 0 ? e.shadow->radius * k : 0, e.shadow->color, f > 1);
            if (mask && keep) {
                KeptShadow entry{&e, t, c.size(), c.scale(), whole, f, mask};
                entry.painted = paintedPart(*mask, whole, c.scale());
                entry.key = e.key;
                if (&c == rootCanvas_) entry.host = drawTransform_.inverted().apply(whole);
                if (keptShadows_.size() < kKeptShadows) {
                    keptShadows_.push_back(std::move(entry));
                } else {
                    keptShadows_[nextKeptShadow_] = std::move(entry);
                    nextKeptShadow_ = (nextKeptShadow_ + 1) % kKeptShadows;
                }
            }
        }
        if (mask) {
            Point o = t.apply(e.shadow->offset) - t.apply(Point());
            Rect dest = at.offsetBy(o.x, o.y);
            c.save();
            c.setTransform(AffineTransform::identity());
            c.setAlpha(e.opacity);
            c.setBlendMode(e.blendMode);
            const Rect shown = painted ? painted->offsetBy(o.x, o.y).intersection(dest) : dest;
            c.clipToRect(shown);
            const Rect area = shown.intersection(region);
            if (kept && f > 1 && !area.isEmpty() && area == area.integral(c.scale())) {
                if (!kept->piece || kept->pieceAt != area) {
                    platform::Canvas scaled(area.size, c.scale());
                    scaled.setTransform(AffineTransform::translation(-area.minX(), -area.minY()));
                    scaled.drawImage(*mask, dest, ImageInterpolation::low);
                    kept->piece = scaled.makeImage();
                    kept->pieceAt = area;
                }
                if (kept->piece) c.drawImage(*kept->piece, area, ImageInterpolation::none);
            } else if (f > 1) {
                c.drawImage(*mask, dest, ImageInterpolation::low);
            } else {
                c.drawImageMask(*mask, dest, e.shadow->color);
            }
            c.restore();
        }
    }
    if (e.blur > 0) {
        int f = downsampleFactor(e.blur * k * c.scale(), 3);
        ImageRef content = renderOffscreen(c, e, region, f);
        if (content) content = gaussianBlur(*content, e.blur * k, options(*content, e.opaqueBlur));
        if (!content) return;
        c.save();
        c.setTransform(AffineTransform::identity());
        c.setAlpha(e.opacity);
        c.setBlendMode(e.blendMode);
        c.drawImage(*content, region, f > 1 ? ImageInterpolation::high : ImageInterpolation::none);
        c.restore();
        return;
    }
    drawContent(c, e, true);
}

// A 3-D turn: the subtree is drawn flat into a picture, which is then resampled through the
// inverse projection (bilinear, premultiplied) into the area the turned picture covers.
void ViewHost::drawProjected(platform::Canvas& c, const Element& e) {
    auto inverse = e.projection->inverted();
    if (!inverse) return;
    AffineTransform t = c.transform();
    if (!invertible(t)) return;
    AffineTransform back = t.inverted();
    Rect device(Point(), c.size());
    Rect local = visualBounds(e).insetBy(-effectMargin(e), -effectMargin(e));
    Rect src = t.apply(local).intersection(device).integral(c.scale()).intersection(device);
    if (src.isEmpty()) return;
    // Where the turned corners land (a corner behind the eye: the whole canvas may be covered).
    double x0 = kInfinity, y0 = kInfinity, x1 = -kInfinity, y1 = -kInfinity;
    bool behind = false;
    for (Point p : {Point{local.minX(), local.minY()}, Point{local.maxX(), local.minY()}, Point{local.minX(), local.maxY()},
                    Point{local.maxX(), local.maxY()}}) {
        auto q = e.projection->apply(p);
        if (!q) {
            behind = true;
            continue;
        }
        Point d = t.apply(*q);
        x0 = std::min(x0, d.x), y0 = std::min(y0, d.y), x1 = std::max(x1, d.x), y1 = std::max(y1, d.y);
    }
    Rect dst = x1 > x0 && y1 > y0 ? Rect(x0, y0, x1 - x0, y1 - y0) : Rect();
    if (behind) dst = device;
    dst = dst.intersection(t.apply(c.clipBounds())).intersection(device).integral(c.scale()).intersection(device);
    if (dst.isEmpty()) return;
    ImageRef flat = renderOffscreen(c, e, src, 1);
    if (!flat) return;
    const double k = c.scale();
    int w = int(std::lround(dst.width() * k)), h = int(std::lround(dst.height() * k));
    if (w <= 0 || h <= 0) return;
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4, 0);
    const std::uint8_t* in = flat->pixels();
    int sw = flat->width(), sh = flat->height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Point d{dst.minX() + (x + 0.5) / k, dst.minY() + (y + 0.5) / k};
            auto l = inverse->apply(back.apply(d));
            if (!l || !e.projection->apply(*l)) continue;
            Point s = t.apply(*l);
            double fx = (s.x - src.minX()) * k - 0.5, fy = (s.y - src.minY()) * k - 0.5;
            if (!(fx > -1 && fy > -1 && fx < sw && fy < sh)) continue;
            int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            double ax = fx - x0, ay = fy - y0;
            double acc[4] = {0, 0, 0, 0};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    int xi = x0 + i, yj = y0 + j;
                    if (xi < 0 || yj < 0 || xi >= sw || yj >= sh) continue;
                    double wgt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
                    const std::uint8_t* p = in + (std::size_t(yj) * sw + xi) * 4;
                    for (int ch = 0; ch < 4; ++ch) acc[ch] += wgt * p[ch];
                }
            std::uint8_t* o = &out[(std::size_t(y) * w + x) * 4];
            for (int ch = 0; ch < 4; ++ch) o[ch] = std::uint8_t(std::clamp(std::lround(acc[ch]), 0L, 255L));
        }
    }
    auto img = platform::Image::make(w, h, std::move(out), k);
    if (!img) return;
    c.save();
    c.setTransform(AffineTransform::identity());
    c.setAlpha(e.opacity);
    c.setBlendMode(e.blendMode);
    c.drawImage(*img, dst, ImageInterpolation::none);
    c.restore();
}

namespace {

// The largest rectangle, inset equally from the bounds, that a single outline wholly holds (a
// rounded rectangle, a capsule, a circle, a notch with flared top corners), and a box around
// the outline; none when no such rectangle is found.
struct ConvexOutline {
    Rect inner, bounds;
};
std::optional<ConvexOutline> convexOutline(const platform::Path& path) {
    constexpr double kTolerance = 0.25;
    auto polygons = path.flattened(kTolerance);
    if (polygons.size() != 1 || polygons[0].size() < 3) return std::nullopt;
    const auto& poly = polygons[0];
    const std::size_t n = poly.size();
    auto cross = [](Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    double turn = 0;
    bool convex = true;
    for (std::size_t i = 0; i < n; ++i) {
        double k = cross(poly[i], poly[(i + 1) % n], poly[(i + 2) % n]);
        if (std::fabs(k) < 1e-9) continue;
        if (turn == 0) turn = k > 0 ? 1 : -1;
        else if (k * turn < 0) convex = false;
    }
    if (turn == 0) return std::nullopt;
    // Chords lie inside a convex curve, so what the polygon holds the outline holds.
    auto holds = [&](Point q) {
        for (std::size_t i = 0; i < n; ++i)
            if (cross(poly[i], poly[(i + 1) % n], q) * turn < -1e-9) return false;
        return true;
    };
    // Otherwise: inside by either fill rule (wound once), ...
    auto woundOnce = [&](Point q) {
        int winding = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point a = poly[i], b = poly[(i + 1) % n];
            if (a.y <= q.y) {
                if (b.y > q.y && cross(a, b, q) > 0) ++winding;
            } else if (b.y <= q.y && cross(a, b, q) < 0) {
                --winding;
            }
        }
        return winding == 1 || winding == -1;
    };
    // ... and no edge reaching into the rectangle, so all of it is wound as its corners are.
    auto noEdgeInside = [&](const Rect& r) {
        for (std::size_t i = 0; i < n; ++i) {
            Point a = poly[i], b = poly[(i + 1) % n];
            // The edge cut to the rectangle's rows and columns (Liang-Barsky); any part left
            // strictly inside reaches in.
            double t0 = 0, t1 = 1;
            const double d[2] = {b.x - a.x, b.y - a.y};
            const double lo[2] = {r.minX(), r.minY()}, hi[2] = {r.maxX(), r.maxY()}, p0[2] = {a.x, a.y};
            bool out = false;
            for (int axis = 0; axis < 2 && !out; ++axis) {
                if (std::fabs(d[axis]) < 1e-12) {
                    out = !(p0[axis] > lo[axis] && p0[axis] < hi[axis]);
                    continue;
                }
                double ta = (lo[axis] - p0[axis]) / d[axis], tb = (hi[axis] - p0[axis]) / d[axis];
                if (ta > tb) std::swap(ta, tb);
                t0 = std::max(t0, ta), t1 = std::min(t1, tb);
                out = !(t1 > t0);
            }
            if (!out) return false;
        }
        return true;
    };
    double x0 = poly[0].x, y0 = poly[0].y, x1 = x0, y1 = y0;
    for (Point q : poly) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    const Rect b(x0, y0, x1 - x0, y1 - y0);
    double lo = 0, hi = std::min(b.width(), b.height()) / 2;
    auto fits = [&](double d) {
        Rect r = b.insetBy(d, d);
        const Point corners[] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
        if (convex) return holds(corners[0]) && holds(corners[1]) && holds(corners[2]) && holds(corners[3]);
        return woundOnce(corners[0]) && woundOnce(corners[1]) && woundOnce(corners[2]) && woundOnce(corners[3]) && noEdgeInside(r);
    };
    if (!fits(hi)) return std::nullopt;
    // Any rectangle the outline holds draws the same pixels (its edges are rounded to whole
    // device pixels within it): a 64th of a point is close enough.
    for (int i = 0; i < 20 && hi - lo > 1.0 / 64; ++i) {
        double mid = (lo + hi) / 2;
        (fits(mid) ? hi : lo) = mid;
    }
    if (hi < 1e-3) return std::nullopt;  // a rectangle: clipped cheaply as it is
    // Where the outline bends inwards, its polygon lies outside the curve by at most the
    // flattening tolerance; where it bends outwards, inside.
    Rect r = b.insetBy(hi + (convex ? 0 : kTolerance), hi + (convex ? 0 : kTolerance));
    if (r.isEmpty()) return std::nullopt;
    return ConvexOutline{r, b.insetBy(-1, -1)};
}

// The same outline comes back every frame while something small moves inside it (bars in the
// island): its answer is kept for the last few outlines seen.
std::optional<ConvexOutline> cachedConvexOutline(const platform::Path& path) {
    struct Kept {
        std::vector<platform::Path::Element> elements;
        std::optional<ConvexOutline> outline;
    };
    thread_local std::array<Kept, 8> kept;
    thread_local std::size_t next = 0;
    const auto& elements = path.elements();
    auto same = [&](const Kept& k) {
        if (k.elements.size() != elements.size()) return false;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const auto &a = k.elements[i], &b = elements[i];
            if (a.verb != b.verb) return false;
            for (int j = 0; j < 3; ++j)
                if (a.points[j].x != b.points[j].x || a.points[j].y != b.points[j].y) return false;
        }
        return true;
    };
    for (const auto& k : kept)
        if (!k.elements.empty() && same(k)) return k.outline;
    auto outline = convexOutline(path);
    Kept& slot = kept[next];
    next = (next + 1) % kept.size();
    slot.elements = elements;
    slot.outline = outline;
    return outline;
}

// Whether anything below draws through an offscreen picture of its surroundings (a shadow, a
// blur, a turn): cut into pieces, it would see only its piece.
bool hasEffectsBelow(const Element& e) {
    for (const auto& c : e.children)
        if (c.shadow || c.blur > 0 || c.projection || hasEffectsBelow(c)) return true;
    return false;
}

}  // namespace

// A curved clip costs a coverage mask over all it covers; most of the area lies well inside the
// outline, where clipping changes nothing. That part is drawn with a plain rectangle, and only
// the strips along the outline with the curve (pixel-aligned, so the pieces meet exactly).
bool ViewHost::drawInPieces(platform::Canvas& c, const Element& e, bool withLayer) {
    AffineTransform t = c.transform();
    Rect canvasRect(Point(), c.size());
    Rect region = t.apply(c.clipBounds()).intersection(canvasRect);
    platform::Path outline = e.clip->applying(t);
    auto convex = cachedConvexOutline(outline);
    if (!convex) return false;
    region = region.intersection(convex->bounds);
    if (region.isEmpty()) return false;
    const double k = c.scale();
    Rect in = convex->inner.insetBy(1 / k, 1 / k);
    double x0 = std::ceil(in.minX() * k) / k, y0 = std::ceil(in.minY() * k) / k;
    double x1 = std::floor(in.maxX() * k) / k, y1 = std::floor(in.maxY() * k) / k;
    if (!(x1 > x0 && y1 > y0)) return false;
    region = region.integral(k);
    in = Rect(x0, y0, x1 - x0, y1 - y0).intersection(region);
    // Little inside, or something below needs its whole surroundings: one piece, clipped.
    if (in.width() * in.height() < 0.25 * region.width() * region.height() || hasEffectsBelow(e)) return false;
    const Rect pieces[] = {
        in,
        Rect(region.minX(), region.minY(), region.width(), in.minY() - region.minY()),
        Rect(region.minX(), in.maxY(), region.width(), region.maxY() - in.maxY()),
        Rect(region.minX(), in.minY(), in.minX() - region.minX(), in.height()),
        Rect(in.maxX(), in.minY(), region.maxX() - in.maxX(), in.height()),
    };
    const auto cull = cull_;
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        const Rect& piece = pieces[i];
        if (!(piece.width() > 0 && piece.height() > 0)) continue;
        c.save();
        c.setTransform(AffineTransform::identity());
        c.clipToRect(piece);
        c.setTransform(t);
        cull_ = cull ? cull->intersection(piece) : piece;
        drawClipped(c, e, withLayer, i > 0);
        c.restore();
    }
    cull_ = cull;
    return true;
}

// The element's clip, own drawing and children, in a layer when its opacity, blend mode or
// grouping needs one (`withLayer` false: the caller composites).
void ViewHost::drawContent(platform::Canvas& c, const Element& e, bool withLayer) {
    if (e.clip && drawInPieces(c, e, withLayer)) return;
    drawClipped(c, e, withLayer, true);
}

void ViewHost::drawClipped(platform::Canvas& c, const Element& e, bool withLayer, bool useClip) {
    c.save();
    if (e.clip && useClip) c.clip(*e.clip, e.clipRule);
    bool layer = withLayer && (e.opacity < 1 || e.blendMode != BlendMode::normal || e.group);
    if (layer) {
        // The layer's picture is as large as the clip: kept to what the subtree can paint (whole
        // device pixels, so the edge stays sharp), a fading cover in a large redrawn area does
        // not clear and composite a screen of transparent pixels.
        const AffineTransform t = c.transform();
        const Rect reach = t.apply(visualBounds(e)).integral(c.scale());
        if (std::isfinite(reach.width()) && std::isfinite(reach.height())) {
            c.setTransform(AffineTransform::identity());
            c.clipToRect(reach);
            c.setTransform(t);
        }
        LayerOptions o;
        o.opacity = e.opacity;
        o.blendMode = e.blendMode;
        c.beginLayer(o);
    }
    if (e.draw) e.draw(c);
    for (std::size_t i = 0; i < e.children.size(); ++i) {
        const Element& child = e.children[i];
        drawPath_.push_back(std::uint32_t(i));
        if (underlay_ && !underlay_->done &&
            std::find(underlay_->beneath.begin(), underlay_->beneath.end(), &child) != underlay_->beneath.end()) {
            // Beneath a kept picture that brings its backdrop along: drawn only around it.
            if (cull_ && cull_->intersection(underlay_->device) != *cull_) {
                c.save();
                clipAround(c, *cull_, underlay_->device);
                drawElement(c, child);
                c.restore();
            }
        } else {
            drawElement(c, child);
        }
        drawPath_.pop_back();
    }
    if (layer) c.endLayer();
    c.restore();
}

void ViewHost::drawElement(platform::Canvas& c, const Element& e) {
    if (!(e.opacity > 0)) return;
    const AffineTransform transform = drawnTransform(e);
    if (!invertible(transform)) return;  // scaled to nothing
    // Redrawing a region: a component wholly outside it draws nothing there.
    if (cullHost_ && e.component) {
        auto it = componentPlaces_.find(e.component);
        if (it != componentPlaces_.end() && !it->second.bounds.intersects(*cullHost_)) return;
    }
    // A leaf wholly outside it draws nothing anyway.
    if (cull_ && e.children.empty() && !e.shadow && !(e.blur > 0)) {
        Rect r = c.transform().apply(transform.apply(e.frame).insetBy(-6, -6));
        if (!r.intersects(*cull_)) return;
    }
    c.save();
    if (!transform.isIdentity()) c.concat(transform);
    if (e.projection) drawProjected(c, e);
    else if (e.shadow || e.blur > 0) drawWithEffects(c, e);
    else if (cull_ && cullHost_ && e.handlers && e.handlers->scrollAxis && drawScrollLayer(c, e)) {
    } else drawContent(c, e, true);
    c.restore();
}

namespace {

// Whether a subtree draws anything that depends on what lies beneath it.
bool blendsWithBackdrop(const Element& e) {
    if (e.blendMode != BlendMode::normal) return true;
    for (const auto& c : e.children)
        if (blendsWithBackdrop(c)) return true;
    return false;
}

}  // namespace

// Where a scroll view drawn under `t` would keep its picture (device points); none for scroll
// views inside another's picture, turned or scaled ones, and content that blends with its backdrop.
std::optional<Rect> ViewHost::scrollLayerDevice(const platform::Canvas& c, const AffineTransform& t, const Element& e) const {
    if (drawingScrollLayer_ || e.children.empty() || e.draw || e.opacity < 1 || e.group || e.blendMode != BlendMode::normal)
        return std::nullopt;
    // The content, and at most the scroll bar drawn over it.
    for (std::size_t i = 1; i < e.children.size(); ++i)
        if (e.children[i].kind != "ScrollIndicator") return std::nullopt;
    if (t.b != 0 || t.c != 0 || !(t.a > 0) || !(t.d > 0)) return std::nullopt;
    const double k = c.scale();
    const Rect canvasRect(Point(), c.size());
    const Rect placed = t.apply(e.frame);
    const Rect device = placed.intersection(canvasRect);
    // On whole pixels, so the picture's pixels are the window's one for one.
    if (device.isEmpty() || device != device.integral(k) || placed != placed.integral(k)) return std::nullopt;
    // Only a scroll view the user moves keeps a picture (and the memory it takes).
    if (!scrollLayers_.count(e.key) && !wheeled_.count(e.key)) return std::nullopt;
    if (blendsWithBackdrop(e.children[0])) return std::nullopt;
    return device;
}

namespace {

// Whether `s`, drawn under canvas transform `t`, leaves `u.device` alone or fills all of it with
// plain colours (gathered in drawing order).
bool collectBeneath(const Element& s, const AffineTransform& t, const Rect& device, std::vector<Color>& fills,
                    std::vector<const Element*>& beneath) {
    if (!(s.opacity > 0) || !t.apply(reachInParent(s)).intersects(device)) return true;
    if (s.opacity < 1 || s.blendMode != BlendMode::normal || s.group || s.clip || s.shadow || s.blur > 0 || s.projection || s.liveTurn)
        return false;
    const AffineTransform st = s.transform.concatenating(t);
    if (s.flatFill && s.children.empty()) {
        // A plain fill paints its frame exactly: one beside the scroll view leaves it alone.
        if (st.b == 0 && st.c == 0 && !st.apply(s.frame).intersects(device)) return true;
        if (st.b != 0 || st.c != 0 || !(st.a > 0) || !(st.d > 0) || st.apply(s.frame).intersection(device) != device) return false;
        beneath.push_back(&s);
        if (s.flatFill->a > 0) fills.push_back(*s.flatFill);
        return true;
    }
    if (s.draw) return false;
    for (const auto& child : s.children)
        if (!collectBeneath(child, st, device, fills, beneath)) return false;
    return true;
}

}  // namespace

// A repaint over a plain base: a wheel-moved scroll view whose kept picture can hold all that
// lies beneath it (the base and plain fills covering its frame), reached as the drawing will
// reach it, by the path it was drawn at last.
std::optional<ViewHost::Underlay> ViewHost::findUnderlay(const platform::Canvas& c, const Rect& region, Color base) {
    const Rect drawn = c.transform().apply(region);
    for (const auto& [key, layer] : scrollLayers_) {
        if (!layer.pixels || !layer.device.intersects(drawn)) continue;
        // Each element down the path with the canvas transform it is drawn in.
        std::vector<std::pair<const Element*, AffineTransform>> chain;
        const Element* e = &root_;
        AffineTransform t = c.transform();
        bool reached = true;
        for (std::size_t d = 0;; ++d) {
            const AffineTransform own = drawnTransform(*e);
            if (!(e->opacity > 0) || !invertible(own) || e->projection || e->shadow || e->blur > 0) reached = false;
            if (reached && e->component) {
                auto it = componentPlaces_.find(e->component);
                if (it != componentPlaces_.end() && !it->second.bounds.intersects(region)) reached = false;
            }
            if (!reached) break;
            chain.emplace_back(e, t);
            t = own.concatenating(t);
            if (d == layer.path.size()) break;
            // Around it: nothing drawn of their own, no layer, no clip.
            if (e->draw || e->opacity < 1 || e->group || e->blendMode != BlendMode::normal || e->clip || layer.path[d] >= e->children.size()) {
                reached = false;
                break;
            }
            e = &e->children[layer.path[d]];
        }
        if (!reached || e->key != key || !e->handlers || !e->handlers->scrollAxis) continue;
        const auto device = scrollLayerDevice(c, t, *e);
        if (!device || !device->intersects(drawn)) continue;
        Underlay u;
        u.key = key;
        u.device = *device;
        if (base.a > 0) u.fills.push_back(base);
        bool plain = true;
        for (std::size_t d = 0; plain && d < layer.path.size(); ++d) {
            const Element& parent = *chain[d].first;
            for (std::uint32_t j = 0; plain && j < layer.path[d]; ++j) plain = collectBeneath(parent.children[j], chain[d + 1].second, u.device, u.fills, u.beneath);
        }
        if (plain) return u;
    }
    return std::nullopt;
}

// What a repaint left out beneath a kept picture, drawn now into its area, where nothing else
// has been drawn yet: the picture will not bring it.
void ViewHost::drawUnderlayLate(platform::Canvas& c) {
    underlay_->done = true;
    c.save();
    c.setTransform(AffineTransform::identity());
    c.clipToRect(underlay_->device);
    c.clear();
    for (const Color& f : underlay_->fills) c.fillRect(underlay_->device, f);
    c.restore();
}

// A repaint of a window's damage draws a scroll view's content through its kept picture: moved
// by the scroll since it was drawn, with the strip the move uncovers and what changed inside
// drawn again into it, then composited. Over a window's base with plain fills beneath, the
// picture holds them too and is copied in place.
bool ViewHost::drawScrollLayer(platform::Canvas& c, const Element& e) {
    const AffineTransform t = c.transform();
    const auto placedDevice = scrollLayerDevice(c, t, e);
    bool baked = false;
    if (underlay_ && !underlay_->done && underlay_->key == e.key && !drawingScrollLayer_) {
        if (placedDevice && *placedDevice == underlay_->device) baked = true;
        else drawUnderlayLate(c);
    }
    if (!placedDevice) return false;
    const Rect device = *placedDevice;
    const double k = c.scale();
    const Element& content = e.children[0];
    const Point origin = t.apply(content.frame.origin);

    auto& layer = scrollLayers_[e.key];
    if (!layer.pixels || layer.device.size != device.size || layer.pixels->scale() != k) {
        layer.pixels = std::make_unique<platform::Canvas>(device.size, k);
        layer.whole = true;
    }
    const Point shift{origin.x - layer.origin.x, origin.y - layer.origin.y};
    const double px = shift.x * k, py = shift.y * k;
    if (layer.transform != t || layer.device != device || px != std::round(px) || py != std::round(py) ||
        std::fabs(shift.x) >= device.width() || std::fabs(shift.y) >= device.height())
        layer.whole = true;
    static const std::vector<Color> none;
    const std::vector<Color>& backdrop = baked ? underlay_->fills : none;
    if (layer.backdrop != backdrop) {
        layer.backdrop = backdrop;
        layer.whole = true;
    }
    if (baked) underlay_->done = true;
    layer.path = drawPath_;

    platform::Canvas& p = *layer.pixels;
    const int w = p.pixelWidth(), h = p.pixelHeight();
    // Moving where the picture starts costs nothing; at a scale of whole pixels per point the
    // wrapped pieces stay on the same pixels as the window's.
    const bool wraps = k == std::round(k);
    // Areas to draw again, in the picture's points.
    std::vector<Rect> redraw;
    const Rect all(Point(), device.size);
    if (layer.whole) {
        redraw.push_back(all);
        layer.wrapX = layer.wrapY = 0;
    } else {
        if (px != 0 || py != 0) {
            if (wraps) {
                layer.wrapX = ((layer.wrapX - int(px)) % w + w) % w;
                layer.wrapY = ((layer.wrapY - int(py)) % h + h) % h;
            } else {
                p.shiftPixels(int(px), int(py));
            }
            if (shift.y > 0) redraw.push_back(Rect(0, 0, all.width(), shift.y));
            if (shift.y < 0) redraw.push_back(Rect(0, all.height() + shift.y, all.width(), -shift.y));
            if (shift.x > 0) redraw.push_back(Rect(0, 0, shift.x, all.height()));
            if (shift.x < 0) redraw.push_back(Rect(all.width() + shift.x, 0, -shift.x, all.height()));
        }
        // Content changes, from the content's origin to where it is now.
        const AffineTransform toLayer = AffineTransform::translation(-device.minX(), -device.minY());
        for (const Rect& r : layer.stale) {
            const Rect at = toLayer.apply(t.apply(r.offsetBy(content.frame.minX(), content.frame.minY()))).integral(k).intersection(all);
            if (!at.isEmpty()) redraw.push_back(at);
        }
    }
    layer.stale.clear();
    layer.whole = false;
    layer.device = device;
    layer.transform = t;
    layer.origin = origin;

    // The picture's pieces as they lie in `pixels`: each is the picture moved by one of these
    // (points), cut to the canvas.
    std::vector<Point> pieces;
    for (int ox : {layer.wrapX, layer.wrapX - w})
        for (int oy : {layer.wrapY, layer.wrapY - h}) {
            const Rect at = all.offsetBy(ox / k, oy / k).intersection(all);
            if (!at.isEmpty()) pieces.push_back(Point(ox / k, oy / k));
        }
    const auto cull = cull_, cullHost = cullHost_;
    const AffineTransform toHost = drawTransform_.inverted();
    drawingScrollLayer_ = true;
    for (const Rect& r : redraw)
        for (const Point& o : pieces) {
            const Rect in = r.offsetBy(o.x, o.y).intersection(all);
            if (in.isEmpty()) continue;
            p.save();
            p.clipToRect(in);
            p.clear();
            for (const Color& f : layer.backdrop) p.fillRect(in, f);
            p.setTransform(t.concatenating(AffineTransform::translation(o.x - device.minX(), o.y - device.minY())));
            cull_ = in;
            cullHost_ = toHost.apply(in.offsetBy(device.minX() - o.x, device.minY() - o.y));
            drawElement(p, content);
            p.restore();
        }
    drawingScrollLayer_ = false;
    cull_ = cull;
    cullHost_ = cullHost;

    c.save();
    c.setTransform(AffineTransform::identity());
    // Holding all beneath it, the picture replaces the pixels: a copy rather than a blend.
    if (baked) c.setBlendMode(BlendMode::copy);
    for (const Point& o : pieces) {
        const Rect at = device.offsetBy(-o.x, -o.y);
        c.save();
        c.clipToRect(at.intersection(device));
        c.drawCanvas(p, at);
        c.restore();
    }
    c.restore();
    for (std::size_t i = 1; i < e.children.size(); ++i) drawElement(c, e.children[i]);
    return true;
}

void ViewHost::draw(platform::Canvas& canvas) {
    // A whole drawing (a render, a screenshot) takes no damage: a window drawing this host by its
    // damage would otherwise miss what changed since it last drew.
    const Element& root = layout();
    rootCanvas_ = &canvas;
    drawTransform_ = canvas.transform();
    drawElement(canvas, root);
    rootCanvas_ = nullptr;
}

void ViewHost::draw(platform::Canvas& canvas, const Rect& region) { drawRegion(canvas, region, std::nullopt); }

void ViewHost::draw(platform::Canvas& canvas, const Rect& region, Color base) { drawRegion(canvas, region, base); }

void ViewHost::drawRegion(platform::Canvas& canvas, const Rect& region, std::optional<Color> base) {
    const Element& root = layout();
    Rect r = region.integral(canvas.scale());
    if (r.isEmpty()) return;
    canvas.save();
    canvas.clipToRect(r);
    const Rect drawn = canvas.transform().apply(r);
    if (base) {
        underlay_ = findUnderlay(canvas, r, *base);
        // The base, around a kept picture that brings its own.
        if (!underlay_ || drawn.intersection(underlay_->device) != drawn) {
            canvas.save();
            if (underlay_) clipAround(canvas, drawn, underlay_->device);
            // An opaque base over the whole region writes every pixel itself: a second pass over a
            // full-screen canvas is megabytes written for nothing.
            if (underlay_ || base->a < 1) canvas.clear();
            if (base->a > 0) canvas.fillRect(r, *base);
            canvas.restore();
        }
    }
    rootCanvas_ = &canvas;
    drawTransform_ = canvas.transform();
    cull_ = drawn;
    cullHost_ = r;
    drawElement(canvas, root);
    if (underlay_ && !underlay_->done) drawUnderlayLate(canvas);
    underlay_.reset();
    cull_.reset();
    cullHost_.reset();
    rootCanvas_ = nullptr;
    canvas.restore();
}

ImageRef ViewHost::render() {
    double pw = std::ceil(size_.width * scale_), ph = std::ceil(size_.height * scale_);
    if (!(pw >= 1 && ph >= 1) || !std::isfinite(pw * ph) || pw * ph > double(platform::Image::kMaxPixels)) return nullptr;
    platform::Canvas canvas(size_, scale_);
    draw(canvas);
    // The last picture is rewritten rather than allocated again when the caller let it go.
    canvas.refreshImage(rendered_, Rect{0, 0, size_.width, size_.height});
    return rendered_;
}

bool ViewHost::writePNG(const std::string& path) {
    auto img = render();
    return img && platform::writeSnapshotPNG(*img, path);
}

Color ViewHost::colorAt(Point p) {
    auto img = render();
    if (!img) return Color::clear();
    return img->pixel(int(std::floor(p.x * scale_)), int(std::floor(p.y * scale_)));
}

// --- Inspection ---------------------------------------------------------------------

std::optional<ElementInfo> ViewHost::find(std::string_view identifier) {
    std::optional<ElementInfo> out;
    walk(layout(), AffineTransform::identity(), [&](const Element& e, const AffineTransform& t) {
        if (e.accessibility.identifier && *e.accessibility.identifier == identifier) {
            out = infoFor(e, t);
            return true;
        }
        return false;
    });
    return out;
}

std::optional<ElementInfo> ViewHost::findText(std::string_view text) {
    // Innermost match: remember the last match on the way down a branch, prefer leaves.
    std::optional<ElementInfo> best;
    std::function<bool(const Element&, const AffineTransform&)> visit = [&](const Element& e, const AffineTransform& parent) {
        if (hiddenFromAccessibility(e)) return false;
        AffineTransform t = e.transform.concatenating(parent);
        for (const auto& c : e.children)
            if (visit(c, t)) return true;
        if ((e.text && *e.text == text) || (e.accessibility.label && *e.accessibility.label == text)) {
            best = infoFor(e, t);
            return true;
        }
        return false;
    };
    visit(layout(), AffineTransform::identity());
    return best;
}

std::vector<ElementInfo> ViewHost::elements() {
    std::vector<ElementInfo> out;
    std::function<void(const Element&, const AffineTransform&)> visit = [&](const Element& e, const AffineTransform& parent) {
        if (hiddenFromAccessibility(e)) return;
        AffineTransform t = e.transform.concatenating(parent);
        const auto& a = e.accessibility;
        bool interesting = e.text || a.label || a.identifier || a.value || a.role ||
                           (a.traits && hasTrait(*a.traits, AccessibilityTrait::button));
        if (interesting) out.push_back(infoFor(e, t));
        if (a.children && *a.children != AccessibilityChildren::contain) return;
        for (const auto& c : e.children) visit(c, t);
    };
    visit(layout(), AffineTransform::identity());
    return out;
}

bool ViewHost::performAccessibilityAction(std::string_view identifier, AccessibilityAction action, const std::string& value) {
    std::function<void()> run;
    walk(layout(), AffineTransform::identity(), [&](const Element& e, const AffineTransform&) {
        if (!e.accessibility.identifier || *e.accessibility.identifier != identifier) return false;
        const auto& acts = e.accessibility.actions;
        if (!acts || !e.isEnabled) return true;
        switch (action) {
            case AccessibilityAction::press: run = acts->press; break;
            case AccessibilityAction::increment: run = acts->increment; break;
            case AccessibilityAction::decrement: run = acts->decrement; break;
            case AccessibilityAction::setValue:
                if (acts->setValue) run = [f = acts->setValue, value] { f(value); };
                break;
        }
        return true;
    });
    if (!run) return false;
    runActions({run});
    return true;
}

bool ViewHost::performAccessibilityAction(std::string_view identifier, std::string_view name) {
    std::function<void()> run;
    walk(layout(), AffineTransform::identity(), [&](const Element& e, const AffineTransform&) {
        if (!e.accessibility.identifier || *e.accessibility.identifier != identifier) return false;
        const auto& acts = e.accessibility.actions;
        if (!acts || !e.isEnabled) return true;
        for (const auto& a : acts->named)
            if (a.name == name && a.run) {
                run = a.run;
                break;
            }
        return true;
    });
    if (!run) return false;
    runActions({run});
    return true;
}

// --- Hit testing --------------------------------------------------------------------

std::vector<ViewHost::Hit> ViewHost::hitChain(Point p) {
    std::vector<Hit> chain;
    std::function<bool(const Element&, const AffineTransform&)> visit = [&](const Element& e, const AffineTransform& parentToLocal) {
        if (!e.hitTestingAllowed || !(e.opacity > 0) || !invertible(e.transform)) return false;
        // Nothing in a component is hit outside all it may paint.
        if (e.component)
            if (auto it = componentPlaces_.find(e.component); it != componentPlaces_.end() && !it->second.bounds.contains(p))
                return false;
        AffineTransform toLocal = parentToLocal.concatenating(e.transform.inverted());
        Point q = toLocal.apply(p);
        if (e.clip && !e.clip->contains(q, e.clipRule)) return false;
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) {
            if (visit(*it, toLocal)) {
                chain.push_back({&e, toLocal});
                return true;
            }
        }
        bool inside = (e.hitArea == HitArea::frame && e.frame.contains(q)) ||
                      (e.hitArea == HitArea::shape && e.hitShape && e.hitShape->contains(q));
        if (inside) chain.push_back({&e, toLocal});
        return inside;
    };
    visit(layout(), AffineTransform::identity());
    return chain;  // innermost first
}

std::optional<ElementInfo> ViewHost::hitTest(Point p) {
    auto chain = hitChain(p);
    if (chain.empty()) return std::nullopt;
    // The innermost element that says what it is (or takes input); else the leaf hit.
    for (const auto& h : chain) {
        const Element& e = *h.element;
        const auto& a = e.accessibility;
        if (a.identifier || a.label || e.text || e.handlers) return infoFor(e, h.toLocal.inverted());
    }
    return infoFor(*chain.front().element, chain.front().toLocal.inverted());
}

const Element* ViewHost::byKey(std::uint64_t key) const {
    // One walk per layout indexes the elements that take input.
    if (keyIndex_.empty()) {
        keyIndex_.emplace(0, nullptr);  // indexed, even when nothing takes input
        auto index = [this](const Element& e, auto& self) -> void {
            if (e.handlers) keyIndex_.try_emplace(e.key, &e);
            for (const auto& c : e.children) self(c, self);
        };
        index(root_, index);
    }
    auto it = keyIndex_.find(key);
    return it == keyIndex_.end() ? nullptr : it->second;
}

// --- Input --------------------------------------------------------------------------

namespace {

struct Located {
    const Element* element = nullptr;
    AffineTransform toLocal;
};

// The element with `key` that still has the handler `has` looks for: the tree may have been
// rebuilt since the key was recorded, and what sits there now may take other input.
template <typename Has>
Located locate(const Element& root, std::uint64_t key, Has has) {
    Located out;
    walk(root, AffineTransform::identity(), [&](const Element& e, const AffineTransform& toHost) {
        if (e.key == key && e.handlers && has(*e.handlers)) {
            out.element = &e;
            out.toLocal = toHost.inverted();
            return true;
        }
        return false;
    });
    return out;
}

const auto hasDrag = [](const Handlers& h) { return h.drag.has_value(); };
const auto hasLongPress = [](const Handlers& h) { return h.longPress.has_value(); };
const auto hasButton = [](const Handlers& h) { return h.button.has_value(); };
const auto hasTaps = [](const Handlers& h) { return !h.taps.empty(); };

Point localPoint(const Located& l, Point host) {
    Point q = l.toLocal.apply(host);
    return {q.x - l.element->frame.minX(), q.y - l.element->frame.minY()};
}

// A drag's value in the dragged element's own coordinates, from where it went down to `at`.
DragValue dragValue(const Located& l, Point down, Point at, double time) {
    DragValue v;
    v.startLocation = localPoint(l, down);
    v.location = localPoint(l, at);
    v.translation = v.location - v.startLocation;
    v.time = time;
    return v;
}

}  // namespace

void ViewHost::pointerMoved(Point p) {
    processTimers();
    layout();
    if (session_) {
        auto& s = *session_;
        double dist = p.distance(s.down);
        if (dist > kTapSlop) s.moved = true;
        inputSessionMoved(p);
        if (s.longPressKey && !s.longPressFired) {
            auto l = locate(root_, *s.longPressKey, hasLongPress);
            if (l.element && dist > l.element->handlers->longPress->maximumDistance) {
                auto g = *l.element->handlers->longPress;
                s.longPressKey.reset();
                if (g.onPressingChanged) g.onPressingChanged(false);
                changed();
            }
        }
        if (!s.dragKey) {
            for (auto key : s.chain) {
                auto l = locate(root_, key, hasDrag);
                if (!l.element || !l.element->isEnabled || !l.element->handlers->drag) continue;
                // A button keeps the press unless the drag was made to run alongside buttons.
                if (s.buttonKey && !l.element->handlers->input.dragAlongsideButtons) continue;
                if (dist >= l.element->handlers->drag->minimumDistance && dist > 0) {
                    s.dragKey = key;
                    if (s.buttonKey) {
                        state_.pressed.erase(*s.buttonKey);
                        s.buttonKey.reset();
                    }
                    break;
                }
            }
            // A drag that takes over ends a long press still waiting.
            if (s.dragKey && s.longPressKey && !s.longPressFired) {
                auto lp = locate(root_, *s.longPressKey, hasLongPress);
                s.longPressKey.reset();
                if (lp.element && lp.element->handlers->longPress->onPressingChanged)
                    lp.element->handlers->longPress->onPressingChanged(false);
                rearmTimer();
            }
        }
        if (s.dragKey) {
            auto l = locate(root_, *s.dragKey, hasDrag);
            if (l.element) {
                auto g = *l.element->handlers->drag;
                // What the handler changed marked its readers (a fader's gain: that fader and the
                // curve, not the window). One that changed nothing tracked may have changed
                // anything (a captured variable): everything is built again, as after a tap.
                const std::uint64_t before = invalidations_;
                if (g.onChanged) g.onChanged(onScreen(dragValue(l, s.down, p, now()), s.down, p));
                if (invalidations_ == before) changed();
            }
        }
        if (s.buttonKey) {
            auto l = locate(root_, *s.buttonKey, hasButton);
            bool inside = false;
            if (l.element) inside = l.element->frame.contains(l.toLocal.apply(p));
            auto& pressed = state_.pressed[*s.buttonKey];
            if (pressed != inside) {
                pressed = inside;
                pressChanged(s.buttonOwner);
            }
        }
        return;
    }
    inputPointerMoved(p);
    updateHover(p);
}

void ViewHost::setHoveredScrollViews(std::unordered_set<std::uint64_t> keys) {
    if (keys == state_.scrollHovered) return;
    std::vector<std::uint64_t> changed;
    for (auto k : keys)
        if (!state_.scrollHovered.count(k)) changed.push_back(k);
    for (auto k : state_.scrollHovered)
        if (!keys.count(k)) changed.push_back(k);
    state_.scrollHovered = std::move(keys);
    repaintScrollViews(changed);
}

void ViewHost::updateHover(Point p) {
    // Hover: exits first (outermost last), then enters.
    std::vector<std::uint64_t> now;
    std::unordered_set<std::uint64_t> scrollViews;
    for (const auto& h : hitChain(p)) {
        if (h.element->handlers && h.element->handlers->hover && h.element->isEnabled) now.push_back(h.element->key);
        if (h.element->handlers && h.element->handlers->scrollAxis) scrollViews.insert(h.element->key);
    }
    setHoveredScrollViews(std::move(scrollViews));
    std::vector<std::function<void()>> calls;
    for (auto key : hovered_) {
        if (std::find(now.begin(), now.end(), key) != now.end()) continue;
        if (auto e = byKey(key); e && e->handlers->hover) {
            auto f = e->handlers->hover;
            calls.push_back([f] { f(false); });
        }
    }
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (std::find(hovered_.begin(), hovered_.end(), *it) != hovered_.end()) continue;
        if (auto e = byKey(*it); e && e->handlers->hover) {
            auto f = e->handlers->hover;
            calls.push_back([f] { f(true); });
        }
    }
    hovered_ = std::move(now);
    runActions(calls);
}

void ViewHost::pointerExited() {
    processTimers();
    layout();
    std::vector<std::function<void()>> calls;
    for (auto key : hovered_)
        if (auto e = byKey(key); e && e->handlers->hover) {
            auto f = e->handlers->hover;
            calls.push_back([f] { f(false); });
        }
    hovered_.clear();
    setHoveredScrollViews({});
    inputPointerExited();
    runActions(calls);
}

void ViewHost::pointerDown(Point p) {
    processTimers();
    session_.reset();
    inputPointerDown(p);
    Session s;
    s.down = p;
    s.downTime = now();
    auto chain = hitChain(p);
    for (const auto& h : chain)
        if (h.element->handlers) s.chain.push_back(h.element->key);
    // The innermost button claims the press; drags outside it wait.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto& hd = chain[i].element->handlers;
        if (!hd || !chain[i].element->isEnabled) continue;
        if (hd->button) {
            s.buttonKey = chain[i].element->key;
            for (std::size_t j = i; j < chain.size() && !s.buttonOwner; ++j) s.buttonOwner = chain[j].element->component;
            state_.pressed[*s.buttonKey] = true;
            pressChanged(s.buttonOwner);
            break;
        }
        if (!hd->taps.empty()) break;
    }
    std::function<void(bool)> pressing;
    for (const auto& h : chain) {
        const auto& hd = h.element->handlers;
        if (hd && hd->longPress && h.element->isEnabled) {
            s.longPressKey = h.element->key;
            pressing = hd->longPress->onPressingChanged;
            s.longPressDue = s.downTime + hd->longPress->minimumDuration;
            break;
        }
    }
    std::optional<DragGesture> immediate;
    Located dragAt;
    if (!s.buttonKey) {
        for (const auto& h : chain) {
            const auto& hd = h.element->handlers;
            if (hd && hd->drag && h.element->isEnabled && hd->drag->minimumDistance <= 0) {
                s.dragKey = h.element->key;
                immediate = hd->drag;
                dragAt = {h.element, h.toLocal};
                break;
            }
        }
    }
    session_ = s;
    rearmTimer();
    if (pressing) pressing(true);
    if (immediate && immediate->onChanged) {
        DragValue v;
        v.startLocation = v.location = localPoint(dragAt, p);
        v.time = s.downTime;
        v = onScreen(v, p, p);
        immediate->onChanged(v);
    }
    if (pressing || immediate) changed();
}

void ViewHost::pointerUp(Point p) {
    processTimers();
    if (!session_) return;
    Session s = *session_;
    session_.reset();
    layout();
    double t = now();
    std::function<void()> fire;
    if (s.dragKey) {
        auto l = locate(root_, *s.dragKey, hasDrag);
        if (l.element) {
            auto g = *l.element->handlers->drag;
            if (g.onEnded) fire = [g, v = onScreen(dragValue(l, s.down, p, t), s.down, p)] { g.onEnded(v); };
        }
    } else if (s.buttonKey) {
        auto l = locate(root_, *s.buttonKey, hasButton);
        state_.pressed.erase(*s.buttonKey);
        pressChanged(s.buttonOwner);
        if (l.element && l.element->isEnabled && l.element->frame.contains(l.toLocal.apply(p)))
            fire = l.element->handlers->button->action;
    } else if (!s.moved && !s.longPressFired) {
        for (auto key : s.chain) {
            auto l = locate(root_, key, hasTaps);
            if (!l.element || !l.element->isEnabled || l.element->handlers->taps.empty()) continue;
            const auto& taps = l.element->handlers->taps;
            int count = 1;
            if (lastClick_ && lastClick_->key == key && t - lastClick_->time <= kMultiClickInterval &&
                p.distance(lastClick_->at) <= kTapSlop)
                count = lastClick_->count + 1;
            lastClick_ = LastClick{key, t, p, count};
            std::function<void()> single, twice;
            for (const auto& h : taps) {
                if (h.count == 1 && !single) single = h.action;
                if (h.count == 2 && !twice) twice = h.action;
            }
            if (count == 2 && twice) {
                pendingTap_.reset();
                fire = twice;
                lastClick_.reset();
            } else if (count == 1 && twice && single) {
                // Wait out a possible second click before calling it a single tap.
                pendingTap_ = PendingTap{key, t + kMultiClickInterval, single};
            } else if (single) {
                fire = single;
            }
            break;
        }
    }
    if (s.longPressKey) {
        auto l = locate(root_, *s.longPressKey, hasLongPress);
        if (l.element && l.element->handlers->longPress->onPressingChanged)
            l.element->handlers->longPress->onPressingChanged(false);
    }
    rearmTimer();
    if (fire) runActions({fire});
    // Hover was held while the button was down: a drag that ended elsewhere leaves now.
    updateHover(p);
}

void ViewHost::drag(Point from, Point to, int steps) {
    pointerMoved(from);
    pointerDown(from);
    int n = std::max(1, steps);
    for (int i = 1; i <= n; ++i) {
        double f = double(i) / n;
        pointerMoved({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    pointerUp(to);
}

void ViewHost::scrollWheel(Point p, double dx, double dy, double pointsPerNotch) {
    processTimers();
    if (!std::isfinite(dx)) dx = 0;
    if (!std::isfinite(dy)) dy = 0;
    auto chain = hitChain(p);
    for (const auto& h : chain) {
        const Element& e = *h.element;
        if (!e.handlers || !e.isEnabled) continue;
        if (e.handlers->scrollWheel) {
            ScrollEvent ev;
            Point q = h.toLocal.apply(p);
            ev.location = {q.x - e.frame.minX(), q.y - e.frame.minY()};
            ev.deltaX = dx;
            ev.deltaY = dy;
            auto f = e.handlers->scrollWheel;
            f(ev);
            changed();
            return;
        }
        if (e.handlers->scrollAxis) {
            Axis axis = *e.handlers->scrollAxis;
            double d = axis == Axis::vertical ? dy : dx;
            if (d == 0) continue;
            Point& off = state_.scrollOffset[e.key];
            Size cs = e.handlers->scrollContentSize;
            double limit = axis == Axis::vertical ? std::max(0.0, cs.height - e.frame.height())
                                                  : std::max(0.0, cs.width - e.frame.width());
            double& v = axis == Axis::vertical ? off.y : off.x;
            double next = std::clamp(v + d, 0.0, limit);
            const double row = e.handlers->scrollRowHeight;
            if (row > 0) {
                // Rest on a whole row, at least one row on in the wheel's direction; a notch is
                // one row, however many points it stands for.
                double snapped = std::round(next / row) * row;
                if (pointsPerNotch > 0 && std::isfinite(pointsPerNotch))
                    snapped = std::round(v / row) * row + std::max(1.0, std::round(std::fabs(d) / pointsPerNotch)) * (d > 0 ? row : -row);
                else if (snapped == std::round(v / row) * row)
                    snapped += d > 0 ? row : -row;
                next = std::clamp(snapped, 0.0, std::floor(limit / row + 1e-9) * row);
            }
            if (next == v) continue;  // at its end: let an outer scroll view take it
            v = next;
            state_.scrollIndicatorUntil[e.key] = now() + kScrollIndicatorLinger;
            if (row > 0 && e.handlers->onCentredRow) {
                auto report = e.handlers->onCentredRow;
                report(static_cast<std::size_t>(std::lround(next / row)));
                changed();
            }
            // Offsets are read by the layout pass, not by bodies: the components around the
            // scroll view are placed again as they are, and only its frame is repainted.
            state_.scrolledViews.insert(e.key);
            wheeled_.insert(e.key);
            bool full = fullDamage_;
            relayout();
            fullDamage_ = full;
            rearmTimer();
            return;
        }
    }
}

void ViewHost::processTimers() {
    double t = now();
    if (pendingTap_ && t >= pendingTap_->due) {
        auto f = pendingTap_->action;
        pendingTap_.reset();
        if (f) f();
        changed();
    }
    if (session_ && session_->longPressKey && !session_->longPressFired && !session_->dragKey) {
        layout();
        auto l = locate(root_, *session_->longPressKey, hasLongPress);
        if (!l.element) session_->longPressKey.reset();  // the view that wanted it is gone
        if (l.element && t - session_->downTime >= l.element->handlers->longPress->minimumDuration) {
            session_->longPressFired = true;
            if (session_->buttonKey) {
                state_.pressed.erase(*session_->buttonKey);
                session_->buttonKey.reset();
            }
            auto f = l.element->handlers->longPress->onEnded;
            if (f) f();
            changed();
        }
    }
    inputTimers(t);
    // Indicators whose scrolling ended go; only their scroll views are drawn again.
    std::vector<std::uint64_t> faded;
    for (const auto& [key, until] : state_.scrollIndicatorUntil)
        if (until <= t) faded.push_back(key);
    for (auto key : faded) state_.scrollIndicatorUntil.erase(key);
    repaintScrollViews(faded);
    rearmTimer();
}

void ViewHost::repaintScrollViews(const std::vector<std::uint64_t>& keys) {
    if (keys.empty()) return;
    state_.scrolledViews.insert(keys.begin(), keys.end());
    const bool full = fullDamage_;
    relayout();
    fullDamage_ = full;
}

namespace detail {
ElementInfo elementInfo(const Element& e, const AffineTransform& toHost) { return infoFor(e, toHost); }
bool forEachElement(const Element& root, const std::function<bool(const Element&, const AffineTransform&)>& f) {
    return walk(root, AffineTransform::identity(), f);
}
}  // namespace detail

}  // namespace platform::ui
