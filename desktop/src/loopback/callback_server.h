// The body of a sign-in listener thread: waits for the browser's one
// callback connection, answers it and hands the outcome over. Runs on a
// thread of its own, one per sign-in.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "loopback/callback_request.h"

namespace brindal::loopback {

inline constexpr std::chrono::milliseconds kCallbackWait{190'000};
inline constexpr std::chrono::milliseconds kAcceptPause{80};
inline constexpr std::chrono::seconds kConnectionTimeout{5};
inline constexpr size_t kRequestByteLimit = 8192;
// The request line and the header lines together, from the accept: what a
// connection that sends nothing takes with one read time-out for each.
inline constexpr std::chrono::seconds kRequestHeadTimeout{2 * kConnectionTimeout};

// Receives the reply of a usable callback, or none.
using HandOver = std::function<void(std::optional<SignInReply>)>;

// Set from any thread, it ends a listener's wait for a connection.
using StopSignal = std::shared_ptr<const std::atomic<bool>>;

// Takes ownership of the non-blocking `listener_fd`. Serves at most one
// connection accepted within `wait` (measured on the monotonic clock), always
// with a result page, and closes it; then calls `hand_over` exactly once on
// this thread and closes the listening socket. Only connections from this
// process's user count: any other is closed at once, unanswered, and the
// wait goes on. `stop`, when set, ends the wait as its time running out does.
void serve_sign_in_callback(int listener_fd, HandOver hand_over,
                            std::chrono::milliseconds wait = kCallbackWait, StopSignal stop = nullptr);

}  // namespace brindal::loopback
