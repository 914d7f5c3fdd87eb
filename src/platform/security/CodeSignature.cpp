/*
 * Signs a bundle by listing its contents in a manifest, and checks bundles and running processes
 * against such a manifest. walk() serves both directions: scan() turns its entries into the
 * Manifest that sign() writes, and verifyBundle() compares a fresh walk with the Manifest that
 * readSigned() parsed. Process checks start from a ProcessToken, use openRunning() and bundleOf()
 * to find the bundle, and end in verifyBundle() with the open executable, or in readSigned() when
 * only the identity is wanted. Signing reports failure by exception, checking by status code or an
 * empty optional. Calls share no mutable state.
 */
#include "platform/security/CodeSignature.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "platform/foundation/Data.h"
#include "platform/foundation/RelativePath.h"

#ifndef SO_PEERPIDFD
// Lets the code build against system headers that lack the constant. A kernel that does not know
// the option fails the getsockopt() in ofPeer(), which then falls back to pidfd_open.
#define SO_PEERPIDFD 77
#endif

namespace platform::codesign {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view signatureFolder = "Contents/_CodeSignature";
constexpr std::string_view manifestName = "Contents/_CodeSignature/CodeResources";
constexpr std::string_view signatureName = "Contents/_CodeSignature/Signature";
// First line of every manifest. parse() wants it byte for byte, so changing it makes all manifests
// already written unreadable.
constexpr std::string_view manifestHeader = "vantor-code-signature 1";
// 64 MiB (67,108,864 bytes). readSigned() treats a larger manifest like an absent one, so the
// bundle counts as not signed.
constexpr std::size_t maxManifestBytes = 64u << 20;

// Bytes outside the printable ASCII range, '%' and the space are written as %XX.
std::string escape(std::string_view s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up compare as large values and c >> 4
    // stays within 0..15 as an index into digits.
    for (unsigned char c : s) {
        // Tab and newline fall in this range, which is what lets text() use them as separators.
        // "My App" becomes "My%20App": 0x20 gives the digits 2 and 0. This condition must stay the
        // same as needsEscape(), or unescape() would refuse what is written here.
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool needsEscape(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '%'; }

// Only the one spelling escape() writes is read, so a manifest has a single text.
std::optional<std::string> unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c != '%') {
            // A byte that escape() would have encoded may not stand here in raw form.
            if (needsEscape(c)) return std::nullopt;
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Two digits must follow the '%'. In "%20" with i = 0, i + 2 is 2 and below the size 3; in
        // "%2" it equals the size and the text is refused.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        // hexValue() also accepts lower case for the sake of parseRequirement(), so it is ruled
        // out here: "%2f" is refused for its spelling alone.
        if (hi < 0 || lo < 0 || (s[i + 1] >= 'a' && s[i + 1] <= 'f') || (s[i + 2] >= 'a' && s[i + 2] <= 'f'))
            return std::nullopt;
        const auto decoded = static_cast<unsigned char>(hi * 16 + lo);
        // An escape that was not needed is refused too: "%41" is 'A', which escape() leaves plain.
        if (!needsEscape(decoded)) return std::nullopt;
        out.push_back(static_cast<char>(decoded));
        i += 2;
    }
    return out;
}

// Keeps empty pieces, so n separators give n + 1 pieces and an empty input gives one empty piece:
// "a\nb\n" splits into "a", "b" and "". The callers use that last empty piece to demand a final
// newline. The views point into s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// Lower case only, so that digests can be compared as plain strings.
bool isHex(std::string_view s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

const char* kindName(Entry::Kind k) {
    switch (k) {
        case Entry::Kind::directory: return "dir";
        case Entry::Kind::file: return "file";
        case Entry::Kind::link: return "link";
    }
    // Reached only for a value outside the enumeration.
    return "file";
}

// Programs are the files directly in Contents/MacOS and Contents/Helpers.
bool isProgramPath(std::string_view path) {
    // "Contents/MacOS/App" qualifies; "Contents/MacOS/lib/App" does not, because of the further
    // '/', nor does the bare folder prefix.
    for (std::string_view folder : {"Contents/MacOS/", "Contents/Helpers/"})
        if (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
            path.find('/', folder.size()) == std::string_view::npos)
            return true;
    return false;
}

bool underSignatureFolder(std::string_view path) {
    // The '/' after the prefix matters: "Contents/_CodeSignatureX" is an ordinary entry that has
    // to be listed and checked.
    return path == signatureFolder ||
           (path.size() > signatureFolder.size() && path.substr(0, signatureFolder.size()) == signatureFolder &&
            path[signatureFolder.size()] == '/');
}

// One entry as found on disk. A bad entry is still returned rather than thrown, since scan() turns
// it into an exception and verifyBundle() into a status.
struct Walked {
    Entry entry;
    bool bad = false;  // setuid, setgid, a link out, or another kind of file
    std::string why;
};

// Every entry but the signature folder, without hashing, in bytewise path order.
std::vector<Walked> walk(const fs::path& bundle) {
    std::vector<Walked> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec), end;
    if (ec) throw std::runtime_error("cannot read " + bundle.string());
    for (; it != end; it.increment(ec)) {
        if (ec) throw std::runtime_error("cannot read " + bundle.string());
        const std::string rel = it->path().lexically_relative(bundle).generic_string();
        if (underSignatureFolder(rel)) {
            // The folder is neither listed nor entered. It holds the manifest itself, which could
            // not contain its own hash, and sign() writes its temporary files there.
            if (rel == signatureFolder) it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        // lstat() describes a link itself and not its target, so links are recorded as links.
        if (::lstat(it->path().c_str(), &st) != 0) throw std::runtime_error("cannot read " + rel);
        Walked w;
        w.entry.path = rel;
        w.entry.mode = st.st_mode & 07777;
        if (S_ISDIR(st.st_mode)) {
            w.entry.kind = Entry::Kind::directory;
        } else if (S_ISREG(st.st_mode)) {
            w.entry.kind = Entry::Kind::file;
            w.entry.size = static_cast<std::uint64_t>(st.st_size);
        } else if (S_ISLNK(st.st_mode)) {
            w.entry.kind = Entry::Kind::link;
            // A link's own permission bits mean nothing on Linux, so one fixed value is recorded
            // to keep manifests comparable.
            w.entry.mode = 0777;
            // One byte more than the reported length, because readlink() cuts off silently. With a
            // length of 5 the buffer holds 6; a result of 6 means the target grew since lstat()
            // and may be incomplete, so the walk gives up.
            std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
            const ssize_t n = ::readlink(it->path().c_str(), target.data(), target.size());
            if (n < 0 || static_cast<std::size_t>(n) >= target.size()) throw std::runtime_error("cannot read " + rel);
            target.resize(static_cast<std::size_t>(n));
            w.entry.size = target.size();
            w.entry.value = target;
            // Judged from the link's own place in the bundle, which is why its relative path is
            // passed along with the target.
            if (!linkStaysInside(rel, target)) {
                w.bad = true;
                w.why = "a link out of the bundle: " + rel;
            }
        } else {
            w.bad = true;
            w.why = "neither a file, a folder nor a link: " + rel;
        }
        // Applies to folders as well as files, and comes last so that its reason replaces one set
        // above.
        if (st.st_mode & (S_ISUID | S_ISGID)) {
            w.bad = true;
            w.why = "setuid or setgid: " + rel;
        }
        out.push_back(std::move(w));
    }
    // Directory order is arbitrary and differs between file systems. Sorting whole paths also
    // differs from visiting folders in turn: "a.txt" comes before "a/b" because '.' (0x2E) is
    // below '/' (0x2F). Manifest::parse() and find() rely on this same order.
    std::sort(out.begin(), out.end(), [](const Walked& a, const Walked& b) { return a.entry.path < b.entry.path; });
    return out;
}

// Hex SHA-256 of a regular read of the file, or nothing when it cannot be opened or its length is
// not the expected one. O_NOFOLLOW refuses a link that has taken the file's place since the walk.
std::optional<std::string> hashFile(const fs::path& file, std::uint64_t expectedSize) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint64_t n = 0;
    const auto d = security::sha256(fd, &n);
    ::close(fd);
    // Comparing the count of bytes hashed with the size from the earlier lstat() catches a file
    // that grew or shrank in between.
    if (!d || n != expectedSize) return std::nullopt;
    return security::hex(*d);
}

// Reads a whole regular file of at most limit bytes. Too large, not regular, a link or unreadable
// all give the same empty result.
std::optional<std::string> readSmallFile(const fs::path& file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked on the open descriptor, so the facts belong to the very file that is read below, and
    // the limit holds before any memory is allocated.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // read() may return less than asked for or be interrupted, so it is repeated until the buffer
    // is full. End of file before that means the file shrank, and the partial content is dropped.
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != out.size()) return std::nullopt;
    return out;
}

