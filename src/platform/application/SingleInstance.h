#pragma once
// One running instance per user: the first launch listens on a Unix-domain socket in
// $XDG_RUNTIME_DIR; a later launch connects, asks it to reopen, and exits. Both sides check the
// peer's user id (SO_PEERCRED) and talk only to their own user. A request is one short line, a
// verb and its argument ("reopen", "intent next"); the answer is one line of at most 4 KiB.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <string_view>

#include "platform/runtime/RunLoop.h"

namespace platform {

class SingleInstance {
public:
    enum class Outcome {
        primary,        // this process listens now
        reachedOther,   // a running instance took the request; this process should exit
        unavailable,    // no runtime folder or socket: run without the guard
    };

    // `name` names the socket (the process's identifier, "app.vantor.mac"); `directory` defaults
    // to $XDG_RUNTIME_DIR/vantor.
    static std::shared_ptr<SingleInstance> make(std::string name,
                                                std::optional<std::filesystem::path> directory = std::nullopt);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Connects to a running instance and asks it to reopen, or else starts listening (the
    // listening side is served by the main run loop; onReopen runs there). A running instance
    // that answers it cannot show anything (its `isLive` says no: its display is gone) is passed
    // over like a stale socket, and this process takes the name.
    Outcome claim(std::function<void()> onReopen);
    // Asked before each reopen is granted; absent means always live.
    std::function<bool()> isLive;
    // A request's longest line, and an answer's (each without its line feed).
    static constexpr std::size_t maxRequest = 63;
    static constexpr std::size_t maxAnswer = 4095;
    // Serves "<verb> <argument>" requests: the handler runs on the main loop and returns the answer
    // line (one line, at most maxAnswer bytes, else the asker gets "error").
    using Handler = std::function<std::string(std::string_view argument)>;
    // A request line's verb (up to the first blank) and its argument (the rest, blanks and all).
    struct Request {
        std::string_view verb, argument;
    };
    static Request splitRequest(std::string_view line) {
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return {line, {}};
        return {line.substr(0, space), line.substr(space + 1)};
    }
    void handle(std::string verb, Handler handler);
    const std::filesystem::path& socketPath() const { return path_; }
    bool isListening() const { return listenFd_ >= 0; }
    // The answer a running instance gives to one request ("ok" for a reopen, "unknown" for a verb
    // it does not serve); absent when none.
    // The same, telling no instance (nothing listens, or not one of this user's) from one that
    // took the request and gave no answer in time.
    struct Reply {
        enum class Status { answered, noInstance, noAnswer };
        Status status;
        std::string line;
    };
    static Reply ask(const std::filesystem::path& socket, const std::string& line, double timeoutSeconds);
    static std::optional<std::string> request(const std::filesystem::path& socket, const std::string& line,
                                              double timeoutSeconds = 2);

private:
    SingleInstance(std::string name, std::filesystem::path directory);
    void accept();
    void serve(int fd);

    std::string name_;
    std::filesystem::path directory_;
    std::filesystem::path path_;
    int listenFd_ = -1;
    // The socket file this instance bound: only that one is removed at the end, not one that a
    // later launch bound at the same path after passing this instance over.
    dev_t boundDevice_ = 0;
    ino_t boundInode_ = 0;
    std::shared_ptr<RunLoopSource> source_;
    struct Connection;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::function<void()> onReopen_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace platform
