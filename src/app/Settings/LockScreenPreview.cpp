#include "app/Settings/LockScreenPreview.h"

#include <algorithm>

#include "app/LockStage/LockSettings.h"
#include "app/LockStage/LockStageModel.h"
#include "app/LockStage/LockStageView.h"
#include "app/Lock/CoverPresenter.h"
#include "app/Lyrics/LyricsScene.h"
#include "app/Media/NowPlayingService.h"
#include "app/Settings/FeatureCards.h"
#include "app/Settings/SettingsNavigator.h"
#include "core/Features/FeatureCatalog.h"
#include "core/Lock/LockLayout.h"
#include "platform/graphics/Canvas.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Kit.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

using namespace platform::ui;

LockPreviewDisplay LockPreviewDisplay::main() {
    LockPreviewDisplay display;
    auto server = platform::WindowServer::sharedPointer();
    if (!server || server->screens().empty()) return display;
    const auto& screen = server->screens().front();
    display.size = LockPreview::usable(screen.frame.size);
    const double inset = std::isfinite(screen.safeAreaTopInset) ? screen.safeAreaTopInset : 0;
    display.topInset = std::max(inset, LockPreview::minimumTopInset);
    return display;
}

std::string lockPreviewCaption(bool hasTrack) {
    return hasTrack ? "Your lock screen with the song playing now." : "A sample song. Play music to see your own.";
}

platform::ImageRef LockPreviewStage::sampleCover() {
    static const platform::ImageRef cover = [] {
        platform::Canvas canvas(512, 512, 1);
        std::vector<platform::Color> colours;
        for (const auto& c : LockPreview::sampleCoverColours) colours.push_back(platform::Color{c[0], c[1], c[2]});
        canvas.fillRect({0, 0, 512, 512}, platform::LinearGradient{platform::Gradient::evenly(colours), {0, 0}, {512, 512}});
        // The highlight sits at (368.64, 358.4) from the bottom left: 153.6 from the top.
        canvas.fillRect({0, 0, 512, 512}, platform::RadialGradient{platform::Gradient({{platform::Color{1, 0.95, 0.88, 0.35}, 0},
                                                                                      {platform::Color{1, 1, 1, 0}, 1}}),
                                                                   {368.64, 512 - 358.4}, 0, 230.4});
        auto image = canvas.makeImage();
        return image ? image : platform::Image::filled(512, 512, platform::Color::clear());
    }();
    return cover;
}

LockPreviewStage::LockPreviewStage(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory, LockSettings& settings)
    : nowPlaying_(std::move(nowPlaying)), sceneFactory_(std::move(sceneFactory)), settings_(settings) {}

LockPreview::Source LockPreviewStage::wantedSource() const {
    const auto& current = nowPlaying_ ? nowPlaying_->current() : std::optional<PlaybackSnapshot>();
    return LockPreview::source(current && current->track);
}

std::shared_ptr<LyricsScene> LockPreviewStage::scene(LockPreview::Source source) {
    auto& cached = scenes_[source];
    if (cached) return cached;
    const bool sample = source == LockPreview::Source::sample;
    cached = sceneFactory_ ? sceneFactory_(sample) : LyricsScene::make(nullptr, nullptr, FeatureCatalog::lockLyrics, true);
    return cached;
}

void LockPreviewStage::build(LockPreview::Source source) {
    release();
    model_ = std::make_shared<LockStageModel>(settings_, true);
    source_ = source;
    shownStart_ = settings_.flowStart();
    ++builds_;
    feed();
    model_->lyricsScene = scene(source);
    model_->refreshFlow();
}

void LockPreviewStage::feed() {
    if (!model_ || !source_) return;
    if (*source_ == LockPreview::Source::sample) {
        const auto& held = model_->snapshot.peek();
        if (!held || !held->track || held->track->id != LockPreview::sampleTrack().id)
            model_->snapshot.set(LockPreview::sampleSnapshot(platform::currentClock()->now(), 48));
        model_->cover->update(model_->snapshot.peek(), sampleCover(), LockPreview::sampleTrack().id, false);
    } else {
        const auto& current = nowPlaying_->current();
        model_->snapshot.set(current);
        model_->cover->update(current, nowPlaying_->artwork(), nowPlaying_->artworkTrack(), nowPlaying_->artworkPending());
    }
}

