#pragma once
// Alerts, confirmation dialogs and sheets: modal content a view presents while a bound flag is
// true (`View::alert`, `View::confirmationDialog`, `View::sheet`).
//
// A host whose window is managed by the window manager shows the dialog in a window of its own,
// transient for that window (HostWindow::showsDialogWindows); any other host (a panel no window
// manager can parent, a host shown nowhere) draws it over its content, which then takes no
// input. Either way the dialog holds the keyboard: Return takes the default button, Escape the
// cancel one, Tab moves among the dialog's buttons only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/State.h"
#include "platform/ui/Types.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class DialogButtonRole {
    normal,
    defaultAction,  // Return; drawn filled with the accent colour
    cancel,         // Escape; first in the row
    destructive,    // drawn red; never taken by Return
};

struct DialogButton {
    std::string title;
    DialogButtonRole role = DialogButtonRole::normal;
    std::function<void()> action{};  // runs after the dialog has closed
};

enum class DialogTitleVisibility { automatic, visible, hidden };

enum class DialogKind { alert, confirmation, sheet };

// What a presenting view placed in a layout: kept by the host while it shows.
struct DialogRequest {
    DialogKind kind = DialogKind::alert;
    bool isPresented = false;
    std::string title, message;
    bool showsTitle = true;
    // As the dialog shows them: an alert's and a confirmation dialog's buttons, a cancel one
    // added where the caller gave none that the dialog needs.
    std::vector<DialogButton> buttons;
    std::function<View()> content{};     // a sheet's
    std::function<void()> onDismiss{};   // a sheet's: after it went away, however it went
    Binding<bool> isPresentedBinding = Binding<bool>::constant(false);
    ColorScheme colorScheme = ColorScheme::light;  // of the view that presents it
    // The presenting view's environment, which a sheet's content inherits (null: the host's).
    std::shared_ptr<const Environment> environment{};
    // Closes it as the user would: the flag becomes false.
    void close() const { isPresentedBinding.set(false); }
    // The button Return takes, and the one Escape takes (absent: none).
    const DialogButton* defaultButton() const;
    const DialogButton* cancelButton() const;
};

// The dialog's own look: a rounded card with a soft shadow (the shadow's reach is
// `kDialogShadowMargin` around the card). Its buttons close the dialog, then run their action.
View dialogCard(const std::shared_ptr<const DialogRequest>& request);
// What a host draws over its content while a dialog shows: a dimming layer that takes every
// press, and the card in the middle.
View dialogOverlay(const std::shared_ptr<const DialogRequest>& request);
inline constexpr double kDialogShadowMargin = 28;
inline constexpr double kDialogCornerRadius = 12;

// The colours the cards use, for tests and other controls that want the same look.
Color dialogAccentColor(ColorScheme scheme);
Color dialogDestructiveColor(ColorScheme scheme);

}  // namespace platform::ui
