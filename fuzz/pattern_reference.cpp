/*
 * Takes a pattern only as "*" followed by a tail with no wildcard or backslash, and matches a name
 * when it ends with that tail, ignoring ASCII letter case.
 */
#include "pattern_reference.h"

#include <algorithm>

namespace {

std::string folded(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    });
    return text;
}

} // namespace

bool reference_pattern_valid(const std::string& pattern)
{
    // "*.ICO" is taken; "*a*b", "x.ico" and "" are refused.
    return !pattern.empty() && pattern[0] == '*' &&
           pattern.find_first_of("*?[\\", 1) == std::string::npos;
}

bool reference_name_matches(const std::string& pattern, const std::string& name,
                            bool leading_dot_hides)
{
    if (leading_dot_hides && !name.empty() && name[0] == '.')
        return false;
    // The pattern "*" leaves an empty tail, which every name not hidden ends with.
    return folded(name).ends_with(folded(pattern.substr(1)));
}
