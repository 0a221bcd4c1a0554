// The URL Standard's basic URL parser, without a state override.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/scheme.h"
#include "url/url.h"

namespace brindal::url {
namespace {

// Each value names one state of the basic URL parser; run() holds the current one in m_state and
// dispatches every input byte on it.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// at() returns this for any index outside the input; real bytes are read as 0 to 255, so they can
// never equal it.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alphanumeric(int c) {
    return is_ascii_alpha(c) || (c >= '0' && c <= '9');
}
char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Accepts ':' or '|' after the letter; the normalized test below accepts only ':'.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// True for "c:" alone or followed by '/', '\', '?' or '#', so "c:/x" matches but "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// The encoded dot matches in either case, so "%2E" and "%2e" both count.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || text::equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || text::equals_ignoring_ascii_case(s, ".%2e") ||
           text::equals_ignoring_ascii_case(s, "%2e.") || text::equals_ignoring_ascii_case(s, "%2e%2e");
}

// Removes leading and trailing C0 controls and spaces, then every tab and
// newline, as the parser does before it starts. Input that is not UTF-8 is
// first decoded with replacement characters, as a scalar-value string would be.
std::string preprocess(std::string_view raw) {
    std::string decoded;
    std::string_view input = raw;
    // Only invalid input is decoded, and afterwards every byte at or above 0x80 belongs to
    // well-formed UTF-8.
    if (!text::is_valid_utf8(raw)) {
        decoded = text::utf8_lossy(raw);
        input = decoded;
    }
    size_t begin = 0;
    size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
    std::string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        char c = input[i];
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

}  // namespace

// Friend of Url: runs the state machine over the record's fields. The path is
// kept serialized ("/a/b"); segments never hold "/", so the text stands for
// the list of segments one to one.
class Parser {
public:
    // Only a view of the input is kept, so it must outlive run(); base may be null.
    Parser(std::string_view input, const Url* base) : m_input(input), m_base(base) {}

    Result<Url> run();

private:
    // Failure: the input is not a URL.
    enum class Step { Continue, Failure };
    static constexpr Step kContinue = Step::Continue;
    static constexpr Step kFailure = Step::Failure;

    // Bytes go through unsigned char so 0x80 and above stay positive; a negative index also gives
    // kEof.
    int at(ptrdiff_t i) const {
        return i >= 0 && static_cast<size_t>(i) < m_input.size() ? static_cast<unsigned char>(m_input[i])
                                                                 : kEof;
    }
    // The bytes after the current one: empty when the pointer is at or past the end, the whole
    // input when it is -1.
    std::string_view remaining() const {
        size_t next = static_cast<size_t>(m_pointer + 1);
        return next <= m_input.size() ? m_input.substr(next) : std::string_view();
    }
    // Unlike remaining(), this includes the current byte, so the file states can test whether a
    // drive letter starts right here.
    std::string_view from_pointer() const {
        auto here = static_cast<size_t>(m_pointer);
        return here <= m_input.size() ? m_input.substr(here) : std::string_view();
    }
    bool is_file() const { return m_url.m_scheme == "file"; }
    // "/" always ends a segment; "\" does too in a special URL.
    bool is_segment_end(int c) const { return c == '/' || (m_special && c == '\\'); }

