#pragma once
// The headphones as every caller shows them: the turning model when it is allowed and can be
// drawn, otherwise a symbol. The symbol stands in until the model's first frame is on screen,
// then cross-fades into it over 0.2 s; a model that never draws leaves the symbol.
//
//   HeadphoneModelBadge{.kind = HeadphoneModelKind::overEar, .motion = HeadphoneMotion::loop,
//                       .allowed = true, .symbolSize = 12, .tint = Color::white()}.body()
//
// The host of the model views comes from the environment (`headphoneModelHostKey`). A badge
// that is not allowed never asks for the GPU device.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Headphones/HeadphoneMotion.h"
#include "core/Headphones/HeadphoneModel.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace tolvin {

struct HeadphoneModelBadge {
    HeadphoneModelKind kind = HeadphoneModelKind::generic;
    HeadphoneMotion motion = HeadphoneMotion::still;
    bool allowed = false;
    // Used in place of the kind's own symbols.
    std::optional<std::string> symbol;
    double symbolSize = 12;
    platform::Color tint = platform::Color::white();
    // With animations turned off, a still model rather than the symbol.
    bool stillUnderReduceMotion = false;

    platform::ui::View body() const;

    // The first name the view layer has a symbol for; "headphones" when none.
    static std::string firstSymbol(const std::vector<std::string>& names);

    // How the model shows, or none for the symbol alone. `hasDevice` is asked last, only when
    // everything else allows the model.
    static std::optional<HeadphoneMotion> modelMotion(bool allowed, bool reduceMotion, bool stillUnderReduceMotion,
                                                      HeadphoneMotion motion, const std::function<bool()>& hasDevice);
};

// Whether the GPU device exists (made on the first question).
bool headphoneModelDeviceExists();

}  // namespace tolvin
