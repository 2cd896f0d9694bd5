// The run's buffered output: match lines built from a head made once, as the
// search writes them, against the same lines built here.
#include "output.h"
#include "test_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

// What GoogleTest's capture gives back for the written bytes: it reads the
// captured stream in text mode, where Windows reads each "\r\n" as "\n".
// The bytes between line ends, where a misplaced copy shows, are compared
// whole on every platform.
std::string as_captured(const std::string& written)
{
#if defined(_WIN32)
    std::string text;
    for (std::size_t i = 0; i < written.size(); ++i)
        if (written.compare(i, 2, "\r\n") != 0)
            text += written[i];
    return text;
#else
    return written;
#endif
}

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
            output_match(first.c_str(), "z");
            expected += first + " matches z" + output_line_end;
        }
    flush_output();
    const std::string out = testing::internal::GetCapturedStdout();
    expected = as_captured(expected);
    EXPECT_TRUE(same_lines(out, expected));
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
    expected = as_captured(expected);
    EXPECT_TRUE(same_lines(out, expected));
}

} // namespace

namespace {

// Blocks of 32 lines of the longest kind a block's own way writes (a head
// of two whole steps, a name that fills its slot) at every room around what
// they need: a block that might not fit takes the way of one line at a
// time. One let through with too little room would write past the buffer's
// end (AddressSanitizer reports it; elsewhere the writes lose their size).
TEST(MatchLines, BlockTakesItsOwnWayOnlyWhereItFits)
{
    constexpr std::size_t slots = 32;
    std::string names;
    std::uint16_t lengths[slots];
    for (std::size_t i = 0; i < slots; ++i) {
        lengths[i] = name_slot;
        names += name_of(name_slot, static_cast<char>('A' + i));
    }
    const std::string first = name_of(2 * name_slot - 9, 'a'); // with " matches ", two steps
    std::string lines;
    for (std::size_t i = 0; i < slots; ++i)
        lines += first + " matches " + names.substr(i * name_slot, name_slot) + output_line_end;
    const std::size_t most_line = 2 * name_slot + name_slot + 2;

    // The output keeps its writes whole (output_buffer_size bytes each, but
    // for a flush): what it holds is always what was given since the last
    // write, so a filler brings it to any room without a flush between.
    std::string expected;
    testing::internal::CaptureStdout();
    open_output();
    flush_output();
    for (std::size_t room = (slots - 1) * most_line - 8; room <= slots * most_line + 8; ++room) {
        const std::size_t held = expected.size() % output_buffer_size;
        const std::size_t more = (2 * output_buffer_size - room - held) % output_buffer_size;
        const std::string filler(more, 'f');
        output_text(filler.c_str());
        output_match_first(first.data(), first.size());
        output_match_seconds(names.data(), lengths, 0xFFFFFFFFu);
        expected += filler + lines;
    }
    flush_output();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same_lines(out, as_captured(expected)));
}

} // namespace
