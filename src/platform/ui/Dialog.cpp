// Alerts, confirmation dialogs and sheets: the modifiers that present them and the card they
// are drawn on. Where they show (a window of their own or over the host's content) is the
// host's business (ViewHostDialogs.cpp).
#include "platform/ui/Dialog.h"

#include <algorithm>

#include "platform/ui/Element.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/Kit.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/Nodes.h"

namespace platform::ui {

// The first button with the role wins, and null means there is none. The pointer leads into
// `buttons`, so it holds only while that vector is left unchanged.
const DialogButton* DialogRequest::defaultButton() const {
    for (const auto& b : buttons)
        if (b.role == DialogButtonRole::defaultAction) return &b;
    return nullptr;
}

const DialogButton* DialogRequest::cancelButton() const {
    for (const auto& b : buttons)
        if (b.role == DialogButtonRole::cancel) return &b;
    return nullptr;
}

Color dialogAccentColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? Color(0.21, 0.52, 0.89) : Color(0.21, 0.52, 0.89);
}

Color dialogDestructiveColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? Color(1.0, 0.48, 0.39) : Color(0.75, 0.11, 0.16);
}

namespace {

struct CardLook {
    Color fill, border, title, message, buttonFill, buttonPressed, ink, accentPressed, scrim;
};

// The borders and button fills are thin tints, white at low alpha in the dark scheme and black at
// low alpha in the light one, so they show as a shade of the fill they lie on.
CardLook cardLook(ColorScheme scheme) {
    if (scheme == ColorScheme::dark)
        return {Color(0.19, 0.19, 0.20), Color::white(1, 0.12), Color::white(0.96), Color::white(0.96, 0.72),
                Color::white(1, 0.10), Color::white(1, 0.18), Color::white(0.96), Color(0.16, 0.43, 0.77),
                Color(0, 0, 0, 0.35)};
    return {Color::white(0.99), Color::white(0, 0.14), Color::white(0.10), Color::white(0.10, 0.72),
            Color::white(0, 0.075), Color::white(0, 0.15), Color::white(0.12), Color(0.16, 0.43, 0.77),
            Color(0, 0, 0, 0.2)};
}

// One of the card's buttons: a rounded pill, accent-filled for the default one, red ink for a
// destructive one, a ring while it has the keyboard. Space presses the focused one.
View dialogButton(const DialogButton& button, std::function<void()> press, const CardLook& look, ColorScheme scheme) {
    // Taken out of the button so that the component's [=] capture copies these two values and not
    // the whole button with its action.
    const DialogButtonRole role = button.role;
    const std::string title = button.title;
    return Component([=] {
        auto focused = state<bool>(false);
        const bool ring = focused.get();
        // Called with the button's pressed state. A destructive button keeps the ordinary fills
        // and changes its ink, while the default one changes both, so its text stays white on the
        // accent.
        auto label = [=](bool pressed) {
            Color fill = pressed ? look.buttonPressed : look.buttonFill, ink = look.ink;
            if (role == DialogButtonRole::defaultAction) {
                fill = pressed ? look.accentPressed : dialogAccentColor(scheme);
                ink = Color::white();
            } else if (role == DialogButtonRole::destructive) {
                ink = dialogDestructiveColor(scheme);
            }
            // The minimum width keeps a short title such as "OK" from making a tiny pill; the
            // unbounded maximum lets buttons share a row equally or fill a column.
            View v = Text(title)
                         .font(Font::system(13, role == DialogButtonRole::defaultAction ? FontWeight::semibold : FontWeight::medium))
                         .foregroundColor(ink)
                         .lineLimit(1)
                         .padding(Padding{.horizontal = 14})
                         .frame(Frame{.height = 30, .minWidth = 76, .maxWidth = kInfinity})
                         .background(ShapeStyle(fill), RoundedRectangle(7));
            // The negative padding pushes the ring 2.5 points out on each side, so a pill of 76 by
            // 30 gets a ring of 81 by 35. It takes no hits, which leaves presses to the button
            // beneath.
            if (ring)
                v = v.overlay(RoundedRectangle(9)
                                  .stroke(ShapeStyle(dialogAccentColor(scheme).mix(Color::white(), 0.25)), 2)
                                  .padding(-2.5)
                                  .allowsHitTesting(false));
            return v;
        };
        return Button(label, press, ButtonOptions{.dimsWhenDisabled = false})
            .focusable()
            .onFocusChange(focused.setter())
            .onKeyPress([press](const KeyPress& k) {
                // Shift is not in the mask, so Shift+Space still presses. With control, option or
                // command held the handler returns false and the key counts as not handled here.
                const bool plain = !(k.modifiers & (ModifierFlags::control | ModifierFlags::option | ModifierFlags::command));
                if (k.keyCode != KeyCode::space || !plain) return false;
                press();
                return true;
            });
    });
}

// The buttons in the order the row shows them: cancel first, then the caller's order.
std::vector<std::size_t> rowOrder(const DialogRequest& r) {
    // Collects positions in r.buttons and not the buttons themselves, because pressOf finds the
    // action by position. For the roles default, cancel, destructive the result is 1, 0, 2.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < r.buttons.size(); ++i)
        if (r.buttons[i].role == DialogButtonRole::cancel) out.push_back(i);
    for (std::size_t i = 0; i < r.buttons.size(); ++i)
        if (r.buttons[i].role != DialogButtonRole::cancel) out.push_back(i);
    return out;
}

// The clip is applied to the content before the background is added, so it rounds off the
// content's corners without cutting the shadow, which reaches outside the shape.
View chrome(View inner, const CardLook& look) {
    const Shape shape = RoundedRectangle(kDialogCornerRadius);
    return inner.clipShape(shape)
        .background(shape.fill(ShapeStyle(look.fill)).shadow(Color(0, 0, 0, 0.32), 10, 0, 5))
        .overlay(shape.strokeBorder(ShapeStyle(look.border), 1).allowsHitTesting(false))
        .accessibilityIdentifier("dialog.card");
}

// A hidden or empty title and an empty message each leave out their row, so no blank line is
// spaced. The unbounded width centres the text across the card and not just within its own lines.
View headline(const DialogRequest& r, const CardLook& look, double titleSize) {
    std::vector<View> rows;
    if (r.showsTitle && !r.title.empty())
        rows.push_back(Text(r.title)
                           .font(Font::system(titleSize, FontWeight::bold))
                           .foregroundColor(look.title)
                           .multilineTextAlignment(TextAlignment::center)
                           .frame(Frame{.maxWidth = kInfinity}));
    if (!r.message.empty())
        rows.push_back(Text(r.message)
                           .font(Font::system(13))
                           .foregroundColor(look.message)
                           .multilineTextAlignment(TextAlignment::center)
                           .frame(Frame{.maxWidth = kInfinity}));
    return VStack(HorizontalAlignment::center, 6, std::move(rows));
}

}  // namespace

