// The URL serializer, the API's component views and the origin.
#include "url/url.h"

namespace brindal::url {

std::string Url::href() const {
    std::string out = m_scheme;
    out += ':';
    if (m_host) {
        out += "//";
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty()) {
                out += ':';
                out += m_password;
            }
            out += '@';
        }
        out += *m_host;
        if (m_port) {
            out += ':';
            out += std::to_string(*m_port);
        }
    } else if (!m_opaque_path && m_path.starts_with("//")) {
        // Without "/." the empty first segment would read back as a host.
        out += "/.";
    }
    out += m_path;
    if (m_query) {
        out += '?';
        out += *m_query;
    }
    if (m_fragment) {
        out += '#';
        out += *m_fragment;
    }
    return out;
}

std::string Url::protocol() const {
    return m_scheme + ":";
}

std::string Url::host() const {
    if (!m_host) return {};
    if (!m_port) return *m_host;
    return *m_host + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const {
    return m_host.value_or(std::string());
}

std::string Url::port() const {
    return m_port ? std::to_string(*m_port) : std::string();
}

std::string Url::pathname() const {
    return m_path;
}

std::string Url::search() const {
    // An empty query gives "" just as an absent one does, though href still shows the '?'.
    if (!m_query || m_query->empty()) return {};
    return "?" + *m_query;
}

std::string Url::hash() const {
    if (!m_fragment || m_fragment->empty()) return {};
    return "#" + *m_fragment;
}

// Only blob and the five schemes below can have a tuple origin; every other scheme, file included,
// gives "null".
std::string Url::origin() const {
    if (m_scheme == "blob") {
        // A blob URL has the origin of the http(s) URL it was made for.
        auto inner = Url::parse(m_path);
        if (inner.ok() && (inner.value().m_scheme == "http" || inner.value().m_scheme == "https"))
            return inner.value().origin();
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" ||
        m_scheme == "ftp") {
        std::string out = m_scheme + "://" + m_host.value_or(std::string());
        if (m_port) out += ":" + std::to_string(*m_port);
        return out;
    }
    return "null";
}

}  // namespace brindal::url
