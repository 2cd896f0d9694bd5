// A plain reference for the directory search's name patterns, written from
// dir_search.h and dir_listing.h as a shell user reads them: "*" any run of
// bytes, "?" any one byte, "[...]" a set ("!" or "^" first negates it, a "]"
// first belongs to it, "a-z" a range of unsigned bytes, "\" escapes; a "["
// never closed is a plain "["), "\x" the byte x (a "\" that ends the pattern
// is itself), ASCII case ignored everywhere; and where a leading "." hides a
// name, only a pattern that begins with a literal "." ("." or "\.") matches
// it. The pattern is read into a list of byte sets and stars, and matched by
// a table over pattern and name positions: no backtracking, no fast path.
#pragma once

#include <bitset>
#include <string>

bool reference_name_matches(const std::string& pattern, const std::string& name,
                            bool leading_dot_hides);
