#pragma once
// Whether a text is a user's login password, asked of PAM: the service "vantor" when the system
// has a stack of that name, else "other"; pam_authenticate only (no account or session step).
// Blocks for as long as the stack takes (pam_unix waits after a wrong answer): call it off the
// main thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

namespace PasswordCheck {

enum class Result { accepted, rejected, unavailable };

// The PAM stack used: "vantor" when /etc/pam.d/vantor (or the wrapper's folder in tests) has it.
std::string serviceName();
// The password is lent for the call only; the copy handed to PAM is wiped before it is freed.
Result verify(const std::string& user, const std::uint8_t* password, std::size_t size);
// The user running this process.
std::string currentUser();

}  // namespace PasswordCheck

}  // namespace platform
