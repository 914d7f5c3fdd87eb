/*
 * Sends one action to the running instance and turns the answer into text and an exit status; it
 * also holds the instance's side of that exchange. In the command's process, runIfAsked() matches
 * the user's words, asks over the socket with the action's raw value, decodes the line that comes
 * back and reports through finish(). In the instance, answer() takes the raw value, performs the
 * action and encodes the outcome. The raw value and the IntentReply line are the contract between
 * the two, so both ends must change together.
 */
#include "app/Extras/IntentCommand.h"

#include <iostream>

#include "app/Extras/TolvinIntents.h"
#include "core/Extras/IntentReply.h"
#include "platform/application/SingleInstance.h"
#include "platform/dbus/DesktopNotifications.h"
#include "platform/runtime/RunLoop.h"
#include "platform/foundation/ProcessIdentity.h"

namespace tolvin::IntentCommand {

namespace {

// How long the command waits for the instance's answer: the instance may be busy a while (the
// first picture of a stage); the notification server gets 2 s.
constexpr double kAnswerTimeout = 10;
constexpr double kNotifyTimeout = 2;

// Posts the answer and waits for the server to take it (at most 2 s); false when none did.
bool notify(const std::string& message) {
    auto notifications = platform::dbus::DesktopNotifications::make();
    platform::dbus::DesktopNotification n;
    const auto& me = platform::ProcessIdentity::current();
    n.appName = me.name;
    n.icon = me.folderName();
    n.summary = me.name;
    n.body = message;
    bool posted = false;
    auto& loop = platform::RunLoop::main();
    // Bounds the run loop below: without this timer a server that never replies would keep the
    // command waiting for good. A timeout leaves posted false.
    auto deadline = loop.addTimer(kNotifyTimeout, false, [&loop] { loop.stop(); });
    notifications->notify(n, [&](const platform::dbus::NotifyOutcome& outcome) {
        posted = outcome.status == platform::dbus::NotifyOutcome::Status::posted;
        loop.stop();
    });
    loop.run();
    deadline->invalidate();
    return posted;
}

// The exit status is the same whichever way the text goes out. A notification that is not posted
// falls through to the terminal, where success goes to stdout and the rest to stderr.
int finish(int status, const std::string& message, bool toNotifications) {
    const std::string text = IntentReply::printable(message);
    if (toNotifications && notify(text)) return status;
    (status == succeeded ? std::cout : std::cerr) << text << std::endl;
    return status;
}

}  // namespace

std::string usage() {
    std::string s = "usage: Vantor intent [--notify] <action>\nactions:";
    for (auto intent : TolvinIntents::allCases()) s += std::string(" ") + std::string(rawValue(intent));
    return s;
}

std::string answer(std::string_view argument) {
    // Only the raw values are taken here; the command already read the user's words.
    const auto intent = TolvinIntents::fromRawValue(argument);
    if (!intent) return IntentReply::encode(false, "Unknown action.");
    try {
        return IntentReply::encode(true, perform(*intent).dialog);
    } catch (const TolvinIntentError& e) {
        // A refusal by the action becomes an ordinary reply with ok false; exceptions of other
        // types pass through to the caller.
        return IntentReply::encode(false, e.message);
    }
}

std::optional<int> runIfAsked(int argc, char** argv, const std::filesystem::path& socket) {
    if (argc < 2 || std::string_view(argv[1]) != verb) return std::nullopt;
    int first = 2;
    const bool toNotifications = argc > first && std::string_view(argv[first]) == "--notify";
    if (toNotifications) ++first;
    std::string words;
    // Joins the remaining arguments with single spaces, so an action of several words needs no
    // quotes: "intent --notify one two" starts at index 3 and gives "one two".
    for (int i = first; i < argc; ++i) words += (i > first ? " " : "") + std::string(argv[i]);
    const auto intent = TolvinIntents::fromName(words);
    if (!intent) {
        // Checked before the socket, so a wrong action shows the usage even with no instance
        // running, and on stderr even with --notify.
        std::cerr << usage() << std::endl;
        return usageError;
    }
    if (socket.empty()) return finish(notRunning, "Vantor is not running.", toNotifications);
    const auto answer = platform::SingleInstance::ask(socket, std::string(verb) + " " + std::string(rawValue(*intent)),
                                                      kAnswerTimeout);
    using Status = platform::SingleInstance::Reply::Status;
    if (answer.status == Status::noInstance) return finish(notRunning, "Vantor is not running.", toNotifications);
    if (answer.status == Status::noAnswer) return finish(failed, "Vantor did not answer.", toNotifications);
    const auto reply = IntentReply::decode(answer.line);
    if (!reply) return finish(failed, "Vantor gave an answer that could not be read.", toNotifications);
    return finish(reply->ok ? succeeded : failed, reply->message, toNotifications);
}

}  // namespace tolvin::IntentCommand
