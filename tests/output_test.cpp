// How a name is shown on a terminal: escape_name, byte by byte; and match
// lines built from a head made once, as the search writes them.
#include "output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct escape_case {
    const char* title;
    std::string name;
    std::string shown;
};

void PrintTo(const escape_case& c, std::ostream* os)
{
    *os << c.title;
}

class EscapeName : public testing::TestWithParam<escape_case> {};

TEST_P(EscapeName, ShowsWhatATerminalWouldActOnEscaped)
{
    const escape_case& c = GetParam();
    std::string out(c.name.size() * escaped_bytes_per_byte, '?');
    out.resize(escape_name(c.name.data(), c.name.size(), out.data()));
    EXPECT_EQ(out, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapeName,
    testing::Values(
        escape_case{"Plain", "Red copy.ico", "Red copy.ico"}, escape_case{"Empty", "", ""},
        escape_case{"TitleSequence", "a\x1b]0;owned\a.ico", "a\\e]0;owned\\a.ico"},
        escape_case{"ColourSequence", "b\x1b[31mred.ico", "b\\e[31mred.ico"},
        escape_case{"NamedControls", "\a\b\t\n\v\f\r\x1b", "\\a\\b\\t\\n\\v\\f\\r\\e"},
        escape_case{"OtherControls", std::string("\x00\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
        escape_case{"OnlyControlBytes", "\x01\x02\x03", "\\x01\\x02\\x03"},
        escape_case{"Backslash", "back\\slash.ico", "back\\\\slash.ico"},
        // Valid UTF-8 of every length stays as it is.
        escape_case{"ValidUtf8", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80.ico",
                    "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80.ico"},
        escape_case{"LastCodePoints", "\xc2\xa0\xef\xbf\xbf\xf4\x8f\xbf\xbf",
                    "\xc2\xa0\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
        // C1 controls, raw (not UTF-8) and encoded as UTF-8.
        escape_case{"RawC1",
                    "\x9b"
                    "31m\x80\x9f",
                    "\\x9b31m\\x80\\x9f"},
        escape_case{"EncodedC1",
                    "\xc2\x9b"
                    "31m\xc2\x80",
                    "\\xc2\\x9b31m\\xc2\\x80"},
        // Not UTF-8: each byte that starts no valid sequence is escaped alone.
        escape_case{"LoneContinuation",
                    "a\xbf"
                    "b",
                    "a\\xbfb"},
        escape_case{"CutShortAtEnd", "a\xe6\x97", "a\\xe6\\x97"},
        escape_case{"CutShortByAscii",
                    "\xe6"
                    "a\xf0\x9f"
                    "b",
                    "\\xe6a\\xf0\\x9fb"},
        escape_case{"Overlong", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf",
                    "\\xc0\\xaf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf"},
        escape_case{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        escape_case{"BeyondUnicode", "\xf4\x90\x80\x80\xf5\xff", "\\xf4\\x90\\x80\\x80\\xf5\\xff"},
        // The last C1 control, and the first code point after them, encoded.
        escape_case{"LastEncodedC1", "\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\xa0"},
        // Lead bytes F5-F7 would start four-byte sequences past U+10FFFF:
        // followed by continuation bytes, each byte is still escaped alone.
        escape_case{"LeadsPastUnicode", "\xf5\x80\x80\x80\xf6\x90\x80\x80\xf7\xbf\xbf\xbf",
                    "\\xf5\\x80\\x80\\x80\\xf6\\x90\\x80\\x80\\xf7\\xbf\\xbf\\xbf"}),
    [](const testing::TestParamInfo<escape_case>& info) { return info.param.title; });

} // namespace

namespace {

// A name of the given length, no two bytes in a row alike, from c on: a
// byte copied to the wrong place or left out shows.
std::string name_of(std::size_t length, char c)
{
    std::string name(length, c);
    for (std::size_t i = 0; i < length; ++i)
        name[i] = static_cast<char>(c + i % 23);
    return name;
}

// Match lines through a head built once a first name, against the same lines
// built here: every name length up to past a head's longest, and enough
// lines to cross the buffer's end many times at every offset of a line.
TEST(MatchLines, HeadBuiltOnceWritesWhatEachLineWould)
{
    std::string expected;
    testing::internal::CaptureStdout();
    open_output();
    std::size_t written = 0;
    const std::size_t lengths[] = {1,  2,  3,  4,  5,  7,   8,    9,    15,  16,
                                   17, 31, 32, 33, 64, 100, 4087, 4088, 5000};
    for (std::size_t round = 0; written < 3 * output_buffer_size; ++round)
        for (const std::size_t first_length : lengths) {
            // Names followed by other bytes, not a NUL: only their lengths end them.
            const std::string first = name_of(first_length, static_cast<char>('a' + round % 26));
            const std::string first_bytes = first + "~~";
            output_match_first(first_bytes.data(), first.size());
            for (const std::size_t second_length : lengths) {
                const std::string second =
                    name_of(second_length, static_cast<char>('A' + (round + second_length) % 26));
                const std::string second_bytes = second + "~~";
                output_match_second(second_bytes.data(), second.size());
                const std::string line = first + " matches " + second + output_line_end;
                expected += line;
                written += line.size();
            }
            // The whole way in between, as a search that mixes the two would.
            output_match_sized(first_bytes.data(), first.size(), "z~", 1);
            expected += first + " matches z" + output_line_end;
        }
    flush_output();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "first difference at byte "
                                 << std::mismatch(out.begin(), out.end(), expected.begin()).first -
                                        out.begin();
}

// A block's lines at once, against the same lines built here: heads up to
// past two steps of a copy (and past what the block's way takes), names of
// every length a slot holds, every pattern of hits that a few bits make, and
// blocks enough to cross the buffer's end many times.
TEST(MatchLines, BlockOfSecondsWritesWhatEachLineWould)
{
    constexpr std::size_t slots = 32;
    std::string names(slots * name_slot, '~');
    std::uint16_t lengths[slots];
    for (std::size_t i = 0; i < slots; ++i) {
        lengths[i] = static_cast<std::uint16_t>(1 + i % name_slot);
        names.replace(i * name_slot, lengths[i], name_of(lengths[i], static_cast<char>('A' + i)));
    }
    const std::size_t head_lengths[] = {1, 13, 22, 23, 24, 55, 56, 57, 100};
    const std::uint32_t patterns[] = {1u, 0x80000000u, 0xFFFFFFFFu, 0x55555555u, 0x12345678u};
    std::string expected;
    testing::internal::CaptureStdout();
    open_output();
    for (std::size_t round = 0; expected.size() < 3 * output_buffer_size; ++round)
        for (const std::size_t head_length : head_lengths) {
            const std::string first = name_of(head_length, static_cast<char>('a' + round % 26));
            output_match_first(first.data(), first.size());
            for (const std::uint32_t hits : patterns) {
                output_match_seconds(names.data(), lengths, hits);
                for (std::size_t i = 0; i < slots; ++i)
                    if ((hits >> i & 1) != 0)
                        expected += first + " matches " + names.substr(i * name_slot, lengths[i]) +
                                    output_line_end;
            }
        }
    flush_output();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "first difference at byte "
                                 << std::mismatch(out.begin(), out.end(), expected.begin()).first -
                                        out.begin();
}

} // namespace