    // Each segment gets a leading '/', so an empty segment leaves a trailing slash: "/a" plus ""
    // gives "/a/".
    void append_segment(std::string_view segment) {
        m_url.m_path += '/';
        m_url.m_path += segment;
    }
    static bool path_is_drive_letter_only(const std::string& path) {
        return path.size() == 3 && path[0] == '/' &&
               is_normalized_windows_drive_letter(std::string_view(path).substr(1));
    }
    // For "/c:/x", find returns 3 and the view is "c:"; with no second '/' it is everything after
    // the first. The view points into path, which must outlive it.
    static std::string_view first_segment(const std::string& path) {
        if (path.empty()) return {};
        size_t end = path.find('/', 1);
        return std::string_view(path).substr(1, end == std::string::npos ? end : end - 1);
    }
    // Erases from the last '/': "/a/b" becomes "/a" and "/a" becomes "". A file path of just "/c:"
    // is kept, so a drive letter is never popped.
    void shorten_path() {
        std::string& path = m_url.m_path;
        if (is_file() && path_is_drive_letter_only(path)) return;
        if (!path.empty()) path.erase(path.rfind('/'));
    }
    // Requires a non-null base; its callers are reached only after the base was checked.
    void copy_authority_from_base() {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    Step scheme_start(int c);
    Step scheme(int c);
    Step no_scheme(int c);
    Step relative(int c);
    Step relative_slash(int c);
    Step authority(int c);
    Step host(int c);
    Step port(int c);
    Step file(int c);
    Step file_slash(int c);
    Step file_host(int c);
    Step path_start(int c);
    Step path(int c);
    Step opaque_path(int c);
    Step query(int c);

    std::string_view m_input;
    const Url* m_base;
    Url m_url;
    State m_state = State::SchemeStart;
    // Signed because states step back one byte so the next pass re-reads it, and scheme() sets -1
    // to restart from the first byte.
    ptrdiff_t m_pointer = 0;
    // Shared by the states in turn and cleared before the next component, except that file_host
    // hands a drive letter on to the path state.
    std::string m_buffer;
    // Decides whether '\' ends a segment, whether a host may be empty, and which encode sets
    // apply.
    bool m_special = false;
    // Set by the first '@'; a later '@' means the earlier one belonged to the userinfo.
    bool m_at_sign_seen = false;
    // True between '[' and ']', so the colons of an IPv6 literal stay in the host instead of
    // starting a port.
    bool m_inside_brackets = false;
    // Set by the first ':' of the userinfo; later bytes go to the password.
    bool m_password_token_seen = false;
};

Result<Url> Parser::run() {
    // One pass per byte, plus a final pass at m_pointer == size where c is kEof so the current
    // state can flush its buffer. A state that decrements m_pointer makes the next pass re-read
    // the same byte in its new state.
    for (;;) {
        int c = at(m_pointer);
        Step step = kContinue;
        switch (m_state) {
            case State::SchemeStart:
                step = scheme_start(c);
                break;
            case State::Scheme:
                step = scheme(c);
                break;
            case State::NoScheme:
                step = no_scheme(c);
                break;
            case State::SpecialRelativeOrAuthority:
                // After a special scheme equal to the base's, "//" means an authority follows,
                // with both slashes consumed; anything else, as in "http:foo", is resolved against
                // the base.
                if (c == '/' && remaining().starts_with("/")) {
                    m_state = State::SpecialAuthorityIgnoreSlashes;
                    ++m_pointer;
                } else {
                    m_state = State::Relative;
                    --m_pointer;
                }
                break;
            case State::PathOrAuthority:
                if (c == '/') {
                    m_state = State::Authority;
                } else {
                    m_state = State::Path;
                    --m_pointer;
                }
                break;
            case State::Relative:
                step = relative(c);
                break;
            case State::RelativeSlash:
                step = relative_slash(c);
                break;
            case State::SpecialAuthoritySlashes:
                // Consumes "//" when present, otherwise steps back so the byte is re-read; extra
                // slashes are skipped next either way.
                if (c == '/' && remaining().starts_with("/")) {
                    ++m_pointer;
                } else {
                    --m_pointer;
                }
                m_state = State::SpecialAuthorityIgnoreSlashes;
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    m_state = State::Authority;
                    --m_pointer;
                }
                break;
            case State::Authority:
                step = authority(c);
                break;
            case State::Host:
                step = host(c);
                break;
            case State::Port:
                step = port(c);
                break;
            case State::File:
                step = file(c);
                break;
            case State::FileSlash:
                step = file_slash(c);
                break;
            case State::FileHost:
                step = file_host(c);
                break;
            case State::PathStart:
                step = path_start(c);
                break;
            case State::Path:
                step = path(c);
                break;
            case State::OpaquePath:
                step = opaque_path(c);
                break;
            case State::Query:
                step = query(c);
                break;
            case State::Fragment:
                // Whichever state entered Fragment set m_fragment to "", so dereferencing it is
                // valid.
                if (c != kEof)
                    append_percent_encoded(*m_url.m_fragment, static_cast<unsigned char>(c),
                                           EncodeSet::Fragment);
                break;
        }
        if (step == kFailure) return make_error("not a valid URL");
        // Checked after the step: if the kEof pass stepped the pointer back, the loop runs again
        // and the new state sees the end too.
        if (m_pointer >= static_cast<ptrdiff_t>(m_input.size())) break;
        ++m_pointer;
    }
    return std::move(m_url);
}