// Builds the card from the request in three steps: the handlers for Return and Escape, the body
// for the dialog's kind, then the key commands around it. A null request gives an empty view. The
// handlers hold the request weakly, so a card that outlives its request does nothing when pressed.
View dialogCard(const std::shared_ptr<const DialogRequest>& request) {
    if (!request) return View();
    const DialogRequest& r = *request;
    const ColorScheme scheme = r.colorScheme;
    const CardLook look = cardLook(scheme);
    std::weak_ptr<const DialogRequest> weak = request;
    // A button closes the dialog first, so an action that presents it again opens it anew.
    auto pressOf = [weak](std::size_t i) {
        return [weak, i] {
            auto req = weak.lock();
            // The press comes later than the building of the card, so both the request and the
            // index are checked again at that time.
            if (!req || i >= req->buttons.size()) return;
            // Copied before closing, since close() runs the caller's setter; the action then runs
            // from this copy whatever that setter did.
            auto action = req->buttons[i].action;
            req->close();
            if (action) action();
        };
    };
    auto indexOf = [&](const DialogButton* b) -> std::optional<std::size_t> {
        if (!b) return std::nullopt;
        // The pointer comes from r.buttons itself, so the distance from its start is the index:
        // the third button gives 2.
        return std::size_t(b - r.buttons.data());
    };
    std::function<void()> confirm, cancel;
    if (auto i = indexOf(r.defaultButton())) confirm = pressOf(*i);
    if (auto i = indexOf(r.cancelButton())) cancel = pressOf(*i);
    // Replaces whatever a cancel button would have given: Escape on a sheet just sets the flag to
    // false. View::sheet adds no buttons, so its Return key stays unbound here.
    if (r.kind == DialogKind::sheet)
        cancel = [weak] {
            if (auto req = weak.lock()) req->close();
        };

    View card;
    if (r.kind == DialogKind::sheet) {
        // The sheet's content is built here, when the card is made, and not when the modifier is
        // applied.
        View content = r.content ? r.content() : View();
        card = chrome(content, look);
    } else if (r.kind == DialogKind::alert) {
        std::vector<View> buttons;
        for (auto i : rowOrder(r)) buttons.push_back(dialogButton(r.buttons[i], pressOf(i), look, scheme));
        // Side by side, equally wide, while their titles fit; else one under another.
        std::vector<View> column = buttons;
        // The row starts with cancel, but a column should end with it: Cancel, OK side by side
        // becomes OK above Cancel.
        std::reverse(column.begin(), column.end());
        View row = ViewThatFits({HStack(VerticalAlignment::center, 8, buttons), VStack(HorizontalAlignment::center, 8, column)},
                                Axis::horizontal);
        // The width of 340 includes the padding, so the buttons have 340 - 44 = 296 points. Two of
        // them with the gap of 8 get 144 each before the row gives way to the column.
        View inner = VStack(HorizontalAlignment::center, 18, {headline(r, look, 15), row})
                         .padding(Padding{.horizontal = 22, .top = 22, .bottom = 20})
                         .frame(Frame{.width = 340});
        card = chrome(inner, look);
    } else {
        // A confirmation: its actions one under another, the cancel button apart at the end.
        std::vector<View> actions;
        std::optional<View> cancelButton;
        // The actions keep the caller's order, whatever place the cancel button had among them; it
        // is set aside here and added after them.
        for (std::size_t i = 0; i < r.buttons.size(); ++i) {
            View b = dialogButton(r.buttons[i], pressOf(i), look, scheme);
            if (r.buttons[i].role == DialogButtonRole::cancel) cancelButton = b;
            else actions.push_back(b);
        }
        std::vector<View> rows;
        View head = headline(r, look, 13);
        rows.push_back(head);
        rows.push_back(VStack(HorizontalAlignment::center, 8, std::move(actions)));
        // The 6 points come on top of the stack's spacing of 14, so cancel sits 20 below the last
        // action while the actions are 8 apart.
        if (cancelButton) rows.push_back(cancelButton->padding(Padding{.top = 6}));
        View inner = VStack(HorizontalAlignment::center, 14, std::move(rows))
                         .padding(Padding{.horizontal = 20, .top = 20, .bottom = 18})
                         .frame(Frame{.width = 300});
        card = chrome(inner, look);
    }
    // The card's own keys: Return, Escape, and the close command (the window manager's close
    // button on a dialog window) as Escape. The caller's own styles do not reach its buttons.
    if (confirm) card = card.onCommand(Command::confirm, confirm);
    // Where there is a cancel handler, closing the window runs it too, with the cancel button's
    // action. Without one, as in an alert with a lone OK button, closing sets the flag to false
    // and runs no action, and Escape is left unbound.
    if (cancel) card = card.onCommand(Command::cancel, cancel).onCommand(Command::close, cancel);
    else card = card.onCommand(Command::close, [weak] {
        if (auto req = weak.lock()) req->close();
    });
    // The scheme is set on the whole card so that a sheet's content follows the same one as the
    // colours picked above, even in a host with another scheme.
    return card.buttonStyle(ButtonStyle::automatic()).colorScheme(scheme);
}

