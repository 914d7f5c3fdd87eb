/*
 * Reloads the defaults a short pause after their file changes, all on the main loop. The file
 * watch's descriptor wakes onReadable(), which starts a one-shot timer that does the reload. Loop
 * callbacks hold weak references, so dropping the last owner ends the watch.
 */
#include "platform/runtime/DefaultsWatch.h"

#include <cmath>

namespace platform {

std::shared_ptr<DefaultsWatch> DefaultsWatch::start(std::shared_ptr<UserDefaults> defaults, double pause) {
    VANTOR_CHECK_MAIN_THREAD();
    if (!defaults) return nullptr;
    auto fileWatch = DefaultsFileWatch::make(*defaults);
    if (!fileWatch) return nullptr;
    std::shared_ptr<DefaultsWatch> self(new DefaultsWatch());
    self->defaults_ = std::move(defaults);
    self->pause_ = std::isfinite(pause) && pause > 0 ? pause : 0;
    self->watch_ = std::move(fileWatch);
    std::weak_ptr<DefaultsWatch> weak = self;
    self->source_ = RunLoop::main().addSource(self->watch_->fd(), FdEvents::readable, [weak](std::uint32_t) {
        if (auto strong = weak.lock()) strong->onReadable();
    });
    return self;
}

DefaultsWatch::~DefaultsWatch() { stop(); }

void DefaultsWatch::stop() {
    VANTOR_CHECK_MAIN_THREAD();
    if (source_) source_->invalidate();
    if (timer_) timer_->invalidate();
    source_.reset();
    timer_.reset();
    watch_.reset();  // closes the fd after the loop let go of it
}

void DefaultsWatch::onReadable() {
    // Draining comes before the pending check, so events arriving during the pause are still
    // consumed but start no second timer; a burst of writes ends in one reload.
    if (!watch_ || !watch_->drain() || reloadPending()) return;
    std::weak_ptr<DefaultsWatch> weak = weak_from_this();
    timer_ = RunLoop::main().addTimer(pause_, false, [weak] {
        if (auto self = weak.lock()) self->defaults_->reloadFromFile();
    });
}

}  // namespace platform
