/*
 * Holds the help texts of the settings and finds one by its title. The catalogue is built once, on
 * first use; the title index is then built from it and keeps pointers into it, so the catalogue
 * must stay unchanged for the whole run. A first lookup goes from help to byTitle, on to all and
 * from there to build. The place functions translate between a place and its names through one
 * table. brief works alone and cuts a text down to its first sentence.
 */
#include "core/Settings/SettingsHelp.h"

#include <unordered_map>

#include "core/Features/FeatureCatalog.h"
#include "core/Settings/SettingsText.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace {

// The two names of one place: raw is matched by settingsPlaceFromRawValue, title is worded for
// people. Both are views that own no text, so they must point at something that outlives the
// table, as string literals do.
struct PlaceInfo {
    std::string_view raw;
    std::string_view title;
};

// Indexed by the numeric value of a SettingsPlace, so the rows must stand in the order of those
// values. Swapping two rows would still compile but give both places each other's names. A new
// place needs a row at its own position, since the lookups do no range check.
constexpr std::array<PlaceInfo, 5> kPlaces = {{
    {"island", "Island"},
    {"desktop", "Desktop"},
    {"lockScreen", "Lock screen"},
    {"screenEdges", "Screen edges"},
    {"lyricsWindow", "Lyrics window"},
}};

