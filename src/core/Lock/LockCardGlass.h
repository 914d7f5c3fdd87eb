#pragma once
// The lock stage's glass card: its material, how milky or smoky the pane must be so that its
// text reads at 4.5:1 (secondary text at 60 % opacity at 3:1) over the backdrop behind it, and
// the resulting look.
#include <array>
#include <optional>
#include <string_view>

#include "core/Lock/FlowGradient.h"
#include "core/Lock/LockGlassBackdrop.h"
#include "core/Lock/PaletteColor.h"

namespace tolvin {

enum class LockCardGlass { liquid, frosted, dark };

std::string_view rawValue(LockCardGlass glass);
std::optional<LockCardGlass> lockCardGlassFromRawValue(std::string_view raw);

struct LockGlassVeil {
    static constexpr double maximum = 0.9;
    double milk = 0;   // towards white, 0...0.9
    double smoke = 0;  // then towards black, 0...0.9

    PaletteColor applied(const PaletteColor& colour) const;
    bool operator==(const LockGlassVeil&) const = default;
};

struct LockGlassLook {
    static constexpr double secondaryOpacity = 0.6;
    static constexpr double minimumSecondaryContrast = 3;

    LockCardGlass glass = LockCardGlass::frosted;
    LockGlassVeil veil;
    PaletteColor text;
    bool lightText = true;
    double contrast = 21;           // worst primary contrast
    double secondaryContrast = 21;  // worst secondary contrast

    bool operator==(const LockGlassLook&) const = default;
};

namespace LockCardGlasses {
inline constexpr std::array<LockCardGlass, 3> allCases{LockCardGlass::liquid, LockCardGlass::frosted, LockCardGlass::dark};
inline constexpr LockCardGlass standard = LockCardGlass::frosted;

std::string_view title(LockCardGlass glass);
std::string_view summary(LockCardGlass glass);

// Relative luminance above 0.4.
bool isLight(const PaletteColor& colour);
// The material's starting veil.
LockGlassVeil veil(LockCardGlass glass, bool lightText);
// The dark material lightens a text colour that is not light.
PaletteColor text(LockCardGlass glass, const PaletteColor& stageText);
// How far the backdrop is darkened before the veil.
double dim(LockCardGlass glass, LockBackground over, double stageScrim);
// Grows the veil in steps of 0.02 until both contrasts pass or the veil reaches its maximum.
LockGlassLook look(LockCardGlass glass, const PaletteColor& stageText, const LockGlassBackdrop& backdrop, double dim);
}  // namespace LockCardGlasses

}  // namespace tolvin
