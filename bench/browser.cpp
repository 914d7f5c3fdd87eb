// The browser bridge's hot paths: every tab state the extension sends is decoded twice (host and
// app), and every host that connects is checked before a byte is trusted.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/Browser/BrowserMessage.h"
#include "core/Browser/NativeMessageFramer.h"
#include "platform/security/CodeSignature.h"
#include "support/PipedChild.h"
#include "support/TempDir.h"

namespace bench_browser {

namespace {

namespace cs = platform::codesign;
namespace fs = std::filesystem;

// The raw strings need the j delimiter: the title holds `)"` right after "Video", which would end
// a plain raw string there. The adjacent literals join into one line of JSON.
const std::string typicalState =
    R"j({"v":1,"type":"state","tab":"1843:2","url":"https://music.youtube.com/watch?v=dQw4w9WgXcQ&list=RDAMVM",)j"
    R"j("title":"Never Gonna Give You Up (Official Music Video)","artist":"Rick Astley - Topic","album":"Whenever You Need Somebody",)j"
    R"j("artwork":"https://lh3.googleusercontent.com/abcdefghijklmnop=w544-h544-l90-rj","duration":213.04,"position":87.412,)j"
    R"j("playing":true,"muted":false})j";

void BM_DecodeTypicalState(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tolvin::BrowserMessage::decode(typicalState));
}
BENCHMARK(BM_DecodeTypicalState)->Unit(benchmark::kMicrosecond);

void BM_FrameAndDeframe(benchmark::State& state) {
    // Built once outside the loop, so the copy into bytes isn't timed. Each iteration frames the
    // payload and gives the whole frame to the same framer in one append; frames arriving in
    // pieces are not measured.
    const platform::Data payload(typicalState.begin(), typicalState.end());
    tolvin::NativeMessageFramer framer(tolvin::NativeMessageFramer::browserToAppLimit);
    for (auto _ : state) benchmark::DoNotOptimize(framer.append(tolvin::NativeMessageFramer::frame(payload, 65536)));
}
BENCHMARK(BM_FrameAndDeframe)->Unit(benchmark::kMicrosecond);

// A running process whose program is `program`, connected to a socket of ours; its pinned token.
struct RunningPeer {
    // The socket listens before the child starts, so the child's connect can't come too early. A
    // failed step leaves `token` empty, which callers check before use.
    RunningPeer(const fs::path& program, const fs::path& socket) {
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // `a` is zeroed and the last byte is left alone, so the path stays terminated. A path too
        // long for sun_path is cut, and the child, given the full one, would not reach this
        // socket.
        std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd, 1);
        child = std::make_unique<testsupport::PipedChild>(
            std::vector<std::string>{program.string(), "STDIO", "UNIX-CONNECT:" + socket.string()},
            testsupport::environmentWith({}));
        // Waits at most 20 seconds for the child; on a timeout `fd` stays -1 and no token is
        // taken.
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 20000) == 1) fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) token = cs::ProcessToken::ofPeer(fd);
    }
    // Runs before the members are destroyed, so the connection is closed while `child` still
    // exists.
    ~RunningPeer() {
        if (fd >= 0) ::close(fd);
        ::close(listenFd);
    }
    int listenFd = -1, fd = -1;
    std::unique_ptr<testsupport::PipedChild> child;
    std::optional<cs::ProcessToken> token;
};

// A signed bundle whose helper is socat padded to 16 MiB (trailing bytes do not stop it running).
void BM_PeerCheckSigned16MiB(benchmark::State& state) {
    testsupport::TempDir dir;
    const fs::path bundle = dir / "Bench.app";
    const fs::path program = bundle / "Contents/Helpers/VantorBrowserHost";
    fs::create_directories(program.parent_path());
    fs::copy_file("/usr/bin/socat", program);
    {
        std::ofstream f(program, std::ios::app | std::ios::binary);
        // Adds 1 MiB at a time while the result still fits in 16 MiB: a 0.4 MiB program gets 15
        // pads and ends at 15.4 MiB. The flush matters because file_size sees only what has
        // reached the file.
        const std::string pad(1 << 20, '\x5a');
        while (fs::file_size(program) + pad.size() <= (16u << 20)) f.write(pad.data(), static_cast<std::streamsize>(pad.size())), f.flush();
    }
    fs::permissions(program, fs::perms(0755));
    const auto key = platform::security::SigningKey::generate();
    // Signing comes after the padding, so the signature is made over the final bytes, and before
    // the peer starts from this file.
    cs::sign(bundle, &key, {{"Contents/Helpers/VantorBrowserHost", "app.vantor.mac.browser-host"}});
    RunningPeer peer(program, dir / "s.sock");
    if (!peer.token) {
        state.SkipWithError("the peer did not connect");
        return;
    }
    // Identifier and team match the signing above, the team being derived from the same key.
    const std::string requirement =
        cs::requirementText({"app.vantor.mac.browser-host", cs::teamID(key.publicKey()), std::nullopt});
    for (auto _ : state) {
        if (cs::checkProcess(*peer.token, requirement) != cs::status::ok) {
            state.SkipWithError("refused");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(program)));
}
BENCHMARK(BM_PeerCheckSigned16MiB)->Unit(benchmark::kMillisecond);

void BM_PeerCheckUnsigned(benchmark::State& state) {
    testsupport::TempDir dir;
    RunningPeer peer("/usr/bin/socat", dir / "s.sock");
    if (!peer.token) {
        state.SkipWithError("the peer did not connect");
        return;
    }
    // Nothing here is signed by the benchmark, and the result is not compared: whatever the check
    // answers is what gets timed.
    const std::string requirement = cs::requirementText({"app.vantor.mac.browser-host", "TEAM", std::nullopt});
    for (auto _ : state) benchmark::DoNotOptimize(cs::checkProcess(*peer.token, requirement));
}
BENCHMARK(BM_PeerCheckUnsigned)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace bench_browser
