/*
 * Keeps one camera source in step with the mirror policy. toggle(), dismiss() and
 * islandOpenChanged() each rewrite the policy and then call apply(), which compares shouldRun()
 * with the current source and starts or drops it. Frames travel back through the source's
 * onChange, which bumps frameTick.
 */
#include "app/Tools/CameraMirror.h"

#include "platform/runtime/SequenceChecker.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

CameraMirrorSource::CameraMirrorSource(platform::CameraSource::Options options)
    : camera_(platform::CameraSource::make(std::move(options))) {
    // The camera calls back on the main loop; the source outlives neither the mirror nor itself.
    camera_->onFrame = [this] {
        // Looked up at each call, because apply() assigns onChange only after the source has been
        // constructed.
        if (onChange) onChange();
    };
    camera_->onStateChange = camera_->onFrame;
}

std::shared_ptr<CameraMirror> CameraMirror::make() {
    VANTOR_CHECK_MAIN_THREAD();
    auto mirror = std::make_shared<CameraMirror>();
    mirror->makeSource = [] { return std::make_unique<CameraMirrorSource>(); };
    return mirror;
}

void CameraMirror::setPolicy(const std::function<void(MirrorPolicy&)>& change) {
    // Changes a copy and sets it whole, so a new policy reaches the observable through set().
    MirrorPolicy next = policy.peek();
    change(next);
    policy.set(next);
}

void CameraMirror::toggle() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!enabled.peek()) return;
    setPolicy([](MirrorPolicy& p) { p.toggle(); });
    // Access must be settled before apply(), whose shouldRun() reads the policy. Switching off
    // skips the question.
    if (policy.peek().requested) resolveAccess();
    apply();
}

void CameraMirror::dismiss() {
    VANTOR_CHECK_MAIN_THREAD();
    if (!policy.peek().requested) return;
    setPolicy([](MirrorPolicy& p) { p.dismiss(); });
    apply();
}

void CameraMirror::islandOpenChanged(bool open) {
    VANTOR_CHECK_MAIN_THREAD();
    if (policy.peek().islandOpen == open) return;
    setPolicy([open](MirrorPolicy& p) { p.setIslandOpen(open); });
    apply();
}

void CameraMirror::resolveAccess() {
    // Linux asks nobody: the device's own permissions answer at once.
    const auto access = authorization && authorization() == platform::CameraAuthorization::denied
                            ? MirrorPolicy::Access::denied
                            : MirrorPolicy::Access::allowed;
    setPolicy([access](MirrorPolicy& p) { p.access = access; });
}

// Repeated calls are harmless: a running source is left alone, and with none to stop nothing
// happens.
void CameraMirror::apply() {
    if (policy.peek().shouldRun()) {
        if (!source_ && makeSource) {
            source_ = makeSource();
            if (source_) {
                std::weak_ptr<CameraMirror> weak = weak_from_this();
                source_->onChange = platform::weakAction(weak, [](CameraMirror& self) { self.frameTick.set(self.frameTick.peek() + 1); });
            }
        }
        if (source_ && !source_->isRunning()) {
            source_->start();
            ++starts_;
        }
        return;
    }
    if (!source_) return;
    if (source_->isRunning()) {
        source_->stop();
        ++stops_;
    }
    source_.reset();
    // One more tick after the source is gone, so whoever reads frameTick looks again and finds no
    // source.
    frameTick.set(frameTick.peek() + 1);
}

}  // namespace tolvin
