/*
 * Decides whether a turning headphone model or a plain symbol stands for the sound output on the
 * island, and builds the views for it. The player's button is given a model kind and a look, then
 * checks motion and device when it is built; the peek icon makes the same checks on the stored
 * text. The look lives in one observed store backed by user defaults, so a write from elsewhere
 * reaches the views through reload(). The model host supplies the window and the frame clock
 * through a weak controller.
 */
#include "app/Island/HeadphoneViews.h"

#include "app/Island/IslandController.h"
#include "app/IslandKit/IslandHeaderRow.h"
#include "app/Island/IslandPanel.h"
#include "app/Island/SystemPeeks.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;

// A failed test returns none, which leaves the caller without a model to show. The feature tests
// come first, so with either switch off neither playback nor the audio devices are read.
std::optional<HeadphoneModelKind> headphoneModelForPlayer(const IslandController& island) {
    const auto& features = island.features();
    if (!features || !features->isActive(FeatureCatalog::headphoneModel) ||
        !features->isActive(FeatureCatalog::outputSwitcher))
        return std::nullopt;
    const auto& playing = island.nowPlaying() ? island.nowPlaying()->current() : std::nullopt;
    if (!playing || !playing->isPlaying()) return std::nullopt;
    const auto& audio = *island.audio();
    const auto& current = audio.currentID.get();
    if (!current) return std::nullopt;
    const OutputDevice* output = nullptr;
    for (const auto& d : audio.outputs.get())
        if (d.id == *current) output = &d;
    if (!output) return std::nullopt;
    // The peeks' headphones count only if their name matches the output in use. Without the match,
    // headphones connected while sound goes to a speaker would lend their kind to that speaker.
    std::optional<HeadphoneKind> known;
    if (island.systemPeeks && island.systemPeeks->headphones())
        if (const auto& device = island.systemPeeks->headphones()->current())
            if (auto m = HeadphoneBattery::match(output->name, {*device})) known = device->kind;
    return HeadphoneModelKinds::detect(output->name, output->transport, known);
}

std::string islandOutputSymbol(const IslandController& island) {
    const auto& audio = *island.audio();
    if (const auto& current = audio.currentID.get())
        for (const auto& d : audio.outputs.get())
            if (d.id == *current) return OutputTransports::symbol(d.transport);
    return "speaker.wave.2";
}

HeadphoneLookStore& HeadphoneLookStore::shared() {
    // Created on first use and never deleted, so views may keep reading it until the process ends.
    static HeadphoneLookStore* store = new HeadphoneLookStore(platform::UserDefaults::standard());
    return *store;
}

HeadphoneLookStore::HeadphoneLookStore(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    // The stored look is read before observing starts, so look() and stored() are right from the
    // first call.
    reload();
    // Another part of the app, or the defaults file changing, reaches every reader.
    observer_ = defaults_->addObserver([this](const std::string& key) {
        if (key == HeadphoneLooks::key) reload();
    });
}

void HeadphoneLookStore::reload() {
    const auto text = defaults_->string(HeadphoneLooks::key);
    // Both values come from one read and so describe the same text. Missing text becomes an empty
    // string here, while the look for it is left to fromStored().
    stored_.set(text.value_or(""));
    look_.set(HeadphoneLooks::fromStored(text));
}

void HeadphoneLookStore::setLook(HeadphoneLook look) {
    defaults_->set(HeadphoneLooks::key, platform::PlistValue(HeadphoneLooks::rawValue(look)));
    // Reloads at once instead of relying on the observer, so look() gives the new value as soon as
    // setLook() returns.
    reload();
}

bool headphoneButtonShowsModel(HeadphoneLook look, bool reduceMotion, const std::function<bool()>& hasDevice) {
    // An empty hasDevice counts as no device. The tests stop at the first failure, so with another
    // look or reduced motion the device is not asked for.
    return look == HeadphoneLook::model && !reduceMotion && hasDevice && hasDevice();
}

ui::View HeadphoneOutputButton(std::shared_ptr<IslandController> island, HeadphoneModelKind kind, HeadphoneLook look) {
    return ui::Component([island, kind, look] {
        const std::string symbol = islandOutputSymbol(*island);
        const bool on = island->showDevices();
        // The state is read inside the action, so a click flips what is current then, not what was
        // drawn.
        auto toggle = ui::weakAction(island, [](IslandController& self) { self.setShowDevices(!self.showDevices()); });
        const auto* env = ui::detail::buildEnvironment();
        const bool reduceMotion = env && env->reduceMotion;
        if (!headphoneButtonShowsModel(look, reduceMotion, headphoneModelDeviceExists))
            return HeaderButton(symbol, "Sound output", on, toggle).accessibilityIdentifier("island.outputButton");
        ui::View label = HeadphoneModelBadge{.kind = kind,
                                             .motion = HeadphoneMotion::loop,
                                             .allowed = true,
                                             .symbol = symbol,
                                             .symbolSize = 12,
                                             .tint = Color::white(),
                                             .stillUnderReduceMotion = false}
                             .body()
                             .frame(26, 22)
                             .background(Color::white().opacity(on ? 0.16 : 0),
                                         ui::Capsule(platform::RoundedCornerStyle::continuous));
        return ui::Button(label, toggle)
            .buttonStyle(PressableStyle())
            .help("Sound output")
            .accessibilityLabel("Sound output")
            .accessibilityIdentifier("island.outputButton.model");
    });
}

bool HeadphonePeekModel::wanted(std::string_view look, bool reduceMotion, const std::function<bool()>& hasDevice) {
    return look == "model" && !reduceMotion && hasDevice && hasDevice();
}

ui::View HeadphonePeekModel::body() const {
    return HeadphoneModelBadge{.kind = HeadphoneModelKinds::forPeek(peek.title, peek.symbol),
                               .motion = HeadphoneMotion::peekTurn,
                               .allowed = true,
                               .symbol = peek.symbol,
                               .symbolSize = 12,
                               .tint = Color::white(),
                               .stillUnderReduceMotion = false}
        .body()
        .frame(30, 26)
        // A new peek is a new badge: its model view, and so its turn, start afresh.
        .id("peek.model." + std::to_string(peek.id));
}

// Both closures look the controller up at each call and keep no panel or scheduler, so the host
// can be made before the panel exists and gives null once the controller is gone.
HeadphoneModelHost islandHeadphoneModelHost(std::weak_ptr<IslandController> weak) {
    HeadphoneModelHost host;
    host.window = [weak]() -> std::shared_ptr<platform::Window> {
        auto self = weak.lock();
        return self && self->panel() ? self->panel()->window() : nullptr;
    };
    host.frames = [weak]() -> std::shared_ptr<FrameScheduler> {
        auto self = weak.lock();
        return self ? self->frameScheduler() : nullptr;
    };
    return host;
}

}  // namespace tolvin
