#include "platform/windows/DisplayFailure.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// 0 when something accepted a connection on `path` (a leading '@' for the abstract namespace), else errno.
int tryLocalSocket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path.data(), path.size());
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    if (path[0] == '@') addr.sun_path[0] = '\0';
    else ++len;  // the path's terminating zero
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}
}  // namespace

std::string describeDisplayFailure(const char* name) {
    if (!name || !*name) return "no display is named ($DISPLAY is not set)";
    const std::string shown = std::string("\"") + name + "\"";
    char* rawHost = nullptr;
    int number = 0, screen = 0;
    if (!xcb_parse_display(name, &rawHost, &number, &screen)) return shown + " is not an X display name";
    const std::string host = rawHost ? rawHost : "";
    std::free(rawHost);
    if (!host.empty() && host != "unix") {
        // A remote display: probing it here could wait as long as the failed attempt did.
        return "the X server on " + shown + " could not be reached or refused us (is it running, does it accept TCP "
               "connections, does $XAUTHORITY hold its cookie?)";
    }
    // Xlib tries the abstract socket first, then the file.
    const std::string file = "/tmp/.X11-unix/X" + std::to_string(number);
    int error = tryLocalSocket("@" + file);
    if (error != 0) error = tryLocalSocket(file);
    if (error == 0) {
        return "the X server on " + shown +
               " refused the connection (X authorization, most often: no cookie it accepts in $XAUTHORITY or "
               "~/.Xauthority; its own reason is printed just above)";
    }
    return "nothing answers on " + shown + " (" + std::strerror(error) + "): no X server runs there";
}

}  // namespace platform
