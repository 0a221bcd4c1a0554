// Sign-in through the system browser: the pending state token, starting a
// sign-in and completing it from the loopback listener's reply.
// start_sign_in and load_sign_in_completion: GUI thread (every start on one
// thread). finish_sign_in: the loopback listener's thread. The rest: any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "loopback/callback_request.h"
#include "loopback/callback_server.h"
#include "loopback/listener_socket.h"

namespace brindal::app {

// Managed state: the state token of the newest sign-in that may still
// complete, and the loopback listener that every sign-in sends the browser to.
struct PendingSignIn {
    // Guards the three token fields.
    std::mutex mutex;
    std::optional<std::string> pending_state;
    // A callback accepted later than this no longer completes it.
    std::chrono::steady_clock::time_point pending_until;
    // The tokens of the last few sign-ins that ended, oldest first: a late
    // callback of one of them leaves the pending sign-in alone, where a
    // token never handed out ends it.
    std::deque<std::string> ended_states;
    // Opened by the first sign-in that can and never closed: a browser tab
    // may still bring a callback to its port, which no other process may
    // take meanwhile. GUI thread only.
    std::shared_ptr<loopback::CallbackListener> listener;
};

inline constexpr size_t kEndedSignInsKept = 64;

// A version-4 UUID made of `bytes`, as 32 lower-case hexadecimal digits.
std::string format_sign_in_state(std::array<uint8_t, 16> bytes);
// A fresh state token from the operating system's random source; a failing
// source ends the process.
std::string new_sign_in_state();

// Percent-encodes every UTF-8 byte but ASCII letters, digits and "-._~".
std::string encode_query_component(std::string_view text);

std::string sign_in_start_address(std::string_view base_url, std::string_view state, uint16_t port);
std::string sign_in_completion_address(std::string_view base_url, std::string_view token);

// What a sign-in needs of the rest of the program. start_sign_in(app) fills
// it from the platform; a copy travels with each listener thread.
struct SignInHost {
    PendingSignIn* pending = nullptr;  // lives as long as the process
    std::function<std::string()> base_url;
    std::function<Result<loopback::ListenerSocket>()> open_listener;
    // Runs `body` on a new detached thread.
    std::function<void(std::function<void()> body)> spawn_listener;
    std::function<Result<void>(const std::string& address)> open_browser;
    // Queues `task` on the GUI event loop.
    std::function<Result<void>(std::function<void()> task)> post_to_gui;
    // The completion task's work, on the GUI thread.
    std::function<void(const std::string& address)> load_completion;
    // How long after its start a sign-in can still be completed.
    std::chrono::milliseconds callback_wait = loopback::kCallbackWait;
};

// Opens the loopback listener if there is none yet, records a fresh pending
// state token in place of the one before and opens the service's sign-in
// start address in the system browser.
void start_sign_in(const SignInHost& host);
// The listener's hand-over of one connection accepted at `accepted_at`:
// completes the pending sign-in when the reply carries its token in time.
void finish_sign_in(const SignInHost& host, std::optional<loopback::SignInReply> reply,
                    std::chrono::steady_clock::time_point accepted_at);

}  // namespace brindal::app
