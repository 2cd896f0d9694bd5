/*
 * Compares two texts line by line and reports only the first line that differs, with each text's
 * line count, so a failure stays short. Both texts are walked with one shared byte offset. Each
 * step takes the line at that offset from each text; when the two lines match, the offset moves on
 * by that line's length, which is the same in both.
 */
#include "test_lines.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// One line of text starting at start, with its newline if it has one; empty
// past the end.
std::string_view line_at(const std::string& text, std::size_t start)
{
    if (start >= text.size())
        return {};
    const std::size_t newline = text.find('\n', start);
    // With no newline left, the rest of the text is the line; otherwise the slice keeps its
    // newline, so "ab\ncd" at 0 gives "ab\n".
    return std::string_view(text).substr(start, newline == std::string::npos ? std::string::npos
                                                                             : newline - start + 1);
}

std::size_t line_count(const std::string& text)
{
    // A last line without its newline still counts: "a\nb" gives 1 + 1 = 2, while "a\n" gives 1.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
           (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::string shown(std::string_view line)
{
    constexpr std::size_t most_shown = 200;
    if (line.empty())
        return "(no line)";
    std::string text = testing::PrintToString(std::string(line.substr(0, most_shown)));
    if (line.size() > most_shown)
        text += " (cut from " + std::to_string(line.size()) + " bytes)";
    return text;
}

} // namespace

testing::AssertionResult same_lines(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    std::size_t start = 0;
    std::size_t line = 1;
    // The loop always ends at a difference, because unequal texts must differ at some line: at
    // worst one text ends, giving an empty line, where the other goes on.
    for (;;) {
        const std::string_view a = line_at(actual, start);
        const std::string_view e = line_at(expected, start);
        if (a != e)
            return testing::AssertionFailure()
                   << "actual has " << line_count(actual) << " lines, expected "
                   << line_count(expected) << "; first difference at line " << line
                   << ":\n  actual:   " << shown(a) << "\n  expected: " << shown(e);
        start += a.size();
        ++line;
    }
}

std::string with_line_ends(const std::string& text, const char* line_end)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += line_end;
        else
            out += c;
    }
    return out;
}