bool writeFile(const fs::path& file, std::string_view bytes) {
    // Written beside the target and then renamed over it, so a reader sees either the old file or
    // the complete new one. The temporary lies in the same folder because rename() cannot cross
    // file systems.
    const auto temporary = file.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        if (!f.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !f.flush()) return false;
    }
    return ::rename(temporary.c_str(), file.c_str()) == 0;
}

// "ed25519 <public key base64>\n<signature base64>\n"
struct SignatureFile {
    std::array<std::uint8_t, 32> publicKey{};
    Data signature;
};

std::optional<SignatureFile> parseSignature(std::string_view text) {
    auto lines = split(text, '\n');
    // Two lines with a final newline split into three pieces, the last one empty. Anything after
    // the second newline is therefore refused.
    if (lines.size() != 3 || !lines[2].empty()) return std::nullopt;
    if (lines[0].substr(0, 8) != "ed25519 ") return std::nullopt;
    const auto key = base64Decode(lines[0].substr(8));
    const auto sig = base64Decode(lines[1]);
    // An Ed25519 public key is 32 bytes and a signature 64. The key length must be settled before
    // the copy into the fixed array below.
    if (!key || key->size() != 32 || !sig || sig->size() != 64) return std::nullopt;
    SignatureFile s;
    std::copy(key->begin(), key->end(), s.publicKey.begin());
    s.signature = *sig;
    return s;
}