// Writes out the whole catalogue. Each entry has the titles it answers to, the text and the places
// it names; the place list may be empty, as for the Equalizer. Put the main point in the first
// sentence, because brief may keep just that one. Nothing called from here may call all or help,
// as that would re-enter a static that is still being initialised.
std::vector<SettingsHelp> build() {
    using enum SettingsPlace;
    using settingstext::featureTitle;
    namespace FC = FeatureCatalog;
    // Fetched once and used both as a title of its own and as the start of related ones: glow + "
    // brightness" becomes "Diduv brightness". Renaming the feature thus moves these keys together,
    // and callers must then ask with the new title.
    const std::string& glow = featureTitle(FC::beatGlow);  // "Diduv"
    // Titles taken from featureTitle follow the feature's name, while the literal ones must be
    // kept equal by hand to what callers pass. A title should stand in one entry only, as the
    // index keeps a single entry per title.
    return {
        {{"Follow", "Follow player"},
         "Which music app Vantor shows and controls. The island, the lock screen and the lyrics all follow it.",
         {island, lockScreen}},
        {{"What's on"}, "Every Vantor feature and whether it is on. Click one to go to its settings.", {}},
        {{"Listening Log"},
         "Keeps a private log of the songs you play on this computer, with a recap of your week.", {}},
        {{"Listening Log shortcut"}, "A key combination that opens the Listening Log from anywhere.", {}},
        {{"Equalizer"},
         "Shapes the sound of everything this computer plays with ten bands. Off, you hear the sound as it is.", {}},
        {{"Custom bands"}, "Set each of the ten bands yourself, from the deep bass to the high treble.", {}},
        {{"Preamp"}, "Turns the whole sound down before the bands, so that raised bands do not distort.", {}},
        {{"Permissions"}, "What Vantor may use on this computer, and a button to grant what is missing.", {}},
        {{"Control Spotify and Music"},
         "Lets Vantor read what Spotify and Music play and send them play, pause and skip.", {}},
        {{"Island look"}, "The shape and colours of the island around the notch.", {island}},
        {{"Island size"}, "How large the island opens: compact, or big with tabs for its pages.", {island}},
        {{"When idle"},
         "What the island shows beside the notch when nothing plays, like headphones or the temperature.",
         {island}},
        {{"Briefly show on", "System peeks", "Short notices under the notch"},
         "Short notices that drop from the notch when something changes, like the volume, the brightness, "
         "Focus or the charger.",
         {island}},
        {{"Show volume changes"}, "The island shows the new volume when you change it.", {island}},
        {{"Show brightness changes"}, "The island shows the new brightness when you change it.", {island}},
        {{"Island pages"}, "Which pages the island has and their order. Swipe with two fingers to page.", {island}},
        {{"Tools: camera mirror and notes"},
         "A camera mirror to check your hair and a small note field, as pages of the island.", {island}},
        {{"Open on hover after"}, "How long the pointer rests on the notch before the island opens.", {island}},
        {{"Shape without a notch"},
         "The island's shape on screens without a camera notch, where Vantor draws its own.", {island}},
        {{"Player artwork"}, "How the song's cover shows in the island's player.", {island}},
        {{"Also while the player is open"},
         "Keeps these notices coming while the island's player is open.", {island}},
        {{"Volume slider beside the cover"}, "A thin volume slider next to the cover in the island's player.", {island}},
        {{"Show on", "Island shows on"},
         "The screens that get the island. Other screens can show a quiet one of their own.", {island}},
        {{"Shelf", "Files on the shelf"},
         "Drop files on the notch to keep them at hand in the island, then drag them out again.", {island}},
        {{featureTitle(FC::calendar)},
         "Today's events from your calendars in the island, with a button to join a meeting.", {island}},
        {{featureTitle(FC::weather)},
         "The weather for one place, in the island. Forecasts come from MET Norway.", {island}},
        {{"Weather place"}, "The place whose weather the island shows.", {island}},
        {{"Follow the weather"},
         "The weather page's colours follow the sky: warm when clear, deep blue at night, greyer for cloud, rain, snow "
         "and fog.",
         {island}},
        {{featureTitle(FC::browserVideo)},
         "Videos and songs playing in a browser tab show in the island, through the Vantor extension.", {island}},
        {{"Lock Screen"},
         "When this computer locks, Vantor keeps the song on screen, with its controls and words. Off, you see "
         "the desktop's usual lock screen.",
         {lockScreen}},
        {{"Lock screen player"}, "The glass player card on the lock screen, with the song and its controls.",
         {lockScreen}},
        {{"Lock screen opens with"}, "What you see first when the screen locks: the card, the cover or the words.",
         {lockScreen}},
        {{"Lock screen background"}, "What fills the lock screen behind the clock and the card.", {lockScreen}},
        {{"Above the card"}, "What sits above the player card on the lock screen.", {lockScreen}},
        {{"Card glass"}, "How clear or frosted the player card's glass is.", {lockScreen}},
        {{"Lock and unlock sounds"}, "A soft sound as the screen locks and unlocks. Off, it stays quiet.",
         {lockScreen}},
        {{featureTitle(FC::faceUnlock)},
         "Face Unlock is coming in a later update. It will type your login password at the lock screen when "
         "the camera recognises you.",
         {lockScreen}},
        {{"Faces"}, "The faces that may unlock this computer. Add yours from a few angles.", {}},
        {{"Login password"}, "Your login password, kept encrypted so that Face Unlock can type it for you.", {}},
        {{"Match"}, "How closely a face must match before the screen unlocks. Stricter is safer.", {}},
        {{"Face Unlock setup"}, "Walks you through adding your face and your login password.", {}},
        {{"Liveness"}, "Checks that the camera sees a live person and not a photo or a screen.", {}},
        {{"Scan when this computer locks"}, "Starts looking for your face as soon as the screen locks.",
         {lockScreen}},
        {{"Stay armed for"}, "How long Face Unlock keeps watching after the screen locks.", {}},
        {{"Face Unlock permissions"}, "The camera and accessibility access that Face Unlock needs.", {}},
        {{"Scan badge"}, "A small badge on the lock screen while the camera looks for you.", {lockScreen}},
        {{"Armed"}, "Whether Face Unlock is ready to unlock the next time the screen locks.", {}},
        {{"Camera access"}, "Face Unlock needs the camera to see who sits in front of the screen.", {}},
        {{"Accessibility access"}, "Face Unlock needs accessibility access to type your password.", {}},
        {{featureTitle(FC::desktopScene)},
         "Drag the cover out of the island onto the desktop as a turntable, a sleeve or a halo.", {desktop}},
        {{featureTitle(FC::wallpapers)}, "Wallpapers painted from the song, your photos or built-in paintings.",
         {desktop}},
        {{"Wallpaper from the cover"}, "Paints the desktop from the cover of the song that plays.", {desktop}},
        {{"Oil paint"}, "Thick brush strokes in the colours of the cover.", {desktop}},
        {{"Your photo"}, "One of your own photos as the desktop picture.", {desktop}},
        {{"Corvane swirl"}, "Slow swirls of colour, painted fresh for your screen.", {desktop}},
        {{"Watercolour"}, "Soft washes of colour on paper, like a watercolour painting.", {desktop}},
        {{"Holographic chrome"}, "Shiny chrome that shifts through the colours of a hologram.", {desktop}},
        {{"Change between songs"}, "Paints a new desktop picture each time the song changes.", {desktop}},
        {{"Lyrics"}, "Synced words for the song playing now. Below, choose where they show and how they look.",
         {island, desktop, lockScreen}},
        {{"Where it shows"}, "The places that show the words: the island, the desktop and the lock screen.",
         {island, desktop, lockScreen}},
        {{"In the island"}, "Shows the current line of the words in the island.", {island}},
        {{"On the desktop, behind your windows"},
         "Shows the words on the desktop, behind every window, like a living wallpaper.", {desktop}},
        {{"On the lock screen"}, "Shows the words on the lock screen while this computer is locked.", {lockScreen}},
        {{"Keep the screen on while the words show"},
         "Stops the display from sleeping while the words show on the desktop or the lock screen.",
         {desktop, lockScreen}},
        {{"See it without locking"},
         "Shows the lock screen's words over your desktop for 10 seconds, so you can check them without locking.",
         {lockScreen}},
        {{"Desktop and lock screen"}, "These settings change the words on the desktop and on the lock screen.",
         {desktop, lockScreen}},
        {{"Desktop words on"}, "The screens that show the words on the desktop.", {desktop}},
        {{"Desktop backdrop"}, "What sits behind the words on the desktop: nothing, a dim veil or the cover.",
         {desktop}},
        {{"Backdrop"}, "What fills the space behind the words on the lock screen and in the lyrics window.",
         {lockScreen, lyricsWindow}},
        {{"Flowing colours"},
         "The cover's colours flow slowly into each other behind the words and the lock screen's clock, and "
         "breathe with the beat. Off, the cover shows blurred and still.",
         {desktop, lockScreen, lyricsWindow}},
        {{"Glass over the cover"}, "A pane of frosted glass over the cover, behind the words.",
         {lockScreen, lyricsWindow}},
        {{"Glow round the frame"}, "A soft glow in the cover's colours round the edge of the picture.",
         {lockScreen, lyricsWindow}},
        {{"Typeface"}, "The typeface the words are set in, wherever they show.", {island, desktop, lockScreen}},
        {{"Text size"}, "How large the words are on the desktop and the lock screen.", {desktop, lockScreen}},
        {{"Colours from the song", "Colours from the cover", "Lyric colours"},
         "Colours the words from the song's cover. Off, they use the colours you pick.", {desktop, lockScreen}},
        {{"Picked colours"}, "Your own colours for the words, used when they do not come from the cover.",
         {desktop, lockScreen}},
        {{"Lens, scatter and lean", "Lens", "Scatter", "Lean"},
         "Lens bends the words like glass, scatter spreads them out and lean tilts them. The preview shows each "
         "one as you slide.",
         {desktop, lockScreen}},
        {{"Glyphs beside the words"}, "Small symbols that float beside the words to the beat.", {desktop, lockScreen}},
        {{"Tear in large words"}, "Large words tear apart for a moment on strong beats.", {desktop, lockScreen}},
        {{"Cover inside the words"}, "Fills the letters with the song's cover.", {desktop, lockScreen}},
        {{"Cover-colour pane behind the words"}, "A pane in the cover's colour sits behind the words to help you read.",
         {desktop, lockScreen}},
        {{"Lyrics stage"},
         "A large stage for the words, full screen or in a window, that works outside the lock screen. A hot "
         "key opens and closes it.",
         {lyricsWindow}},
        {{"Open or close"}, "The key combination that opens or closes the lyrics stage.", {lyricsWindow}},
        {{"Opens as"}, "Whether the lyrics stage opens full screen or in a window.", {lyricsWindow}},
        {{"Keep the window on top"}, "Keeps the lyrics window above your other windows.", {lyricsWindow}},
        {{"Keep the display awake while it is open"}, "Stops the display from sleeping while the lyrics stage is open.",
         {lyricsWindow}},
        {{"Lyrics translation"}, "A second line under each line of the words, translated or in plain letters.",
         {island, desktop, lockScreen}},
        {{"Second line"}, "What the line under each line of the words shows. Off, there is no second line.",
         {island, desktop, lockScreen}},
        {{"Plain letters"}, "Writes words of other scripts in plain Latin letters, so you can sing along.",
         {island, desktop, lockScreen}},
        {{"Translate into", "Translation language"}, "The language the second line translates the words into.",
         {island, desktop, lockScreen}},
        {{"Lyric cards"}, "Pick up to four lines of the words and save them as a card image to share.", {}},
        {{glow}, "A soft light at the edges of your screen that moves with the music.", {screenEdges}},
        {{"Glow style", "Glow style and colours"}, "How the light at the screen edges looks and which colours it uses.",
         {screenEdges}},
        {{glow + " colours"}, "The colours of the light at the edges: from the cover, or your own.", {screenEdges}},
        {{glow + " brightness"}, "How bright the light at the edges of the screen shines.", {screenEdges}},
        {{"Moves with", "Glow moves with"}, "What the light follows: the beat of the music or only the cover.",
         {screenEdges}},
        {{"Listen to my music"},
         "To follow the beat, Vantor needs to hear what this computer plays. The desktop asks for permission once.",
         {}},
        {{"Listen to everything this computer plays, not only Spotify and Music"},
         "Follows the beat of every sound this computer plays, not only the music apps.", {screenEdges}},
        {{glow + " thickness"}, "How far the light reaches in from the edges of the screen.", {screenEdges}},
        {{glow + " motion"}, "How strongly the light moves with the beat.", {screenEdges}},
        {{glow + " on the lock screen"}, "The light at the edges shows on the lock screen too.",
         {lockScreen, screenEdges}},
        {{"AirPods peek", "Headphones connecting"},
         "The island shows your headphones and their batteries when they connect.", {island}},
        {{"Headphones in the player"}, "Shows the headphones that play the song as a turning model in the player.",
         {island}},
        {{"Window look"}, "The look of this Settings window only: album colours, black, white or glass.", {}},
        {{"Open at login"}, "Starts Vantor when you log in to this computer.", {}},
        {{"Displays"}, "Which screens show the island and the words when several are connected.", {island, desktop}},
        {{"Save battery"},
         "Desktop lyrics, Beat Glow and the lock screen draw fewer frames. On battery means on battery power or "
         "in Low Power Mode.",
         {}},
        {{"Check for updates"}, "Looks for a newer version of Vantor now.", {}},
        {{"Check automatically"}, "Vantor looks for a newer version once a day and tells you when one is ready.", {}},
        {{"Replay the intro"}, "Shows the welcome and the setup steps again from the start.", {}},
        {{"Take the tour"}, "A short walk past the places where Vantor shows up on this computer.", {}},
        {{"What's new"}, "The notes of this release: what changed and what is new in Vantor.", {}},
    };
}

