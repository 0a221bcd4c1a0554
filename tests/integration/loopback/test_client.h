// A plain TCP client standing in for the browser. Test thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brindal::loopback::testing {

// A blocking connection to 127.0.0.1:`port`; -1 when refused.
int connect_to(uint16_t port);
// The same in two steps, for a test that must hold the descriptor before it
// connects: a new socket (-1 on failure), then whether it connected.
int open_client_socket();
bool connect_socket(int fd, uint16_t port);
// Closes with a reset (SO_LINGER of 0) instead of an orderly shutdown.
void reset_and_close(int fd);
// One of the two whole responses kept in tests/fixtures/loopback.
std::string fixture_response(std::string_view name);
void send_bytes(int fd, std::string_view bytes);
// Everything the server sends until it closes or resets the connection.
std::string read_until_closed(int fd);
// Sends `request`, optionally half-closes, reads the answer and closes.
std::string send_request(uint16_t port, std::string_view request, bool half_close = false);
// Number of descriptors open in this process.
size_t open_descriptor_count();

}  // namespace brindal::loopback::testing