// What readSigned() found. The manifest is filled in only when status is ok; a team id is present
// only when a signature was there and verified.
struct Signed {
    std::int32_t status = status::notSigned;
    Manifest manifest;
    std::optional<std::string> teamID;
};

// The manifest, with its signature checked when there is one. Nothing is hashed but the manifest.
Signed readSigned(const fs::path& bundle) {
    Signed out;
    const auto text = readSmallFile(bundle / manifestName, maxManifestBytes);
    // The default status notSigned stands: without a manifest there is nothing to check, even if a
    // signature file exists.
    if (!text) return out;
    struct stat st {};
    // lstat() makes a link at this place count as a signature. readSmallFile() then refuses to
    // follow it, so the result is signatureFailed and not an ad hoc bundle.
    if (::lstat((bundle / signatureName).c_str(), &st) == 0) {
        const auto sigText = readSmallFile(bundle / signatureName, 4096);
        const auto sig = sigText ? parseSignature(*sigText) : std::nullopt;
        // Verified over the exact bytes read, before they are parsed. The key comes from the
        // signature file itself, so success shows only that its holder signed the manifest; who
        // that is must be settled by comparing the team id, as satisfies() does.
        if (!sig || !security::verifyEd25519(sig->publicKey, text->data(), text->size(), sig->signature.data(),
                                             sig->signature.size())) {
            out.status = status::signatureFailed;
            return out;
        }
        out.teamID = teamID(sig->publicKey);
    }
    // An ad hoc manifest arrives here unverified by any key, so parse() has to withstand arbitrary
    // text.
    auto manifest = Manifest::parse(*text);
    if (!manifest) {
        out.status = status::signatureFailed;
        return out;
    }
    out.manifest = std::move(*manifest);
    out.status = status::ok;
    return out;
}

Info infoOf(const Signed& s, const Entry& program) {
    Info info;
    info.identifier = program.identifier;
    info.teamID = s.teamID;
    // The first 40 of the 64 hex digits that parse() guarantees for a file, that is 160 of the 256
    // bits.
    info.cdhash = program.value.substr(0, 40);
    return info;
}

// The identifier must match in either form. When the requirement names a team, an ad hoc bundle
// fails since it has none. A requirement with neither team nor cdhash is never met.
bool satisfies(const Info& info, const Requirement& r) {
    if (info.identifier != r.identifier) return false;
    if (r.teamID) return info.teamID && *info.teamID == *r.teamID;
    if (r.cdhash) return info.cdhash && *info.cdhash == *r.cdhash;
    return false;
}

// Tokens of a requirement: words, '=', quoted strings ("…" and H"…"), without escapes.
std::optional<std::vector<std::string>> tokens(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            ++i;
            continue;
        }
        // An H belongs to a quoted string only when the quote follows directly; otherwise it
        // begins an ordinary word.
        if (c == '"' || (c == 'H' && i + 1 < text.size() && text[i + 1] == '"')) {
            // Finds the opening quote at i, or at i + 1 after an H. A missing closing quote
            // refuses the whole text.
            const std::size_t open = text.find('"', i);
            const std::size_t close = text.find('"', open + 1);
            if (close == std::string_view::npos) return std::nullopt;
            const auto inner = text.substr(open + 1, close - open - 1);
            if (inner.find('\\') != std::string_view::npos) return std::nullopt;
            // The quotes stay in the token, so a quoted "and" cannot pass for the keyword and.
            out.emplace_back(text.substr(i, close + 1 - i));
            i = close + 1;
            continue;
        }
        if (c == '=') {
            out.emplace_back("=");
            ++i;
            continue;
        }
        std::size_t j = i;
        // A word also ends at '=' or a quote, so spaces around them are optional:
        // leaf[subject.OU]="X" gives three tokens. The first character is none of these here, so j
        // moves on by at least one and the outer loop ends.
        while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n' && text[j] != '=' && text[j] != '"')
            ++j;
        out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

