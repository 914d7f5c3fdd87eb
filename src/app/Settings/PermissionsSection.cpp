/*
 * Builds the Permissions card and gathers the facts it is drawn from. PermissionsSection::body()
 * wraps the glow and the calendar in weak handles, then passes PermissionsCard a facts reader and
 * a set of button actions. The card calls that reader each time it builds, lets PermissionRows
 * turn the facts into feature rows, and pairs those rows with their actions here. waiting() puts
 * the same facts through the same PermissionRows rule as the card's header, so a caller outside
 * and the header agree.
 */
#include "app/Settings/PermissionsSection.h"

#include "app/Audio/Equalizer.h"
#include "app/Calendar/CalendarService.h"
#include "app/Glow/GlowController.h"
#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "core/Glow/GlowAudioNeed.h"
#include "platform/ui/Kit.h"

namespace tolvin {

using namespace platform::ui;

namespace {

constexpr const char* permissionsAnchor = "general.permissions";

// The name is the last part of a row's identifier: the glow row becomes "general.permissions.glow"
// and its allow button "general.permissions.glow.allow". Renaming one here changes both the
// accessibility identifier and the view's identity.
std::string_view permissionFeatureName(PermissionRows::Feature f) {
    switch (f) {
        case PermissionRows::Feature::glow: return "glow";
        case PermissionRows::Feature::equalizer: return "equalizer";
        case PermissionRows::Feature::calendar: return "calendar";
    }
    return "";
}

View permissionsHeader(bool waiting, bool open, std::function<void()> flip) {
    std::vector<View> trailing;
    if (waiting) trailing.push_back(AlertDot());
    trailing.push_back(StyledButton(open ? "Hide" : "Review", std::move(flip)).accessibilityIdentifier("general.permissions.review"));
    return SettingsRow("Permissions", std::string(waiting ? "A feature is waiting for one" : "What Vantor may use"),
                       std::string("hand.raised"), HStack(VerticalAlignment::center, 8, std::move(trailing)))
        .accessibilityIdentifier("general.permissions.header");
}

// Pairs one row with the actions of its feature. The row brings the button titles, the actions
// come from PermissionActions. The equalizer has a turn-off action only, so `allow` stays empty in
// that case.
View permissionFeatureRow(const PermissionRows::Row& row, const PermissionActions& actions) {
    std::function<void()> turnOff, allow;
    switch (row.feature) {
        case PermissionRows::Feature::glow: turnOff = actions.turnOffGlow; allow = actions.allowGlow; break;
        case PermissionRows::Feature::equalizer: turnOff = actions.turnOffEqualizer; break;
        case PermissionRows::Feature::calendar: turnOff = actions.turnOffCalendar; allow = actions.allowCalendar; break;
    }
    const std::string id = "general.permissions." + std::string(permissionFeatureName(row.feature));
    // Only the app's own consent is offered: nothing here has a privacy pane to send the user to.
    View fix = row.fix ? StyledButton(*row.fix, allow).accessibilityIdentifier(id + ".allow") : View();
    // The same string serves as accessibility identifier and as identity, so a row stays the same
    // view when a row above it comes or goes.
    return PermissionRow(row.title, row.purpose, row.problem, {row.turnOff, turnOff}, fix).accessibilityIdentifier(id).id(id);
}

}  // namespace

// Stacks the title and purpose over a line of buttons. The purpose may wrap to more lines, since
// its height is fixed to the text and its width is not.
View PermissionRow(const std::string& title, const std::string& purpose, bool problem, PermissionTurnOff turnOff, View fix) {
    View text = VStack(HorizontalAlignment::leading, 1,
                       {Text(title).font(SettingsFont::rowTitle).foregroundStyle(SettingsInk::primary),
                        Text(purpose)
                            .font(SettingsFont::rowSubtitle)
                            .foregroundStyle(problem ? ShapeStyle(SettingsInk::red) : ShapeStyle(InkStyle{0.56, 0.56}))
                            .fixedSize(false, true)});
    // The spacer pushes the buttons to the trailing edge, turn-off first and `fix` last.
    View buttons = HStack(VerticalAlignment::center, 8,
                          {Spacer(0), StyledButton(turnOff.title, std::move(turnOff.action)), std::move(fix)});
    return VStack(HorizontalAlignment::leading, 8, {text, buttons}).frame(Frame{.maxWidth = platform::kInfinity, .alignment = Alignment::leading()});
}

View PermissionsCard(std::function<PermissionRows::Facts()> facts, PermissionActions actions, PlayerPermissionRow playerRow) {
    return Component([facts, actions, playerRow] {
        auto open = state<bool>(false);
        // Read inside the component, so a change in what the reader observes builds the card
        // again. Without a reader the default facts are used.
        const auto f = facts ? facts() : PermissionRows::Facts{};
        // The waiting state is worked out whether or not the card is open, so the alert dot also
        // shows on a closed card.
        std::vector<View> rows{permissionsHeader(PermissionRows::waiting(f), open.get(), open.toggler())};
        if (open.get()) {
            // Player rows come first, then the feature rows. An empty `playerRow` leaves out the
            // whole player part.
            if (playerRow)
                for (PlayerApp app : PlayerApps::allCases())
                    if (isScriptable(app))
                        rows.push_back(playerRow(app, PermissionRows::playerPurpose(std::string(displayName(app))))
                                           .id("general.permissions.player." + std::string(rawValue(app))));
            for (const auto& row : PermissionRows::rows(f)) rows.push_back(permissionFeatureRow(row, actions));
        }
        // The open state is handed over as a binding along with the anchor, so that a jump to the
        // anchor can open the card.
        return opensForJump(settingsAnchor(SettingsCard(std::move(rows)), permissionsAnchor), SettingsPage::general, {permissionsAnchor}, open.binding());
    });
}

bool PermissionsSection::glowNeedsAudio(const GlowController& glow) {
    // The namespace must be written out: inside the class the plain name finds this member first,
    // which hides the free function of the same name.
    return tolvin::glowNeedsAudio(glow.isEnabled(), glow.settings().mode, glow.hearing());
}

// A null glow or calendar leaves its facts at their defaults. The equalizer is not passed in but
// taken from Equalizer::current(), so it counts even when both arguments are null.
PermissionRows::Facts PermissionsSection::facts(const GlowController* glow, const CalendarService* calendar) {
    PermissionRows::Facts f;
    if (glow) {
        f.glowPresent = true;
        f.glowNeedsAudio = glowNeedsAudio(*glow);
        f.glowNotAsked = glow->hearing() == GlowHearing::notAsked;
    }
    if (auto equalizer = Equalizer::current()) {
        const bool on = equalizer->isOn();
        const auto& route = equalizer->route();
        // Three conditions must hold together. An equalizer that is switched off gives false even
        // if its route still says it stepped aside because it cannot hear.
        f.equalizerCannotHear =
            on && route.kind == EQRouteState::Kind::steppedAside && route.reason == EQStepAsideReason::cannotHear;
    }
    if (calendar) {
        f.calendarPresent = true;
        f.calendarEnabled = calendar->isEnabled.get();
        // Translates the service's enum to the one PermissionRows uses. There is no default case,
        // so a value added to Access needs a line here or the fact keeps its default.
        switch (calendar->access.get()) {
            case CalendarService::Access::notAsked: f.calendarAccess = PermissionRows::CalendarAccess::notAsked; break;
            case CalendarService::Access::granted: f.calendarAccess = PermissionRows::CalendarAccess::granted; break;
            case CalendarService::Access::denied: f.calendarAccess = PermissionRows::CalendarAccess::denied; break;
        }
    }
    return f;
}

bool PermissionsSection::waiting(const GlowController* glow, const CalendarService* calendar) {
    return PermissionRows::waiting(facts(glow, calendar));
}

View PermissionsSection::body() const {
    // The card's closures hold the controllers weakly and so don't extend their lives. Once a
    // controller is gone, its buttons do nothing.
    std::weak_ptr<GlowController> g = glow;
    std::weak_ptr<CalendarService> c = calendar;
    PermissionActions actions;
    actions.turnOffGlow = [g] { if (auto glow = g.lock()) glow->setEnabled(false); };
    actions.allowGlow = [g] { if (auto glow = g.lock()) glow->grantConsent(); };
    actions.turnOffEqualizer = [] { if (auto equalizer = Equalizer::current()) equalizer->setEnabled(false); };
    actions.turnOffCalendar = [c] { if (auto calendar = c.lock()) calendar->setEnabled(false); };
    actions.allowCalendar = [c] { if (auto calendar = c.lock()) calendar->requestAccess(); };
    // The shared pointers made by lock() live until the call to facts() has returned, which keeps
    // the raw pointers valid for that long. facts() must not store them.
    return PermissionsCard([g, c] { return facts(g.lock().get(), c.lock().get()); }, std::move(actions), playerRow);
}

}  // namespace tolvin
