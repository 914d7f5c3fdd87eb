// The translator's one instance: settings, jobs, the cache with its outcomes, and the scenes it
// follows. Main thread only.
#include <atomic>

#include "app/Lyrics/LyricsTranslator.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/Languages.h"

namespace tolvin {

namespace {

bool isReady(const LyricsTranslationStatus& s) {
    return std::holds_alternative<LyricsTranslationStatus::Ready>(s.value);
}

bool isFailure(const LyricsTranslationStatus& s) {
    return std::holds_alternative<LyricsTranslationStatus::Failed>(s.value);
}

std::vector<std::string> lineTexts(const Lyrics& lyrics) {
    std::vector<std::string> texts;
    texts.reserve(lyrics.lines.size());
    for (const auto& line : lyrics.lines) texts.push_back(line.text);
    return texts;
}

// The lines of `base` with those of `more` laid over them.
TranslationTable merged(const TranslationTable& base, const TranslationTable& more) {
    // With an empty base, `more` is returned as it stands. Otherwise a line found in both takes
    // its text from `more`: {a:1, b:2} under {b:3, c:4} gives {a:1, b:3, c:4}.
    if (base.lines.empty()) return more;
    TranslationTable out = base;
    for (const auto& [line, second] : more.lines) out.lines[line] = second;
    return out;
}

}  // namespace

LyricsTranslator::SceneID LyricsTranslator::nextSceneID() {
    // Numbers start at 1, and the atomic step gives two callers different numbers even when they
    // ask at the same moment.
    static std::atomic<SceneID> next{1};
    return next.fetch_add(1);
}

const std::shared_ptr<LyricsTranslator>& LyricsTranslator::shared() {
    // Built once, on the first call. The work closure shares ownership of the backend, so the
    // backend lives as long as a copy of that closure does, including the copies running jobs
    // hold.
    static const std::shared_ptr<LyricsTranslator> instance = [] {
        std::shared_ptr<const TranslationBackend> backend = ApertiumBackend::system();
        Work work = [backend](std::vector<std::string> plan, TranslationCacheKey key, Partial partial) {
            return LyricsTranslator::work(std::move(plan), std::move(key), std::move(partial), backend);
        };
        return make(platform::UserDefaults::standard(), std::move(work), [] { return platform::text::preferredLanguages(); });
    }();
    return instance;
}

// The instance has to be owned by a shared_ptr, because start() hands weak_from_this() to its
// jobs; without such an owner their results would find nobody to deliver to.
std::shared_ptr<LyricsTranslator> LyricsTranslator::make(std::shared_ptr<platform::UserDefaults> defaults, Work work,
                                                         std::function<std::vector<std::string>()> preferredLanguages) {
    return std::shared_ptr<LyricsTranslator>(
        new LyricsTranslator(std::move(defaults), std::move(work), std::move(preferredLanguages)));
}

// Null defaults give default settings and setters that store nothing; an empty language function
// counts as an empty list of preferred languages.
LyricsTranslator::LyricsTranslator(std::shared_ptr<platform::UserDefaults> defaults, Work work,
                                   std::function<std::vector<std::string>()> preferredLanguages)
    : defaults_(std::move(defaults)),
      work_(std::move(work)),
      preferred_(std::move(preferredLanguages)),
      settings_(defaults_ ? LyricsTranslationSettings::fromDefaults(*defaults_) : LyricsTranslationSettings{}) {
    isOn_ = settings_.get().mode != LyricsTranslationMode::off;
    target_ = settings_.get().resolvedTarget(preferred_ ? preferred_() : std::vector<std::string>{});
    status_.set(isOn_ ? LyricsTranslationStatus::idle() : LyricsTranslationStatus::off());
}

LyricsTranslator::~LyricsTranslator() {
    // Jobs hold only a weak pointer, so one that still runs after the cancel finds no translator
    // and drops its result.
    for (auto& [key, job] : jobs_) job.handle.cancel();
}

const std::unordered_map<LyricsTranslator::SceneID, LyricsTranslator::Caption>& LyricsTranslator::captions() const {
    // The value is thrown away: the map is a plain member, and reading the counter raised with
    // each change to it is what ties an observing caller to those changes.
    captionsRevision_.get();
    return captions_;
}

namespace {
// One slot for the whole process, null until setPublishedFeatures() fills it; featureActive()
// takes null as inactive.
std::shared_ptr<FeatureRegistry>& publishedFeatures() {
    static std::shared_ptr<FeatureRegistry> features;
    return features;
}
}  // namespace

void LyricsTranslator::setPublishedFeatures(std::shared_ptr<FeatureRegistry> features) {
    publishedFeatures() = std::move(features);
}

bool LyricsTranslator::featureActive() {
    const auto& features = publishedFeatures();
    return features && features->isActive(FeatureCatalog::lyricTranslation);
}

// ---- Settings ----------------------------------------------------------------------

void LyricsTranslator::setMode(LyricsTranslationMode mode) {
    // Setting the same value again must stop here, since settingsChanged() cancels the jobs and
    // drops outcomes and captions.
    if (settings_.get().mode == mode) return;
    auto s = settings_.get();
    s.mode = mode;
    // settings_ has to hold the new value before settingsChanged(), which works out isOn_ and
    // target_ from it.
    settings_.set(s);
    if (defaults_) defaults_->set(LyricsTranslationKeys::mode, platform::PlistValue(lyrics_translation_mode::rawValue(mode)));
    settingsChanged();
}

void LyricsTranslator::setTarget(const std::string& target) {
    if (settings_.get().target == target) return;
    auto s = settings_.get();
    s.target = target;
    settings_.set(s);
    if (defaults_) defaults_->set(LyricsTranslationKeys::target, platform::PlistValue(target));
    settingsChanged();
}

void LyricsTranslator::setPlainLetters(bool plain) {
    if (settings_.get().plainLetters == plain) return;
    auto s = settings_.get();
    s.plainLetters = plain;
    settings_.set(s);
    if (defaults_) defaults_->set(LyricsTranslationKeys::plainLetters, platform::PlistValue(plain));
    settingsChanged();
}

void LyricsTranslator::settingsChanged() {
    isOn_ = settings_.get().mode != LyricsTranslationMode::off;
    target_ = settings_.get().resolvedTarget(preferred_ ? preferred_() : std::vector<std::string>{});
    ++stamp_;
    // The cache stays: its keys carry the settings, so going back finds the earlier tables. A
    // cancelled job's lines stay cached as a partial entry, which a later prepare completes.
    for (auto& [key, job] : jobs_) job.handle.cancel();
    // Besides the cancel, removing the jobs is what makes isCurrent() refuse a result that a
    // cancelled job still hands back.
    jobs_.clear();
    outcomes_.clear();
    lastKey_.reset();
    if (!captions_.empty()) {
        captions_.clear();
        captionsRevision_.set(captionsRevision_.get() + 1);
    }
    followers_.clear();
    status_.set(isOn_ ? LyricsTranslationStatus::idle() : LyricsTranslationStatus::off());
    version_.set(version_.get() + 1);
}

// Drops every outcome except Ready, so that the next prepare() looks at the key afresh. A partial
// table then resumes with its missing lines, while a complete one, such as that of an empty plan,
// settles again from its entry without new work.
void LyricsTranslator::retryUnavailable() {
    bool removed = false;
    for (auto it = outcomes_.begin(); it != outcomes_.end();) {
        if (isReady(it->second)) {
            ++it;
        } else {
            it = outcomes_.erase(it);
            removed = true;
        }
    }
    if (!removed) return;
    // The new stamp makes each follow() record out of date, so its next call prepares the lyrics
    // again.
    ++stamp_;
    version_.set(version_.get() + 1);
}

// ---- Preparing -----------------------------------------------------------------------

TranslationCacheKey LyricsTranslator::key(std::string_view track, const Lyrics& lyrics) const {
    // The key takes the resolved target_, not the raw setting, so tables are kept apart by the
    // language really translated into.
    const auto& s = settings_.get();
    return TranslationCacheKey(std::string(track), lineTexts(lyrics), s.mode, target_, s.plainLetters);
}

void LyricsTranslator::prepare(const Lyrics& lyrics, const TranslationCacheKey& key) {
    if (!isOn_) return;
    // A key made before a mode change is ignored; the caller has to build a new one with key().
    if (key.mode != settings_.get().mode) return;
    // Set before any outcome is reached, because settle() passes a status on only for this key.
    lastKey_ = key;
    if (!featureActive()) {
        status_.set(LyricsTranslationStatus::off());
        return;
    }
    // A key already being worked on gets no second job; its status is merely shown again.
    if (jobs_.count(key)) {
        status_.set(LyricsTranslationStatus::working());
        return;
    }
    auto recorded = outcomes_.find(key);
    if (auto table = cache_.value(key)) {
        const Entry entry = entries_.count(key) ? entries_.at(key) : Entry{true, std::nullopt};
        // A failure is not retried on its own: the lines it did show until a retry.
        if (recorded != outcomes_.end()) {
            // Copied out first, since settle() writes to the same map that `recorded` points into.
            const LyricsTranslationStatus outcome = recorded->second;
            settle(key, outcome);
            return;
        }
        if (entry.complete) {
            // The settled status comes first: the empty table of a plan without lines would
            // otherwise read as ready with a count of zero instead of, say, notNeeded.
            settle(key, entry.settled.value_or(LyricsTranslationStatus::ready(static_cast<int>(table->count()))));
            return;
        }
        // A partial table (a job stopped by a settings change, or a failure retried): only the
        // missing lines are worked on.
        std::vector<std::string> rest;
        // If the plan is a, b, c and the table already holds a, only b and c go to the new job.
        // The old table travels along as the job's base, and publish() and finish() lay new lines
        // over it.
        for (auto& line : TranslationPlan::lines(lineTexts(lyrics), key.mode))
            if (!table->lines.count(line)) rest.push_back(std::move(line));
        status_.set(LyricsTranslationStatus::working());
        start(key, std::move(rest), std::move(*table));
        return;
    }
    if (recorded != outcomes_.end()) {
        status_.set(recorded->second);
        return;
    }
    std::vector<std::string> plan = TranslationPlan::lines(lineTexts(lyrics), key.mode);
    if (plan.empty()) {
        const auto status = key.mode == LyricsTranslationMode::romanize ? LyricsTranslationStatus::notNeeded()
                                                                        : LyricsTranslationStatus::unknownLanguage();
        // Storing an empty, complete table lets a later prepare() settle from the cache. store()
        // resets the entry, so the settled status can only be written after it.
        store(key, TranslationTable{}, true);
        entries_[key].settled = status;
        settle(key, status);
        return;
    }
    status_.set(LyricsTranslationStatus::working());
    start(key, std::move(plan), TranslationTable{});
}

void LyricsTranslator::start(const TranslationCacheKey& key, std::vector<std::string> plan, TranslationTable base) {
    std::weak_ptr<LyricsTranslator> weak = weak_from_this();
    // A cancelled job may still be running its work. What it hands back is checked against its
    // own handle, so a job started later for the same key is never mistaken for it.
    auto handle = std::make_shared<platform::TaskHandle>();
    Partial partial = [weak, key, handle](const TranslationTable& table) {
        auto self = weak.lock();
        if (self && self->isCurrent(key, *handle)) self->publish(key, table);
    };
    // The task gets its own copy of the work, so it needs no strong hold on the translator while
    // it runs.
    Work work = work_;
    *handle = platform::spawn([weak, key, plan = std::move(plan), partial, work, handle]() -> platform::Task<void> {
        auto working = work(plan, key, partial);
        WorkResult result = co_await working;
        if (platform::taskIsCancelled()) co_return;
        auto self = weak.lock();
        if (!self || !self->isCurrent(key, *handle)) co_return;
        self->finish(key, std::move(result));
    });
    jobs_[key] = Job{*handle, std::move(base)};
}

bool LyricsTranslator::isCurrent(const TranslationCacheKey& key, const platform::TaskHandle& handle) const {
    auto job = jobs_.find(key);
    return job != jobs_.end() && job->second.handle == handle;
}

void LyricsTranslator::publish(const TranslationCacheKey& key, const TranslationTable& table) {
    if (!isOn_) return;
    auto job = jobs_.find(key);
    if (job == jobs_.end()) return;
    // The table is laid over the job's base, not over the previous partial, so each partial has to
    // carry all the lines the job has done so far. Marked incomplete, it can be resumed if the job
    // stops.
    store(key, merged(job->second.base, table), false);
    version_.set(version_.get() + 1);
}

void LyricsTranslator::finish(const TranslationCacheKey& key, WorkResult result) {
    auto job = jobs_.find(key);
    TranslationTable base;
    if (job != jobs_.end()) {
        // The job leaves jobs_ before its status goes out, so a prepare() that follows sees the
        // outcome and not a running job. The base is moved out first, as erasing would destroy it.
        base = std::move(job->second.base);
        jobs_.erase(job);
    }
    LyricsTranslationStatus status = result.status;
    const bool failed = isFailure(status);
    // Even a result without a table restores the base lines. A ready status is counted again over
    // the merged table, because the job itself knew only the lines it was given.
    if (result.table || !base.lines.empty()) {
        TranslationTable table = merged(base, result.table.value_or(TranslationTable{}));
        if (isReady(status)) status = LyricsTranslationStatus::ready(static_cast<int>(table.count()));
        // After a failure the table is stored as incomplete, so a retry works only on what is
        // missing.
        store(key, std::move(table), !failed);
        if (!failed) entries_[key].settled = status;
        version_.set(version_.get() + 1);
    }
    settle(key, status);
}

void LyricsTranslator::store(const TranslationCacheKey& key, TranslationTable table, bool complete) {
    cache_.insert(std::move(table), key);
    entries_[key] = Entry{complete, std::nullopt};
    // Entries outlive tables that the cache has dropped. Past twice the capacity, those without a
    // table are swept out, which spares a sweep on every store.
    if (entries_.size() > static_cast<std::size_t>(cacheCapacity) * 2) {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = cache_.contains(it->first) ? std::next(it) : entries_.erase(it);
    }
}

void LyricsTranslator::settle(const TranslationCacheKey& key, const LyricsTranslationStatus& status) {
    outcomes_.insert_or_assign(key, status);
    if (outcomes_.size() > outcomeLimit) {
        for (auto it = outcomes_.begin(); it != outcomes_.end();) {
            // A sweep keeps outcomes that still have a table or a job, and the one just settled,
            // which may have neither after a failure.
            const bool keep = cache_.contains(it->first) || jobs_.count(it->first) || it->first == key;
            it = keep ? std::next(it) : outcomes_.erase(it);
        }
    }
    // A job for lyrics prepared earlier records its outcome but leaves the visible status to the
    // latest key.
    if (lastKey_ && *lastKey_ == key) status_.set(status);
}

std::optional<LyricsTranslationStatus> LyricsTranslator::outcome(const TranslationCacheKey& key) const {
    auto it = outcomes_.find(key);
    if (it == outcomes_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::pair<TranslationTable, bool>> LyricsTranslator::cached(const TranslationCacheKey& key) const {
    auto table = cache_.peek(key);
    if (!table) return std::nullopt;
    auto entry = entries_.find(key);
    // The flag tells whether the table is complete. A table without an entry counts as complete,
    // as it does in prepare().
    return std::make_pair(std::move(*table), entry == entries_.end() || entry->second.complete);
}

// ---- Following scenes ------------------------------------------------------------------

void LyricsTranslator::follow(SceneID scene, const Lyrics& lyrics, std::string_view track, double time) {
    auto found = followers_.find(scene);
    const int count = static_cast<int>(lyrics.lines.size());
    // Track, line count and stamp are compared instead of the texts, so an ordinary call need not
    // copy every line into a key.
    if (found == followers_.end() || found->second.source != track || found->second.lineCount != count ||
        found->second.stamp != stamp_) {
        // Losing the records is harmless to the captions: each scene builds its record again on
        // its next call.
        if (followers_.size() > followerLimit) followers_.clear();
        TranslationCacheKey k = key(track, lyrics);
        Follow& record = followers_[scene];
        record.source.assign(track);
        record.lineCount = count;
        record.stamp = stamp_;
        record.key = k;
        record.published = false;
        record.index.reset();
        prepare(lyrics, k);
        // The earlier iterator predates the insert, which may have rehashed the map, so the record
        // is looked up again.
        found = followers_.find(scene);
        if (found == followers_.end()) return;
    }
    Follow& record = found->second;
    const std::optional<int> i = lyrics.lineIndex(time);
    // `published` tells a new record from one whose index is legitimately absent: before the first
    // line, a new record still writes its empty caption once.
    if ((!record.published || record.index != i) && record.key) {
        record.published = true;
        record.index = i;
        std::string text = i && *i >= 0 && *i < count ? lyrics.lines[static_cast<std::size_t>(*i)].text : std::string();
        Caption next{*record.key, std::move(text)};
        auto current = captions_.find(scene);
        // Two neighbouring lines with the same text give an equal caption, and the revision stays
        // put.
        if (current == captions_.end() || !(current->second == next)) {
            captions_.insert_or_assign(scene, std::move(next));
            captionsRevision_.set(captionsRevision_.get() + 1);
        }
    }
}

std::optional<std::string> LyricsTranslator::caption(SceneID scene) const {
    if (!isOn_) return std::nullopt;
    const auto& all = captions();
    auto it = all.find(scene);
    if (it == all.end()) return std::nullopt;
    return secondLine(it->second.text, it->second.key);
}

std::optional<std::string> LyricsTranslator::secondLine(std::string_view line, const TranslationCacheKey& key) const {
    // Read only to tie the caller to new tables: publish() raises the version with each partial,
    // so second lines can appear while the job is still running.
    version_.get();
    if (!isOn_ || !featureActive()) return std::nullopt;
    auto table = cache_.peek(key);
    if (!table) return std::nullopt;
    return table->secondLine(line);
}

}  // namespace tolvin
