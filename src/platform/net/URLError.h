#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace platform {

// The transport's failures. The numbers are a stable table: services print them in
// their status texts ("URLError -1001"), so a code never changes meaning.
class URLError : public std::exception {
public:
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,       // TLS handshake or protocol failure
        serverCertificateUntrusted = -1202,   // the peer's certificate or name did not verify
        cannotCreateFile = -3000,
        cannotWriteToFile = -3003,
    };

    explicit URLError(Code code, std::string detail = {});

    Code code() const { return code_; }
    int rawValue() const { return static_cast<int>(code_); }
    // Developer detail for logs (curl's or the OS's message); never shown as a status.
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const URLError& other) const { return code_ == other.code_; }

    // Maps a libcurl result (CURLcode) and the socket errno curl saw to a code.
    static Code fromCurl(int curlCode, int osErrno = 0);

private:
    Code code_;
    std::string detail_;
    std::string what_;
};

}  // namespace platform
