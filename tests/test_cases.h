// What the tables of cases share, on every platform: a case named by its
// title in test listings, and the files a case puts in its directory.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A case of a table: a struct whose title names it (a C++ identifier).
template <typename Case>
concept titled_case = requires(const Case& c)
{
    std::string(c.title);
};

namespace test_cases {

// Shows a case as its title in test listings, in place of its bytes. A test
// file brings it into its own namespace (using test_cases::PrintTo), where
// GoogleTest finds it beside the case.
template <titled_case Case> void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.title;
}

} // namespace test_cases

// The name generator of INSTANTIATE_TEST_SUITE_P: each case named by its title.
template <titled_case Case> std::string case_title(const testing::TestParamInfo<Case>& info)
{
    return info.param.title;
}

// Files to put in a case's directory: each name with its bytes.
using file_list = std::vector<std::pair<std::string, std::string>>;

// Two files that match, and nothing else.
inline const file_list a_and_b_same = {{"A.ICO", "icon"}, {"B.ICO", "icon"}};
