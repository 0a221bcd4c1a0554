#include "loopback/listener_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "base/text.h"

namespace brindal::loopback {

namespace {

constexpr int kBacklog = 128;

Error close_with_error(int fd) {
    // errno is saved first because close() may change it.
    int error_number = errno;
    ::close(fd);
    return text::os_error(error_number);
}

}  // namespace

Result<ListenerSocket> open_listener() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return text::os_error(errno);

    int reuse = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) return close_with_error(fd);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(0);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return close_with_error(fd);
    if (::listen(fd, kBacklog) != 0) return close_with_error(fd);

    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return close_with_error(fd);

    int non_blocking = 1;
    if (::ioctl(fd, FIONBIO, &non_blocking) != 0) return close_with_error(fd);

    return ListenerSocket{fd, ntohs(bound.sin_port)};
}

}  // namespace brindal::loopback