// Lets the title index be searched with a string_view directly. The is_transparent mark works
// together with std::equal_to<> in the map type; without either one, find would want a std::string
// and help could not pass its view on as it is.
struct TitleHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The index from a title to its entry, built on the first call and then shared. It stores pointers
// and not copies, which holds because the vector behind all is a constant static that is never
// resized. That vector is finished while the map is still being built, so at exit it is destroyed
// after the map.
const std::unordered_map<std::string, const SettingsHelp*, TitleHash, std::equal_to<>>& byTitle() {
    static const auto map = [] {
        std::unordered_map<std::string, const SettingsHelp*, TitleHash, std::equal_to<>> m;
        // The entry must be taken by reference, since the address of a loop copy would be dead
        // after the step. An entry with several titles adds one key for each, with the same
        // pointer: "Lens", "Scatter" and "Lean" share one text. If two entries claim a title,
        // insert_or_assign lets the later one win.
        for (const auto& help : SettingsHelpCatalog::all())
            for (const auto& title : help.titles) m.insert_or_assign(title, &help);
        return m;
    }();
    return map;
}

}  // namespace

// Reads the table at the place's numeric value, so place must be a real enumerator. The view
// points at a literal and stays valid for the whole run.
std::string_view rawValue(SettingsPlace place) { return kPlaces[static_cast<std::size_t>(place)].raw; }

