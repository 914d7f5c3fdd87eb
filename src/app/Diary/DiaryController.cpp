/*
 * Turns the diary feature's state into running parts: the recording service, the hot key and the
 * window. Each change is followed by a fresh look at the registry, and that answer decides whether
 * things start or stop.
 */
#include "app/Diary/DiaryController.h"

#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/WeakAction.h"

namespace tolvin {

std::shared_ptr<DiaryController> DiaryController::make(std::shared_ptr<FeatureRegistry> features,
                                                       std::shared_ptr<NowPlayingService> nowPlaying,
                                                       Environment environment) {
    return std::make_shared<DiaryController>(Private{}, std::move(features), std::move(nowPlaying), std::move(environment));
}

// The hot key's lambda copies the window server, because the constructor's body then moves the
// original into the window controller.
DiaryController::DiaryController(Private, std::shared_ptr<FeatureRegistry> features,
                                 std::shared_ptr<NowPlayingService> nowPlaying, Environment environment)
    : service_(DiaryService::make(std::move(nowPlaying), std::move(environment.service))),
      features_(std::move(features)),
      defaults_(environment.defaults ? std::move(environment.defaults) : platform::UserDefaults::standard()),
      hotKey_([server = environment.windowServer] { return server ? server : platform::WindowServer::sharedPointer(); }) {
    auto selection = std::make_shared<DiarySelection>(service_->calendar(), platform::Date::now());
    window_ = DiaryWindowController::make(service_, std::move(selection), std::move(environment.windowServer));
}

bool DiaryController::isActive() const { return features_ && features_->isActive(FeatureCatalog::diary); }

bool DiaryController::hotKeyEnabled() const {
    // A stored false turns the key off; an absent value or one that is not a Bool counts as true.
    auto value = defaults_->object(hotKeyKey);
    return value ? value->asBool().value_or(true) : true;
}

void DiaryController::start() {
    if (!isActive()) return;
    service_->start();
    applyHotKey();
}

void DiaryController::setEnabled(bool on) {
    try {
        features_->setEnabled(FeatureCatalog::diary, on);
    } catch (const std::exception&) {
        // An unknown feature: act on what the registry reports.
    }
    // If turning on was refused, this is false and everything below is shut down.
    if (isActive()) {
        start();
        return;
    }
    service_->stop();
    hotKey_.unregister();
    window_->orderOut();
}

void DiaryController::applyHotKey() {
    if (isActive() && hotKeyEnabled()) {
        // The action holds the controller weakly, so a registered key does not keep it alive.
        hotKey_.registerKey(platform::weakAction(weak_from_this(), [](DiaryController& c) { c.window_->toggle(); }));
    } else {
        hotKey_.unregister();
    }
}

// Unlike setEnabled(false), this leaves the registry untouched, so quitting does not switch the
// feature off.
void DiaryController::stop() {
    service_->stop();
    hotKey_.unregister();
    window_->orderOut();
}

}  // namespace tolvin
