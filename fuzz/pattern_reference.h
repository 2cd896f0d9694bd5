// A plain reference for the directory search's patterns, written from
// dir_search.h and dir_listing.h: a pattern is "*" and a tail in which none
// of "*", "?", "[" and "\" stands; a name matches it when the name's last
// bytes, one for each of the tail's, are the tail's with ASCII letters in
// either case, and, where a leading "." hides a name, the name does not
// begin with ".". Both are folded whole to lower case and compared at the
// name's end, as the search does not.
#pragma once

#include <string>

// Whether the search takes pattern at all.
bool reference_pattern_valid(const std::string& pattern);

// Whether name matches pattern, a valid one.
bool reference_name_matches(const std::string& pattern, const std::string& name,
                            bool leading_dot_hides);
