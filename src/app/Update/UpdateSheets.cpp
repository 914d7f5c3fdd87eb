/*
 * Builds the check sheet, the offer sheet and the settings card as views over UpdateModel. Each
 * public view wraps its body in a ui::Component whose closure reads the model again when it is
 * redrawn, so progress and results appear without the sheet being shown anew. User actions go back
 * through the closures passed in, or through weak references to the model on the settings card.
 * Titles, messages and the choice of status line are plain functions that need no model.
 */
#include "app/Update/UpdateSheets.h"

#include <cstdlib>

#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/Update/NotchSheetViews.h"
#include "core/App/ProductIdentity.h"
#include "platform/runtime/Clock.h"
#include "platform/ui/Indicators.h"
#include "platform/ui/State.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using ui::View;

namespace {

// Covers the ASCII blanks without std::isspace, whose answer depends on the C locale and which
// must not be given the negative char values that UTF-8 text can contain.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Moves both ends inward and copies what is left. For "  Fixes \n", a stops at 2 and b at 7,
// giving the five characters "Fixes". Text of blanks only ends with a equal to b and gives an
// empty string.
std::string trimmed(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && isBlank(text[a])) ++a;
    while (b > a && isBlank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

// The user's locale for dates: LC_ALL, LC_TIME, then LANG, as the C library reads them.
std::string userLocale() {
    // A variable that is set but empty counts as unset: with LC_ALL empty, LC_TIME unset and LANG
    // "de_DE.UTF-8", the last one is returned.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "en";
}

// One style and one accessibility identifier for the progress, the problem and the hint, since the
// offer sheet shows at most one of them.
View statusText(const std::string& text) {
    return ui::Text(text)
        .font(platform::Font::system(11.5))
        .foregroundColor(Color(1, 1, 1, 0.5))
        .multilineTextAlignment(platform::TextAlignment::center)
        .fixedSize(false, true)
        .accessibility({.identifier = "update.status"});
}

View statusLine(View content) { return content.padding(ui::Padding{.top = 8, .leading = 34, .trailing = 34}); }

}  // namespace

std::string updateOfferTitle(const UpdateRelease& release) { return ProductInfo::name + " " + release.version + " is ready"; }

// Notes that are empty or only blanks get a general sentence, so the sheet never has an empty
// message.
std::string updateOfferMessage(const std::string& notes) {
    std::string text = trimmed(notes);
    return text.empty() ? "A new version with fixes and small improvements." : text;
}

// Progress hides everything else. A problem ranks above the hint to move the application, because
// install() reports a wrong location as a problem, and that answer to a click should not be
// covered by the general hint.
UpdateOfferStatus updateOfferStatus(bool installing, const std::optional<std::string>& problem, bool installable) {
    if (installing) return UpdateOfferStatus::installing;
    if (problem) return UpdateOfferStatus::problem;
    if (!installable) return UpdateOfferStatus::moveFirst;
    return UpdateOfferStatus::none;
}

View UpdateCheckSheetContent(const std::optional<UpdateModel::CheckSheet>& state, const std::string& version,
                             std::function<void()> close, std::function<void()> retry) {
    // closeCheckSheet() clears the state before the sheet is dismissed, so a redraw in between can
    // find none. It then draws the checking body instead of failing.
    const auto sheet = state.value_or(UpdateModel::CheckSheet::checking());
    switch (sheet.kind) {
    // Leaves the switch for the return at the end, which draws the checking state.
    case UpdateModel::CheckSheet::Kind::checking: break;
    case UpdateModel::CheckSheet::Kind::upToDate:
        return NotchSheetLayout("checkmark.circle", UpdateCheckPlan::upToDateTitle(ProductInfo::name),
                                UpdateCheckPlan::upToDateMessage(version), View(),
                                NotchSheetButton("OK", true, ui::Command::confirm, true, close, "update.ok"));
    case UpdateModel::CheckSheet::Kind::failed: {
        // Only a failure that retryable() accepts gets a second button. "Try Again" then answers
        // to confirm and "OK" to cancel; otherwise "OK" stands alone and takes over the true flag
        // that "Try Again" would have had.
        const bool again = retryable(sheet.failure);
        View buttons = ui::Group({
            NotchSheetButton("OK", !again, ui::Command::cancel, true, close, "update.ok"),
            again ? NotchSheetButton("Try Again", true, ui::Command::confirm, true, retry, "update.retry") : View(),
        });
        return NotchSheetLayout("exclamationmark.triangle", UpdateCheckPlan::failureTitle, failureDetail(sheet.failure), View(), buttons);
    }
    }
    return NotchSheetLayout("arrow.triangle.2.circlepath", "Checking for updates\u2026", ProductInfo::name + " " + version,
                            ui::ProgressSpinner(16, Color(1, 1, 1, 0.7)).padding(ui::Padding{.top = 10}),
                            NotchSheetButton("Cancel", false, ui::Command::cancel, true, close, "update.cancel"));
}

View UpdateCheckSheetView(std::shared_ptr<UpdateModel> model, std::function<void()> close, std::function<void()> retry) {
    // The state is read inside the closure, not when the sheet is opened, so checking turns into a
    // result in place. The closure shares ownership of the model.
    return ui::Component([model, close, retry] { return UpdateCheckSheetContent(model->checkSheet(), model->currentVersion(), close, retry); });
}

View UpdateSheetView(std::shared_ptr<UpdateModel> model, UpdateRelease release, std::function<void()> later,
                     std::function<void()> install) {
    // The release is fixed when the sheet opens, while progress, problem and location are read
    // from the model at each redraw.
    return ui::Component([model, release, later, install] {
        const bool installing = model->installing();
        const bool installable = model->installable();
        View status;
        switch (updateOfferStatus(installing, model->problem(), installable)) {
        case UpdateOfferStatus::installing:
            status = statusLine(ui::HStack(ui::VerticalAlignment::center, 6,
                                           {ui::ProgressSpinner(12, Color(1, 1, 1, 0.5)), statusText("Installing\u2026")}));
            break;
        // Dereferenced without a test because updateOfferStatus() returns problem only when the
        // text is present.
        case UpdateOfferStatus::problem: status = statusLine(statusText(*model->problem())); break;
        case UpdateOfferStatus::moveFirst:
            status = statusLine(statusText("Move " + ProductInfo::name + " to ~/Applications to update it here."));
            break;
        case UpdateOfferStatus::none: break;
        }
        // Both buttons are off during an install, so it can be neither postponed nor started twice
        // from here. A copy that cannot be replaced in place still allows "Later" but not the
        // install.
        View buttons = ui::Group({
            NotchSheetButton("Later", false, ui::Command::cancel, !installing, later, "update.later"),
            NotchSheetButton("Install and Relaunch", true, ui::Command::confirm, !installing && installable, install,
                             "update.install"),
        });
        return NotchSheetLayout("arrow.down.circle", updateOfferTitle(release), updateOfferMessage(release.notes), status,
                                buttons);
    });
}

View UpdateSettingsSection(std::shared_ptr<UpdateModel> model, std::function<platform::Date()> now,
                           std::optional<std::string> locale) {
    View section = ui::Component([model, now, locale] {
        const bool checking = model->checking();
        // Read within the closure, so the age of the last check is worked out afresh at each
        // redraw. A caller can pass its own clock and locale to get a fixed text.
        const platform::Date at = now ? now() : platform::currentClock()->now();
        const std::string subtitle =
            checking ? std::string("Checking\u2026")
                     : UpdateCheckPlan::lastCheckedText(model->lastChecked(), at, locale ? *locale : userLocale());
        // The button and the switch keep only this weak reference, so their actions do nothing
        // once the model is gone.
        std::weak_ptr<UpdateModel> weak = model;
        View trailing = ui::HStack(ui::VerticalAlignment::center, 8, {
            checking ? ui::ProgressSpinner(14, Color::gray()) : View(),
            StyledButton("Check Now", ui::weakAction(weak, &UpdateModel::checkNow))
                .disabled(checking || model->installing())
                .accessibility({.identifier = "update.checkNow"}),
        });
        View row = settingsHelp(SettingsRow(ProductInfo::name + " " + model->currentVersion(), subtitle, "arrow.down.circle", trailing),
                                "Check for updates");
        // The switch has no state of its own: it reads the model's value, or off if the model is
        // gone, and each change goes through setChecksAutomatically(), which also stores it.
        ui::Binding<bool> automatic([weak] { auto m = weak.lock(); return m && m->checksAutomatically(); },
                                    [weak](bool on) {
                                        if (auto m = weak.lock()) m->setChecksAutomatically(on);
                                    });
        View toggle = settingsHelp(settingsRow(tolvin::Toggle("Check automatically", automatic), "clock.arrow.circlepath",
                                               std::string("Once a day, quietly")),
                                   "Check automatically")
                          .accessibility({.identifier = "update.automatic"});
        // Shown only for a copy that cannot be replaced in place, to explain why an update found
        // here cannot be installed.
        std::optional<std::string> footnote;
        if (!model->installable()) footnote = "Updates install only into a copy in ~/Applications.";
        return SettingsSection("Updates", footnote, {row, toggle});
    });
    // The anchor goes around the whole section, outside the component, so it does not depend on
    // what a redraw produces.
    return settingsAnchor(section, "general.updates");
}

}  // namespace tolvin
