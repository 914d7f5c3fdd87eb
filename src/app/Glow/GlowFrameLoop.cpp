// The glow controller's frame loop: the cap, listening, the look, drawing, the cover's colours and
// the lyrics beat feed.
#include <algorithm>
#include <cmath>

#include "app/Glow/GlowController.h"

namespace tolvin {

namespace {
double unitOrZero(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }
}  // namespace

int GlowController::frameCap(const Surface& surface) const {
    const int wanted = (usesBeat() || settings_.get().style == GlowStyle::runner) ? 60 : 30;
    const int display = surface.refreshRate > 0 ? surface.refreshRate : 60;
    return GlowCadence::evenRate(display, wanted);
}

void GlowController::frame(const std::shared_ptr<Surface>& s, const FrameTick& tick) {
    const double now = mediaNow();
    s->lastTick = now;
    const int cap = frameCap(*s);
    if (s->subscription) s->subscription->setMaxFPS(cap);
    bool busy = listenOnce(now);
    if (!busy) busy = colourFade_.isRunning(now);
    if (busy && s->subscription) s->subscription->poke();
    if (tick.timestamp - s->lastDraw < 1.0 / cap - earlySlack) return;

    const double period = tick.targetTimestamp - tick.timestamp;
    const double t = GlowCadence::contentTime(tick.targetTimestamp, now, period);
    // Shown as soon as drawn: holding it for the refresh it was made for added a frame to every
    // beat, and a beat's own frame would queue behind it.
    draw(s, now, t, tick.timestamp);
}

void GlowController::beatNow() {
    if (!usesBeat() || !isOn()) return;
    const double now = mediaNow();
    // Only surfaces whose frames run: a covered or sleeping one waits for its ticks as before.
    std::vector<std::shared_ptr<Surface>> running;
    for (const auto* list : {&desktop_, &lock_})
        for (const auto& s : *list) {
            if (!s->subscription || !s->lastTick || now - *s->lastTick > beatFrameReach) continue;
            if (s->subscription->covered()) continue;
            running.push_back(s);
        }
    if (running.empty()) return;
    // The beat reaches the look now; the ticks of this period reuse the answer, so the smoothing
    // still steps once a period.
    lastListen_ = now;
    ++listens_;
    lastListenAnswer_ = listen(now);
    for (const auto& s : running) {
        s->subscription->poke();
        if (draw(s, now, std::max(now, lastContentTime_), now)) ++beatFrames_;
    }
}

bool GlowController::draw(const std::shared_ptr<Surface>& s, double now, double t, double drawTime) {
    double presence = envelope_.presence(t);
    if (!(presence > 0) && s->shownClear) {
        // Already clear and nothing to show: no drawable, no shading, no present. The look still
        // moves on, so a colour fade resumes where it stands.
        lastContentTime_ = std::max(lastContentTime_, t);
        (void)look(t, presence);
        return false;
    }
    lastContentTime_ = std::max(lastContentTime_, t);
    const GlowLook next = look(t, presence);
    const GlowUniforms record = GlowRenderer::uniforms(next, s->shape);
    // Between beats the light drifts slowly: a frame no pixel of which would move by a step of
    // 8 bits from the one shown is not drawn, and the drift adds up until one would.
    if (s->shown && glowLightChange(*s->shown, record) < 1.0 / 255) {
        ++framesUnchanged_;
        return false;
    }
    // One pointer in the callable, which then needs no room of its own.
    struct Frame {
        GlowController* self;
        const GlowLook* look;
        const GlowUniforms* record;
    } frame{this, &next, &record};
    const auto drawn = s->panel->draw(now, [f = &frame] {
        f->self->lastLook_ = *f->look;
        return *f->record;
    });
    switch (drawn) {
        case Panel::Drawn::noRenderer: return false;
        case Panel::Drawn::noDrawable:
            if (s->subscription) s->subscription->poke();  // the next tick tries again
            return false;
        case Panel::Drawn::drawn: break;
    }
    s->lastDraw = drawTime;
    s->shownClear = !(presence > 0);
    s->shown = record;
    if (s->onLock) {
        ++lockFrames_;
        lockPeak_ = std::max(lockPeak_, presence);
    }
    return true;
}

bool GlowController::listenOnce(double now) {
    // The smoothing steps by fixed fractions per call: one call per period of the fastest surface
    // keeps it the same whatever the number or rate of the screens.
    int fastest = 0;
    for (const auto* list : {&desktop_, &lock_})
        for (const auto& s : *list) fastest = std::max(fastest, frameCap(*s));
    if (fastest <= 0) fastest = 60;
    const double period = 1.0 / fastest - earlySlack;
    if (lastListen_ && now >= *lastListen_ && now - *lastListen_ < period) return lastListenAnswer_;
    lastListen_ = now;
    ++listens_;
    lastListenAnswer_ = listen(now);
    return lastListenAnswer_;
}

bool GlowController::listen(double now) {
    if (usesBeat() && engine_) {
        const GlowSignal signal = engine_->signal();
        if (!isOn()) {
            // Fading out after being switched off: nothing new reaches the look or the beat feed.
            lastBeatCount_ = signal.beatCount;
            envelope_.sound(now, 0, false);
            runnerLevel_.step(0, now);
            return false;
        }
        const double strength = unitOrZero(signal.lastBeatStrength);
        const double level = unitOrZero(signal.level);
        const bool newBeat = signal.beatCount > lastBeatCount_;
        if (newBeat) {
            envelope_.beat(now, strength);
            runnerSwell_.beat(std::max(now, lastContentTime_), 0.55 + 0.45 * strength);
        }
        if (env_.beatFeed) {
            if (newBeat) env_.beatFeed->beat(now, strength);
            env_.beatFeed->hear(level, now);
        }
        lastBeatCount_ = signal.beatCount;
        std::optional<int> tempo;
        if (signal.tempo && std::isfinite(*signal.tempo) && std::abs(*signal.tempo) < 1e6)
            tempo = static_cast<int>(std::lround(*signal.tempo));
        tempo_.set(tempo);
        if (signal.isSilent) {
            envelope_.sound(now, 0, false);
            runnerLevel_.step(0, now);
            return false;
        }
        envelope_.sound(now, level, true);
        runnerLevel_.step(level, now);
        return true;
    }
    const bool playing = isOn() && env_.isPlaying();
    envelope_.sound(now, 0.5, playing);
    runnerLevel_.step(playing ? 0.5 : 0, now);
    return playing;
}

GlowLook GlowController::look(double t, double presence) {
    const auto& settings = settings_.get();
    const auto target = settings.colors(cover_);
    const auto shown = colourFade_.colours(target, t);
    shownColours_ = shown;
    const bool beat = usesBeat();
    const double m = unitOrZero(settings.motion);
    GlowLook look;
    look.style = settings.style;
    look.first = shown.first;
    look.second = shown.second;
    look.thickness = settings.thickness;
    look.brightness = settings.brightness;
    look.motion = settings.motion;
    look.time = t;
    if (!beat)
        look.level = 0.6 * GlowEnvelope::breath(t, m);
    else if (settings.style == GlowStyle::runner)
        look.level = runnerLevel_.value();
    else
        look.level = envelope_.smoothedLevel();
    look.diduv = beat ? envelope_.diduv(t) : 0;
    look.presence = presence;
    look.runner = runnerClock_.phase(t);
    look.swell = beat ? runnerSwell_.value(t) : 0;
    return look;
}

void GlowController::updateCover() {
    if (!settings_.get().useCoverColors) {
        cover_ = std::nullopt;
        coverSource_ = nullptr;
        return;
    }
    auto artwork = env_.artwork();
    if (!artwork || artwork == coverSource_) return;
    if (artwork->width() <= 0 || artwork->height() <= 0) return;  // no bitmap: the next tick tries again
    coverSource_ = artwork;
    std::weak_ptr<GlowController> weak = weak_from_this();
    env_.processCover(artwork, [weak](std::optional<CoverPalette> palette) {
        auto self = weak.lock();
        if (!self || !palette) return;
        self->colourFade_.start(self->shownColours_, self->mediaNow());
        self->cover_ = *palette;
        self->wake();
    });
}

}  // namespace tolvin
