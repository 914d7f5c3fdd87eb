#pragma once
// URLs after RFC 3986: parsing, composing, file URLs and percent-encoding.
//
// A URL keeps its components percent-encoded as written; accessors that say "decoded" undo
// the encoding. Parsing is strict: characters that may not appear in a URL (space, controls,
// non-ASCII, a lone '%') make `parse` fail instead of being guessed at.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Which characters stay as they are when percent-encoding. Everything else (and always '%')
// becomes %XX with upper-case hex.
enum class PercentEncodeSet {
    unreserved,     // ALPHA DIGIT - . _ ~ (a query item name or value; the safest choice)
    pathComponent,  // a single path segment: unreserved plus ! $ & ' ( ) * + , ; = : @
    path,           // a whole path: pathComponent plus '/'
    query,          // a whole query: path plus '?'
    fragment,       // same as query
    userInfo,       // unreserved plus ! $ & ' ( ) * + , ; =
    host,           // unreserved plus ! $ & ' ( ) * + , ; =
};

std::string percentEncode(std::string_view text, PercentEncodeSet allowed);
// Absent when a '%' is not followed by two hex digits, or the result is not valid UTF-8.
// '+' stays '+' (it is not a space outside of HTML forms).
std::optional<std::string> percentDecode(std::string_view text);

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;  // absent: "name" alone; empty: "name="
    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URL {
public:
    // Parses an absolute URL ("https://host/p?q#f", "file:///tmp/x", "mailto:a@b") or a relative
    // reference ("../x?y"). Absent on characters outside the URL alphabet, a bad '%', a '%' in the
    // host (so a host check and the connection always see the same name), more than one '@', a bad
    // port (not digits, or above 65535), an unclosed IPv6 bracket, or an empty string.
    static std::optional<URL> parse(std::string_view text);
    // Parses as `parse` does, but the URL composes back (absoluteString) with its scheme and host
    // in the case they were written: an address handed on as the user wrote it. scheme() and host()
    // still answer in lower case, for comparisons.
    static std::optional<URL> parseAsWritten(std::string_view text);

    // "file://" URL for a local path. A relative path is made absolute against the current
    // directory. With `isDirectory` the URL ends in '/'.
    static URL fileURL(const std::filesystem::path& path, bool isDirectory = false);

    // Components. Scheme and host are lower-cased (both are case-insensitive); the others are as written.
    // Composed back into text, a URL from parseAsWritten keeps the scheme and host as written.
    bool isAbsolute() const { return scheme_.has_value(); }
    const std::optional<std::string>& scheme() const { return scheme_; }
    // Decoded host without IPv6 brackets ("::1" for "http://[::1]/"). Absent when there is no authority.
    std::optional<std::string> host() const;
    std::optional<std::string> user() const;      // decoded
    std::optional<std::string> password() const;  // decoded
    std::optional<std::uint16_t> port() const { return port_; }
    // The path decoded ("/a b" for "/a%20b"). A path that does not decode reads as written.
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    // The query and fragment as written (still percent-encoded), without '?' or '#'.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The query split on '&' into decoded name/value pairs, in order; absent when there is no query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // The last path segment, decoded ("" for "/" or an empty path).
    std::string lastPathComponent() const;
    // Extension of the last path component without the dot ("" when it has none).
    std::string pathExtension() const;

    // The URL composed back into text.
    std::string absoluteString() const;

    bool isFileURL() const { return scheme_ && *scheme_ == "file"; }
    // The local path of a file URL (decoded). Absent for other schemes, a non-local host, or
    // a path that decodes to something holding NUL.
    std::optional<std::filesystem::path> filePath() const;

    // Appends one path segment (percent-encoded; '/' inside `component` separates segments).
    // With `isDirectory` a trailing '/' is kept.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;
    // Appends items to the query; names and values are encoded with PercentEncodeSet::unreserved.
    URL appendingQueryItems(const std::vector<URLQueryItem>& items) const;
    // RFC 3986 reference resolution of `relative` against this URL (dot segments removed).
    // Absent when `relative` does not parse.
    std::optional<URL> resolving(std::string_view relative) const;
    URL resolving(const URL& relative) const;

    // The same URL with its path tidied by its text alone: "." segments go, ".." takes away the
    // segment before it (never above the root), doubled separators collapse and no trailing
    // separator stays. No link is followed and no disk is read.
    URL standardized() const;
    // standardized().path() without the copy.
    std::string standardizedPath() const;

    // Setters for composing (values are encoded as needed).
    URL withScheme(std::string_view scheme) const;
    URL withHost(std::string_view host) const;
    URL withPort(std::optional<std::uint16_t> port) const;
    URL withPercentEncodedPath(std::string_view path) const;
    URL withQuery(std::optional<std::string_view> percentEncodedQuery) const;
    URL withFragment(std::optional<std::string_view> percentEncodedFragment) const;

    // Compared by absoluteString().
    friend bool operator==(const URL& a, const URL& b) { return a.absoluteString() == b.absoluteString(); }
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) {
        return a.absoluteString() <=> b.absoluteString();
    }

private:
    std::optional<std::string> scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> userInfo_;  // encoded
    std::string host_;                     // encoded, lower-cased, brackets kept for IPv6
    std::optional<std::uint16_t> port_;
    std::string path_;                     // encoded
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    // parseAsWritten: scheme and host as they were written, for absoluteString only.
    std::optional<std::string> writtenScheme_;
    std::optional<std::string> writtenHost_;
};

}  // namespace platform
