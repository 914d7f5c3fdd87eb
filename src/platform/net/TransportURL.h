#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An address parsed by libcurl's own URL parser. The transport hands this very handle
// to curl, so the scheme and host a caller checks are the ones curl contacts.
// User name, password and fragment are dropped: they never go on the wire.
class TransportURL {
public:
    // An absolute URL of any scheme (so a policy can name the wrong scheme); none when
    // curl cannot parse it.
    static std::optional<TransportURL> parse(std::string_view text);

    // A reference (absolute or relative, as a Location header holds it) resolved against
    // this address the way curl resolves redirects.
    std::optional<TransportURL> resolving(std::string_view reference) const;

    std::string scheme() const;  // lower case
    std::string host() const;    // as curl will resolve it; empty when none
    std::optional<int> port() const;
    std::string string() const;  // the whole address

    // The underlying CURLU*, owned by this value.
    void* handle() const { return handle_.get(); }

    TransportURL(const TransportURL& other);
    TransportURL& operator=(const TransportURL& other);
    TransportURL(TransportURL&&) noexcept = default;
    TransportURL& operator=(TransportURL&&) noexcept = default;
    ~TransportURL() = default;

private:
    struct Free {
        void operator()(void* h) const;
    };
    explicit TransportURL(void* handle) : handle_(handle) {}
    static std::optional<TransportURL> adopt(void* handle, std::string_view text);
    std::string part(int which) const;
    std::unique_ptr<void, Free> handle_;
};

}  // namespace platform
