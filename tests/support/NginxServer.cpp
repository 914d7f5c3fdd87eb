/*
 * Runs a real nginx over TLS on the loopback address, with every file it needs kept in one
 * temporary directory. Starting goes in a fixed order: a throwaway CA and host certificate are
 * made with openssl, a free port is picked, the configuration is written around both, then nginx
 * is spawned and its pid file awaited. The certificate steps, the configuration, the logs and the
 * error texts share that directory, so a failure at any stage can be reported from the log left
 * there. Stopping ends the child and can be repeated.
 */
#include "support/NginxServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "support/ChildProcess.h"

namespace testsupport {

namespace {

// A port free on 127.0.0.1 right now (the kernel's choice, released for nginx to take).
int freePort() {
    // The address below leaves sin_port at zero, which asks bind for an unused port; getsockname
    // then reads back which one was given. A result of 0 means no port could be found.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Waits for `file` to appear in its folder, on inotify's events; false after `seconds`.
bool waitForFile(const std::filesystem::path& file, double seconds) {
    // Non-blocking matters for the drain loop below: read has to fail once the queue is empty
    // instead of hanging there past the deadline.
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    ::inotify_add_watch(fd, file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The look comes after the watch is set. A file that appears before the watch is found here,
    // and one that appears later raises an event, so neither order loses it.
    bool found = std::filesystem::exists(file);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is cut to whole milliseconds, so 0.4 ms would become 0 and poll would
        // return at once. A time already past would be negative, which poll takes as no limit. The
        // floor of 1 rules out both.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) > 0) {
            char buffer[4096];
            // The events' contents are not used, since they only serve as a wake-up. They are read
            // away so that the next poll sleeps until something new happens in the folder.
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        }
        // A file exists before its contents do. An empty one keeps the loop waiting for the later
        // close-after-write event, so the pid has been written by then.
        found = std::filesystem::exists(file) && std::filesystem::file_size(file) > 0;
    }
    ::close(fd);
    return found;
}

}  // namespace

NginxServer::NginxServer(std::string host, std::string locations) : host_(std::move(host)), locations_(std::move(locations)) {}

// The members are destroyed after this body, so nginx is ended while dir_ still holds its files.
NginxServer::~NginxServer() { stop(); }

bool NginxServer::available() { return std::filesystem::exists("/usr/sbin/nginx") && onPath("openssl"); }

bool NginxServer::makeCertificates() {
    const auto d = dir_.path().string();
    // The third openssl step reads this as its -extfile. The host goes into subjectAltName because
    // TLS clients match the name there.
    dir_.write("leaf.ext", "subjectAltName=DNS:" + host_ + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The order is binding, as each step uses files of the ones before: the first makes the
    // self-signed CA and its key, the second the server's key and signing request, the third signs
    // that request with the CA.
    const std::vector<std::vector<std::string>> steps{
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", d + "/ca.key",
         "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Vantor nginx test CA", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", d + "/leaf.key", "-out",
         d + "/leaf.csr", "-subj", "/CN=" + host_},
        {"openssl", "x509", "-req", "-in", d + "/leaf.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
         "-out", d + "/leaf.pem", "-days", "2", "-extfile", d + "/leaf.ext"},
    };
    for (const auto& step : steps) {
        // Output and errors of all steps are appended to one log, so the message shows what led up
        // to the failing step too.
        if (runChild(step, {"PATH=/usr/bin:/bin"}, {.path = d + "/openssl.log", .append = true, .errorsToo = true}) != 0) {
            error_ = "openssl failed: " + TempDir::read(dir_ / "openssl.log");
            return false;
        }
    }
    // Only the CA's certificate is kept in memory, for clients to trust; its key stays in the
    // directory.
    caPEM_ = TempDir::read(dir_ / "ca.pem");
    return !caPEM_.empty();
}

bool NginxServer::start() {
    if (!available()) {
        error_ = "nginx or openssl is not installed";
        return false;
    }
    if (!makeCertificates()) return false;
    std::filesystem::create_directories(root());
    port_ = freePort();
    const auto d = dir_.path().string();
    std::ostringstream conf;
    // With no daemon and no master process, the spawned pid is the serving process itself, so
    // stop() has just one process to end. The temp paths are all moved into the directory, away
    // from the defaults built into nginx.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\nerror_log " << d
         << "/error.log info;\nevents { worker_connections 64; }\nhttp {\n"
         << "  log_format vantor '$status \"$request\" \"$http_user_agent\" \"$http_if_modified_since\"';\n"
         << "  access_log " << d << "/access.log vantor;\n"
         << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n  scgi_temp_path " << d
         << "/scgi;\n  server_tokens off;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n    server_name " << host_ << ";\n"
         << "    ssl_certificate " << d << "/leaf.pem;\n    ssl_certificate_key " << d << "/leaf.key;\n"
         << "    root " << root().string() << ";\n" << locations_ << "\n  }\n}\n";
    dir_.write("nginx.conf", conf.str());
    pid_ = spawnChild({"/usr/sbin/nginx", "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"}, {"PATH=/usr/bin:/bin"},
                      {.path = d + "/nginx.out", .errorsToo = true});
    // The pid file is the sign that nginx got through its configuration and opened its socket.
    if (pid_ < 0 || !waitForFile(dir_ / "nginx.pid", 15)) {
        // Both sources are read because errors can go to the error log or to the output of the
        // process.
        error_ = "nginx did not start: " + TempDir::read(dir_ / "error.log") + TempDir::read(dir_ / "nginx.out");
        stop();
        return false;
    }
    return true;
}

void NginxServer::stop() {
    if (pid_ > 0) endChild(pid_);
    // Clearing the pid makes a second stop(), such as the destructor's after a failed start, do
    // nothing.
    pid_ = -1;
}

// Reads the file afresh on each call, oldest request first; the list is empty when there is no log
// yet.
std::vector<std::string> NginxServer::accessLog() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
