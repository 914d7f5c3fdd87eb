#pragma once
// The second line's work for one song: its lines in Latin letters, or translated on this computer
// after the song's language was recognised. The service around it keeps no state here: each
// operation receives what it needs and returns a value.
//
// Translation runs on a `TranslationBackend`; on Linux that is Apertium (`ApertiumBackend`):
// only directions whose packages are installed are used, nothing is ever downloaded.
//
// The one instance (`shared()`) owns the user's settings, runs at most one job per song and
// setting, keeps the last tables and every key's outcome, and tracks the current line of every
// scene that follows it, so that a caption under that scene can show the second line.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Extras/LyricsTranslation.h"
#include "core/Lyrics/Lyrics.h"
#include "platform/runtime/Observable.h"
#include "core/Extras/TranslationCache.h"
#include "core/Features/FeatureRegistry.h"
#include "platform/runtime/Task.h"
#include "platform/translation/Apertium.h"

namespace platform {
class UserDefaults;
}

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

class LyricsTranslator : public std::enable_shared_from_this<LyricsTranslator> {
public:
    struct WorkResult {
        std::optional<TranslationTable> table;
        LyricsTranslationStatus status;
    };
    // Called on the main loop with the lines done so far while a translation goes on.
    using Partial = std::function<void(const TranslationTable&)>;
    // The work of one job: the planned lines under a key. `work` below unless a test scripts it.
    using Work = std::function<platform::Task<WorkResult>(std::vector<std::string> plan, TranslationCacheKey key,
                                                          Partial partial)>;
    // A scene's identity: handed out once per scene and never reused, unlike its address.
    using SceneID = std::uint64_t;
    static SceneID nextSceneID();

    struct Caption {
        TranslationCacheKey key;
        std::string text;  // the current line's source text, "" when there is none
        bool operator==(const Caption&) const = default;
    };

    static constexpr int cacheCapacity = 12;
    static constexpr std::size_t outcomeLimit = 48;
    static constexpr std::size_t followerLimit = 16;

    // The application's translator over the standard defaults and Apertium, made on first use.
    static const std::shared_ptr<LyricsTranslator>& shared();
    static std::shared_ptr<LyricsTranslator> make(std::shared_ptr<platform::UserDefaults> defaults, Work work,
                                                  std::function<std::vector<std::string>()> preferredLanguages);
    // The feature switches the translator follows: the application's, set when the extras' bridge
    // is published and cleared when it is withdrawn; none (the feature off) before launching ends.
    static void setPublishedFeatures(std::shared_ptr<FeatureRegistry> features);

    // Observed: views reading them re-render when they change.
    const LyricsTranslationSettings& settings() const { return settings_.get(); }
    const LyricsTranslationStatus& status() const { return status_.get(); }
    int version() const { return version_.get(); }
    // The current line of every followed scene; an observed read.
    const std::unordered_map<SceneID, Caption>& captions() const;
    const platform::Observable<LyricsTranslationSettings>& settingsProperty() const { return settings_; }
    const platform::Observable<LyricsTranslationStatus>& statusProperty() const { return status_; }
    const platform::Observable<int>& versionProperty() const { return version_; }
    // Changes whenever a caption does.
    const platform::Observable<std::uint64_t>& captionsProperty() const { return captionsRevision_; }

    bool isOn() const { return isOn_; }
    const std::string& target() const { return target_; }
    int stamp() const { return stamp_; }

    void setMode(LyricsTranslationMode mode);
    void setTarget(const std::string& target);
    void setPlainLetters(bool plain);
    // Forgets every outcome that is not `ready`, so the next prepare tries again.
    void retryUnavailable();

    TranslationCacheKey key(std::string_view track, const Lyrics& lyrics) const;
    void prepare(const Lyrics& lyrics, const TranslationCacheKey& key);
    // Called by a scene on each frame while the translator is on.
    void follow(SceneID scene, const Lyrics& lyrics, std::string_view track, double time);
    std::optional<std::string> caption(SceneID scene) const;
    std::optional<std::string> secondLine(std::string_view line, const TranslationCacheKey& key) const;

    // What tests and benchmarks look at.
    bool hasJob(const TranslationCacheKey& key) const { return jobs_.count(key) != 0; }
    std::size_t jobCount() const { return jobs_.size(); }
    std::size_t followerCount() const { return followers_.size(); }
    std::optional<LyricsTranslationStatus> outcome(const TranslationCacheKey& key) const;
    // The cached table and whether it holds every planned line.
    std::optional<std::pair<TranslationTable, bool>> cached(const TranslationCacheKey& key) const;

    ~LyricsTranslator();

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

private:
    struct Follow {
        std::string source;
        int lineCount = -1;
        int stamp = -1;
        std::optional<TranslationCacheKey> key;
        bool published = false;        // an index was stored since planning
        std::optional<int> index;      // the current line, none when there is none
    };
    // Beside each cached table: whether it is complete, and the status it settled with.
    struct Entry {
        bool complete = false;
        std::optional<LyricsTranslationStatus> settled;
    };
    using KeyHash = TranslationCacheKeyHash;

    LyricsTranslator(std::shared_ptr<platform::UserDefaults> defaults, Work work,
                     std::function<std::vector<std::string>()> preferredLanguages);
    static bool featureActive();
    void settingsChanged();
    void start(const TranslationCacheKey& key, std::vector<std::string> plan, TranslationTable base);
    bool isCurrent(const TranslationCacheKey& key, const platform::TaskHandle& handle) const;
    void publish(const TranslationCacheKey& key, const TranslationTable& table);
    void finish(const TranslationCacheKey& key, WorkResult result);
    void settle(const TranslationCacheKey& key, const LyricsTranslationStatus& status);
    void store(const TranslationCacheKey& key, TranslationTable table, bool complete);

    std::shared_ptr<platform::UserDefaults> defaults_;
    Work work_;
    std::function<std::vector<std::string>()> preferred_;
    platform::Observable<LyricsTranslationSettings> settings_;
    platform::Observable<LyricsTranslationStatus> status_;
    platform::Observable<int> version_{0};
    platform::Observable<std::uint64_t> captionsRevision_{0};
    std::unordered_map<SceneID, Caption> captions_;
    bool isOn_ = false;
    std::string target_;
    int stamp_ = 0;
    TranslationCache cache_{cacheCapacity};
    std::unordered_map<TranslationCacheKey, Entry, KeyHash> entries_;
    struct Job {
        platform::TaskHandle handle;
        TranslationTable base;  // the lines a partial entry held when the job began
    };
    std::unordered_map<TranslationCacheKey, Job, KeyHash> jobs_;
    std::unordered_map<TranslationCacheKey, LyricsTranslationStatus, KeyHash> outcomes_;
    std::optional<TranslationCacheKey> lastKey_;
    std::unordered_map<SceneID, Follow> followers_;
};

}  // namespace tolvin
