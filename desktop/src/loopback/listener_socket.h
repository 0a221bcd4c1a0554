// Opens the one-shot sign-in listener socket. Any thread.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace brindal::loopback {

struct ListenerSocket {
    int fd = -1;  // the caller owns it
    uint16_t port = 0;
};

// An IPv4 stream socket on 127.0.0.1 at a port the system chose, listening,
// non-blocking and close-on-exec. The error is the operating system's text.
Result<ListenerSocket> open_listener();

}  // namespace brindal::loopback