Parser::Step Parser::scheme_start(int c) {
    if (is_ascii_alpha(c)) {
        // Letters are lowered as they go, so "HTTP:" yields scheme "http".
        m_buffer += ascii_lower(c);
        m_state = State::Scheme;
    } else {
        m_state = State::NoScheme;
        --m_pointer;
    }
    return kContinue;
}

Parser::Step Parser::scheme(int c) {
    if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
        m_buffer += ascii_lower(c);
        return kContinue;
    }
    // Any other byte or kEof: "a/b" and "abc" have no colon, so they are reparsed from the start
    // as input without a scheme.
    if (c != ':') {
        // Not a scheme after all: start over without one.
        m_buffer.clear();
        m_state = State::NoScheme;
        // run() increments the pointer before the next pass, so -1 lands on byte 0.
        m_pointer = -1;
        return kContinue;
    }
    m_url.m_scheme = std::move(m_buffer);
    m_buffer.clear();
    m_special = is_special_scheme(m_url.m_scheme);
    // Order matters: file first, then a special scheme equal to the base's, which may be relative;
    // other special schemes need an authority; a non-special scheme followed by '/' may have one;
    // anything else, as in "mailto:x", has an opaque path.
    if (is_file()) {
        m_state = State::File;
    } else if (m_special && m_base && m_base->m_scheme == m_url.m_scheme) {
        m_state = State::SpecialRelativeOrAuthority;
    } else if (m_special) {
        m_state = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with("/")) {
        m_state = State::PathOrAuthority;
        // Skips that '/' so PathOrAuthority sees the next byte, where a second '/' starts an
        // authority.
        ++m_pointer;
    } else {
        m_url.m_opaque_path = true;
        m_state = State::OpaquePath;
    }
    return kContinue;
}

Parser::Step Parser::no_scheme(int c) {
    // Without a base nothing can be resolved; a base with an opaque path accepts only a fragment,
    // as in "#x".
    if (!m_base || (m_base->m_opaque_path && c != '#')) return kFailure;
    if (m_base->m_opaque_path) {
        m_url.m_scheme = m_base->m_scheme;
        m_url.m_opaque_path = true;
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        m_url.m_fragment = "";
        m_state = State::Fragment;
    } else {
        m_state = m_base->m_scheme == "file" ? State::File : State::Relative;
        --m_pointer;
    }
    return kContinue;
}

Parser::Step Parser::relative(int c) {
    // m_special must follow the base's scheme because the later states branch on it.
    m_url.m_scheme = m_base->m_scheme;
    m_special = is_special_scheme(m_url.m_scheme);
    if (is_segment_end(c)) {
        m_state = State::RelativeSlash;
        return kContinue;
    }
    // Every case below keeps the base's authority, path and query as a start; the fragment is not
    // copied, so empty input yields the base without its fragment.
    copy_authority_from_base();
    m_url.m_path = m_base->m_path;
    m_url.m_query = m_base->m_query;
    if (c == '?') {
        m_url.m_query = "";
        m_state = State::Query;
    } else if (c == '#') {
        m_url.m_fragment = "";
        m_state = State::Fragment;
    } else if (c != kEof) {
        m_url.m_query.reset();
        shorten_path();
        m_state = State::Path;
        --m_pointer;
    }
    return kContinue;
}

Parser::Step Parser::relative_slash(int c) {
    // A second slash, as in "//h/x", starts a new authority; otherwise the base's authority is
    // kept and the still-empty path is read from this byte, so "/x" gives "/x".
    if (is_segment_end(c)) {
        m_state = m_special ? State::SpecialAuthorityIgnoreSlashes : State::Authority;
    } else {
        copy_authority_from_base();
        m_state = State::Path;
        --m_pointer;
    }
    return kContinue;
}

