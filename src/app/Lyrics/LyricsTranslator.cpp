/*
 * Produces the second line for a song's lyrics, either in Latin letters or translated by Apertium.
 * The job's key decides which: romanizing runs in one go on a worker, while translating first
 * recognises the language, then asks the backend for a session and sends it the lines in small
 * batches. Each batch is one run of the external program, fed through its standard input. A batch
 * that fails throws, and the translating loop turns that into a status, keeping the lines finished
 * before it.
 */
#include "app/Lyrics/LyricsTranslator.h"

#include <algorithm>
#include <charconv>

#include "core/Extras/TranslationPairs.h"
#include "platform/runtime/CallbackAwaiter.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Process.h"
#include "platform/text/LanguageDetection.h"
#include "platform/text/Languages.h"
#include "platform/text/Unicode.h"

namespace tolvin {

namespace apertium = platform::translation::Apertium;
using platform::translation::ApertiumMode;
using platform::translation::ApertiumSetup;

namespace {

// ---- One Apertium batch ------------------------------------------------------

// Starts the batch's process on the main loop; the returned function terminates it. Built
// outside the coroutine so that it captures by value only.
platform::CallbackAwaiter<platform::Process::Termination>::Start startBatch(ApertiumSetup setup, ApertiumMode mode,
                                                                           std::string input) {
    // The closure owns the setup, mode and input, so they are still there whenever the awaiter
    // calls it.
    return [setup = std::move(setup), mode = std::move(mode), input = std::move(input)](
               platform::CallbackAwaiter<platform::Process::Termination>::Deliver deliver) -> std::function<void()> {
        platform::Process::Options options{.executable = setup.program.string(),
                                           .arguments = apertium::arguments(setup, mode)};
        options.standardInput = platform::Process::Stdio::pipe;
        options.standardOutput = platform::Process::Stdio::pipe;
        options.standardError = platform::Process::Stdio::pipe;
        options.captureLimit = 4 * 1024 * 1024;
        std::shared_ptr<platform::Process> process;
        try {
            process = platform::Process::launch(options);
        } catch (const platform::ProcessError& e) {
            // A program that cannot be launched is reported through the awaiter as a
            // TranslationError, the type the translating loop catches. There is no process to
            // stop, so the returned function does nothing.
            deliver(std::nullopt, std::make_exception_ptr(TranslationError(e.what())));
            return [] {};
        }
        // Set before any input is sent, so that the end of the process is reported however soon it
        // comes.
        process->onExit([deliver](const platform::Process::Termination& t) { deliver(t, nullptr); });
        process->write(platform::Data(input.begin(), input.end()));
        // The end of input tells the program that the batch is complete; without it, it could go
        // on waiting for more.
        process->closeStandardInput();
        // Held weakly, so the stop function does not prolong the process's life and does nothing
        // once it is gone.
        std::weak_ptr<platform::Process> weak = process;
        return [weak] {
            if (auto p = weak.lock()) p->terminate();
        };
    };
}

// One direction of translation. Each call starts a process of its own, so nothing carries over
// from one batch to the next.
class ApertiumSession final : public TranslationSession {
public:
    ApertiumSession(ApertiumSetup setup, ApertiumMode mode) : setup_(std::move(setup)), mode_(std::move(mode)) {}