void LockPreviewStage::update() {
    const auto wanted = wantedSource();
    if (!model_ || source_ != wanted) {
        build(wanted);
        return;
    }
    feed();
    const LockFlowStep start = settings_.flowStart();
    if (shownStart_ != start) {
        shownStart_ = start;
        model_->show(start, true);
    }
    if (model_->lyricsScene) model_->lyricsScene->setStageBackground(model_->background());
}

void LockPreviewStage::release() {
    if (model_ && model_->lyricsScene) {
        model_->lyricsScene->sharedFlow.reset();
        model_->lyricsScene->setStageBackground(std::nullopt);
    }
    model_.reset();
    source_.reset();
    shownStart_.reset();
}

View LockScreenPreviewCard(std::shared_ptr<NowPlayingService> nowPlaying, LockSceneFactory sceneFactory) {
    return Component([nowPlaying, sceneFactory] {
        auto held = state<std::shared_ptr<LockPreviewStage>>(nullptr);
        if (!held.get()) held.set(std::make_shared<LockPreviewStage>(nowPlaying, sceneFactory, LockSettings::shared()));
        auto displayState = state<std::optional<LockPreviewDisplay>>(std::nullopt);
        if (!displayState.get()) displayState.set(LockPreviewDisplay::main());
        const LockPreviewDisplay display = *displayState.get();
        const auto stage = held.get();

        // Only while the page shows in a visible window; without a navigator (a render), always.
        const Environment* env = platform::ui::detail::buildEnvironment();
        auto nav = env ? env->get(settingsNavigatorKey) : nullptr;
        const bool showing = !nav || (nav->isShowing(SettingsPage::lockScreen) && nav->windowShown.get());
        const bool hasTrack = nowPlaying && nowPlaying->current() && nowPlaying->current()->track;

        const platform::Size screen = LockPreview::usable(display.size);
        View picture = GeometryReader([stage, showing, screen, display](const GeometryProxy& proxy) {
            const platform::Size card = LockPreview::size(screen, proxy.size.width, LockPreview::maxHeight);
            const double scale = LockPreview::scale(screen, card.width);
            View content;
            if (showing) {
                stage->update();
                LockLayout layout(screen, display.topInset, LockLayout::Role::primary, LockSettings::shared().cardStyle());
                // Laid out at screen size and drawn scaled: only the card's pixels are painted.
                content = LockStageView{stage->model(), layout, false, true}
                              .body()
                              .frame({.width = screen.width, .height = screen.height})
                              .allowsHitTesting(false)
                              .scaleEffect(scale, UnitPoint::topLeading());
            } else {
                stage->release();
            }
            return ZStack({Rectangle().fill(ShapeStyle(Color::black())), content}, Alignment::topLeading())
                .frame({.width = card.width, .height = card.height, .alignment = Alignment::topLeading()})
                .clipShape(RoundedRectangle(LockPreview::cornerRadius(card.width), RoundedCornerStyle::continuous))
                .accessibility({.label = "Lock screen preview",
                                .identifier = "settings.lock.preview",
                                .children = AccessibilityChildren::ignore,
                                .role = AccessibilityRole::image})
                .frame({.maxWidth = kInfinity});
        });
        return VStack(8, {picture.frame({.height = LockPreview::maxHeight}),
                          Text(lockPreviewCaption(hasTrack))
                              .font(Font::system(11))
                              .foregroundStyle(ShapeStyle(SettingsInk::secondary))
                              .multilineTextAlignment(TextAlignment::center)
                              .frame({.maxWidth = kInfinity})
                              .accessibilityIdentifier("settings.lock.previewCaption")});
    });
}

}  // namespace tolvin
