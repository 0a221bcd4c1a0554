// The sign-in logic over SignInHost; needs nothing of the GUI.
#include "main/sign_in_core.h"

#include <span>
#include <utility>

#include "base/diagnostic.h"
#include "base/fatal.h"
#include "platform/process/random.h"

namespace brindal::app {

namespace {

constexpr std::string_view kPortFailureLine = "[auth] could not open a loopback port: ";
constexpr std::string_view kBrowserFailureLine = "[auth] could not open the browser: ";
constexpr std::string_view kUnaskedReplyLine = "[auth] ignoring a sign-in reply that was not asked for";

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string format_sign_in_state(std::array<uint8_t, 16> bytes) {
    bytes[6] = static_cast<uint8_t>(0x40 | (bytes[6] & 0x0F));
    bytes[8] = static_cast<uint8_t>(0x80 | (bytes[8] & 0x3F));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string state;
    state.reserve(32);
    for (uint8_t byte : bytes) {
        state += kDigits[byte >> 4];
        state += kDigits[byte & 0x0F];
    }
    return state;
}

std::string new_sign_in_state() {
    std::array<uint8_t, 16> bytes{};
    auto filled = platform::fill_random(bytes);
    if (!filled) fatal("could not get random bytes for the sign-in state token: " + filled.error());
    return format_sign_in_state(bytes);
}

std::string encode_query_component(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 0x0F];
        }
    }
    return encoded;
}

std::string sign_in_start_address(std::string_view base_url, std::string_view state, uint16_t port) {
    std::string address(base_url);
    address.append("/auth/link?provider=google&state=").append(state);
    address.append("&port=").append(std::to_string(port));
    return address;
}

std::string sign_in_completion_address(std::string_view base_url, std::string_view token) {
    std::string address(base_url);
    address.append("/auth/enter?token=").append(encode_query_component(token));
    return address;
}

void start_sign_in(const SignInHost& host) {
    std::string state = new_sign_in_state();

    auto listener = host.open_listener();
    if (!listener) {
        write_diagnostic(kPortFailureLine, listener.error());
        return;
    }
    auto [fd, port] = listener.value();

    // Listener first, token second, browser last: however quickly the
    // browser comes back, its callback finds both waiting for it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    host.spawn_listener([host, state, fd = fd, stop] {
        loopback::serve_sign_in_callback(
            fd,
            [&](std::optional<loopback::SignInReply> reply) {
                finish_sign_in(host, state, std::move(reply));
            },
            host.listener_wait, stop);
    });

    {
        std::lock_guard lock(host.pending->mutex);
        host.pending->pending_state = state;
        // Only the newest sign-in can complete, so the one before has
        // nothing left to wait for: its port closes rather than stay open
        // to whoever finds it.
        if (host.pending->listener_stop) host.pending->listener_stop->store(true);
        host.pending->listener_stop = std::move(stop);
    }

    auto opened = host.open_browser(sign_in_start_address(host.base_url(), state, port));
    if (!opened) {
        write_diagnostic(kBrowserFailureLine, opened.error());
        // Starts all run on one thread, so this can only meet our own token.
        std::lock_guard lock(host.pending->mutex);
        host.pending->pending_state.reset();
    }
}

void finish_sign_in(const SignInHost& host, const std::string& expected_state,
                    std::optional<loopback::SignInReply> reply) {
    bool matched = false;
    {
        std::lock_guard lock(host.pending->mutex);
        if (host.pending->pending_state == expected_state) {
            host.pending->pending_state.reset();
            matched = true;
        }
    }
    if (!reply) return;

    if (matched && reply->state == expected_state) {
        std::string address = sign_in_completion_address(host.base_url(), reply->token);
        // A loop that no longer takes tasks is ending: the completion is dropped.
        (void)host.post_to_gui(
            [load = host.load_completion, address = std::move(address)] { load(address); });
        return;
    }
    write_diagnostic(kUnaskedReplyLine);
}

}  // namespace brindal::app