// The way back from rawValue, through the same table, so the two directions cannot drift apart.
// The match is exact: "lockScreen" gives a place, while its title "Lock screen" or an unknown name
// gives nullopt and leaves the fallback to the caller.
std::optional<SettingsPlace> settingsPlaceFromRawValue(std::string_view raw) {
    for (auto place : allSettingsPlaces)
        if (rawValue(place) == raw) return place;
    return std::nullopt;
}

std::string_view title(SettingsPlace place) { return kPlaces[static_cast<std::size_t>(place)].title; }

namespace SettingsHelpCatalog {

// Hands out the one catalogue, in the order build lists it. Callers may keep pointers to its
// entries, as byTitle does. Titles that come from featureTitle are read on the first call and stay
// as they were then until the program ends.
const std::vector<SettingsHelp>& all() {
    static const std::vector<SettingsHelp> catalogue = build();
    return catalogue;
}

// Finds the entry for a title, or gives nullptr when there is none, so check before reading it.
// The entry belongs to the catalogue: never delete it. Case counts, so "Lock Screen" and "Lock
// screen" are different keys; the first is in the catalogue, the second in exempt.
const SettingsHelp* help(std::string_view title) {
    if (title.empty()) return nullptr;
    const auto& map = byTitle();
    auto it = map.find(title);
    return it == map.end() ? nullptr : it->second;
}

// A second list of titles, beside the catalogue. help does not consult it, so for a title found
// only here it returns nullptr, just as for an unknown one; a caller that must tell the two apart
// has to look in this set itself. std::less<> allows that with a string_view.
const std::set<std::string, std::less<>>& exempt() {
    static const std::set<std::string, std::less<>> titles = {
        "Version",  "Quit Vantor", "Try it", "Customise",    "Lyrics look",
        "Lyrics looks", "Style",   "Hear them", "Or use where this computer is", "Lock screen", "Look",
    };
    return titles;
}

// Kept apart from exempt because these are dotted identifiers and not visible titles; a lookup in
// one set does not see the other.
const std::set<std::string, std::less<>>& exemptAnchors() {
    static const std::set<std::string, std::less<>> anchors = {"lyrics.presets", "lyrics.styles"};
    return anchors;
}

}  // namespace SettingsHelpCatalog

namespace BriefText {

// Gives the short form of a text, with a flag that tells whether anything was cut. The limit
// decides when to cut and not how long the result is, so a long first sentence stays long. The
// result owns its text and may outlive the view passed in.
Brief brief(std::string_view text) {
    // Characters as the user sees them, not bytes.
    if (platform::unicode::graphemeCount(text) <= limit) return {std::string(text), false};
    // A sentence ends at a full stop followed by a space, so the one at the very end of the text
    // does not count. A long text of a single sentence therefore comes back whole, with false.
    auto stop = text.find(". ");
    if (stop == std::string_view::npos) return {std::string(text), false};
    // stop is the position of the full stop itself, so substr leaves it out and it is put back
    // here. When over the limit, "Colours the words from the song's cover. Off, they use the
    // colours you pick." becomes "Colours the words from the song's cover." with true.
    return {std::string(text.substr(0, stop)) + ".", true};
}

}  // namespace BriefText

}  // namespace tolvin