std::optional<std::string> quoted(const std::string& token, bool hashForm = false) {
    // Strips the quotes, and the H in the hash form. For H"ab", five characters long, skip is 2
    // and the result is the 5 - 2 - 1 = 2 characters between the quotes.
    const std::size_t skip = hashForm ? 2 : 1;
    if (token.size() < skip + 1 || token.back() != '"') return std::nullopt;
    if (hashForm ? token.substr(0, 2) != "H\"" : token.front() != '"') return std::nullopt;
    return token.substr(skip, token.size() - skip - 1);
}

// Letters, digits and the characters in extra, at least one in all. Accepted names thus hold no
// quote, backslash or space, and requirementText() can put them back between quotes unchanged.
bool safeToken(std::string_view s, std::string_view extra) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

// One line per entry with six tab-separated fields, for example file, Contents/MacOS/App, 755,
// 5120, the hash and App. These bytes are what gets signed and parse() accepts no other spelling,
// so a change here needs the same change there.
std::string Manifest::text() const {
    std::string out(manifestHeader);
    out.push_back('\n');
    for (const auto& e : entries) {
        // Room for seven octal digits and the terminator; permission bits up to 07777 need four.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", e.mode);
        out += kindName(e.kind);
        out += '\t' + escape(e.path) + '\t' + mode + '\t' + std::to_string(e.size) + '\t';
        // A folder has no value, and "-" keeps the field from being empty, which parse() refuses.
        out += e.kind == Entry::Kind::directory ? std::string("-") : escape(e.value);
        out += '\t' + (e.identifier ? escape(*e.identifier) : std::string("-"));
        out.push_back('\n');
    }
    return out;
}

std::optional<Manifest> Manifest::parse(std::string_view text) {
    auto lines = split(text, '\n');
    // The header and the empty piece after the final newline are the least there can be; a
    // manifest with no entries is still valid.
    if (lines.size() < 2 || lines.front() != manifestHeader || !lines.back().empty()) return std::nullopt;
    Manifest m;
    // Starts after the header and stops before the empty last piece.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const auto fields = split(lines[i], '\t');
        if (fields.size() != 6) return std::nullopt;
        Entry e;
        if (fields[0] == "dir") e.kind = Entry::Kind::directory;
        else if (fields[0] == "file") e.kind = Entry::Kind::file;
        else if (fields[0] == "link") e.kind = Entry::Kind::link;
        else return std::nullopt;
        auto path = unescape(fields[1]);
        // Paths are later joined to the bundle's folder, so an absolute one is refused. The
        // signature folder is refused because walk() never reports it and such an entry could
        // never match.
        if (!path || path->empty() || path->front() == '/' || underSignatureFolder(*path)) return std::nullopt;
        // With no empty, "." or ".." part, a path cannot climb out of the bundle by its spelling,
        // and each entry has just one spelling. Doubled and trailing slashes fail here as well.
        for (auto part : split(*path, '/'))
            if (part.empty() || part == "." || part == "..") return std::nullopt;
        e.path = std::move(*path);
        // Numbers as the writer spells them: no leading zero.
        if (fields[2].empty() || fields[2].size() > 4 || (fields[2].size() > 1 && fields[2][0] == '0')) return std::nullopt;
        unsigned mode = 0;
        for (char c : fields[2]) {
            if (c < '0' || c > '7') return std::nullopt;
            // Octal digits gathered from the left: "755" goes 7, 61, 493. At most four digits keep
            // the value within 07777.
            mode = mode * 8 + static_cast<unsigned>(c - '0');
        }
        e.mode = mode;
        // Nineteen digits always fit into 64 bits: the largest, 9,999,999,999,999,999,999, is
        // below 2^64, about 1.8 * 10^19. The sum below therefore cannot overflow.
        if (fields[3].empty() || fields[3].size() > 19 || (fields[3].size() > 1 && fields[3][0] == '0')) return std::nullopt;
        for (char c : fields[3]) {
            if (c < '0' || c > '9') return std::nullopt;
            e.size = e.size * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // Every field holds something; "-" is a folder's value, and no identifier. A link's target
        // is read as written, so a target of "-" is itself.
        for (const auto& f : fields)
            if (f.empty()) return std::nullopt;
        if (e.kind != Entry::Kind::directory) {
            auto v = unescape(fields[4]);
            if (!v) return std::nullopt;
            e.value = std::move(*v);
        } else if (fields[4] != "-") {
            return std::nullopt;
        }
        if (fields[5] != "-") {
            auto id = unescape(fields[5]);
            if (!id || *id == "-") return std::nullopt;
            e.identifier = std::move(*id);
        }
        // Each kind is held to the fields that scan() can give it: a folder has neither size,
        // value nor identifier, and a link's size is the length of its target.
        switch (e.kind) {
            case Entry::Kind::directory:
                if (!e.value.empty() || e.size != 0 || e.identifier) return std::nullopt;
                break;
            case Entry::Kind::file:
                // infoOf() takes a prefix of this value and verifyBundle() compares it with a
                // computed digest, so both depend on its form.
                if (!isHex(e.value, 64)) return std::nullopt;
                // Identifiers belong to programs only. Since verifyBundle() wants an identifier, a
                // file elsewhere in the bundle can never be verified as a program.
                if (e.identifier && !isProgramPath(e.path)) return std::nullopt;
                break;
            case Entry::Kind::link:
                if (e.value.empty() || e.size != e.value.size() || e.identifier) return std::nullopt;
                break;
        }
        // Strictly ascending, so duplicates are refused too. The binary search in find() and the
        // pairing by index in verifyBundle() need this.
        if (!m.entries.empty() && !(m.entries.back().path < e.path)) return std::nullopt;
        m.entries.push_back(std::move(e));
    }
    return m;
}