Parser::Step Parser::authority(int c) {
    if (c == '@') {
        std::string& first = m_password_token_seen ? m_url.m_password : m_url.m_username;
        // For "a@b@c" the second '@' puts "%40" into the username, giving username "a%40b" and
        // host "c".
        if (m_at_sign_seen) first += "%40";
        m_at_sign_seen = true;
        for (char b : m_buffer) {
            // Only the first ':' splits username from password; later colons are percent-encoded
            // into the password.
            if (b == ':' && !m_password_token_seen) {
                m_password_token_seen = true;
                continue;
            }
            std::string& target = m_password_token_seen ? m_url.m_password : m_url.m_username;
            append_percent_encoded(target, static_cast<unsigned char>(b), EncodeSet::Userinfo);
        }
        m_buffer.clear();
    } else if (c == kEof || c == '?' || c == '#' || is_segment_end(c)) {
        if (m_at_sign_seen && m_buffer.empty()) return kFailure;
        m_pointer -= static_cast<ptrdiff_t>(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::Host;
    } else {
        m_buffer += static_cast<char>(c);
    }
    return kContinue;
}

Parser::Step Parser::host(int c) {
    HostKind kind = m_special ? HostKind::Special : HostKind::Opaque;
    if (c == ':' && !m_inside_brackets) {
        if (m_buffer.empty()) return kFailure;
        auto parsed = parse_host(m_buffer, kind);
        if (!parsed.ok()) return kFailure;
        m_url.m_host = std::move(parsed).value();
        m_buffer.clear();
        m_state = State::Port;
    } else if (c == kEof || c == '?' || c == '#' || is_segment_end(c)) {
        --m_pointer;
        if (m_special && m_buffer.empty()) return kFailure;
        auto parsed = parse_host(m_buffer, kind);
        if (!parsed.ok()) return kFailure;
        m_url.m_host = std::move(parsed).value();
        m_buffer.clear();
        m_state = State::PathStart;
    } else {
        // Tracking brackets splits "[::1]:8080" only at the colon after ']'.
        if (c == '[') m_inside_brackets = true;
        if (c == ']') m_inside_brackets = false;
        m_buffer += static_cast<char>(c);
    }
    return kContinue;
}

Parser::Step Parser::port(int c) {
    if (c >= '0' && c <= '9') {
        m_buffer += static_cast<char>(c);
        return kContinue;
    }
    if (c != kEof && c != '?' && c != '#' && !is_segment_end(c)) return kFailure;
    if (!m_buffer.empty()) {
        uint32_t value = 0;
        for (char digit : m_buffer) {
            value = value * 10 + static_cast<uint32_t>(digit - '0');
            // Checked per digit, so a long digit string cannot overflow the 32-bit sum; "65535"
            // passes and "65536" fails.
            if (value > 65535) return kFailure;
        }
        auto port = static_cast<uint16_t>(value);
        if (default_port(m_url.m_scheme) == port)
            m_url.m_port.reset();
        else
            m_url.m_port = port;
        m_buffer.clear();
    }
    m_state = State::PathStart;
    --m_pointer;
    return kContinue;
}

Parser::Step Parser::file(int c) {
    // Set on every entry, including from no_scheme with a file base; the host starts as the empty
    // host.
    m_url.m_scheme = "file";
    m_special = true;
    m_url.m_host = "";
    if (c == '/' || c == '\\') {
        m_state = State::FileSlash;
        return kContinue;
    }
    if (m_base && m_base->m_scheme == "file") {
        m_url.m_host = m_base->m_host;
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        if (c == '?') {
            m_url.m_query = "";
            m_state = State::Query;
        } else if (c == '#') {
            m_url.m_fragment = "";
            m_state = State::Fragment;
        } else if (c != kEof) {
            m_url.m_query.reset();
            // Input starting with a drive, such as "c:/x", replaces the base path; other input
            // drops the base's last segment, so base "/c:/a/b" with "x" gives "/c:/a/x".
            if (!starts_with_windows_drive_letter(from_pointer()))
                shorten_path();
            else
                m_url.m_path.clear();
            m_state = State::Path;
            --m_pointer;
        }
        return kContinue;
    }
    m_state = State::Path;
    --m_pointer;
    return kContinue;
}

Parser::Step Parser::file_slash(int c) {
    if (c == '/' || c == '\\') {
        m_state = State::FileHost;
        return kContinue;
    }
    // Input like "/x" against a file base keeps the base host and, unless the input names its own
    // drive, the base's drive letter: base path "/c:/a" gives "/c:/x".
    if (m_base && m_base->m_scheme == "file") {
        m_url.m_host = m_base->m_host;
        std::string_view base_first = first_segment(m_base->m_path);
        if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->m_path.empty() &&
            is_normalized_windows_drive_letter(base_first))
            append_segment(base_first);
    }
    m_state = State::Path;
    --m_pointer;
    return kContinue;
}

