#pragma once
// Debian's nginx as a real HTTPS peer: one server on 127.0.0.1 with a certificate for the given
// host from a CA made for the run (by the openssl program), serving files from a folder of the
// fixture's own. The fixture writes the configuration, starts nginx in the foreground without a
// master process, waits for its pid file, and ends it.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

class NginxServer {
public:
    // `locations`: nginx "location" blocks placed in the server block as they stand; files are
    // served from root(). The access log writes one line a request:
    // <status> "<request line>" "<User-Agent>" "<If-Modified-Since>".
    NginxServer(std::string host, std::string locations);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False (with the reason in error()) when nginx or openssl is missing or would not start.
    bool start();
    void stop();

    static bool available();
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    const std::string& caCertificatePEM() const { return caPEM_; }
    std::filesystem::path root() const { return dir_ / "www"; }
    std::vector<std::string> accessLog() const;

private:
    bool makeCertificates();

    std::string host_, locations_;
    TempDir dir_;
    std::string caPEM_, error_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
