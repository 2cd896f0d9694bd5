#include "pattern_reference.h"

#include <vector>

namespace {

struct token {
    bool star;
    std::bitset<256> bytes; // the name bytes it matches
};

unsigned char fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

unsigned char unfold(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

std::bitset<256> letter(unsigned char c)
{
    std::bitset<256> bytes;
    for (unsigned b = 0; b < 256; ++b)
        bytes[b] = fold(static_cast<unsigned char>(b)) == fold(c);
    return bytes;
}

// Reads the set whose body starts at p[i], just past its "["; returns the
// position past its "]", or npos when it is never closed.
std::size_t read_set(const std::string& p, std::size_t i, std::bitset<256>* bytes)
{
    bool negated = false;
    if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
        negated = true;
        ++i;
    }
    std::bitset<256> ranges;
    const std::size_t first = i;
    for (;;) {
        if (i >= p.size())
            return std::string::npos;
        if (p[i] == ']' && i != first)
            break;
        if (p[i] == '\\' && i + 1 < p.size())
            ++i;
        const auto low = static_cast<unsigned char>(p[i++]);
        auto high = low;
        if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
            ++i;
            if (p[i] == '\\' && i + 1 < p.size())
                ++i;
            high = static_cast<unsigned char>(p[i++]);
        }
        for (unsigned b = low; b <= high; ++b)
            ranges[b] = true;
    }
    for (unsigned b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const bool in = ranges[c] || ranges[fold(c)] || ranges[unfold(c)];
        (*bytes)[b] = in != negated;
    }
    return i + 1;
}

std::vector<token> read_tokens(const std::string& p)
{
    std::vector<token> tokens;
    for (std::size_t i = 0; i < p.size();) {
        token t{false, {}};
        if (p[i] == '*') {
            t.star = true;
            ++i;
        } else if (p[i] == '?') {
            t.bytes.set();
            ++i;
        } else if (p[i] == '[') {
            const std::size_t end = read_set(p, i + 1, &t.bytes);
            if (end == std::string::npos) {
                t.bytes = letter('[');
                ++i;
            } else {
                i = end;
            }
        } else if (p[i] == '\\' && i + 1 < p.size()) {
            t.bytes = letter(static_cast<unsigned char>(p[i + 1]));
            i += 2;
        } else {
            t.bytes = letter(static_cast<unsigned char>(p[i]));
            ++i;
        }
        tokens.push_back(t);
    }
    return tokens;
}

} // namespace

bool reference_name_matches(const std::string& pattern, const std::string& name,
                            bool leading_dot_hides)
{
    const bool literal_dot = pattern.rfind(".", 0) == 0 || pattern.rfind("\\.", 0) == 0;
    if (leading_dot_hides && !name.empty() && name[0] == '.' && !literal_dot)
        return false;
    const std::vector<token> tokens = read_tokens(pattern);
    // after[i]: whether the tokens from t on match the name from i on,
    // for t from the last token back to the first.
    std::vector<char> after(name.size() + 1, 0);
    after[name.size()] = 1;
    for (std::size_t t = tokens.size(); t-- > 0;) {
        std::vector<char> here(name.size() + 1, 0);
        for (std::size_t i = name.size() + 1; i-- > 0;) {
            if (tokens[t].star)
                here[i] = after[i] || (i < name.size() && here[i + 1]);
            else
                here[i] = i < name.size() && tokens[t].bytes[static_cast<unsigned char>(name[i])] &&
                          after[i + 1];
        }
        after.swap(here);
    }
    return after[0] != 0;
}
