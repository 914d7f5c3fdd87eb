// libFuzzer target for a user-defaults domain file: the bytes are written as the domain's file
// and read through UserDefaults as at start-up. A file that cannot be decoded is set aside and
// reads as empty; one that loads can be written back and loads to the same values.
// fuzz-libs: platform_foundation
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzTarget.h"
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
