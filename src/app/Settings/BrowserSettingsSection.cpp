/*
 * Builds the settings card for video from a browser: a switch, a status line, a setup guide, a row
 * for each installed browser, and notes. Whatever it shows is read from the shared settings
 * source, and the small helpers turn that state into words, symbols and colours that `body` lays
 * out. Control goes back the other way: the switch and the setup buttons call the source through
 * weak actions, which hold no strong reference to it. The folder and address buttons act on the
 * workspace and the pasteboard instead. The section keeps no result of its own, so a change shows
 * once the source reports it.
 */
#include "app/Settings/BrowserSettingsSection.h"

#include "app/SettingsKit/AdvancedSections.h"
#include "app/SettingsKit/FeatureCards.h"
#include "app/SettingsKit/SettingsWindowNames.h"
#include "core/Browser/BrowserBridgeTrust.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/WeakAction.h"
#include "platform/ui/TextField.h"
#include "platform/windows/WindowServer.h"
#include "platform/workspace/Workspace.h"

namespace tolvin {

namespace {

using platform::Font;

const Font calloutFont = Font::system(12);
const Font captionFont = Font::system(10.5);

// Takes the page from the list of known homes, so the literal below serves only when no entry
// there has the id "chrome".
const char* chromeExtensionsPage() {
    for (const auto& h : BrowserHomes::all())
        if (h.id == "chrome") return h.extensionsPage.c_str();
    return "chrome://extensions";
}

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// here when an ink is added. The return after it covers a value outside the enumerators.
ui::ShapeStyle inkStyle(BrowserSettingsSection::Ink ink) {
    switch (ink) {
        case BrowserSettingsSection::Ink::orange: return SettingsInk::orange;
        case BrowserSettingsSection::Ink::green: return ui::ShapeStyle::scheme(SettingsInk::green, SettingsInk::green);
        case BrowserSettingsSection::Ink::secondary: return SettingsInk::secondary;
    }
    return SettingsInk::secondary;
}

View captionText(const std::string& text) {
    return Text(text).font(captionFont).foregroundStyle(SettingsInk::secondary);
}

}  // namespace

// Maps the source's status to text, symbol and ink in one place. Only `unavailable` shows the
// status's own text; the other kinds are worded here, some with the names of browsers.
BrowserSettingsSection::StatusLine BrowserSettingsSection::statusLine() const {
    const auto status = browser->status().get();
    using Kind = BrowserBridgeStatus::Kind;
    switch (status.kind) {
        case Kind::unavailable: return {status.text, "exclamationmark.triangle.fill", Ink::orange};
        case Kind::connected: {
            std::string joined;
            // The separator goes in only once something has been joined: names "A" and "B" give
            // "A, B", and a single name stands without a comma.
            for (const auto& n : status.names) joined += (joined.empty() ? "" : ", ") + n;
            return {"Connected to " + joined, "checkmark.circle.fill", Ink::green};
        }
        case Kind::off: return {"Off", "circle.dashed", Ink::secondary};
        case Kind::notInstalled:
            // One kind, two messages: with no browser installed there is nothing to set up, so the
            // text says that instead of "Not set up".
            return {browser->installedHomes().get().empty() ? "No supported browser found" : "Not set up", "circle.dashed",
                    Ink::secondary};
        // Names the ready homes only, not all installed ones; with none ready, `names` supplies
        // "your browser", so the sentence still reads whole.
        case Kind::waiting: return {"Waiting for the extension in " + names(browser->readyHomes()), "clock", Ink::secondary};
    }
    return {"Off", "circle.dashed", Ink::secondary};
}

// A refusal is shown only while it can explain a missing connection. Once the status is connected
// the note goes, even if the source still holds the last refusal.
std::optional<std::string> BrowserSettingsSection::refusalNote() const {
    if (!browser->lastRefusal().get()) return std::nullopt;
    if (browser->status().get().kind == BrowserBridgeStatus::Kind::connected) return std::nullopt;
    return std::string(refusalText);
}

// True as soon as one installed browser has no health entry or one that is not current: with three
// installed, two current and one without an entry, it is true. With none installed it is false, so
// the guide then has no "Set Up Browsers" button.
bool BrowserSettingsSection::needsSetup() const {
    const auto& installed = browser->installedHomes().get();
    const auto& health = browser->manifestHealth().get();
    for (const auto& home : installed) {
        auto it = health.find(home.id);
        if (it == health.end() || !it->second.isCurrent()) return true;
    }
    return false;
}

// Prefers the first ready home, then the first installed one, then the Chrome page. The guide's
// text and `copyAddress` both ask here, so they follow the same choice.
std::string BrowserSettingsSection::extensionsPage() const {
    const auto ready = browser->readyHomes();
    if (!ready.empty()) return ready.front().extensionsPage;
    const auto& installed = browser->installedHomes().get();
    if (!installed.empty()) return installed.front().extensionsPage;
    return chromeExtensionsPage();
}

std::string BrowserSettingsSection::names(const std::vector<BrowserHome>& homes) {
    if (homes.empty()) return "your browser";
    std::string out;
    for (const auto& h : homes) out += (out.empty() ? "" : ", ") + h.name;
    return out;
}

// Gives a row's state text and its button title, in that order. The title is more than a label:
// `body` compares it with "Remove" to choose the action, so the wording must change in both places
// together.
std::pair<std::string, std::string> BrowserSettingsSection::rowState(const std::optional<HostManifestHealth>& health) {
    if (!health) return {"Not set up", "Set Up"};
    return std::visit(
        [](const auto& v) -> std::pair<std::string, std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, HostManifestHealth::Stale>) return {"Needs repair", "Set Up"};
            if constexpr (std::is_same_v<T, HostManifestHealth::Elsewhere>) return {"Set up for another Vantor", "Set Up"};
            if constexpr (std::is_same_v<T, HostManifestHealth::Missing>) return {"Not set up", "Set Up"};
            // Reached by every alternative not tested above, so a new kind of health would read as
            // "Ready" until it gets a branch of its own.
            return {"Ready", "Remove"};
        },
        health->value);
}

