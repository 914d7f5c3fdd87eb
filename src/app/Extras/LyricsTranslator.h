#pragma once
// The second line's work for one song: its lines in Latin letters, or translated on this computer
// after the song's language was recognised. The service around it keeps no state here: each
// operation receives what it needs and returns a value.
//
// Translation runs on a `TranslationBackend`; on Linux that is Apertium (`ApertiumBackend`):
// only directions whose packages are installed are used, nothing is ever downloaded.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Extras/LyricsTranslation.h"
#include "core/Extras/TranslationCache.h"
#include "platform/runtime/Task.h"
#include "platform/translation/Apertium.h"

namespace tolvin {

struct TranslationRequest {
    std::string sourceText;
    std::optional<std::string> clientIdentifier;
};

struct TranslationResponse {
    std::string targetText;
    std::optional<std::string> clientIdentifier;
};

// A translation engine's failure; its text is what the user reads after "Translation failed: ".
class TranslationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One installed direction, ready to translate batches. Throws TranslationError.
class TranslationSession {
public:
    virtual ~TranslationSession() = default;
    virtual platform::Task<std::vector<TranslationResponse>> translations(std::vector<TranslationRequest> requests) = 0;
};

struct SessionLookup {
    std::shared_ptr<TranslationSession> session;  // none: not installed
    bool supported = false;                       // the direction exists, its package is missing
};

class TranslationBackend {
public:
    virtual ~TranslationBackend() = default;
    // Whether translation is possible at all on this computer.
    virtual bool isAvailable() const = 0;
    virtual SessionLookup installedSession(const std::string& source, const std::string& target) const = 0;
    // The languages that can be translated into (any spelling; normalised by the caller).
    virtual std::vector<std::string> supportedLanguages() const = 0;
};

// Apertium: the program on PATH, the installed mode files, the table of Debian's pair packages.
class ApertiumBackend final : public TranslationBackend {
public:
    // The program found on PATH and the system's modes.
    static std::shared_ptr<ApertiumBackend> system();
    explicit ApertiumBackend(std::optional<platform::translation::ApertiumSetup> setup);

    bool isAvailable() const override { return setup_.has_value(); }
    SessionLookup installedSession(const std::string& source, const std::string& target) const override;
    std::vector<std::string> supportedLanguages() const override;

private:
    std::optional<platform::translation::ApertiumSetup> setup_;
};

class LyricsTranslator {
public:
    struct WorkResult {
        std::optional<TranslationTable> table;
        LyricsTranslationStatus status;
    };
    // Called on the main loop with the lines done so far while a translation goes on.
    using Partial = std::function<void(const TranslationTable&)>;

    static constexpr std::size_t batchSize = 4;
    static constexpr std::size_t sampleLimit = 2000;
    static constexpr std::size_t messageLimit = 120;

    static platform::Task<WorkResult> work(std::vector<std::string> lines, TranslationCacheKey key, Partial partial,
                                           std::shared_ptr<const TranslationBackend> backend);
    static platform::Task<WorkResult> translate(std::vector<std::string> lines, std::string target, Partial partial,
                                                std::shared_ptr<const TranslationBackend> backend);
    static SessionLookup installedSession(const std::string& source, const std::string& target,
                                          const TranslationBackend& backend);
    static std::optional<std::string> detectLanguage(const std::string& text);
    // Each language once, sorted by its name in `displayLocale` (plain string order).
    static std::vector<std::string> targetLanguages(const TranslationBackend& backend, const std::string& displayLocale);
    static std::vector<std::string> targetLanguages(const TranslationBackend& backend);

    // The first `messageLimit` user-perceived characters of an error's text.
    static std::string cutMessage(std::string_view message);
};

}  // namespace tolvin
