// The fuzz program's entry points: the target is chosen once, by the name the program was
// started under, before libFuzzer reads any input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"

namespace {

struct Target {
    const char* name;
    fuzzinput::Entry entry;
};

// Filled by the targets' static initializers, whose order across files is unspecified.
std::vector<Target>& targets() {
    static std::vector<Target> all;
    return all;
}

fuzzinput::Entry chosen = nullptr;

}  // namespace

bool fuzzinput::registerTarget(const char* name, Entry entry) {
    targets().push_back({name, entry});
    return true;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string_view path = *argc > 0 ? (*argv)[0] : "";
    const std::string_view name = path.substr(path.rfind('/') + 1);
    for (const Target& t : targets())
        if (name == t.name) chosen = t.entry;
    if (!chosen) {
        std::fprintf(stderr, "fuzz: started as \"%.*s\", which names no target; run one of:\n", int(name.size()),
                     name.data());
        for (const Target& t : targets()) std::fprintf(stderr, "  %s\n", t.name);
        std::exit(2);
    }
    // One empty input before any is timed: a target's one-time setup (a model it loads, slow in an
    // unoptimised sanitizer build) is not an input that hangs.
    static const std::uint8_t none = 0;
    chosen(&none, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return chosen(data, size);
}
