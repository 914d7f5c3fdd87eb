#pragma once
// The extension's messages (hello, state, gone) and the commands sent back to a tab: the one
// definition both programs use. Decoding turns untrusted bytes into checked values or one of
// eight errors; nothing here stops the program, whatever the bytes.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "core/Browser/BrowserSites.h"
#include "core/Media/PlaybackModel.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"

namespace tolvin {

struct BrowserMessageError : std::runtime_error {
    enum class Kind { unsupportedVersion, unknownType, siteNotAllowed, tooLarge, malformed, badTab, badURL, missingTitle };
    Kind kind;
    std::int64_t version = 0;  // unsupportedVersion
    std::string text;          // unknownType (the type), siteNotAllowed (the host)

    explicit BrowserMessageError(Kind k, std::int64_t v = 0, std::string t = {});
    bool operator==(const BrowserMessageError& o) const { return kind == o.kind && version == o.version && text == o.text; }
};
const char* caseName(BrowserMessageError::Kind kind);

struct BrowserHello {
    std::string agent;
    std::string version;
    friend bool operator==(const BrowserHello&, const BrowserHello&) = default;
};

// The record the JSON is read into before it is checked; absent keys (and JSON null) are empty.
struct BrowserWire {
    std::optional<std::int64_t> v;
    std::string type;
    std::optional<std::string> tab, agent, version, url, title, artist, album, artwork;
    std::optional<double> duration, position;
    std::optional<bool> playing, muted;
};

struct BrowserMediaState {
    static constexpr std::size_t maxTitle = 300;
    static constexpr std::size_t maxArtist = 200;
    static constexpr double maxDuration = 86400;

    std::string tab;
    platform::URL pageURL;
    BrowserSite site;
    std::string title;
    std::string artist;
    std::string album;
    std::optional<platform::URL> artworkURL;
    double duration = 0;
    double position = 0;
    bool isPlaying = false;
    bool isMuted = false;

    // The checking constructor; throws BrowserMessageError.
    static BrowserMediaState fromWire(const BrowserWire& wire);
    friend bool operator==(const BrowserMediaState&, const BrowserMediaState&) = default;
};

struct BrowserMessage {
    static constexpr int version = 1;
    static constexpr std::size_t maxBytes = 65536;

    struct Gone {
        std::string tab;
        friend bool operator==(const Gone&, const Gone&) = default;
    };
    std::variant<BrowserHello, BrowserMediaState, Gone> value;

    bool isHello() const { return std::holds_alternative<BrowserHello>(value); }
    const BrowserMediaState* state() const { return std::get_if<BrowserMediaState>(&value); }
    const Gone* gone() const { return std::get_if<Gone>(&value); }

    // Throws BrowserMessageError. Pure.
    static BrowserMessage decode(const std::uint8_t* bytes, std::size_t size);
    static BrowserMessage decode(const platform::Data& bytes) { return decode(bytes.data(), bytes.size()); }
    static BrowserMessage decode(std::string_view text) {
        return decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    // The tab id unchanged when it has 1 to 32 characters, each an ASCII digit or ':'; else badTab.
    static std::string validTab(const std::optional<std::string>& tab);
    // Control and format scalars removed, then at most n user-perceived characters kept.
    static std::string clip(std::string_view text, std::size_t n);

    friend bool operator==(const BrowserMessage&, const BrowserMessage&) = default;
};

struct BrowserCommand {
    enum class Action { toggle, seek, skip, focus };
    static const char* rawValue(Action a);
    static std::optional<Action> actionFromRawValue(std::string_view text);

    std::string tab;
    Action action = Action::toggle;
    std::optional<double> value;

    // Absent for the commands a browser tab does not take (shuffle, repeat, like).
    static std::optional<BrowserCommand> from(const PlayerCommand& command, const std::string& tab, double skipInterval);
    // Compact JSON with sorted keys; "value" only when finite. Empty when it cannot be written.
    platform::Data encoded() const;
    friend bool operator==(const BrowserCommand&, const BrowserCommand&) = default;
};

}  // namespace tolvin
