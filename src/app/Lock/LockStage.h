#pragma once
// The parts of the lock stage that the cover views read: the stage's model, the screen's desktop
// picture, the driver of the flowing layer, and the cover tile. The lock screen owns and fills them; only what the cover
// views need is here.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Lock/CoverPresenter.h"
#include "core/Lock/BeatDiduv.h"
#include "core/Lock/CoverPalette.h"
#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockFlow.h"
#include "core/Lock/LockGlassBackdrop.h"
#include "core/Lock/LockLayout.h"
#include "core/Lock/StageLegibility.h"
#include "platform/gpu/Device.h"
#include "platform/foundation/Geometry.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/View.h"

namespace tolvin {

struct StageWallpaper {
    struct Loaded {
        platform::ImageRef image;
        std::vector<PaletteColor> samples;
        int id = 0;
        bool operator==(const Loaded& o) const {
            return id == o.id && image == o.image && samples == o.samples;
        }
    };
};

// Shared by the living layers of one stage: animation time and the colour crossfade.
class LivingCoverDriver {
public:
    double time = 0;                         // seconds of animation
    std::optional<FlowGradient::Fade> fade;  // absent until the first art
    BeatDiduv pulse;
    bool reduceMotion = false;
    // The media time used for the colour fade and the breathing.
    std::function<double()> mediaTime;

    // Creates the fade from the first art's colours, then crossfades to each new art's.
    void follow(const std::vector<FlowGradient::Lab>& flow, double now);
    FlowGradient::Frame frame(double now) const;
};

// Main-thread model of one stage presentation; reads subscribe the reading view.
class LockStageModel {
public:
    LockStageModel();

    platform::Observable<LockBackground> background{LockBackground::living};
    std::shared_ptr<CoverPresenter> cover;
    std::shared_ptr<LivingCoverDriver> living;
    platform::Observable<std::optional<StageWallpaper::Loaded>> wallpaper;
    platform::Observable<std::optional<StageShades>> shades;
    platform::Observable<LockFlowStep> step{LockFlowStep::card};
    platform::Observable<double> phase{0};

    // The art's palette for the background, neutral without art; over the blurred background
    // with shades present, the text colour, contrast and scrim are the clock shade's.
    CoverPalette palette(LockBackground background) const;
};

// The cover tile: the image filling a rounded rectangle, or the empty-cover placeholder.
platform::ui::View LockCoverArt(platform::ImageRef art, double radius);

// The flowing colours drawn live for a driver, through the shader library's pass. Without a
// device, library or colours it draws nothing (the still beneath shows).
platform::ui::View LivingCoverLayer(std::shared_ptr<LivingCoverDriver> driver, bool primary);

// Where the living layer finds its device and library (tests point it elsewhere).
struct LivingCoverGPU {
    std::shared_ptr<platform::gpu::Device> device;
    std::shared_ptr<platform::gpu::Library> library;
};
void setLivingCoverGPUForTesting(std::function<LivingCoverGPU()> provider);
// Starts building the live layer's pass for the current device and library, and waits until it
// is built (tests; the layer itself never waits). False when it cannot be built.
bool buildLivingCoverPassForTesting();

}  // namespace tolvin
