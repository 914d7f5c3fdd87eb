#include "app/FaceUnlock/PasswordPresence.h"

#include "platform/runtime/CallbackAwaiter.h"
#include "platform/security/Crypto.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"
#include "platform/windows/WindowServer.h"

namespace tolvin {

namespace ui = platform::ui;

namespace {

constexpr double kWidth = 360;

}  // namespace

platform::SerialQueue& PasswordPresence::checkQueue() {
    static platform::SerialQueue q("dev.tolvin.faceunlock.password");
    return q;
}

PasswordPresence::PasswordPresence(Check check, Show show) : check_(std::move(check)), show_(std::move(show)) {}

std::shared_ptr<PasswordPresence> PasswordPresence::system() {
    Check check = [](std::span<const std::uint8_t> bytes) {
        return platform::PasswordCheck::verify(platform::PasswordCheck::currentUser(), bytes.data(), bytes.size());
    };
    Show show = [](std::function<ui::View()> body, std::function<void()> closed) -> std::function<void()> {
        platform::WindowOptions options;
        options.styleMask = platform::StyleMask::titled | platform::StyleMask::closable;
        options.title = "Vantor";
        auto host = std::make_shared<ui::ViewHost>(body, platform::Size{kWidth, 100});
        const auto fit = host->sizeThatFits(ui::ProposedSize{kWidth, std::nullopt});
        host->setSize({kWidth, fit.height});
        platform::Rect frame{0, 0, kWidth, fit.height};
        if (const auto screens = platform::WindowServer::shared().screens(); !screens.empty()) {
            const auto& s = screens.front().frame;
            frame.origin = {s.midX() - kWidth / 2, s.midY() - fit.height / 2 + s.height() / 6};
        }
        auto window = platform::WindowServer::shared().makeWindow(frame, options);
        window->setLevel(platform::WindowLevel::modalPanel);
        window->setContentHost(host);
        // The window manager's close button and Ctrl+W come here as the close command.
        host->setBody([body, closed] { return body().onCommand(ui::Command::close, closed); });
        window->makeKeyAndOrderFront();
        host->focus("presence.password");
        return [window] { window->close(); };
    };
    return std::make_shared<PasswordPresence>(std::move(check), std::move(show));
}

platform::Task<UserPresence::Answer> PasswordPresence::ask(std::string reason) {
    auto prompt = std::make_shared<Prompt>();
    prompt->reason = std::move(reason);
    prompt->check = check_;
    auto show = show_;
    return platform::awaitCallback<Answer>([prompt, show](platform::CallbackAwaiter<Answer>::Deliver deliver) {
        prompt->deliver = [deliver](Answer a) { deliver(a, nullptr); };
        std::weak_ptr<Prompt> weak = prompt;
        prompt->hide = show([prompt] { return body(prompt); },
                            [weak] {
                                if (auto p = weak.lock()) p->finish(Answer::cancelled);
                            });
        // The asking task was cancelled: the dialog goes without an answer.
        return std::function<void()>([prompt] { prompt->finish(std::nullopt); });
    });
}

void PasswordPresence::Prompt::submit() {
    if (done || checking.get() || secret->empty()) return;
    // The password leaves the field for the check and is wiped when the check is done.
    auto bytes = std::make_shared<platform::security::SecretBytes>(secret->bytes().data(), secret->size());
    secret->clear();
    empty.set(true);
    checking.set(true);
    auto self = shared_from_this();
    auto verify = check;
    checkTask = platform::spawn(self, [self, bytes, verify]() -> platform::Task<> {
        using Result = platform::PasswordCheck::Result;
        const Result result = co_await platform::onQueue(checkQueue(), [bytes, verify] {
            const Result r = verify ? verify({bytes->data(), bytes->size()}) : Result::unavailable;
            bytes->wipe();
            return r;
        });
        self->checking.set(false);
        if (result == Result::accepted) {
            self->finish(Answer::passed);
        } else if (result == Result::unavailable) {
            self->finish(Answer::failed);
        } else {
            self->failures.set(self->failures.get() + 1);
            if (self->failures.get() >= allowedTries) self->finish(Answer::failed);
        }
    });
}

void PasswordPresence::Prompt::finish(std::optional<Answer> answer) {
    if (done) return;
    done = true;
    checkTask.cancel();
    secret->clear();
    if (auto h = std::exchange(hide, nullptr)) h();
    if (auto d = std::exchange(deliver, nullptr); d && answer) d(*answer);
}

ui::View PasswordPresence::body(const std::shared_ptr<Prompt>& prompt) {
    using namespace platform;
    using namespace platform::ui;
    std::weak_ptr<Prompt> weak = prompt;
    auto submit = [weak] {
        if (auto p = weak.lock()) p->submit();
    };
    auto cancel = [weak] {
        if (auto p = weak.lock()) p->finish(Answer::cancelled);
    };
    const bool checking = prompt->checking.get();
    const bool empty = prompt->empty.get();
    std::vector<View> parts{
        Text("Vantor is trying to " + prompt->reason + ".").font(Font::system(13, FontWeight::semibold)).fixedSize(false, true),
        Text("Enter this computer's login password to allow this.").font(Font::system(12)).fixedSize(false, true),
        SecureField(prompt->secret,
                    [weak] {
                        if (auto p = weak.lock()) p->empty.set(p->secret->empty());
                    },
                    TextFieldOptions{.placeholder = "Password",
                                     .onSubmit = submit,
                                     .onCancel = cancel,
                                     .maxLength = 1024,
                                     .identifier = "presence.password"})
            .disabled(checking),
    };
    // The line is kept while empty, so the window keeps its height.
    if (prompt->failures.get() > 0 && !checking)
        parts.push_back(Text(wrongPassword)
                            .font(Font::system(12))
                            .foregroundStyle(Color(0.85, 0.2, 0.2))
                            .accessibilityIdentifier("presence.problem"));
    else
        parts.push_back(Text(" ").font(Font::system(12)));
    parts.push_back(HStack(VerticalAlignment::center, 8,
                           {Spacer(), Button("Cancel", cancel).accessibilityIdentifier("presence.cancel"),
                            Button("OK", submit).disabled(empty || checking).accessibilityIdentifier("presence.ok")}));
    return VStack(HorizontalAlignment::leading, 12, std::move(parts))
        .padding(20)
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::topLeading()})
        .background(Color::white())
        .onExitCommand(cancel);
}

}  // namespace tolvin