void BrowserSettingsSection::revealExtensionFolder() const {
    const auto folder = browser->extensionFolder();
    if (!folder) return;
    platform::Workspace::shared()->reveal({platform::URL::fileURL(*folder, true)});
}

// The address is worked out at the click, not when the button was built, so it follows the homes
// as they are then. Without a pasteboard nothing happens.
void BrowserSettingsSection::copyAddress() const {
    auto board = platform::WindowServer::shared().pasteboard(platform::PasteboardName::general);
    if (!board) return;
    board->clearContents();
    board->writeString(extensionsPage());
}

View BrowserSettingsSection::body() const {
    // A copy, because the lambda below may run after this call has returned. It carries a strong
    // pointer to the source, while the actions get only the weak one.
    const BrowserSettingsSection section = *this;
    const std::weak_ptr<BrowserSettingsSource> weak = browser;
    // With the source gone the switch reads as off.
    Binding<bool> isOn([weak] { auto b = weak.lock(); return b && b->isEnabled().get(); },
                       platform::weakAction(weak, [](BrowserSettingsSource& b, bool on) { b.setEnabled(on); }));

    auto options = [section, weak]() -> View {
        const auto& b = *section.browser;
        const auto status = section.statusLine();
        std::vector<View> rows;
        rows.push_back(tolvin::LabeledContent(Text("Status"),
                                      HStack(VerticalAlignment::center, 5,
                                             {Symbol(status.symbol).font(Font::system(12)), Text(status.text).font(calloutFont)})
                                          .foregroundStyle(inkStyle(status.ink))
                                          .accessibilityIdentifier("browser.status")));
        // While the switch is off, the card's rows are just the status and the privacy note.
        if (b.isEnabled().get()) {
            // Setting up needs the host, so those buttons are disabled without it; removing does
            // not.
            const bool hasHost = b.hostURL().has_value();
            // The guide stays until a browser connects, and comes back whenever the status is
            // anything else.
            if (b.status().get().kind != BrowserBridgeStatus::Kind::connected) {
                const std::string steps =
                    "1. Set up your browsers (Vantor does this when the switch is on).\n2. Open " + section.extensionsPage() +
                    " and turn on Developer mode.\n3. Choose Load unpacked and pick the Vantor extension folder. Its ID is " +
                    std::string(BrowserBridgeTrust::chromeExtensionID) +
                    ".\n4. Play a video; it shows in the island within a few seconds.";
                std::vector<View> buttons;
                if (section.needsSetup())
                    buttons.push_back(StyledButton("Set Up Browsers", platform::weakAction(weak, [](BrowserSettingsSource& s) {
                                                       s.setUpBrowsers();
                                                   }))
                                          .disabled(!hasHost)
                                          .accessibilityIdentifier("browser.setUpAll"));
                buttons.push_back(StyledButton("Show Extension Folder", platform::weakAction(weak, [](const std::shared_ptr<BrowserSettingsSource>& s) {
                                                   // Makes a fresh section from the pointer the action
                                                   // is handed. Capturing `section` instead would let
                                                   // the button keep the source alive.
                                                   BrowserSettingsSection{s}.revealExtensionFolder();
                                               }))
                                      .disabled(!b.extensionFolder())
                                      .accessibilityIdentifier("browser.showFolder"));
                buttons.push_back(StyledButton("Copy Address", platform::weakAction(weak, [](const std::shared_ptr<BrowserSettingsSource>& s) {
                                                   BrowserSettingsSection{s}.copyAddress();
                                               }))
                                      .accessibilityIdentifier("browser.copyAddress"));
                rows.push_back(VStack(HorizontalAlignment::leading, 6,
                                      {Text("Add the extension (Chrome, Chromium, Edge, Brave, Vivaldi):").font(calloutFont),
                                       // Selectable: the address and the ID are there to copy.
                                       ui::SelectableText(steps, {.identifier = "browser.steps"})
                                           .font(captionFont)
                                           .foregroundStyle(SettingsInk::secondary)
                                           .fixedSize(false, true),
                                       HStack(VerticalAlignment::center, 8, std::move(buttons)),
                                       captionText("Firefox is not supported yet.")})
                                   .accessibilityIdentifier("browser.guide"));
            }
            const auto& installed = b.installedHomes().get();
            const auto& health = b.manifestHealth().get();
            if (installed.empty())
                rows.push_back(captionText("No Chromium browser found on this computer.").accessibilityIdentifier("browser.none"));
            for (const auto& home : installed) {
                // A browser without an entry is passed on as nullopt, which `rowState` words as
                // "Not set up".
                auto it = health.find(home.id);
                const auto [state, title] =
                    rowState(it == health.end() ? std::nullopt : std::optional<HostManifestHealth>(it->second));
                // For example, a current manifest gives "Ready" and "Remove", so the click
                // unregisters the host and the button works even without a host. A stale one gives
                // "Set Up", which calls `setUpHost` and is disabled when there is no host.
                const bool remove = title == "Remove";
                // `home` is captured by value, since the click comes long after the loop's
                // reference is gone.
                auto act = platform::weakAction(weak, [home, remove](BrowserSettingsSource& s) {
                    if (remove)
                        s.unregisterHost(home);
                    else
                        s.setUpHost(home);
                });
                // The home's id keeps identifiers distinct: "chrome" gives "browser.row.chrome",
                // with ".state" and ".button" added for the parts inside the row.
                const std::string id = "browser.row." + home.id;
                rows.push_back(tolvin::LabeledContent(Text(home.name),
                                              HStack(VerticalAlignment::center, 8,
                                                     {Text(state).foregroundStyle(SettingsInk::secondary).accessibilityIdentifier(id + ".state"),
                                                      StyledButton(title, act)
                                                          .disabled(!remove && !hasHost)
                                                          .accessibilityIdentifier(id + ".button")}))
                                   .accessibilityIdentifier(id));
            }
            // The setup failure and the refusal are independent, so both notes can show at once.
            if (const auto& failure = b.setupFailure().get())
                rows.push_back(CardNote(*failure, CardNoteTone::problem).accessibilityIdentifier("browser.failure"));
            if (const auto refusal = section.refusalNote())
                rows.push_back(CardNote(*refusal, CardNoteTone::problem).accessibilityIdentifier("browser.refusal"));
        }
        rows.push_back(CardNote(privacyText, CardNoteTone::plain).accessibilityIdentifier("browser.privacy"));
        return VStack(HorizontalAlignment::leading, 10, std::move(rows));
    };

    // The homes are refreshed when the card appears, so a browser installed or removed since the
    // last look can be noticed.
    return FeatureCard("Browser video", "Video playing in a browser tab, in the island.", "play.rectangle", SettingsInk::blue,
                       anchor, isOn, std::nullopt, View(), Component(options))
        .onAppear(platform::weakAction(weak, [](BrowserSettingsSource& s) { s.refreshHomes(); }))
        .accessibilityIdentifier("browser.section");
}

}  // namespace tolvin
