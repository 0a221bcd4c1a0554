// The sign-in logic over SignInHost; needs nothing of the GUI.
#include "main/sign_in_core.h"

#include <algorithm>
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

// The unreserved characters of URI syntax; they need no percent-encoding.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Under the mutex.
void end_pending_sign_in(PendingSignIn& pending) {
    // With nothing pending this does nothing, so ending twice is harmless.
    if (!pending.pending_state) return;
    pending.ended_states.push_back(std::move(*pending.pending_state));
    // At most kEndedSignInsKept (64) tokens are kept; the 65th ended token pushes out the oldest.
    if (pending.ended_states.size() > kEndedSignInsKept) pending.ended_states.pop_front();
    pending.pending_state.reset();
}

}  // namespace

// Byte 6 gets the version nibble 4 and byte 8 the variant bits 10: 0xA7 becomes 0x47 and 0xFF
// becomes 0xBF. The 16 bytes give 32 digits, with no hyphens.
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
    // fatal ends the process, so a token is never made from unfilled bytes.
    if (!filled) fatal("could not get random bytes for the sign-in state token: " + filled.error());
    return format_sign_in_state(bytes);
}

// Every other byte becomes %XX in upper-case hexadecimal: a space gives %20, and the UTF-8 bytes
// C3 A9 give %C3%A9.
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

// The token comes from the browser's reply, so it is encoded before going into the query.
std::string sign_in_completion_address(std::string_view base_url, std::string_view token) {
    std::string address(base_url);
    address.append("/auth/enter?token=").append(encode_query_component(token));
    return address;
}

void start_sign_in(const SignInHost& host) {
    std::string state = new_sign_in_state();

    // The listener of an earlier sign-in is reused; only the GUI thread reads or writes this
    // field.
    auto listener = host.pending->listener;
    if (!listener) {
        auto opened = host.open_listener();
        if (!opened) {
            write_diagnostic(kPortFailureLine, opened.error());
            return;
        }
        listener = std::make_shared<loopback::CallbackListener>(opened.value());
        // Listener first, token second, browser last: however quickly the
        // browser comes back, its callback finds both waiting for it.
        host.spawn_listener([host, listener] {
            listener->serve([&host](std::optional<loopback::SignInReply> reply,
                                    std::chrono::steady_clock::time_point accepted_at) {
                finish_sign_in(host, std::move(reply), accepted_at);
            });
        });
        host.pending->listener = listener;
    }

    {
        std::lock_guard lock(host.pending->mutex);
        // The previous token moves to ended_states, so a late callback for it is only logged
        // instead of ending this new sign-in.
        end_pending_sign_in(*host.pending);
        host.pending->pending_state = state;
        // The deadline counts from the start, so a callback accepted more than callback_wait later
        // no longer completes it.
        host.pending->pending_until = std::chrono::steady_clock::now() + host.callback_wait;
    }

    // The port sent to the service is the listener's, so the browser's callback comes back to this
    // process.
    auto opened = host.open_browser(sign_in_start_address(host.base_url(), state, listener->port()));
    if (!opened) {
        write_diagnostic(kBrowserFailureLine, opened.error());
        // Starts all run on one thread, so this can only meet our own token.
        std::lock_guard lock(host.pending->mutex);
        end_pending_sign_in(*host.pending);
    }
}

void finish_sign_in(const SignInHost& host, std::optional<loopback::SignInReply> reply,
                    std::chrono::steady_clock::time_point accepted_at) {
    // A request that is no callback names no sign-in: the browser's own
    // request for the page's icon must not end the one that is pending.
    if (!reply) return;

    bool matched = false;
    {
        std::lock_guard lock(host.pending->mutex);
        PendingSignIn& pending = *host.pending;
        // Past the deadline the token is ended first; it is then in ended_states, so its reply
        // fails the match below and is only logged: started at t, accepted at t + callback_wait +
        // 1 ms, it does not complete.
        if (accepted_at > pending.pending_until) end_pending_sign_in(pending);
        // An empty pending_state equals no string, so with nothing pending no reply matches.
        if (pending.pending_state == reply->state) {
            matched = true;
            end_pending_sign_in(pending);
        } else if (std::find(pending.ended_states.begin(), pending.ended_states.end(), reply->state) ==
                   pending.ended_states.end()) {
            // A token never handed out: whoever guesses has ended the sign-in.
            end_pending_sign_in(pending);
        }
    }

    // The address is built outside the lock; base_url is called here on the listener's thread.
    if (matched) {
        std::string address = sign_in_completion_address(host.base_url(), reply->token);
        // A loop that no longer takes tasks is ending: the completion is dropped.
        (void)host.post_to_gui(
            [load = host.load_completion, address = std::move(address)] { load(address); });
        return;
    }
    // Written for a late, repeated or unknown token alike.
    write_diagnostic(kUnaskedReplyLine);
}

}  // namespace brindal::app
