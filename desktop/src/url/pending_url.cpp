// Stand-in until the URL parser lands.
#include "url/url.h"
namespace brindal::url {
// Splits at the first ':' with no checks: the text before it becomes the scheme and the rest an
// opaque path.
Result<Url> Url::parse(std::string_view input, const Url*) {
    Url u; auto colon = input.find(':'); if (colon == std::string_view::npos) return make_error("no scheme");
    u.m_scheme = std::string(input.substr(0, colon)); u.m_path = std::string(input.substr(colon + 1)); u.m_opaque_path = true; return u; }
std::string Url::href() const { return m_scheme + ":" + m_path; }
}
