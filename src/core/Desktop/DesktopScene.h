#pragma once
// The desktop scene's style, as the settings offer it; the scene itself is not here yet.
#include <array>

namespace tolvin {

enum class DesktopSceneStyle { turntable, sleeve, aura };

namespace DesktopSceneStyles {
inline constexpr std::array<DesktopSceneStyle, 3> allCases{DesktopSceneStyle::turntable, DesktopSceneStyle::sleeve,
                                                           DesktopSceneStyle::aura};
}

}  // namespace tolvin
