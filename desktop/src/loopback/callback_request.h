// Recognising the browser's sign-in callback request. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindal::loopback {

// What a usable callback brought back; both fields are never empty.
struct SignInReply {
    std::string token;
    std::string state;

    bool operator==(const SignInReply&) const = default;
};

// A "GET" of "/callback" whose query carries non-empty "token" and "state"
// values (the last occurrence of a key counts); anything else gives none.
// The protocol version after the target is not looked at.
std::optional<SignInReply> parse_callback_request(std::string_view request_line);

// Percent-decodes one query value ("+" is a space); the bytes are then read
// as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode_query_component(std::string_view bytes);

}  // namespace brindal::loopback