// With a null request the light look is used for the scrim and the card is empty.
View dialogOverlay(const std::shared_ptr<const DialogRequest>& request) {
    const CardLook look = cardLook(request ? request->colorScheme : ColorScheme::light);
    // The layer under the card takes every press, so nothing behind it is reached.
    View scrim = ColorView(look.scrim)
                     .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity})
                     .contentShape(Rectangle())
                     .onTapGesture([] {})
                     .accessibilityHidden();
    // The padding keeps the card at least 12 points from the edges of the area it is laid over.
    return ZStack({scrim, dialogCard(request).padding(12)});
}

namespace {

// Wraps the view in a node whose callback attaches the request to the element during layout. This
// waits for layout because the scheme and environment of the presenting view are known there and
// not when the modifier is called. A request that is not presented leaves no trace on the element.
View dialogModifier(const View& v, std::shared_ptr<DialogRequest> request) {
    return View(std::make_shared<EffectNode>(
        v,
        [request](Element& e, const LayoutContext& ctx) {
            if (!request->isPresented) return;
            request->colorScheme = ctx.environment().colorScheme;
            // What the dialog takes along: the scheme, motion and the caller's own values (styles);
            // not the text look or enablement of the view it hangs on (a disabled button's alert
            // is not disabled).
            auto env = std::make_shared<Environment>(ctx.environment());
            // A default environment, the source of the values that the text settings below are put
            // back to. A field not reset here carries over from the presenting view.
            const Environment plain;
            env->isEnabled = true;
            env->font = plain.font;
            env->foregroundStyle = plain.foregroundStyle;
            env->lineLimit = plain.lineLimit;
            env->truncation = plain.truncation;
            env->multilineTextAlignment = plain.multilineTextAlignment;
            env->minimumScaleFactor = plain.minimumScaleFactor;
            env->lineSpacing = plain.lineSpacing;
            env->tracking = plain.tracking;
            request->environment = std::move(env);
            // Set last, once the scheme and environment are filled in, so whoever finds the
            // request on the element sees it complete.
            e.ensureHandlers().input.dialog = request;
            if (ctx.pass().state) ctx.pass().state->passSawDialog = true;
        },
        false, "Dialog"));
}

}  // namespace

