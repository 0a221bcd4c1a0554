// The label patterns of the command grants. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brindal::context {

// A shell-style wildcard pattern ("*", "?", bracket classes), compiled once,
// matched case-sensitively against a whole label; "/" and a leading "." are
// ordinary characters.
class WindowPattern {
public:
    static Result<WindowPattern> compile(std::string_view pattern);
    bool matches(std::string_view label) const;
    const std::string& text() const { return m_text; }

private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Class };
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };
    static bool token_matches(const Token& token, char32_t c);

    std::string m_text;
    std::vector<Token> m_tokens;
};

}  // namespace brindal::context
