/*
 * Keeps one identity for the whole process; set() assigns into that same object, so references
 * handed out by current() stay valid.
 */
#include "platform/foundation/ProcessIdentity.h"

namespace platform {

namespace {
ProcessIdentity& identity() {
    // Never deleted, so it remains readable during static destruction.
    static auto* value = new ProcessIdentity{"Vantor", "app.vantor.mac"};
    return *value;
}
}  // namespace

std::string ProcessIdentity::folderName() const {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

const ProcessIdentity& ProcessIdentity::current() { return identity(); }

void ProcessIdentity::set(ProcessIdentity value) { identity() = std::move(value); }

}  // namespace platform
