#include "app/FaceUnlock/KeystrokeTyper.h"

#include "platform/keyboard/KeyInjector.h"

namespace tolvin {

namespace {

class InjectorKeys final : public KeystrokeTyper::Keys {
public:
    explicit InjectorKeys(std::shared_ptr<platform::KeyInjector> keys) : keys_(std::move(keys)) {}
    bool keyboardGrabbedByOther() override { return keys_->keyboardGrabbedByOther(); }
    bool begin(std::string_view text) override { return keys_->begin(text); }
    bool typeCharacter(std::string_view c) override { return keys_->typeCharacter(c); }
    bool tapShift() override { return keys_->tapShift(); }
    bool clearLine() override { return keys_->clearLine(); }
    bool tapReturn() override { return keys_->tapReturn(); }
    void finish() override { keys_->finish(); }

private:
    std::shared_ptr<platform::KeyInjector> keys_;
};

// Ends the key layer's run (its map and modifiers) on every way out but a complete run.
struct RunGuard {
    KeystrokeTyper::Keys& keys;
    bool keep = false;
    ~RunGuard() {
        if (!keep) keys.finish();
    }
};

}  // namespace

std::shared_ptr<KeystrokeTyper::Keys> KeystrokeTyper::systemKeys() {
    auto injector = platform::KeyInjector::open();
    return injector ? std::make_shared<InjectorKeys>(std::move(injector)) : nullptr;
}

bool KeystrokeTyper::stillAtLockScreen() const {
    return sessionIsLocked_ && sessionIsLocked_() && keys_->keyboardGrabbedByOther();
}

void KeystrokeTyper::endRun() {
    if (!open_) return;
    open_ = false;
    keys_->finish();
}

platform::Task<bool> KeystrokeTyper::type(std::shared_ptr<UnlockSecret> secret) {
    endRun();
    if (!secret || !keys_) co_return false;
    const auto plan = KeystrokePlan::steps(*secret);  // views into the secret, which we keep alive
    if (plan.empty()) co_return false;
    if (!secret->withText([&](std::string_view text) { return keys_->begin(text); })) co_return false;
    RunGuard guard{*keys_};
    try {
        for (const auto& step : plan) {
            switch (step.kind) {
                case KeystrokeStep::Kind::pause:
                    co_await platform::sleepFor(step.seconds);  // cancelled: throws, no Return
                    break;
                case KeystrokeStep::Kind::nudge:
                    if (!keys_->tapShift()) co_return false;
                    break;
                case KeystrokeStep::Kind::clearField:
                    if (!keys_->clearLine()) co_return false;
                    break;
                case KeystrokeStep::Kind::character:
                    if (!stillAtLockScreen() || !keys_->typeCharacter(step.character)) co_return false;
                    break;
                case KeystrokeStep::Kind::returnKey:
                    if (!stillAtLockScreen() || !keys_->tapReturn()) co_return false;
                    break;
            }
        }
    } catch (const platform::CancellationError&) {
        co_return false;
    }
    guard.keep = open_ = true;
    co_return true;
}

}  // namespace tolvin
