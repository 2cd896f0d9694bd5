/*
 * Checks the UTF-16/UTF-8 conversion from both sides: exact bytes for each range boundary, and
 * round trips that keep lone surrogates. It also covers rejection of malformed input, and a NUL
 * counted within the buffer size.
 */
#include "dir_search.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string to_utf8(const std::u16string& units)
{
    // Sized for utf8_bytes_per_utf16_unit bytes per unit, then cut to the count utf16_to_utf8
    // returns.
    std::string bytes(units.size() * utf8_bytes_per_utf16_unit, '\0');
    bytes.resize(utf16_to_utf8(units.data(), units.size(), bytes.data()));
    return bytes;
}

struct utf_case {
    const char* title;
    std::u16string units;
    std::string bytes;
};

// Every case converts both ways, so that a name listed on Windows opens again.
TEST(Utf16, ConvertsBothWays)
{
    // The boundaries cover one to four bytes per code point and both sides of the surrogate range.
    // The cases show a lone or misordered surrogate kept as its own three-byte form and read back
    // unchanged.
    const utf_case cases[] = {
        {"ascii", u"A.ICO", "A.ICO"},
        {"two bytes", u"\u00e9t\u00e9.ico", "\xc3\xa9t\xc3\xa9.ico"},
        {"last of two bytes", u"\u07ff", "\xdf\xbf"},
        {"first of three bytes", u"\u0800", "\xe0\xa0\x80"},
        {"cjk", u"\u65e5\u672c.ICO", "\xe6\x97\xa5\xe6\x9c\xac.ICO"},
        {"last before surrogates", u"\ud7ff", "\xed\x9f\xbf"},
        {"first after surrogates", u"\ue000", "\xee\x80\x80"},
        {"first of four bytes", u"\U00010000", "\xf0\x90\x80\x80"},
        {"pair", u"\U0001F600.ico", "\xf0\x9f\x98\x80.ico"},
        {"last code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {"lone high", std::u16string{u'a', char16_t{0xD800}, u'b'},
         "a\xed\xa0\x80"
         "b"},
        {"lone low", std::u16string{char16_t{0xDC00}}, "\xed\xb0\x80"},
        {"high at the end", std::u16string{u'a', char16_t{0xDBFF}}, "a\xed\xaf\xbf"},
        {"low before high", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
         "\xed\xb0\x80\xed\xa0\x80"},
    };
    for (const auto& [title, units, bytes] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(to_utf8(units), bytes);
        // The buffer is filled with 'x' first, so the comparison, which stops at the first NUL,
        // proves that the conversion wrote its NUL.
        std::vector<char16_t> back(units.size() + 1, u'x');
        ASSERT_TRUE(utf8_to_utf16(bytes.c_str(), back.data(), back.size()));
        EXPECT_EQ(std::u16string(back.data()), units);
    }
}

TEST(Utf16, RejectsWhatIsNotUtf8)
{
    // These are, in order: a stray continuation byte, a truncated sequence, overlong forms of two,
    // three and four bytes, a code point above U+10FFFF, bytes that never start a sequence, and a
    // three-byte sequence cut short at the end or by an ASCII byte.
    for (const char* bytes :
         {"\x80", "a\xc3", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf",
          "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xe6\x97",
          "\xe6\x97"
          "a"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        char16_t out[8];
        EXPECT_FALSE(utf8_to_utf16(bytes, out, 8));
    }
}

// The NUL unit counts: a buffer one unit short fails rather than cuts the name.
TEST(Utf16, FailsWhenTheBufferIsShort)
{
    char16_t out[4];
    // "abc" needs 3 units plus NUL, which is 4 and fits. "abcd" and "ab" plus a pair need 5 each.
    // "a" plus a pair needs 1 + 2 + 1 = 4, and "" still needs 1 unit when none are given.
    EXPECT_TRUE(utf8_to_utf16("abc", out, 4));
    EXPECT_FALSE(utf8_to_utf16("abcd", out, 4));
    EXPECT_FALSE(utf8_to_utf16("ab\xf0\x9f\x98\x80", out, 4));
    EXPECT_TRUE(utf8_to_utf16("a\xf0\x9f\x98\x80", out, 4));
    EXPECT_FALSE(utf8_to_utf16("", out, 0));
}

// The longest name Windows allows, 255 units each taking three bytes, still
// fits the search's buffer with its NUL.
TEST(Utf16, LongestNameFitsTheSearchBuffer)
{
    const std::u16string units(255, u'\u65e5');
    const std::string bytes = to_utf8(units);
    // Each U+65E5 takes three bytes, so 255 units give 765 bytes, and the strict less-than leaves
    // room for the NUL.
    EXPECT_EQ(bytes.size(), 765u);
    EXPECT_LT(bytes.size(), sizeof FILEFINDBUF::achName);
}

} // namespace
