#pragma once
// The headphones on the island: which model belongs on the player's sound button, the button that
// shows it, and the icon of a headphones peek that turns the model once. Main thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Headphones/HeadphoneModelBadge.h"
#include "app/Headphones/HeadphoneModelView.h"
#include "core/Audio/OutputDevice.h"
#include "core/Headphones/HeadphoneModel.h"
#include "core/Island/PeekQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Observable.h"
#include "platform/ui/View.h"

namespace tolvin {

class IslandController;

// The model for the player's sound button now, or none: both features on, music playing, the
// current output listed, and a model fitting its name, transport and the known headphones.
// Reads observable state, so a view using it follows changes.
std::optional<HeadphoneModelKind> headphoneModelForPlayer(const IslandController& island);

// The symbol of the current default output ("speaker.wave.2" when it is not listed).
std::string islandOutputSymbol(const IslandController& island);

// The look kept under "headphones.look", observed; writes go to the standard defaults.
class HeadphoneLookStore {
public:
    static HeadphoneLookStore& shared();
    explicit HeadphoneLookStore(std::shared_ptr<platform::UserDefaults> defaults);
    HeadphoneLook look() const { return look_.get(); }
    // The text stored, as readers of the raw value see it ("model", "symbol" or anything else).
    std::string stored() const { return stored_.get(); }
    void setLook(HeadphoneLook look);

private:
    void reload();
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observable<HeadphoneLook> look_{HeadphoneLooks::standard};
    platform::Observable<std::string> stored_{""};
    platform::ObserverToken observer_;
};

// The sound-output button with the turning model in the look `model`, else the ordinary one.
platform::ui::View HeadphoneOutputButton(std::shared_ptr<IslandController> island, HeadphoneModelKind kind,
                                         HeadphoneLook look);
// Whether the button shows the model: the look `model`, animations on, a device (asked last).
bool headphoneButtonShowsModel(HeadphoneLook look, bool reduceMotion, const std::function<bool()>& hasDevice);

struct HeadphonePeekModel {
    Peek peek;
    // Keyed by the peek's id, so a later headphones peek turns again.
    platform::ui::View body() const;
    // The stored look is "model", animations are on and there is a device (asked last).
    static bool wanted(std::string_view look, bool reduceMotion,
                       const std::function<bool()>& hasDevice = headphoneModelDeviceExists);
};

// The island's host of model views: its panel's window and its frame clock.
HeadphoneModelHost islandHeadphoneModelHost(std::weak_ptr<IslandController> island);

}  // namespace tolvin