    platform::Task<std::vector<TranslationResponse>> translations(std::vector<TranslationRequest> requests) override {
        std::vector<std::string> lines;
        // Only the texts go to the program. The identifiers stay here and are joined to the
        // answers by position, so the order must not change.
        for (const auto& r : requests) lines.push_back(r.sourceText);
        auto start = startBatch(setup_, mode_, apertium::batchInput(lines));
        auto batch = platform::awaitCallback<platform::Process::Termination>(std::move(start));
        platform::Process::Termination ended = co_await batch;
        const std::string said = apertium::firstLine(
            std::string_view(reinterpret_cast<const char*>(ended.standardError.data()), ended.standardError.size()));
        if (!ended.succeeded()) {
            // The program's own first line of complaint is preferred. Without one, an exit with
            // status 1 reads "apertium ended with status 1"; when it did not exit by itself, the
            // status field is reported as a signal number.
            throw TranslationError(!said.empty() ? said
                                   : ended.exited ? "apertium ended with status " + std::to_string(ended.status)
                                                  : "apertium was stopped by signal " + std::to_string(ended.status));
        }
        const std::string_view output(reinterpret_cast<const char*>(ended.standardOutput.data()), ended.standardOutput.size());
        std::vector<TranslationResponse> responses;
        // Another count of paragraphs cannot be paired with the lines: no answers. When the
        // pipeline also complained (a program of the mode missing: its exit status is then that
        // of the pipeline's last program, often 0), that is the batch's failure.
        auto paragraphs = apertium::readAnswer(output, requests.size());
        if (!paragraphs && !said.empty()) throw TranslationError(said);
        // With no answer and no complaint the result is empty and not an error; the caller then
        // simply has no entries for these lines.
        if (paragraphs)
            for (std::size_t i = 0; i < paragraphs->size(); ++i)
                responses.push_back({platform::unicode::repairUTF8((*paragraphs)[i]), requests[i].clientIdentifier});
        co_return responses;
    }

private:
    ApertiumSetup setup_;
    ApertiumMode mode_;
};

bool translatesBetween(std::string_view code, std::string_view identifier) {
    return TranslationPairs::matches(code, identifier);
}

}  // namespace

// ---- Apertium backend --------------------------------------------------------------

std::shared_ptr<ApertiumBackend> ApertiumBackend::system() {
    std::optional<ApertiumSetup> setup;
    // When no program is found the setup stays empty, which is what makes the backend unavailable.
    if (auto program = apertium::findProgram()) setup = ApertiumSetup{*program, std::nullopt};
    return std::make_shared<ApertiumBackend>(std::move(setup));
}

ApertiumBackend::ApertiumBackend(std::optional<ApertiumSetup> setup) : setup_(std::move(setup)) {}

// Three outcomes: a session for the first installed mode that fits both languages; no session but
// `supported` when a package for the direction is known; neither when there is no program or no
// such package.
SessionLookup ApertiumBackend::installedSession(const std::string& source, const std::string& target) const {
    if (!setup_) return {};
    for (const auto& mode : apertium::installedModes(setup_->modesDirectory()))
        if (translatesBetween(mode.source, source) && translatesBetween(mode.target, target))
            return {std::make_shared<ApertiumSession>(*setup_, mode), true};
    return {nullptr, TranslationPairs::package(source, target).has_value()};
}

std::vector<std::string> ApertiumBackend::supportedLanguages() const {
    std::vector<std::string> out;
    if (!setup_) return out;
    // Targets from the package table are listed whether or not they are installed, so choosing one
    // can still end in "not installed". Repeats are left for targetLanguages to remove.
    for (const auto& pair : TranslationPairs::all()) out.emplace_back(pair.target);
    for (const auto& mode : apertium::installedModes(setup_->modesDirectory())) out.push_back(mode.target);
    return out;
}

// ---- The work ------------------------------------------------------------------

std::string LyricsTranslator::cutMessage(std::string_view message) {
    // Repaired first, so that the splitting works on valid text. The pieces are views into this
    // string, which is why it has to stay alive and unchanged through the loop.
    const std::string valid = platform::unicode::repairUTF8(message);
    std::size_t count = 0, end = 0;
    for (std::string_view g : platform::unicode::graphemes(valid)) {
        if (count == messageLimit) break;
        ++count;
        // The byte offset just past the last whole character kept, so a cut never falls inside
        // one. A message of 130 plain letters ends at 120; a shorter one is kept whole.
        end = static_cast<std::size_t>(g.data() - valid.data()) + g.size();
    }
    return valid.substr(0, end);
}

std::optional<std::string> LyricsTranslator::detectLanguage(const std::string& text) {
    return platform::text::dominantLanguage(text);
}

SessionLookup LyricsTranslator::installedSession(const std::string& source, const std::string& target,
                                                 const TranslationBackend& backend) {
    return backend.installedSession(source, target);
}

std::vector<std::string> LyricsTranslator::targetLanguages(const TranslationBackend& backend,
                                                           const std::string& displayLocale) {
    if (!backend.isAvailable()) return {};
    std::vector<std::string> languages;
    for (const auto& raw : backend.supportedLanguages()) {
        std::string code = platform::text::canonicalLanguageCode(raw);
        if (code.empty()) continue;
        code = LanguageID::normalized(code);
        // Compared after both normalising steps, so two spellings of one language become a single
        // entry.
        if (std::find(languages.begin(), languages.end(), code) == languages.end()) languages.push_back(code);
    }
    std::vector<std::pair<std::string, std::string>> named;
    for (auto& code : languages)
        named.emplace_back(platform::text::displayName(code, displayLocale).value_or(code), code);
    // Only the names are compared, and equal names keep the backend's order.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& n : named) out.push_back(std::move(n.second));
    return out;
}

std::vector<std::string> LyricsTranslator::targetLanguages(const TranslationBackend& backend) {
    const auto preferred = platform::text::preferredLanguages();
    return targetLanguages(backend, preferred.empty() ? std::string("en") : preferred.front());
}

// Chooses the work by the key's mode. `partial` is used for translating only; romanizing answers
// once, at the end.
platform::Task<LyricsTranslator::WorkResult> LyricsTranslator::work(std::vector<std::string> lines,
                                                                    TranslationCacheKey key, Partial partial,
                                                                    std::shared_ptr<const TranslationBackend> backend) {
    if (key.mode == LyricsTranslationMode::romanize) {
        const bool plain = key.plainLetters;
        // Awaiters live in named locals: g++ 12 destroys a temporary one twice.
        auto romanizing = platform::onQueue(platform::WorkerPool::shared(), [lines, plain] {
            TranslationTable t;
            // Lines that yield no Latin form get no entry, and a repeated line keeps its first. If
            // nothing was added, the status is notNeeded.
            for (const auto& line : lines)
                if (auto latin = Romanizer::romanize(line, plain)) t.lines.emplace(line, std::move(*latin));
            return t;
        });
        TranslationTable table = co_await romanizing;
        const int n = static_cast<int>(table.count());
        co_return WorkResult{std::move(table), n > 0 ? LyricsTranslationStatus::ready(n) : LyricsTranslationStatus::notNeeded()};
    }
    if (key.mode == LyricsTranslationMode::translate) {
        // The check for null matters here, because translate uses the backend without testing it.
        if (!backend || !backend->isAvailable()) co_return WorkResult{std::nullopt, LyricsTranslationStatus::noTranslator()};
        auto translating = translate(std::move(lines), key.target, std::move(partial), std::move(backend));
        co_return co_await translating;
    }
    co_return WorkResult{std::nullopt, LyricsTranslationStatus::off()};
}

platform::Task<LyricsTranslator::WorkResult> LyricsTranslator::translate(std::vector<std::string> lines,
                                                                         std::string target, Partial partial,
                                                                         std::shared_ptr<const TranslationBackend> backend) {
    const std::string sample = TranslationPlan::sample(lines, sampleLimit);
    // Recognition runs on a worker with its own copy of the sample, off the caller's thread.
    auto detecting = platform::onQueue(platform::WorkerPool::shared(), [sample] { return detectLanguage(sample); });
    std::optional<std::string> recognised = co_await detecting;
    if (!recognised) co_return WorkResult{std::nullopt, LyricsTranslationStatus::unknownLanguage()};
    if (LanguageID::same(*recognised, target)) co_return WorkResult{std::nullopt, LyricsTranslationStatus::sameLanguage()};

    SessionLookup lookup = installedSession(*recognised, target, *backend);
    // `supported` separates a direction whose package could be installed from one that does not
    // exist.
    if (!lookup.session)
        co_return WorkResult{std::nullopt, lookup.supported ? LyricsTranslationStatus::notInstalled(*recognised, target)
                                                            : LyricsTranslationStatus::unsupported(*recognised, target)};

    std::vector<std::string> chosen;
    // In a song whose sample needs romanizing, only the lines that need it too are sent, so an
    // English line in a Japanese song is left as it is.
    if (LyricScript::needsRomanization(sample)) {
        for (const auto& line : lines)
            if (LyricScript::needsRomanization(line)) chosen.push_back(line);
    } else {
        chosen = lines;
    }
    if (chosen.empty()) co_return WorkResult{TranslationTable{}, LyricsTranslationStatus::ready(0)};

    TranslationTable table;
    // Ten lines go as 0 to 3, 4 to 7 and 8 to 9. Cancellation is looked at between batches, and
    // stopping there still returns the lines done so far.
    for (std::size_t start = 0; start < chosen.size(); start += batchSize) {
        if (platform::taskIsCancelled()) break;
        const std::size_t end = std::min(chosen.size(), start + batchSize);
        std::vector<TranslationRequest> requests;
        for (std::size_t i = start; i < end; ++i) requests.push_back({chosen[i], std::to_string(i - start)});
        std::vector<TranslationResponse> responses;
        std::optional<std::string> error;
        try {
            auto batch = lookup.session->translations(std::move(requests));
            responses = co_await batch;
        } catch (const TranslationError& e) {
            error = e.what();
        } catch (const platform::CancellationError& e) {
            error = e.what();
        }
        // The first failure ends the run. Lines from earlier batches are handed back with it, or
        // no table when there are none.
        if (error) {
            std::optional<TranslationTable> sofar;
            if (table.count() > 0) sofar = table;
            co_return WorkResult{std::move(sofar), LyricsTranslationStatus::failed(cutMessage(*error))};
        }
        for (const auto& response : responses) {
            if (!response.clientIdentifier) continue;
            const std::string& id = *response.clientIdentifier;
            std::size_t position = 0;
            auto [ptr, ec] = std::from_chars(id.data(), id.data() + id.size(), position);
            // The whole identifier must be a number: "1x" stops short of the end and is skipped,
            // as is an empty one.
            if (ec != std::errc() || ptr != id.data() + id.size() || id.empty()) continue;
            if (position >= end - start) continue;
            // Keyed by the source text, so lines with the same words share one entry.
            table.lines[chosen[start + position]] = response.targetText;
        }
        // A full table is not announced here, since it is about to be returned as the result.
        if (table.count() < chosen.size() && partial) partial(table);
    }
    const int n = static_cast<int>(table.count());
    co_return WorkResult{std::move(table), LyricsTranslationStatus::ready(n)};
}

}  // namespace tolvin
