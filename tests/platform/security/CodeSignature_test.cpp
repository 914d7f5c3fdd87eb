/*
 * Signs small app bundles on disk and checks what the signature code says about the text formats,
 * the files and running processes. Signing writes a manifest of the bundle's entries and, when a
 * key is given, a signature beside it; without a key the bundle is ad hoc and has no team. The
 * process tests start the bundled helper, a copy of socat, which connects to a Unix socket. The
 * accepted socket yields a token for the peer, and that token is checked against a requirement
 * text. Bundles must therefore be signed before their helper is started.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/security/CodeSignature.h"
#include "support/ChildProcess.h"
#include "support/PipedChild.h"
#include "support/TempDir.h"

namespace code_signature_test {

namespace cs = platform::codesign;
namespace fs = std::filesystem;
using platform::security::SigningKey;

// Relative to the bundle root, so the same string serves as a path suffix, a key in ids and a
// lookup name in the manifest.
const char* const hostProgram = "Contents/Helpers/VantorBrowserHost";
const char* const hostID = "app.vantor.mac.browser-host";
// Gives the helper an explicit identifier. A program that is not listed gets its file name
// instead, which is why the main program is expected to be called Test.
const std::map<std::string, std::string> ids = {{hostProgram, hostID}};

// Replaces the whole file and creates missing parent folders first. Binary mode keeps the bytes
// exactly as given, which matters for content that gets hashed.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A small bundle whose helper is a copy of socat: a real program that can connect to a socket.
fs::path makeBundle(const fs::path& where) {
    const fs::path bundle = where / "Test.app";
    writeFile(bundle / "Contents/Info.plist",
              "<plist><dict><key>CFBundleExecutable</key><string>Test</string></dict></plist>\n");
    // The space and the percent sign in this name have to be escaped in the manifest, so it
    // exercises the escaping in both directions.
    writeFile(bundle / "Contents/Resources/a b%.txt", "resource\n");
    // copy_file does not create folders, so both must exist before the programs are copied in.
    fs::create_directories(bundle / "Contents/Helpers");
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file("/usr/bin/socat", bundle / hostProgram);
    // The mode is recorded when signing, so it is set explicitly instead of relying on that of the
    // installed socat.
    fs::permissions(bundle / hostProgram, fs::perms(0755));
    fs::copy_file("/usr/bin/socat", bundle / "Contents/MacOS/Test");
    fs::permissions(bundle / "Contents/MacOS/Test", fs::perms(0755));
    // The target is resolved from Contents/MacOS, so it leads to Contents/Resources and stays
    // inside the bundle.
    fs::create_symlink("../Resources/a b%.txt", bundle / "Contents/MacOS/link");
    return bundle;
}

// Requirement for an identifier signed by the team of the given key. It holds no code hash, so it
// fits different builds from one signer.
std::string anchorRequirement(const SigningKey& key, const std::string& identifier = hostID) {
    return cs::requirementText({identifier, cs::teamID(key.publicKey()), std::nullopt});
}

// Gives each test a new unsigned bundle and a new key. Tests sign it themselves, since when and
// with what key they sign is what they vary. If socat is missing, the skip in SetUp keeps the test
// body from running.
class CodeSignature : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("socat")) GTEST_SKIP() << "socat is not installed";
        bundle = makeBundle(dir.path());
    }
    testsupport::TempDir dir;
    fs::path bundle;
    SigningKey key = SigningKey::generate();
};

TEST(CodeSignatureText, Requirements) {
    // A code hash is written as 40 hex digits; the refused cases below use 39 digits, 41 digits
    // and a non-hex letter.
    const std::string hash(40, 'a');
    struct Case { std::string text; std::optional<cs::Requirement> expected; };
    // No expected value means the parser must refuse the text. Extra blanks and a tab between
    // words are accepted, and upper-case hash digits come back in lower case. An identifier alone
    // is refused, as is a signer or hash clause without an identifier.
    const Case cases[] = {
        {"identifier \"app.vantor.mac\" and anchor apple generic and certificate leaf[subject.OU] = \"ABC123\"",
         cs::Requirement{"app.vantor.mac", "ABC123", std::nullopt}},
        {"identifier  \"a-b.c\"  and\tcdhash H\"" + std::string(40, 'F') + "\"", cs::Requirement{"a-b.c", std::nullopt, std::string(40, 'f')}},
        {"identifier \"x\" and cdhash H\"" + hash.substr(1) + "\"", std::nullopt},
        {"identifier \"x\" and cdhash H\"" + hash + "0\"", std::nullopt},
        {"identifier \"x\" and cdhash H\"" + std::string(39, 'a') + "g\"", std::nullopt},
        {"identifier \"x y\" and cdhash H\"" + hash + "\"", std::nullopt},
        {"identifier \"x\\\"\" and cdhash H\"" + hash + "\"", std::nullopt},
        {"identifier \"x\" and anchor apple generic and certificate leaf[subject.OU] = \"AB-C\"", std::nullopt},
        {"identifier \"x\" and anchor apple", std::nullopt},
        {"identifier \"x\" or cdhash H\"" + hash + "\"", std::nullopt},
        {"anchor apple generic", std::nullopt},
        {"identifier \"x\"", std::nullopt},
        {"", std::nullopt},
        {"identifier \"unclosed", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cs::parseRequirement(c.text), c.expected) << c.text;
    // Writing an accepted requirement and parsing it again must give the same value. The texts
    // themselves may differ, for instance in spacing or in the case of the hash.
    for (const auto& c : cases) {
        if (c.expected) EXPECT_EQ(cs::parseRequirement(cs::requirementText(*c.expected)), c.expected);
    }
    // With a team present the hash is left out, so a later build by the same team still matches.
    // Without one, the hash is all that can tie the requirement to the code.
    EXPECT_EQ(cs::designatedRequirement({"id", "TEAM", hash}), "identifier \"id\" and anchor apple generic and certificate leaf[subject.OU] = \"TEAM\"");
    EXPECT_EQ(cs::designatedRequirement({"id", std::nullopt, hash}), "identifier \"id\" and cdhash H\"" + hash + "\"");
}

TEST(CodeSignatureText, ManifestsRefused) {
    const std::string sha(64, 'a');
    const std::string head = "vantor-code-signature 1\n";
    struct Case { std::string text; bool parses; };
    // An entry has six fields separated by tabs: kind, path, octal mode, size, value and
    // identifier, with a dash for an absent one. The value is a 64-digit hash for a file and the
    // target for a link, whose size must equal the target's length: ab is 2, so 3 is refused. Mode
    // 798 is not octal, and the size of twenty nines exceeds 64 bits.
    const Case cases[] = {
        {head, true},
        {head + "dir\tContents\t755\t0\t-\t-\n", true},
        {head + "file\tContents/MacOS/P\t755\t3\t" + sha + "\tapp.x\n", true},
        {head + "file\tContents/Resources/P\t644\t3\t" + sha + "\tapp.x\n", false},  // an identifier off a program
        {head + "file\tContents/a\t644\t3\t" + sha.substr(1) + "\t-\n", false},
        {head + "link\tContents/l\t777\t2\tab\t-\n", true},
        {head + "link\tContents/l\t777\t3\tab\t-\n", false},
        {head + "dir\tContents/b\t755\t0\t-\t-\ndir\tContents/a\t755\t0\t-\t-\n", false},  // out of order
        {head + "dir\tContents\t755\t0\t-\t-\ndir\tContents\t755\t0\t-\t-\n", false},      // twice
        {head + "dir\t../x\t755\t0\t-\t-\n", false},
        {head + "dir\t/x\t755\t0\t-\t-\n", false},
        {head + "dir\tContents/_CodeSignature\t755\t0\t-\t-\n", false},
        {head + "dir\tContents\t755\t0\t-\t-", false},  // no final newline
        {head + "dir\tContents\t798\t0\t-\t-\n", false},
        {head + "file\tContents/a\t644\t99999999999999999999\t" + sha + "\t-\n", false},
        {head + "file\tContents/a%2\t644\t3\t" + sha + "\t-\n", false},
        {"vantor-code-signature 2\n", false},
        {head + "pipe\tContents/a\t644\t0\t-\t-\n", false},
        // Only the writer's own spelling: it would write these differently.
        {head + "dir\tCon\x17tents\t755\t0\t-\t-\n", false},
        {head + "dir\tCon tents\t755\t0\t-\t-\n", false},
        {head + "dir\tCon%20tents\t755\t0\t-\t-\n", true},
        {head + "dir\tCon%2atents\t755\t0\t-\t-\n", false},
        {head + "dir\tCon%41tents\t755\t0\t-\t-\n", false},
        {head + "dir\tContents\t0755\t0\t-\t-\n", false},
        {head + "dir\tContents\t755\t00\t-\t-\n", false},
        {head + "dir\tContents\t755\t0\t\t-\n", false},
        {head + "link\tContents/l\t777\t1\t-\t-\n", true},
    };
    // Accepting a single spelling per manifest means that parsing and writing back yields the same
    // bytes, which the round trip in the next test relies on.
    for (const auto& c : cases) EXPECT_EQ(cs::Manifest::parse(c.text).has_value(), c.parses) << c.text;
}

TEST_F(CodeSignature, SignedBundleVerifiesAndRoundTrips) {
    cs::sign(bundle, &key, ids);
    const auto text = testsupport::TempDir::read(bundle / "Contents/_CodeSignature/CodeResources");
    const auto manifest = cs::Manifest::parse(text);
    ASSERT_TRUE(manifest);
    // Compared byte for byte with the file on disk, not just entry by entry.
    EXPECT_EQ(manifest->text(), text);
    const auto* link = manifest->find("Contents/MacOS/link");
    ASSERT_TRUE(link);
    // Lookups and values use plain names; the escaping exists in the manifest text alone.
    EXPECT_EQ(link->value, "../Resources/a b%.txt");
    EXPECT_TRUE(manifest->find("Contents/Resources/a b%.txt"));
    EXPECT_EQ(manifest->find(hostProgram)->identifier, hostID);
    EXPECT_EQ(manifest->find("Contents/MacOS/Test")->identifier, "Test");

    const auto info = cs::staticInfo(bundle);  // the bundle means its CFBundleExecutable
    ASSERT_TRUE(info);
    EXPECT_EQ(info->identifier, "Test");
    EXPECT_EQ(info->teamID, cs::teamID(key.publicKey()));
    EXPECT_EQ(info->teamID->size(), 26u);
    // The code hash is the first 40 of the 64 hex digits the manifest holds for the program.
    EXPECT_EQ(info->cdhash, manifest->find("Contents/MacOS/Test")->value.substr(0, 40));
    EXPECT_EQ(cs::staticInfo(bundle / hostProgram)->identifier, hostID);
}

// Makes one change to a freshly signed bundle per case and verifies it with the helper as the
// program in question. Damage to the helper or to the manifest counts as a failed signature, while
// a change elsewhere in the bundle counts as invalid resources.
TEST_F(CodeSignature, AnyChangeBreaksTheBundle) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::int32_t status;
    };
    // The first case changes nothing; it shows that the failures below come from the change and
    // not from the setup.
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&) {}, cs::status::ok},
        {"a resource's byte", [](const fs::path& b) { writeFile(b / "Contents/Resources/a b%.txt", "resourcE\n"); },
         cs::status::resourcesInvalid},
        {"an extra file", [](const fs::path& b) { writeFile(b / "Contents/Resources/extra", ""); }, cs::status::resourcesInvalid},
        {"an extra folder", [](const fs::path& b) { fs::create_directory(b / "Contents/Empty"); }, cs::status::resourcesInvalid},
        {"a missing file", [](const fs::path& b) { fs::remove(b / "Contents/Info.plist"); }, cs::status::resourcesInvalid},
        {"a mode", [](const fs::path& b) { fs::permissions(b / "Contents/Info.plist", fs::perms(0666)); }, cs::status::resourcesInvalid},
        {"setuid", [](const fs::path& b) { ::chmod((b / "Contents/MacOS/Test").c_str(), 04755); }, cs::status::resourcesInvalid},
        {"a link's target", [](const fs::path& b) {
             // The old link has to go first, because create_symlink fails when the name already
             // exists.
             fs::remove(b / "Contents/MacOS/link");
             fs::create_symlink("../Info.plist", b / "Contents/MacOS/link");
         }, cs::status::resourcesInvalid},
        {"the program's byte", [](const fs::path& b) {
             // Opening for both reading and writing keeps the content; writing alone would empty
             // the file. One byte is overwritten in place, so the size stays the same and just the
             // hash can reveal it.
             std::fstream f(b / hostProgram, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(100);
             f.put('\x7f');
         }, cs::status::signatureFailed},
        {"the manifest", [](const fs::path& b) {
             // The added line keeps the sorted order, as zzz comes after Contents, so it is not
             // refused for being out of place.
             std::ofstream(b / "Contents/_CodeSignature/CodeResources", std::ios::app) << "dir\tzzz\t755\t0\t-\t-\n";
         }, cs::status::signatureFailed},
        {"the signature taken away", [](const fs::path& b) {
             fs::remove(b / "Contents/_CodeSignature/Signature");
         }, cs::status::ok},  // still whole, but ad hoc now: no team
        {"no manifest", [](const fs::path& b) { fs::remove_all(b / "Contents/_CodeSignature"); }, cs::status::notSigned},
    };
    for (const auto& c : cases) {
        // A new folder per case keeps one change from leaking into the next.
        testsupport::TempDir here;
        const auto b = makeBundle(here.path());
        cs::sign(b, &key, ids);
        c.change(b);
        const auto v = cs::verifyBundle(b, hostProgram);
        EXPECT_EQ(v.status, c.status) << c.name;
    }
}

TEST_F(CodeSignature, SigningRefusesWhatCannotBeChecked) {
    fs::create_symlink("/etc/passwd", bundle / "Contents/Resources/out");
    EXPECT_THROW(cs::sign(bundle, &key, ids), std::runtime_error);
    fs::remove(bundle / "Contents/Resources/out");
    // From Contents/Resources, the three steps up pass Contents and Test.app and end in the folder
    // that holds the bundle, so this relative link leaves it just as the absolute one did.
    fs::create_symlink("../../../x", bundle / "Contents/Resources/out");
    EXPECT_THROW(cs::sign(bundle, &key, ids), std::runtime_error);
    fs::remove(bundle / "Contents/Resources/out");
    ::chmod((bundle / "Contents/Info.plist").c_str(), 02644);
    // Mode 02644 is 0644 with the set-group-ID bit added, and that bit alone makes signing refuse.
    EXPECT_THROW(cs::sign(bundle, &key, ids), std::runtime_error);
    ::chmod((bundle / "Contents/Info.plist").c_str(), 0644);
    // With the link removed and the mode restored the same bundle signs, so the earlier refusals
    // left nothing behind that blocks it.
    EXPECT_NO_THROW(cs::sign(bundle, &key, ids));
}

// ---- Running processes ---------------------------------------------------

struct Listener {
    // The socket is listening once the constructor returns, so a child started afterwards can
    // connect even before accept is called.
    explicit Listener(const fs::path& path) : path(path) {
        // Close-on-exec keeps the listening socket out of the programs the tests start.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The struct was zeroed and the last byte is left alone, so the path stays terminated.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~Listener() { ::close(fd); }
    // The next connection, waited for on the socket.
    int accept() {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 20 seconds and then returns -1, so a helper that fails to start makes the
        // test fail instead of hanging.
        if (::poll(&p, 1, 20000) != 1) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    fs::path path;
    int fd = -1;
};

// One connected helper: its process, our end of the socket and the token taken from it. The
// destructor body closes the socket before the members go, so the helper loses its connection
// before the child object is destroyed.
struct Peer {
    std::unique_ptr<testsupport::PipedChild> child;
    int fd = -1;
    std::optional<cs::ProcessToken> token;
    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
};

// Starts `program` (prefixed by `wrapper`, e.g. setpriv) as a socat that connects to the listener.
std::unique_ptr<Peer> connectFrom(Listener& listener, const fs::path& program, std::vector<std::string> wrapper = {}) {
    // The command line is the wrapper, then the program, then two socat addresses that join its
    // standard streams to the socket. With a wrapper such as setpriv, the program becomes that
    // command's argument.
    auto peer = std::make_unique<Peer>();
    wrapper.push_back(program.string());
    wrapper.push_back("STDIO");
    wrapper.push_back("UNIX-CONNECT:" + listener.path.string());
    peer->child = std::make_unique<testsupport::PipedChild>(wrapper, testsupport::environmentWith({}));
    peer->fd = listener.accept();
    // The token stays empty if no connection arrived, so callers assert it before use.
    if (peer->fd >= 0) peer->token = cs::ProcessToken::ofPeer(peer->fd);
    return peer;
}

TEST_F(CodeSignature, RunningPeers) {
    Listener listener(dir / "s.sock");
    const auto other = SigningKey::generate();
    cs::sign(bundle, &key, ids);
    const auto info = cs::staticInfo(bundle / hostProgram);
    ASSERT_TRUE(info);

    // The signed build, against each form of requirement.
    {
        auto peer = connectFrom(listener, bundle / hostProgram);
        ASSERT_TRUE(peer->token);
        EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(key)), cs::status::ok);
        EXPECT_EQ(cs::checkProcess(*peer->token, *cs::designatedRequirement(*info)), cs::status::ok);
        // Pins the exact build by its hash, with no team named.
        EXPECT_EQ(cs::checkProcess(*peer->token, cs::requirementText({hostID, std::nullopt, info->cdhash})), cs::status::ok);
        // The signature is valid here; the key belongs to another team, so it is the requirement
        // that fails and not the signature.
        EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(other)), cs::status::requirementFailed);
        EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(key, "app.vantor.mac")), cs::status::requirementFailed);
        // A text that cannot be parsed has its own status, so a mistake in the requirement is not
        // taken for a peer that fails it.
        EXPECT_EQ(cs::checkProcess(*peer->token, "identifier \"x\" or anything"), cs::status::requirementSyntax);
        const auto running = cs::processInfo(*peer->token);
        ASSERT_TRUE(running);
        // What is learned from the running process must equal what was read from the file before
        // it started.
        EXPECT_EQ(*running, *info);
    }
    // The system's own socat: not in a signed bundle.
    {
        // The bytes are the same as the bundled helper's, so the differing result comes from where
        // the program lies.
        auto peer = connectFrom(listener, "/usr/bin/socat");
        ASSERT_TRUE(peer->token);
        EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(key)), cs::status::notSigned);
    }
}

TEST_F(CodeSignature, RefusedPeers) {
    Listener listener(dir / "s.sock");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::int32_t status;
    };
    const auto other = SigningKey::generate();
    // Each preparation leaves a helper that still starts and connects, so the refusal comes from
    // the check and not from a failed launch.
    const std::vector<Case> cases = {
        {"signed by another key", [&](const fs::path& b) { cs::sign(b, &other, ids); }, cs::status::requirementFailed},
        {"one byte of the program changed", [&](const fs::path& b) {
             // Signing comes first; done after the edit, it would simply record the changed byte
             // as correct.
             cs::sign(b, &key, ids);
             // A letter of a message text, so the program still runs.
             std::string bytes = testsupport::TempDir::read(b / hostProgram);
             const auto at = bytes.find("Usage:");
             ASSERT_NE(at, std::string::npos);
             std::fstream f(b / hostProgram, std::ios::in | std::ios::out | std::ios::binary);
             // Turns the U of Usage: into a lower-case letter, which keeps the file length and
             // leaves the code itself as it was.
             f.seekp(static_cast<std::streamoff>(at));
             f.put('u');
         }, cs::status::signatureFailed},
        {"ad hoc", [&](const fs::path& b) { cs::sign(b, nullptr, ids); }, cs::status::requirementFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir here;
        const auto b = makeBundle(here.path());
        // Has to finish before the helper starts, since the check compares the running program
        // with its signed bundle.
        c.prepare(b);
        auto peer = connectFrom(listener, b / hostProgram);
        ASSERT_TRUE(peer->token);
        EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(key)), c.status);
    }
}

TEST_F(CodeSignature, AdHocCopyAcceptedByItsHash) {
    Listener listener(dir / "s.sock");
    cs::sign(bundle, nullptr, ids);
    const auto info = cs::staticInfo(bundle / hostProgram);
    ASSERT_TRUE(info);
    // No key means no team, so the designated requirement must fall back to the code hash.
    EXPECT_FALSE(info->teamID);
    const auto requirement = cs::designatedRequirement(*info);
    ASSERT_TRUE(requirement);
    EXPECT_NE(requirement->find("cdhash"), std::string::npos);
    auto peer = connectFrom(listener, bundle / hostProgram);
    ASSERT_TRUE(peer->token);
    EXPECT_EQ(cs::checkProcess(*peer->token, *requirement), cs::status::ok);
    // A well-formed hash that is not the helper's: the requirement parses but does not match.
    EXPECT_EQ(cs::checkProcess(*peer->token, cs::requirementText({hostID, std::nullopt, std::string(40, '0')})),
              cs::status::requirementFailed);
}

TEST_F(CodeSignature, ReplacedWhileRunning) {
    Listener listener(dir / "s.sock");
    cs::sign(bundle, &key, ids);
    auto peer = connectFrom(listener, bundle / hostProgram);
    ASSERT_TRUE(peer->token);
    // An update puts a new, validly signed file in its place while the old one runs.
    fs::copy_file("/usr/bin/socat", dir / "new", fs::copy_options::overwrite_existing);
    // The extra bytes give the new file a different hash, while the program in front of them is
    // unchanged.
    std::ofstream(dir / "new", std::ios::app) << "update";
    fs::permissions(dir / "new", fs::perms(0755));
    // Rename puts a different file at the path, and the running process keeps the old one. Writing
    // into the file in place would not do, as Linux refuses that while it is being executed.
    fs::rename(dir / "new", bundle / hostProgram);
    // Signing again makes the bundle on disk consistent, so the status can come just from the
    // process no longer matching the file at its path.
    cs::sign(bundle, &key, ids);
    EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(key)), cs::status::staticCodeChanged);
}

TEST_F(CodeSignature, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user (setpriv)";
    if (!testsupport::onPath("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    // Open enough for the other user to run the program and reach the socket.
    fs::permissions(dir.path(), fs::perms(0755));
    Listener listener(dir / "s.sock");
    ::chmod(listener.path.c_str(), 0666);
    cs::sign(bundle, &key, ids);
    // setpriv changes the user and group and then replaces itself with the helper, so the
    // connection is made under user 65534.
    auto peer = connectFrom(listener, bundle / hostProgram,
                            {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(peer->token);
    EXPECT_EQ(peer->token->uid(), 65534u);
    // The requirement is one the helper meets under our own user, as RunningPeers shows, so the
    // user makes the difference.
    EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(key)), cs::status::otherUser);
}

TEST_F(CodeSignature, GonePeerIsRefused) {
    Listener listener(dir / "s.sock");
    cs::sign(bundle, &key, ids);
    auto peer = connectFrom(listener, bundle / hostProgram);
    // The token is taken while the helper is alive and has to be refused once that process is
    // gone.
    ASSERT_TRUE(peer->token);
    peer->child->closeInput();
    ::kill(peer->child->pid(), SIGKILL);
    // A killed process keeps its ID until its parent collects it, so the wait is needed before the
    // process is really gone.
    peer->child->wait();
    EXPECT_EQ(cs::checkProcess(*peer->token, anchorRequirement(key)), cs::status::param);
}

}  // namespace code_signature_test