const Entry* Manifest::find(std::string_view path) const {
    // Needs entries in ascending path order, which parse() and scan() provide. The pointer
    // returned points into entries and is valid only while the manifest lives unchanged.
    auto it = std::lower_bound(entries.begin(), entries.end(), path,
                               [](const Entry& e, std::string_view p) { return e.path < p; });
    return it != entries.end() && it->path == path ? &*it : nullptr;
}

std::string teamID(const std::array<std::uint8_t, 32>& publicKey) {
    const auto d = security::sha256(publicKey.data(), publicKey.size());
    // 26 characters of 5 bits each keep 130 bits of the hash.
    return security::base32(d.data(), d.size()).substr(0, 26);
}

std::optional<Requirement> parseRequirement(std::string_view text) {
    const auto t = tokens(text);
    if (!t) return std::nullopt;
    const auto& k = *t;
    Requirement r;
    if (k.size() < 2 || k[0] != "identifier") return std::nullopt;
    auto id = quoted(k[1]);
    if (!id || !safeToken(*id, ".-")) return std::nullopt;
    r.identifier = *id;
    // The eight tokens between the identifier and the team. With "identifier", the name and the
    // team that makes 2 + 8 + 1 = 11, hence the size below and the team at index 10.
    const std::vector<std::string> anchor = {"and", "anchor", "apple", "generic", "and", "certificate", "leaf[subject.OU]", "="};
    if (k.size() == 11 && std::equal(anchor.begin(), anchor.end(), k.begin() + 2)) {
        auto team = quoted(k[10]);
        // Letters and digits only; the identifier above may also hold '.' and '-'.
        if (!team || !safeToken(*team, "")) return std::nullopt;
        r.teamID = *team;
        return r;
    }
    if (k.size() == 5 && k[2] == "and" && k[3] == "cdhash") {
        auto h = quoted(k[4], true);
        if (!h || h->size() != 40) return std::nullopt;
        std::string lower;
        for (char c : *h) {
            if (hexValue(c) < 0) return std::nullopt;
            // Either case is accepted in the text but lower case is stored, since satisfies()
            // compares with the lower-case hash from the manifest.
            lower.push_back(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
        }
        r.cdhash = lower;
        return r;
    }
    return std::nullopt;
}

std::string requirementText(const Requirement& r) {
    // The team is preferred when both are set, in the same order as satisfies().
    if (r.teamID)
        return "identifier \"" + r.identifier + "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
               *r.teamID + "\"";
    return "identifier \"" + r.identifier + "\" and cdhash H\"" + r.cdhash.value_or("") + "\"";
}

std::optional<std::string> designatedRequirement(const Info& info) {
    if (!info.identifier) return std::nullopt;
    Requirement r{*info.identifier, std::nullopt, std::nullopt};
    // The team form goes on matching after the program is rebuilt and signed with the same key.
    // The cdhash form, left for ad hoc code, fits only these exact program bytes.
    if (info.teamID) r.teamID = info.teamID;
    else if (info.cdhash) r.cdhash = info.cdhash;
    else return std::nullopt;
    return requirementText(r);
}

Manifest scan(const fs::path& bundle, const std::map<std::string, std::string>& identifiers) {
    Manifest m;
    for (auto& w : walk(bundle)) {
        // The first bad entry in path order ends the scan, so nothing is written for a bundle that
        // could not be verified later.
        if (w.bad) throw std::runtime_error("cannot sign " + w.why);
        if (w.entry.kind == Entry::Kind::file) {
            // The size comes from the walk and hashFile() insists on it, so size and hash in the
            // manifest describe the same content.
            auto digest = hashFile(bundle / w.entry.path, w.entry.size);
            if (!digest) throw std::runtime_error("cannot read " + w.entry.path);
            w.entry.value = *digest;
            if (isProgramPath(w.entry.path)) {
                auto it = identifiers.find(w.entry.path);
                w.entry.identifier = it != identifiers.end() ? it->second : fs::path(w.entry.path).filename().string();
            }
        }
        m.entries.push_back(std::move(w.entry));
    }
    return m;
}

// Writes the manifest and, with a key, the signature over it. The bundle must not change from the
// scan on, or the later check fails.
void sign(const fs::path& bundle, const security::SigningKey* key, const std::map<std::string, std::string>& identifiers) {
    std::error_code ec;
    // Done before the scan: if Contents has to be created too, it is then listed like any other
    // folder.
    fs::create_directories(bundle / signatureFolder, ec);
    if (ec) throw std::runtime_error("cannot make " + (bundle / signatureFolder).string());
    // An exception from the scan leaves an earlier manifest and signature in place.
    const std::string text = scan(bundle, identifiers).text();
    // The old signature goes before the new manifest comes, as it would not match the new text.
    // Until the new one is written the bundle reads as ad hoc, and without a key it stays so.
    fs::remove(bundle / signatureName, ec);
    if (!writeFile(bundle / manifestName, text)) throw std::runtime_error("cannot write the manifest");
    if (key) {
        // Signs the same string that was written, not a second rendering or a re-read file.
        const auto sig = key->sign(text.data(), text.size());
        const Data pub(key->publicKey().begin(), key->publicKey().end());
        const std::string body = "ed25519 " + base64Encode(pub) + "\n" + base64Encode(Data(sig.begin(), sig.end())) + "\n";
        if (!writeFile(bundle / signatureName, body)) throw std::runtime_error("cannot write the signature");
    }
}

Verification verifyBundle(const fs::path& bundle, const std::string& program, const Requirement* requirement,
                          int runningFd) {
    // Info is filled in as soon as the program's entry is known and stays filled when a later step
    // fails, so callers must look at status before using it.
    Verification v;
    const Signed s = readSigned(bundle);
    v.status = s.status;
    if (s.status != status::ok) return v;
    const Entry* entry = s.manifest.find(program);
    // A program has to be a listed file with an identifier; a link to a program does not count as
    // one.
    if (!entry || entry->kind != Entry::Kind::file || !entry->identifier) {
        v.status = status::notSigned;
        return v;
    }
    v.info = infoOf(s, *entry);
    if (requirement && !satisfies(v.info, *requirement)) {
        v.status = status::requirementFailed;
        return v;
    }
    // The program: its size, then its bytes (from the running image when given).
    const int fd = runningFd >= 0 ? runningFd : ::open((bundle / program).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Only possible when the file is opened by path here: it is listed but missing, unreadable or
    // a link.
    if (fd < 0) {
        v.status = status::resourcesInvalid;
        return v;
    }
    struct stat st {};
    std::optional<security::Digest> digest;
    std::uint64_t n = 0;
    // The size is compared first, so a file of the wrong length is turned down without being read.
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == entry->size;
    // A descriptor handed in may stand at any offset, and hashing must begin at the first byte.
    // This moves the caller's offset.
    if (sized && ::lseek(fd, 0, SEEK_SET) == 0) digest = security::sha256(fd, &n);
    // A descriptor passed in stays the caller's to close.
    if (fd != runningFd) ::close(fd);
    // A wrong program gives signatureFailed, while a wrong file elsewhere in the bundle gives
    // resourcesInvalid below.
    if (!sized || !digest || n != entry->size || security::hex(*digest) != entry->value) {
        v.status = status::signatureFailed;
        return v;
    }
    // Everything else, strictly.
    std::vector<Walked> found;
    try {
        // walk() throws when an entry cannot be read or vanishes midway; that becomes a status
        // here.
        found = walk(bundle);
    } catch (const std::exception&) {
        v.status = status::resourcesInvalid;
        return v;
    }
    // Equal counts plus equal paths at every index below mean that nothing is missing and nothing
    // was added. Both lists are sorted alike, so no lookup is needed.
    if (found.size() != s.manifest.entries.size()) {
        v.status = status::resourcesInvalid;
        return v;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Entry& want = s.manifest.entries[i];
        const Walked& got = found[i];
        // A bad entry fails even if the manifest lists it in the same form. The program's own
        // path, mode and size on disk are compared here as well, also when its bytes came from
        // runningFd.
        if (got.bad || got.entry.path != want.path || got.entry.kind != want.kind || got.entry.mode != want.mode ||
            got.entry.size != want.size) {
            v.status = status::resourcesInvalid;
            return v;
        }
        if (want.kind == Entry::Kind::link && got.entry.value != want.value) {
            v.status = status::resourcesInvalid;
            return v;
        }
        // The program's hash was settled above. The other files are hashed one by one and the
        // first mismatch ends the check.
        if (want.kind == Entry::Kind::file && want.path != program) {
            const auto d = hashFile(bundle / want.path, want.size);
            if (!d || *d != want.value) {
                v.status = status::resourcesInvalid;
                return v;
            }
        }
    }
    v.status = status::ok;
    return v;
}

// Works on the path's text and touches no file: /opt/X.app/Contents/MacOS/App gives /opt/X.app and
// "Contents/MacOS/App". Any folder name under Contents passes; whether a program may stand there
// is decided by the manifest.
std::optional<std::pair<fs::path, std::string>> bundleOf(const fs::path& program) {
    const fs::path folder = program.parent_path();
    const fs::path contents = folder.parent_path();
    if (!program.has_filename() || contents.filename() != "Contents" || folder.filename().empty()) return std::nullopt;
    return std::pair{contents.parent_path(),
                     "Contents/" + folder.filename().string() + "/" + program.filename().string()};
}

std::optional<std::string> bundleProgram(const fs::path& bundle) {
    const auto plist = readSmallFile(bundle / "Contents/Info.plist", 1 << 20);
    if (!plist) return std::nullopt;
    // Finds the first such key directly followed by its string, without parsing the XML. A
    // property list in binary form does not match and gives no program.
    static const std::regex executable(R"(<key>CFBundleExecutable</key>\s*<string>([^<]+)</string>)");
    std::smatch m;
    if (!std::regex_search(*plist, m, executable)) return std::nullopt;
    const std::string name = m[1];
    // The name is appended to Contents/MacOS/, and without a '/' or dot name it stays directly
    // inside that folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    return "Contents/MacOS/" + name;
}

// Reads Info.plist, the manifest and the signature only. The program file may differ from its
// entry or be absent, so use staticInfo() where the bytes matter.
std::optional<Info> signedInfo(const fs::path& bundle) {
    const auto program = bundleProgram(bundle);
    if (!program) return std::nullopt;
    const Signed s = readSigned(bundle);
    if (s.status != status::ok) return std::nullopt;
    const Entry* entry = s.manifest.find(*program);
    if (!entry || entry->kind != Entry::Kind::file || !entry->identifier) return std::nullopt;
    return infoOf(s, *entry);
}

std::optional<Info> staticInfo(const fs::path& path) {
    fs::path program = path;
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined is treated as a
    // program and fails later in the check.
    if (fs::is_directory(path, ec)) {
        const auto inside = bundleProgram(path);
        if (!inside) return std::nullopt;
        program = path / *inside;
    }
    const auto where = bundleOf(program);
    if (!where) return std::nullopt;
    // No requirement and no descriptor: the whole bundle is checked, and the program is read from
    // its path.
    auto v = verifyBundle(where->first, where->second);
    if (v.status != status::ok) return std::nullopt;
    return v.info;
}

ProcessToken::~ProcessToken() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

ProcessToken& ProcessToken::operator=(ProcessToken&& o) noexcept {
    // Without this test, assigning a token to itself would close the descriptor it goes on
    // holding.
    if (this != &o) {
        if (pidfd_ >= 0) ::close(pidfd_);
        pid_ = o.pid_;
        uid_ = o.uid_;
        gid_ = o.gid_;
        pidfd_ = o.pidfd_;
        // The descriptor has one owner. The source keeps its ids, but with -1 its destructor
        // closes nothing and alive() is false.
        o.pidfd_ = -1;
    }
    return *this;
}

bool ProcessToken::alive() const {
    // Signal 0 delivers nothing and only tests whether the process exists and may be signalled, so
    // one that this user may not signal also reads as not alive.
    return pidfd_ >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd_, 0, nullptr, 0) == 0;
}

std::optional<ProcessToken> ProcessToken::ofPeer(int socketFd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // These are the credentials the kernel recorded when the connection was made, not those of
    // whoever holds the socket now.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.pid <= 0)
        return std::nullopt;
    int pidfd = -1;
    socklen_t fdLen = sizeof pidfd;
    // Prefers the pidfd that the kernel ties to the peer itself; opening one by number is left for
    // kernels without this option.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &fdLen) != 0 || pidfd < 0) {
        pidfd = static_cast<int>(::syscall(SYS_pidfd_open, cred.pid, 0));
        if (pidfd < 0) return std::nullopt;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return ProcessToken(cred.pid, cred.uid, cred.gid, pidfd);
}

std::optional<ProcessToken> ProcessToken::ofSelf() {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (pidfd < 0) return std::nullopt;
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return ProcessToken(::getpid(), ::getuid(), ::getgid(), pidfd);
}

namespace {

// When status is ok, fd is open and the caller must close it; in every other case it is -1.
struct RunningProgram {
    std::int32_t status = status::ok;
    int fd = -1;
    fs::path path;
};

// The process's executable, opened through /proc while the pidfd shows the process is still the
// one that was pinned; -67034 when the file at its path is no longer the one that runs.
RunningProgram openRunning(const ProcessToken& token) {
    RunningProgram r;
    // Comes first, before anything under /proc is opened.
    if (token.uid() != ::getuid()) {
        r.status = status::otherUser;
        return r;
    }
    const std::string exe = "/proc/" + std::to_string(token.pid()) + "/exe";
    r.fd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    std::string link(4096, '\0');
    const ssize_t n = ::readlink(exe.c_str(), link.data(), link.size());
    // alive() must come after both the open and the readlink. A pid cannot be reused until its
    // process is reaped, so if the pinned process is still there now, both calls concerned that
    // process. A result that fills the buffer may be cut off and is refused.
    if (r.fd < 0 || n <= 0 || static_cast<std::size_t>(n) >= link.size() || !token.alive()) {
        if (r.fd >= 0) ::close(r.fd);
        r.fd = -1;
        r.status = status::param;
        return r;
    }
    link.resize(static_cast<std::size_t>(n));
    // Linux adds this to the link when the executable's file has been unlinked. Removing it gives
    // the former path, so that a new file placed there is noticed below.
    constexpr std::string_view deleted = " (deleted)";
    if (link.size() > deleted.size() && link.compare(link.size() - deleted.size(), deleted.size(), deleted) == 0)
        link.resize(link.size() - deleted.size());
    r.path = link;
    struct stat running {}, onDisk {};
    if (::fstat(r.fd, &running) != 0) {
        r.status = status::cannotExamine;
    } else if (::stat(link.c_str(), &onDisk) != 0 || onDisk.st_dev != running.st_dev || onDisk.st_ino != running.st_ino) {
        r.status = status::staticCodeChanged;
    }
    if (r.status != status::ok) {
        ::close(r.fd);
        r.fd = -1;
    }
    return r;
}

}  // namespace

Verification checkProcess(const ProcessToken& token, const Requirement* requirement) {
    Verification v;
    RunningProgram running = openRunning(token);
    if (running.status != status::ok) {
        v.status = running.status;
        return v;
    }
    // The path selects the bundle and the manifest entry, while the bytes of the program come from
    // the open descriptor.
    const auto where = bundleOf(running.path);
    if (!where) {
        ::close(running.fd);
        v.status = status::notSigned;
        return v;
    }
    v = verifyBundle(where->first, where->second, requirement, running.fd);
    ::close(running.fd);
    return v;
}

std::int32_t checkProcess(const ProcessToken& token, std::string_view requirement) {
    const auto r = parseRequirement(requirement);
    if (!r) return status::requirementSyntax;
    // The full Verification is reduced to its status; r lives until the call returns, as the
    // pointer requires.
    return checkProcess(token, &*r).status;
}

std::optional<Info> processInfo(const ProcessToken& token) {
    RunningProgram running = openRunning(token);
    // openRunning() serves here only for its checks and the path. The descriptor is closed unread
    // because nothing is hashed.
    if (running.status != status::ok) return std::nullopt;
    ::close(running.fd);
    const auto where = bundleOf(running.path);
    if (!where) return std::nullopt;
    const Signed s = readSigned(where->first);
    if (s.status != status::ok) return std::nullopt;
    const Entry* entry = s.manifest.find(where->second);
    if (!entry || entry->kind != Entry::Kind::file || !entry->identifier) return std::nullopt;
    return infoOf(s, *entry);
}

}  // namespace platform::codesign
