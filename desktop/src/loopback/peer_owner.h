// Which user owns the other end of a loopback TCP connection. Any thread.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

#include "base/result.h"

namespace brindal::loopback {

// The user that owns the peer's socket of the connected TCP socket `fd`, as
// the kernel's socket diagnostics tell it, else as /proc/net/tcp (or tcp6)
// lists it. Only a peer on this machine whose process still holds its
// socket can be found.
Result<uid_t> peer_socket_owner(int fd);

// The owner of the socket whose local address is `local` and whose remote
// address is `remote`, in the text of /proc/net/tcp or /proc/net/tcp6; none
// when it is not listed or its process has closed it.
std::optional<uid_t> socket_owner_in_table(std::string_view table, const sockaddr_storage& local,
                                           const sockaddr_storage& remote);

}  // namespace brindal::loopback
