/*
 * Compiles a shell-style label pattern into a flat token list once, then matches whole labels
 * against it. compile() decodes the pattern to code points, folds runs of stars and parses bracket
 * classes into inclusive ranges. matches() decodes the label with label_units() and walks both
 * sequences, calling token_matches() for every token but a star. A compiled pattern is not changed
 * afterwards.
 */
#include "context/window_pattern.h"

#include "base/text.h"

namespace brindal::context {

namespace {

// Bytes that are not UTF-8 become units of their own above the Unicode range,
// so that only "?", "*" or a negated class can match them.
std::vector<char32_t> label_units(std::string_view label) {
    std::vector<char32_t> units;
    size_t pos = 0;
    while (pos < label.size()) {
        char32_t c;
        if (text::decode_utf8(label, pos, c)) {
            units.push_back(c);
        } else {
            // A byte that starts no valid sequence is taken alone, so 0xFF becomes unit 0x1100FF,
            // and decoding resumes at the next byte.
            units.push_back(0x110000 + static_cast<unsigned char>(label[pos]));
            ++pos;
        }
    }
    return units;
}

}  // namespace

Result<WindowPattern> WindowPattern::compile(std::string_view pattern) {
    auto invalid = [&](std::string_view why) {
        return make_error("invalid window pattern \"" + std::string(pattern) + "\": " + std::string(why));
    };
    if (!text::is_valid_utf8(pattern)) return invalid("not UTF-8");

    std::vector<char32_t> chars;
    for (size_t pos = 0; pos < pattern.size();) {
        char32_t c;
        // The result is ignored because the whole pattern was checked as UTF-8 above, so each call
        // decodes one code point.
        text::decode_utf8(pattern, pos, c);
        chars.push_back(c);
    }

    WindowPattern compiled;
    compiled.m_text = std::string(pattern);
    for (size_t i = 0; i < chars.size(); ++i) {
        Token token;
        if (chars[i] == U'*') {
            // A run of stars is one star.
            if (!compiled.m_tokens.empty() && compiled.m_tokens.back().kind == Token::Kind::AnyRun) continue;
            token.kind = Token::Kind::AnyRun;
        } else if (chars[i] == U'?') {
            token.kind = Token::Kind::AnyOne;
        } else if (chars[i] == U'[') {
            token.kind = Token::Kind::Class;
            size_t j = i + 1;
            // Either "!" or "^" right after "[" negates the class, so "[!a]" and "[^a]" are the
            // same.
            if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
                token.negated = true;
                ++j;
            }
            // A "]" right after the opening (and its negation) is a member.
            bool first = true;
            bool closed = false;
            while (j < chars.size()) {
                if (chars[j] == U']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                char32_t low = chars[j];
                // A dash makes a range only when a third character follows that is not "]":
                // "[a-z]" gives a..z, while "[a-]" gives "a" and "-" as single members before "]"
                // closes it.
                if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
                    char32_t high = chars[j + 2];
                    // A reversed range such as "[z-a]" fails the whole compile.
                    if (high < low) return invalid("range out of order");
                    token.ranges.push_back({low, high});
                    j += 3;
                } else {
                    token.ranges.push_back({low, low});
                    ++j;
                }
            }
            if (!closed) return invalid("unclosed character class");
            // This leaves i on the closing "]", which the loop's ++i then steps past.
            i = j;
        } else {
            token.literal = chars[i];
        }
        compiled.m_tokens.push_back(std::move(token));
    }
    return compiled;
}

bool WindowPattern::token_matches(const Token& token, char32_t c) {
    switch (token.kind) {
        case Token::Kind::Literal:
            return c == token.literal;
        case Token::Kind::AnyOne:
            return true;
        case Token::Kind::AnyRun:
            // matches() handles stars before it calls this, so a star never matches a character
            // here.
            return false;
        case Token::Kind::Class: {
            bool member = false;
            for (const auto& range : token.ranges) member = member || (c >= range.first && c <= range.last);
            // Membership is flipped by negation: "[!0-9]" takes any unit outside 0..9.
            return member != token.negated;
        }
    }
    return false;
}

bool WindowPattern::matches(std::string_view label) const {
    const std::vector<char32_t> units = label_units(label);
    // Greedy matching that backtracks to the last star seen: enough for
    // patterns whose other tokens each take exactly one character.
    size_t t = 0;
    size_t u = 0;
    // SIZE_MAX means no star has been seen yet, so a mismatch ends the match at once.
    size_t star_token = SIZE_MAX;
    size_t star_unit = 0;
    while (u < units.size()) {
        if (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::AnyRun) {
            star_token = t++;
            star_unit = u;
        } else if (t < m_tokens.size() && token_matches(m_tokens[t], units[u])) {
            ++t;
            ++u;
        } else if (star_token != SIZE_MAX) {
            t = star_token + 1;
            u = ++star_unit;
        } else {
            return false;
        }
    }
    while (t < m_tokens.size() && m_tokens[t].kind == Token::Kind::AnyRun) ++t;
    return t == m_tokens.size();
}

}  // namespace brindal::context
