#pragma once
// Holds the lyric-look stills of the settings window back until its Lyrics page is shown.
// Install it with .environment(lyricsStillGateKey, ...) around the window's content.
#include <memory>

#include "app/Lyrics/LyricsGalleryViews.h"
#include "app/SettingsKit/SettingsNavigator.h"

namespace tolvin {

class LyricsPageGate final : public LyricsStillGate {
public:
    explicit LyricsPageGate(std::weak_ptr<SettingsNavigator> navigator) : navigator_(std::move(navigator)) {}

    // Open on the Lyrics page, and once the window's navigator is gone.
    bool isOpen() override {
        auto nav = navigator_.lock();
        return !nav || nav->page() == SettingsPage::lyrics;
    }
    platform::Task<> untilChanged() override {
        auto nav = navigator_.lock();
        if (!nav) co_return;
        co_await nav->untilShowing(SettingsPage::lyrics);
    }

private:
    std::weak_ptr<SettingsNavigator> navigator_;
};

}  // namespace tolvin
