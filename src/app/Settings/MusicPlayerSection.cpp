/*
 * Builds the picker for the player to follow and, for a single player, the row that shows whether
 * it may be automated. The picker reads and writes the stored preference through a binding. The
 * row keeps the last answer in view state: two plain functions turn that answer into a mark and a
 * button, and the button's action asks again or opens the system settings.
 */
#include "app/Settings/MusicPlayerSection.h"

#include "app/App/Preferences.h"
#include "app/SettingsKit/FeatureCards.h"
#include "platform/scripting/ScriptEngine.h"

namespace tolvin {

using namespace platform::ui;

const OptionList<PlayerPreference>& playerPreferenceOptions() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const OptionList<PlayerPreference> options{
        {PlayerPreference::automatic, "Whichever is playing"},
        {PlayerPreference::spotify, "Spotify"},
        {PlayerPreference::music, "Music"},
    };
    return options;
}

View MusicPlayerSection(std::shared_ptr<Preferences> preferences) {
    if (!preferences) return View();
    // The picker must not keep the preferences alive. Once they are gone it shows the automatic
    // choice, and a new selection is dropped.
    std::weak_ptr<Preferences> weak = preferences;
    Binding<PlayerPreference> selection(
        [weak] {
            auto p = weak.lock();
            return p ? p->playerPreference() : PlayerPreference::automatic;
        },
        [weak](PlayerPreference value) {
            if (auto p = weak.lock()) p->setPlayerPreference(value);
        });
    View picker = SettingsPicker("Follow", SettingsRowDecor{"music.note", "The player the island shows and controls"},
                                 playerPreferenceOptions(), selection)
                      .accessibilityIdentifier("settings.now.follow");
    return settingsAnchor(SettingsSection(std::string("Player"), std::nullopt, {picker}), "now.player");
}

const std::vector<PlayerApp>& AutomationRow::listed() {
    static const std::vector<PlayerApp> players{PlayerApp::spotify, PlayerApp::music};
    return players;
}

// No answer yet reads as "Checking…". Granted gives the check mark and no text; the other answers
// show their own label, in red only when denied.
AutomationRow::Mark AutomationRow::mark(const std::optional<AutomationStatus>& status) {
    if (!status) return {false, "Checking\u2026", false};
    if (status->kind == AutomationStatus::Kind::granted) return {true, "", false};
    return {false, status->label(), status->kind == AutomationStatus::Kind::denied};
}

// Having no answer, an unknown one and a player that is not running all lead to another check.
// Granted needs no button, and only an undecided permission offers to allow.
std::optional<AutomationRow::Button> AutomationRow::button(const std::optional<AutomationStatus>& status) {
    if (!status) return Button{"Check", Action::check};
    switch (status->kind) {
        case AutomationStatus::Kind::granted: return std::nullopt;
        case AutomationStatus::Kind::notDetermined: return Button{"Allow\u2026", Action::allow};
        case AutomationStatus::Kind::denied: return Button{"Open Settings", Action::openSettings};
        case AutomationStatus::Kind::unknown:
        case AutomationStatus::Kind::notRunning: return Button{"Check", Action::check};
    }
    return Button{"Check", Action::check};
}

View AutomationRow::body() const {
    // The component's function can run again after this object is gone, so it works on a copy.
    const AutomationRow row = *this;
    const std::string id = "settings.automation." + std::string(rawValue(app));
    return Component([row, id] {
        auto status = state<std::optional<AutomationStatus>>(std::nullopt);
        auto engine = row.engine ? row.engine : platform::defaultScriptEngine();
        // Each answer lands in the order it comes; a late one after the row went lands nowhere.
        auto ask = [app = row.app, engine, status](bool prompt) {
            AutomationPermission::requestStatus(app, prompt, [status](AutomationStatus answer) { status.set(answer); }, engine);
        };
        // On the first build the status is empty, giving "Checking…" beside a Check button. If the
        // answer is then that nothing is decided, the row shows that label and "Allow…", which
        // asks with the prompt.
        const Mark m = mark(status.get());
        View markView = m.check ? GrantedCheck().accessibilityIdentifier(id + ".granted")
                                : Text(m.text)
                                      .font(SettingsFont::control)
                                      .foregroundStyle(m.red ? ShapeStyle(SettingsInk::red) : ShapeStyle(SettingsInk::secondary))
                                      .lineLimit(1)
                                      .accessibilityIdentifier(id + ".status");
        // Stays an empty view when there is no button to offer, which leaves the mark alone at the
        // row's end.
        View buttonView;
        if (const auto b = button(status.get())) {
            std::function<void()> run;
            switch (b->action) {
                case Action::check: run = [ask] { ask(false); }; break;
                case Action::allow: run = [ask] { ask(true); }; break;
                case Action::openSettings: run = [] { AutomationPermission::openSystemSettings(); }; break;
            }
            buttonView = StyledButton(b->title, run).accessibilityIdentifier(id + ".button");
        }
        View trailing = HStack(VerticalAlignment::center, 8, {markView, buttonView});
        return SettingsRow(std::string(displayName(row.app)), row.purpose, std::nullopt, trailing)
            .onAppear([ask] { ask(false); })
            .accessibilityIdentifier(id);
    });
}

}  // namespace tolvin
