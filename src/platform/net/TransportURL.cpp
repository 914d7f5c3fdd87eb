/*
 * Parses addresses with libcurl's URL API and reads their parts back from the same handle. parse
 * begins with an empty handle and resolving with a copy of its own; both then go through adopt,
 * which cleans the text, sets it and drops the parts that are not kept. Copying a value duplicates
 * the handle, so changing one never touches another.
 */
#include "platform/net/TransportURL.h"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>

namespace platform {

namespace {
// The flags curl itself uses when it follows a Location header.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool hasControlBytes(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Without the cast, bytes of 0x80 and up would be negative where char is signed, and UTF-8
        // text would count as control bytes.
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}
}  // namespace

void TransportURL::Free::operator()(void* h) const { curl_url_cleanup(static_cast<CURLU*>(h)); }

TransportURL::TransportURL(const TransportURL& other) : handle_(curl_url_dup(static_cast<CURLU*>(other.handle()))) {}

TransportURL& TransportURL::operator=(const TransportURL& other) {
    if (this != &other) handle_.reset(curl_url_dup(static_cast<CURLU*>(other.handle())));
    return *this;
}

std::optional<TransportURL> TransportURL::adopt(void* raw, std::string_view text) {
    TransportURL url(raw);
    auto* h = static_cast<CURLU*>(raw);
    text = trimmed(text);
    // Checked after trimming, so a trailing line end passes while one in the middle is refused.
    if (text.empty() || hasControlBytes(text)) return std::nullopt;
    std::string s(text);
    if (curl_url_set(h, CURLUPART_URL, s.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
    curl_url_set(h, CURLUPART_USER, nullptr, 0);
    curl_url_set(h, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(h, CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(h, CURLUPART_FRAGMENT, nullptr, 0);
    return url;
}

std::optional<TransportURL> TransportURL::parse(std::string_view text) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    return adopt(h, text);
}

std::optional<TransportURL> TransportURL::resolving(std::string_view reference) const {
    CURLU* h = curl_url_dup(static_cast<CURLU*>(handle()));
    if (!h) return std::nullopt;
    return adopt(h, reference);
}

std::string TransportURL::part(int which) const {
    char* out = nullptr;
    if (curl_url_get(static_cast<CURLU*>(handle()), static_cast<CURLUPart>(which), &out, 0) != CURLUE_OK || !out)
        return {};
    std::string s(out);
    curl_free(out);
    return s;
}

std::string TransportURL::scheme() const {
    auto s = part(CURLUPART_SCHEME);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string TransportURL::host() const { return part(CURLUPART_HOST); }

std::optional<int> TransportURL::port() const {
    auto p = part(CURLUPART_PORT);
    if (p.empty()) return std::nullopt;
    try {
        return std::stoi(p);
    } catch (...) {
        return std::nullopt;
    }
}

std::string TransportURL::string() const { return part(CURLUPART_URL); }

}  // namespace platform
