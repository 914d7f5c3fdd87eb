#pragma once
// Every fuzz target lives in one program (one link, and the targets' files compiled together);
// each target registers its entry under its file's name, and the program runs the target whose
// name it was started under (the build links <name>_fuzz to it).
#include <cstddef>
#include <cstdint>

namespace fuzzinput {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);
bool registerTarget(const char* name, Entry entry);

}  // namespace fuzzinput

// VANTOR_FUZZ_TARGET(lrc_fuzz) { ... } defines the target's entry; its body sees `data` and `size`.
#define VANTOR_FUZZ_TARGET(name)                                                                      \
    static int name##_entry(const std::uint8_t* data, std::size_t size);                              \
    [[maybe_unused]] static const bool name##_registered = ::fuzzinput::registerTarget(#name, name##_entry); \
    static int name##_entry(const std::uint8_t* data, std::size_t size)
