/*
 * Checks a user's password by running one PAM authentication and reducing its outcome to accepted,
 * rejected or unavailable. verify passes the password to converse through an Answer on its own
 * stack, and PAM calls converse back during pam_authenticate. serviceName picks the PAM
 * configuration, and currentUser supplies a name that callers can give to verify.
 */
#include "platform/security/PasswordCheck.h"
#include "platform/foundation/ProcessIdentity.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <security/pam_appl.h>
#include <strings.h>
#include <unistd.h>

namespace platform::PasswordCheck {

namespace {

// Borrows the caller's password bytes, which must stay valid until pam_end.
struct Answer {
    const std::uint8_t* bytes;
    std::size_t size;
};

// Answers every hidden prompt with the password, every other with nothing.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    // Zeroed memory gives skipped messages a null response and a zero return code.
    auto* out = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!out) return PAM_BUF_ERR;
    const auto* answer = static_cast<const Answer*>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF) continue;
        // PAM takes ownership of this copy; Linux-PAM overwrites it before freeing it.
        auto* text = static_cast<char*>(std::malloc(answer->size + 1));
        if (!text) {
            // PAM receives nothing on failure, so the copies made so far are cleared and freed
            // here. strlen covers each one whole because verify refuses passwords containing NUL.
            for (int j = 0; j < i; ++j)
                if (out[j].resp) {
                    explicit_bzero(out[j].resp, std::strlen(out[j].resp));
                    std::free(out[j].resp);
                }
            std::free(out);
            return PAM_BUF_ERR;
        }
        std::memcpy(text, answer->bytes, answer->size);
        text[answer->size] = '\0';
        out[i].resp = text;
    }
    *responses = out;
    return PAM_SUCCESS;
}

}  // namespace

// Uses the application's own name if a file by that name exists in the configuration directory,
// otherwise PAM's fallback service "other". The error_code overload makes a failed lookup count as
// absent instead of throwing.
std::string serviceName() {
    const char* wrapped = std::getenv("PAM_WRAPPER_SERVICE_DIR");
    std::filesystem::path dir = wrapped && *wrapped ? wrapped : "/etc/pam.d";
    std::error_code ec;
    const std::string own = ProcessIdentity::current().folderName();
    return std::filesystem::exists(dir / own, ec) ? own : "other";
}

// Looks up the real user id. The name points into the local buffer and is copied into the returned
// string; a failed lookup gives an empty string, which verify rejects.
std::string currentUser() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return {};
}

Result verify(const std::string& user, const std::uint8_t* password, std::size_t size) {
    // A password holding NUL cannot reach PAM whole; it is not the login password.
    if (user.empty() || !password || size == 0 || std::memchr(password, 0, size)) return Result::rejected;
    Answer answer{password, size};
    struct pam_conv conversation{converse, &answer};
    pam_handle_t* handle = nullptr;
    if (pam_start(serviceName().c_str(), user.c_str(), &conversation, &handle) != PAM_SUCCESS) return Result::unavailable;
    int status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    pam_end(handle, status);  // Linux-PAM scrubs the stored token here
    // Only answers about the user or the credentials count as rejected. Other statuses, such as a
    // module failure, become unavailable, so they are not mistaken for a wrong password.
    switch (status) {
        case PAM_SUCCESS: return Result::accepted;
        case PAM_AUTH_ERR:
        case PAM_USER_UNKNOWN:
        case PAM_MAXTRIES:
        case PAM_CRED_INSUFFICIENT: return Result::rejected;
        default: return Result::unavailable;
    }
}

}  // namespace platform::PasswordCheck
