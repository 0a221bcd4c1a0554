// The URL Standard's host parser and host serializer. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace brindal::url {

enum class HostKind : unsigned char { Special, Opaque };

// Parses `input` (the bytes between the authority's end markers, not yet
// percent-decoded) and returns the serialized host: a lower-case ASCII
// domain, dotted-decimal IPv4, bracketed IPv6, or an opaque host.
Result<std::string> parse_host(std::string_view input, HostKind kind);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace brindal::url
