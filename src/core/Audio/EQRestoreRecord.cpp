#include "core/Audio/EQRestoreRecord.h"

#include <limits>

#include "platform/foundation/JSON.h"

namespace tolvin {

bool EQRestoreRecord::isOwnSinkName(std::string_view name) {
    if (name.size() <= sinkPrefix.size() || name.size() > 128 || name.substr(0, sinkPrefix.size()) != sinkPrefix)
        return false;
    for (char c : name.substr(sinkPrefix.size())) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool EQRestoreRecord::isPlausibleSinkName(std::string_view name) {
    if (name.empty() || name.size() > 512) return false;
    for (char c : name)
        if (c <= ' ' || c > '~') return false;
    return true;
}

std::string EQRestoreRecord::encoded() const {
    platform::json::OrderedJson j = platform::json::OrderedJson::object();
    j["version"] = version;
    j["savedDefault"] = savedDefault ? platform::json::OrderedJson(*savedDefault) : platform::json::OrderedJson(nullptr);
    j["module"] = module;
    j["sink"] = sinkName;
    return platform::json::write(j);
}

std::optional<EQRestoreRecord> EQRestoreRecord::decode(std::string_view text) {
    const auto j = platform::json::parse(text);
    if (!j || !j->is_object()) return std::nullopt;
    if (platform::json::integer(*j, "version") != version) return std::nullopt;
    const auto module = platform::json::integer(*j, "module");
    // PulseAudio's invalid index is the largest 32-bit value.
    if (!module || *module < 0 || *module >= std::int64_t(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    const auto sink = platform::json::string(*j, "sink");
    if (!sink || !isOwnSinkName(*sink)) return std::nullopt;
    EQRestoreRecord record;
    record.module = std::uint32_t(*module);
    record.sinkName = *sink;
    const auto* saved = platform::json::member(*j, "savedDefault");
    if (!saved) return std::nullopt;
    if (!saved->is_null()) {
        if (!saved->is_string()) return std::nullopt;
        auto name = saved->get<std::string>();
        // Our own sink as the saved default would hand the default back to a sink that goes.
        if (!isPlausibleSinkName(name) || name.starts_with(sinkPrefix)) return std::nullopt;
        record.savedDefault = std::move(name);
    }
    return record;
}

EQRestoreStore::EQRestoreStore(std::filesystem::path file, std::shared_ptr<platform::FileManager> files)
    : file_(std::move(file)), files_(std::move(files)) {}

std::optional<EQRestoreStore> EQRestoreStore::standard() {
    auto files = platform::FileManager::defaultManager();
    const auto support = files->applicationSupportDirectory();
    if (!support) return std::nullopt;
    return EQRestoreStore(*support / "Vantor" / "Equalizer" / "route.json", files);
}

void EQRestoreStore::write(const EQRestoreRecord& record) const {
    files_->createDirectory(file_.parent_path(), true, 0700);
    files_->atomicWrite(file_, platform::dataFromString(record.encoded()), 0600);
}

std::optional<EQRestoreRecord> EQRestoreStore::read() const {
    const auto kind = files_->itemKind(file_);
    if (kind == platform::ItemKind::absent) return std::nullopt;
    std::optional<EQRestoreRecord> record;
    if (kind == platform::ItemKind::regular) {
        try {
            const auto text = platform::stringFromData(files_->readFile(file_, maxBytes));
            if (text) record = EQRestoreRecord::decode(*text);
        } catch (const platform::FileError&) {
        }
    }
    if (!record) setAside();
    return record;
}

void EQRestoreStore::setAside() const {
    for (int n = 1; n < 1000; ++n) {
        auto aside = file_;
        aside += ".bad-" + std::to_string(n);
        if (files_->fileExists(aside)) continue;
        try {
            files_->moveItem(file_, aside);
        } catch (const platform::FileError&) {
            clear();
        }
        return;
    }
    clear();
}

void EQRestoreStore::clear() const {
    try {
        files_->removeItem(file_);
    } catch (const platform::FileError&) {
    }
}

}  // namespace tolvin