// The flag is read once into the request, so a later change shows when the view is built again.
// The binding is kept as well, since close() writes through it. The read has to come before the
// binding is moved away.
View View::alert(std::string title, Binding<bool> isPresented, std::vector<DialogButton> buttons, std::string message) const {
    auto r = std::make_shared<DialogRequest>();
    r->kind = DialogKind::alert;
    r->isPresented = isPresented.get();
    r->title = std::move(title);
    r->message = std::move(message);
    // An alert without buttons would offer nothing to press, so it gets an OK that closes it and
    // does nothing more.
    if (buttons.empty()) buttons.push_back({"OK", DialogButtonRole::defaultAction, {}});
    // Without a default one, the first plain button is it, as in any alert; a destructive
    // button is never taken by Return.
    auto isDefault = [](const DialogButton& b) { return b.role == DialogButtonRole::defaultAction; };
    // With Delete (destructive) and Keep (normal), Keep becomes the default. With Delete and
    // Cancel nothing is promoted, and Return stays unbound.
    if (std::none_of(buttons.begin(), buttons.end(), isDefault))
        for (auto& b : buttons)
            if (b.role == DialogButtonRole::normal) {
                b.role = DialogButtonRole::defaultAction;
                break;
            }
    r->buttons = std::move(buttons);
    r->isPresentedBinding = std::move(isPresented);
    return dialogModifier(*this, std::move(r));
}

View View::confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<DialogButton> actions,
                              std::string message) const {
    // Automatic shows the title, just as visible does; the longer overload tests for hidden alone.
    return confirmationDialog(std::move(title), std::move(isPresented), std::move(actions), std::move(message),
                              DialogTitleVisibility::automatic);
}

// Unlike alert, this promotes no button to default, so Return does something only where the caller
// gave a button that role.
View View::confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<DialogButton> actions,
                              std::string message, DialogTitleVisibility titleVisibility) const {
    auto r = std::make_shared<DialogRequest>();
    r->kind = DialogKind::confirmation;
    r->isPresented = isPresented.get();
    r->title = std::move(title);
    r->message = std::move(message);
    r->showsTitle = titleVisibility != DialogTitleVisibility::hidden;
    // The dialog adds its own way out when the caller gave none.
    auto isCancel = [](const DialogButton& b) { return b.role == DialogButtonRole::cancel; };
    // The added button has no action, so it just closes the dialog. Its place at the end of the
    // list does not matter, as the card sets the cancel button apart.
    if (std::none_of(actions.begin(), actions.end(), isCancel)) actions.push_back({"Cancel", DialogButtonRole::cancel, {}});
    r->buttons = std::move(actions);
    r->isPresentedBinding = std::move(isPresented);
    return dialogModifier(*this, std::move(r));
}

// Both callbacks are stored and not run here: dialogCard calls the content, and onDismiss travels
// with the request for the host to use.
View View::sheet(Binding<bool> isPresented, std::function<void()> onDismiss, std::function<View()> content) const {
    auto r = std::make_shared<DialogRequest>();
    r->kind = DialogKind::sheet;
    r->isPresented = isPresented.get();
    r->content = std::move(content);
    r->onDismiss = std::move(onDismiss);
    r->isPresentedBinding = std::move(isPresented);
    return dialogModifier(*this, std::move(r));
}

}  // namespace platform::ui