Parser::Step Parser::file_host(int c) {
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
        m_buffer += static_cast<char>(c);
        return kContinue;
    }
    --m_pointer;
    if (is_windows_drive_letter(m_buffer)) {
        // "file://c:/…": the drive letter is the path's first segment; the
        // buffer carries it into the path state.
        m_state = State::Path;
    } else if (m_buffer.empty()) {
        m_url.m_host = "";
        m_state = State::PathStart;
    } else {
        auto parsed = parse_host(m_buffer, HostKind::Special);
        if (!parsed.ok()) return kFailure;
        // The host "localhost" is stored as the empty host.
        m_url.m_host = parsed.value() == "localhost" ? std::string() : std::move(parsed).value();
        m_buffer.clear();
        m_state = State::PathStart;
    }
    return kContinue;
}

Parser::Step Parser::path_start(int c) {
    // In a special URL the path always starts here, and a leading '/' or '\' is consumed as its
    // first separator.
    if (m_special) {
        m_state = State::Path;
        if (c != '/' && c != '\\') --m_pointer;
    } else if (c == '?') {
        m_url.m_query = "";
        m_state = State::Query;
    } else if (c == '#') {
        m_url.m_fragment = "";
        m_state = State::Fragment;
    } else if (c != kEof) {
        m_state = State::Path;
        if (c != '/') --m_pointer;
    }
    return kContinue;
}

Parser::Step Parser::path(int c) {
    // Bytes are percent-encoded as they arrive; '.' and '%' pass unchanged, so the dot tests below
    // see "%2e" as typed.
    if (c != kEof && c != '?' && c != '#' && !is_segment_end(c)) {
        append_percent_encoded(m_buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        return kContinue;
    }
    // ".." removes the last segment, and when no separator follows it an empty segment keeps the
    // trailing slash: "/a/b/.." gives "/a/", while "/a/../b" gives "/b".
    if (is_double_dot_segment(m_buffer)) {
        shorten_path();
        if (!is_segment_end(c)) append_segment("");
    } else if (is_single_dot_segment(m_buffer)) {
        if (!is_segment_end(c)) append_segment("");
    } else {
        // Only the first segment of a file path is normalized, turning "c|" into "c:"; '|' is not
        // in the path set, so it reaches this test unencoded.
        if (is_file() && m_url.m_path.empty() && is_windows_drive_letter(m_buffer)) m_buffer[1] = ':';
        append_segment(m_buffer);
    }
    m_buffer.clear();
    if (c == '?') {
        m_url.m_query = "";
        m_state = State::Query;
    } else if (c == '#') {
        m_url.m_fragment = "";
        m_state = State::Fragment;
    }
    return kContinue;
}

Parser::Step Parser::opaque_path(int c) {
    if (c == '?') {
        m_url.m_query = "";
        m_state = State::Query;
    } else if (c == '#') {
        m_url.m_fragment = "";
        m_state = State::Fragment;
    } else if (c == ' ') {
        // A space just before the query or fragment would be lost to
        // trimming when the URL is set again, so it is kept as "%20".
        std::string_view rest = remaining();
        bool before_end_of_path = rest.starts_with("?") || rest.starts_with("#");
        m_url.m_path += before_end_of_path ? "%20" : " ";
    } else if (c != kEof) {
        // Only C0 controls, 0x7F and non-ASCII bytes are encoded in an opaque path.
        append_percent_encoded(m_url.m_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
    }
    return kContinue;
}

Parser::Step Parser::query(int c) {
    if (c == '#') {
        m_url.m_fragment = "";
        m_state = State::Fragment;
    } else if (c != kEof) {
        // The special-query set is the query set plus "'".
        EncodeSet set = m_special ? EncodeSet::SpecialQuery : EncodeSet::Query;
        append_percent_encoded(*m_url.m_query, static_cast<unsigned char>(c), set);
    }
    return kContinue;
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
    // prepared owns the cleaned text for the whole run; the returned record's strings own their
    // data.
    std::string prepared = preprocess(input);
    return Parser(prepared, base).run();
}

}  // namespace brindal::url
