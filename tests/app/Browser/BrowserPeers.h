/*
 * Starts real child processes that talk to a Unix socket, and builds and reads the length-prefixed
 * JSON they carry. hello, state and gone return bare JSON, so each goes through frame before it is
 * written to a child from connect; readFrame takes the same prefix off what the child prints.
 * SignedHost does its copying and signing in the constructor, so host() and requirement() refer to
 * a finished bundle from then on.
 */
#pragma once
// Peers of the bridge for its tests: a bundle holding socat signed at run time under the host
// program's identifier (the genuine host, as far as the bridge can tell), and frames to send.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Browser/BrowserBridgeTrust.h"
#include "core/Browser/CodeIdentity.h"
#include "platform/security/CodeSignature.h"
#include "platform/security/Crypto.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/TempDir.h"

namespace browser_peers {

namespace fs = std::filesystem;

// Puts the payload's size in bytes in front, lowest byte first whatever the machine's own order:
// 300 bytes (0x12C) begin with 2C 01 00 00.
inline std::string frame(const std::string& payload) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + payload;
}

// The argument goes into the JSON unescaped, so plain text without quotes or backslashes keeps the
// message well formed; the same holds for state and gone.
inline std::string hello(const std::string& agent = "Chromium") {
    return R"({"v":1,"type":"hello","agent":")" + agent + R"(","version":"1.0"})";
}
inline std::string state(const std::string& tab, bool playing, const std::string& title = "Song",
                         double position = 40, double duration = 180, const std::string& artist = "Band") {
    return R"({"v":1,"type":"state","tab":")" + tab + R"(","url":"https://www.youtube.com/watch?v=a","title":")" + title +
           R"(","artist":")" + artist + R"(","position":)" + std::to_string(position) + R"(,"duration":)" +
           std::to_string(duration) + R"(,"playing":)" + (playing ? "true" : "false") + "}";
}
inline std::string gone(const std::string& tab) { return R"({"v":1,"type":"gone","tab":")" + tab + "\"}"; }

// The bundle and the requirement a bridge puts on its peers.
struct SignedHost {
    // Members are initialised in this order: bundle is a path inside dir, so dir has to come
    // first.
    testsupport::TempDir dir;
    fs::path bundle = dir / "Vantor.app";
    platform::security::SigningKey key = platform::security::SigningKey::generate();

    SignedHost() {
        fs::create_directories(bundle / "Contents/MacOS");
        fs::create_directories(bundle / "Contents/Helpers");
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before the bundle is signed.
        std::ofstream(bundle / "Contents/Info.plist")
            << "<plist><dict><key>CFBundleExecutable</key><string>Vantor</string></dict></plist>\n";
        fs::copy_file("/usr/bin/socat", host());
        fs::copy_file("/usr/bin/true", bundle / "Contents/MacOS/Vantor");
        // Signing comes last, once every file is in place. The helper gets the host's identifier
        // although its code is socat's.
        platform::codesign::sign(bundle, &key,
                                 {{"Contents/MacOS/Vantor", std::string(tolvin::BrowserBridgeTrust::appIdentifier)},
                                  {"Contents/Helpers/VantorBrowserHost", std::string(tolvin::BrowserBridgeTrust::hostIdentifier)}});
    }
    fs::path contents() const { return bundle / "Contents"; }
    fs::path host() const { return bundle / "Contents/Helpers/VantorBrowserHost"; }
    std::optional<std::string> requirement() const {
        return tolvin::CodeIdentity::peerRequirement(tolvin::BrowserBridgeTrust::hostIdentifier, host());
    }
    // socat between its standard streams and the socket.
    std::unique_ptr<testsupport::PipedChild> connect(const std::string& socket, const fs::path& program) const {
        // A program other than host() gives a peer with another identity; it must accept socat's
        // arguments.
        return std::make_unique<testsupport::PipedChild>(
            std::vector<std::string>{program.string(), "-", "UNIX-CONNECT:" + socket}, testsupport::environmentWith({}));
    }
    std::unique_ptr<testsupport::PipedChild> connect(const std::string& socket) const { return connect(socket, host()); }
};

// One frame's payload from a peer's standard output.
inline std::optional<std::string> readFrame(testsupport::PipedChild& child) {
    const auto header = child.readOutput(4);
    if (!header) return std::nullopt;
    std::uint32_t n = 0;
    // Works from the highest byte down: 2C 01 00 00 gives 0, 0, 1, then 0x12C. The unsigned cast
    // keeps bytes from 0x80 up from being sign-extended over the rest.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>((*header)[static_cast<std::size_t>(i)]);
    return child.readOutput(n);
}

}  // namespace browser_peers
