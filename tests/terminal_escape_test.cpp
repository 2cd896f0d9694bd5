// How a name is shown on a terminal: escape_name, byte by byte, and the
// pieces a long name is escaped in.
#include "terminal_escape.h"
#include "test_cases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using test_cases::PrintTo;

struct escape_case {
    const char* title;
    std::string name;
    std::string shown;
};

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
        // A last byte past the continuation bytes (0xC0 and above) ends no
        // sequence: every byte is escaped alone, and a byte that starts a
        // valid character of its own starts it.
        escape_case{"ThreeByteLastC0", "\xe6\x97\xc0", "\\xe6\\x97\\xc0"},
        escape_case{"ThreeByteLastFF", "\xe6\x97\xff", "\\xe6\\x97\\xff"},
        escape_case{"ThreeByteLastStartsACharacter", "\xe6\x97\xc3\xa9", "\\xe6\\x97\xc3\xa9"},
        escape_case{"FourByteLastC0", "\xf0\x9f\x98\xc0", "\\xf0\\x9f\\x98\\xc0"},
        escape_case{"FourByteLastFF", "\xf0\x9f\x98\xff", "\\xf0\\x9f\\x98\\xff"},
        escape_case{"FourByteThirdC0", "\xf0\x9f\xc0\x80", "\\xf0\\x9f\\xc0\\x80"},
        escape_case{"BeyondUnicode", "\xf4\x90\x80\x80\xf5\xff", "\\xf4\\x90\\x80\\x80\\xf5\\xff"},
        // The last C1 control, and the first code point after them, encoded.
        escape_case{"LastEncodedC1", "\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\xa0"},
        // Lead bytes F5-F7 would start four-byte sequences past U+10FFFF:
        // followed by continuation bytes, each byte is still escaped alone.
        escape_case{"LeadsPastUnicode", "\xf5\x80\x80\x80\xf6\x90\x80\x80\xf7\xbf\xbf\xbf",
                    "\\xf5\\x80\\x80\\x80\\xf6\\x90\\x80\\x80\\xf7\\xbf\\xbf\\xbf"}),
    case_title<escape_case>);

} // namespace

namespace {

// Where a long name is cut into pieces: never inside a valid sequence, and
// never moved back past one that is whole. Each case cuts at 8 bytes.
struct piece_case {
    const char* title;
    std::string name;
    std::size_t piece;
};

class EscapePiece : public testing::TestWithParam<piece_case> {};

TEST_P(EscapePiece, CutsWhereNoCharacterSpansTheCut)
{
    const piece_case& c = GetParam();
    EXPECT_EQ(escape_piece(c.name.data(), c.name.size(), 8), c.piece);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, EscapePiece,
    testing::Values(piece_case{"Short", "abc", 3}, piece_case{"ExactlyAPiece", "abcdefgh", 8},
                    piece_case{"AsciiAcross", "abcdefghij", 8},
                    piece_case{"TwoByteAcross", "abcdefg\xc3\xa9", 7},
                    piece_case{"ThreeByteAcross", "abcdef\xe6\x97\xa5", 6},
                    piece_case{"FourByteAcross", "abcde\xf0\x9f\x98\x80", 5},
                    piece_case{"FourByteEndsAtTheCut", "abcd\xf0\x9f\x98\x80z", 8},
                    piece_case{"StrayBytesAfterACharacter", "abcde\xc3\xa9\x80\x80\x80", 8},
                    piece_case{"OnlyStrayBytes", "abcde\x80\x80\x80\x80", 8},
                    piece_case{"BrokenSequenceAcross",
                               "abcdefg\xe6"
                               "A",
                               8}),
    case_title<piece_case>);

} // namespace
