// libFuzzer target for a user-defaults domain file: the bytes are written as the domain's file
// and read through UserDefaults as at start-up. A file that cannot be decoded as a whole is set
// aside and reads as empty; one whose layout reads is never set aside, and every value that decodes
// on its own loads (one bad value costs its key only); what loads can be written back and loads to
// the same values.
// fuzz-libs: platform_foundation
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "FuzzTarget.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace defaults_fuzz {

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

const fs::path& folder() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "vantor-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (!made) std::abort();
        std::atexit([] { std::error_code ec; fs::remove_all(folder(), ec); });
        return fs::path(made);
    }();
    return dir;
}

// Compared by their stored form: a real may be NaN, which equals nothing.
std::string stored(const platform::PlistDictionary& values) {
    return platform::PlistValue::toTypedJSON(values).dump();
}

bool setAside() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder(), ec))
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) return true;
    return false;
}

// The values a reader must take from a file whose layout reads: each entry that decodes alone.
std::optional<platform::PlistDictionary> readableEntries(const std::uint8_t* data, std::size_t size) {
    const auto doc = platform::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc || platform::json::integer(*doc, "version") != 1) return std::nullopt;
    const auto* values = platform::json::member(*doc, "values");
    if (!values || !values->is_object()) return std::nullopt;
    platform::PlistDictionary entries;
    for (auto it = values->begin(); it != values->end(); ++it) {
        nlohmann::ordered_json one = nlohmann::ordered_json::object();
        one[it.key()] = it.value();
        try {
            for (auto& [key, value] : platform::PlistValue::dictionaryFromTypedJSON(one)) entries.insert_or_assign(key, value);
        } catch (const platform::PlistDecodeError&) {
        }
    }
    return entries;
}

}  // namespace

VANTOR_FUZZ_TARGET(defaults_fuzz) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder(), ec)) fs::remove_all(entry.path(), ec);
    {
        std::ofstream out(folder() / "fuzz.domain.json", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::UserDefaults::Options options;
    options.domain = "fuzz.domain";
    options.directory = folder();
    platform::PlistDictionary values;
    {
        const auto defaults = platform::UserDefaults::make(options);
        values = defaults->dictionaryRepresentation();
        if (const auto entries = readableEntries(data, size)) {
            check(!setAside());
            check(stored(values) == stored(*entries));
        }
        for (const auto& [key, value] : values) {
            const auto read = defaults->object(key);
            check(read && read->toTypedJSON().dump() == value.toTypedJSON().dump());
            (void)value.debugDescription();
        }
        if (values.empty()) return 0;
        // Written back in full...
        defaults->setPersistentDomain(values, "fuzz.domain");
        check(defaults->synchronize());
    }
    // ...and read by a fresh instance: the same values.
    const auto reread = platform::UserDefaults::make(options);
    check(stored(reread->dictionaryRepresentation()) == stored(values));
    return 0;
}

}  // namespace defaults_fuzz
