/*
 * Defines the two tables that end_to_end_cases.h declares, shared by every platform's end-to-end
 * test. Each listing row names files and their contents, then gives the standard output expected
 * with "\n" line ends and the exit status. Each refused row gives only the arguments, since every
 * platform treats such a call alike. The listing rows probe the edges of comparison: empty files,
 * a last byte that differs, one file's contents as the head of another's, and bytes such as NUL,
 * CR, LF, 0x1A and 0xFF.
 */
#include "end_to_end_cases.h"

#include <string>

// Match lines follow name order, not the order the files were written in. In ThreeIdentical, C, A
// and B are written in that order, yet every pair prints first name first: A–B, A–C, B–C. An empty
// directory prints "Loading" with no count and ends with 96. Every other run ends with 0, whether
// or not any pair matched, and two empty files never match.
const std::vector<listing_case> listing_cases = {
    listing_case{"TypicalRun",
                 {{"A.ICO", "same bytes"}, {"B.ICO", "other"}, {"C.ICO", "same bytes"}},
                 "Loading 3 icons; please wait...\nComparing icons...\nA.ICO matches C.ICO\n",
                 0},
    listing_case{"EmptyDirectory", {}, "Loading\nNo .ICO files found\n", 96},
    listing_case{"OneFile",
                 {{"ONLY.ICO", "bytes"}},
                 "Loading 1 icons; please wait...\nComparing icons...\n",
                 0},
    listing_case{"NoPairMatches",
                 {{"A.ICO", "one"}, {"B.ICO", "two"}, {"C.ICO", "three"}},
                 "Loading 3 icons; please wait...\nComparing icons...\n",
                 0},
    listing_case{"ThreeIdentical",
                 {{"C.ICO", "icon"}, {"A.ICO", "icon"}, {"B.ICO", "icon"}},
                 "Loading 3 icons; please wait...\nComparing icons...\n"
                 "A.ICO matches B.ICO\nA.ICO matches C.ICO\nB.ICO matches C.ICO\n",
                 0},
    listing_case{"TwoSeparatePairs",
                 {{"A.ICO", "first"}, {"B.ICO", "second"}, {"C.ICO", "first"}, {"D.ICO", "second"}},
                 "Loading 4 icons; please wait...\nComparing icons...\n"
                 "A.ICO matches C.ICO\nB.ICO matches D.ICO\n",
                 0},
    listing_case{"EmptyFilesNeverMatch",
                 {{"A.ICO", ""}, {"B.ICO", ""}},
                 "Loading 2 icons; please wait...\nComparing icons...\n",
                 0},
    listing_case{"LastByteDiffers",
                 {{"A.ICO", std::string(1000, 'i') + "a"}, {"B.ICO", std::string(1000, 'i') + "b"}},
                 "Loading 2 icons; please wait...\nComparing icons...\n",
                 0},
    listing_case{"PrefixDoesNotMatch",
                 {{"A.ICO", "header"}, {"B.ICO", "header and more"}},
                 "Loading 2 icons; please wait...\nComparing icons...\n",
                 0},
    listing_case{"BinaryBytes",
                 {{"A.ICO", std::string("\0\r\n\x1a\xff", 5)},
                  {"B.ICO", std::string("\0\r\n\x1a\xff", 5)},
                  {"C.ICO", std::string("\0\n\x1a\xff", 4)}},
                 "Loading 3 icons; please wait...\nComparing icons...\nA.ICO matches B.ICO\n",
                 0}};

// "-" and "--" are refused like any other argument, not read as standard input or as the end of
// options. "--VERSION" and "--vers" show that only the exact spelling is taken.
const std::vector<refused_case> refused_arguments = {
    // What a user who expects a directory argument types.
    refused_case{"ADirectory", {"somedir"}}, refused_case{"AnEmptyArgument", {""}},
    refused_case{"APattern", {"*.txt"}}, refused_case{"ADash", {"-"}},
    refused_case{"TheEndOfOptions", {"--"}},
    // Options it does not have, and its own spelled otherwise.
    refused_case{"AShortHelp", {"-h"}}, refused_case{"AnUnknownOption", {"--verbose"}},
    refused_case{"HelpWithAValue", {"--help=all"}},
    refused_case{"VersionInCapitals", {"--VERSION"}},
    refused_case{"VersionAbbreviated", {"--vers"}},
    // Two arguments are refused even when each alone would be taken: one
    // call, one meaning, whatever their order.
    refused_case{"HelpAndVersion", {"--help", "--version"}},
    refused_case{"VersionAndHelp", {"--version", "--help"}},
    refused_case{"HelpTwice", {"--help", "--help"}},
    refused_case{"ADirectoryThenHelp", {"somedir", "--help"}},
    refused_case{"HelpThenADirectory", {"--help", "somedir"}},
    refused_case{"ManyArguments", {"somedir", "*.txt", "/", "-"}}};
