#pragma once
// The equalizer's card on the Now Playing page: the switch, the route's status, the preset chips
// and, behind the Custom chip, the band editor with the preamp. It holds nothing of its own but
// whether the editor is open: it reads the observable equalizer and writes through its operations.
#include <memory>
#include <string>

#include "app/Audio/Equalizer.h"
#include "app/SettingsKit/SettingsKit.h"

namespace tolvin {

// "0 dB" below 0.05 in size, else "%+.1f dB" with a true minus sign (U+2212).
std::string eqDecibelText(double db);
// The preamp slider's value as stored: to the nearest half decibel, halves away from zero.
double eqPreampStep(double db);

// The status row's symbol and how it is tinted, per route state.
struct EQStatusSymbol {
    enum class Tint { secondary, accent, orange };
    std::string symbol;
    Tint tint = Tint::secondary;
    bool operator==(const EQStatusSymbol&) const = default;
};
EQStatusSymbol eqStatusSymbol(const EQRouteState& route);

struct EqualizerSettingsSection {
    static constexpr const char* anchor = "now.equalizer";
    static constexpr const char* customAnchor = "now.equalizer.custom";
    static constexpr const char* footnote =
        "Drag a band up or down; double-click puts it back to 0. While it plays, Vantor mutes the original sound and "
        "plays a shaped copy on the same output. If it can't hear your music it steps aside, and quitting Vantor always "
        "gives the sound back.";
    // Where "Open Privacy Settings" would lead; offered only where this computer can open it.
    static constexpr const char* privacyAddress =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture";
    static bool canOpenPrivacy();

    std::shared_ptr<Equalizer> equalizer;

    View body() const;
};

}  // namespace tolvin
