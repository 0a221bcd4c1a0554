// The loopback listener that the browser brings every sign-in's callback
// to. open(): any thread. serve(): the one listener thread. stop(): any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "loopback/callback_request.h"
#include "loopback/listener_socket.h"

namespace brindal::loopback {

inline constexpr std::chrono::milliseconds kCallbackWait{190'000};
inline constexpr std::chrono::milliseconds kAcceptPause{80};
inline constexpr std::chrono::seconds kConnectionTimeout{5};
inline constexpr size_t kRequestByteLimit = 8192;
// The request line and the header lines together, from the accept: what a
// connection that sends nothing takes with one read time-out for each.
inline constexpr std::chrono::seconds kRequestHeadTimeout{2 * kConnectionTimeout};

// Receives the reply of a usable callback, or none, and when its connection
// was accepted (on the monotonic clock).
using HandOver =
    std::function<void(std::optional<SignInReply> reply, std::chrono::steady_clock::time_point accepted_at)>;

class CallbackListener {
public:
    // Takes ownership of the non-blocking listening socket.
    explicit CallbackListener(ListenerSocket socket) : m_socket(socket) {}
    ~CallbackListener();
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;

    uint16_t port() const { return m_socket.port; }

    // Serves connections one at a time until stop(): each one of this
    // process's user gets a result page, is closed, and then its outcome goes
    // to `hand_over` on this thread. A connection of any other user is closed
    // at once, unanswered. Accept errors only pause the listener: its port
    // stays taken for as long as this object lives.
    void serve(const HandOver& hand_over);
    // Makes serve() return once the connection it serves, if any, is done.
    void stop();

private:
    ListenerSocket m_socket;
    std::atomic<bool> m_stopped = false;
};

}  // namespace brindal::loopback
