// WHATWG URL parsing and serialisation. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brindal::url {

// A parsed URL record. Getters return the URL Standard's API views
// (URL.href, URL.protocol, …), so "https:" for protocol and "" for an
// absent port.
class Url {
public:
    // The basic URL parser with no state override; `base` may be null.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    std::string href() const;
    std::string protocol() const;  // scheme followed by ":"
    const std::string& scheme() const { return m_scheme; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    std::string host() const;      // serialized host with ":port" when there is a port
    std::string hostname() const;  // serialized host, "" when null
    std::string port() const;      // "" when null
    std::string pathname() const;  // serialized path
    std::string search() const;    // "" or "?…"
    std::string hash() const;      // "" or "#…"
    std::string origin() const;    // serialized origin, "null" for an opaque one

    bool has_host() const { return m_host.has_value(); }
    bool has_opaque_path() const { return m_opaque_path; }
    std::optional<uint16_t> port_number() const { return m_port; }

private:
    friend class Parser;
    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;  // serialized
    std::optional<uint16_t> m_port;
    bool m_opaque_path = false;
    std::string m_path;  // serialized path ("/a/b", or the opaque path)
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The URL Standard's domain to ASCII (used by the host parser).
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

}  // namespace brindal::url
