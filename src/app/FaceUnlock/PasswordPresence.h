#pragma once
// The user's presence proved with this computer's login password, in a dialog of our own: the
// reason the vault gives, a password field, Cancel and OK. PAM checks each answer off the main
// thread; the password leaves the field's buffer for the check and is wiped after it. A right
// answer passes; Cancel, Escape, closing the window or cancelling the asking task cancel; the
// third wrong answer, or a PAM stack that cannot answer, fails (which the vault reports as
// keychain(-25293)). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/FaceUnlock/FaceVault.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/Observable.h"
#include "platform/security/PasswordCheck.h"
#include "platform/ui/SecureText.h"
#include "platform/ui/View.h"

namespace tolvin {

class PasswordPresence final : public UserPresence, public std::enable_shared_from_this<PasswordPresence> {
public:
    // Whether the bytes are the login password; runs off the main thread, the bytes lent for the call.
    using Check = std::function<platform::PasswordCheck::Result(std::span<const std::uint8_t>)>;
    // Shows the dialog: its body, and what to run when the user closes its window. Returns what
    // hides it again.
    using Show = std::function<std::function<void()>(std::function<platform::ui::View()> body, std::function<void()> closed)>;

    static constexpr int allowedTries = 3;
    static inline const char* const wrongPassword = "That is not this computer's login password.";

    // PAM for the user running us, in a window of its own on the window server.
    static std::shared_ptr<PasswordPresence> system();
    // Where every login password check of face unlock runs, this dialog's and the controller's:
    // one at a time, never on the main loop.
    static platform::SerialQueue& checkQueue();
    PasswordPresence(Check check, Show show);

    platform::Task<Answer> ask(std::string reason) override;

    // The dialog's body for a reason, to look at in tests.
    struct Prompt;
    static platform::ui::View body(const std::shared_ptr<Prompt>& prompt);

private:
    Check check_;
    Show show_;
};

struct PasswordPresence::Prompt : std::enable_shared_from_this<Prompt> {
    std::string reason;
    std::shared_ptr<platform::ui::SecureText> secret = std::make_shared<platform::ui::SecureText>();
    platform::Observable<int> failures{0};
    platform::Observable<bool> checking{false};
    platform::Observable<bool> empty{true};
    Check check;
    std::function<void(Answer)> deliver;
    std::function<void()> hide;
    platform::TaskHandle checkTask;
    bool done = false;

    void submit();
    void finish(std::optional<Answer> answer);
};

}  // namespace tolvin
