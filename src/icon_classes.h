// Exact equality classes of records of one length (icon_classes.cpp), found
// in place, the middle step of building the class ids (class_ids.h).
#pragma once

#include "icomatch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One level of find_classes_in_place's descent: the subclasses of a class it
// has split, in members[next, end), that are still to be taken.
struct refine_frame {
    std::uint32_t next;
    std::uint32_t end;
};

// The frames find_classes_in_place holds at most for count >= 2 records of
// length length: one a level that splits, and each such level holds one
// record fewer than the one it came from (two at least) and agrees on one
// byte more (one at least left to compare).
std::size_t in_place_frames(std::uint32_t count, std::size_t length);

// The classes of members[0, count), records of one length in [1, UINT32_MAX)
// (record i's bytes at icon_table[i]->data), with no work space beyond
// frames, which the caller reserves with in_place_frames(count, length) at
// least, so that the classes can be had where memory is shortest. On return
// slot[m], for every member m, is the first record in listing order of m's
// class; members holds the same records, each class together, in an order
// that means nothing. Meanwhile the members' slots hold where each first
// differs from its class's reference, then its subclass, then how its
// subclass is to be refined; no other slot is touched. Every byte comparison
// is one call of first_difference between two members, from where they are
// known to agree; each member's calls only move forward through its bytes,
// so the bytes they read of it are at most length in all. No contents are
// hashed or ordered; the members are ordered by where they first differ from
// a reference, never by a byte. Never allocates, so never throws.
void find_classes_in_place(icon_record* const* icon_table, std::size_t length,
                           std::uint32_t* members, std::uint32_t count, std::uint32_t* slot,
                           std::vector<refine_frame>& frames);

// The first offset in [start, length) where the bytes of member and
// reference differ, or length (icon_compare.cpp). The one place where the
// classes' bytes are compared, in a file of its own, so that a test program
// can link a counting one in its place and bound what the refinement reads.
std::size_t first_difference(const unsigned char* member, const unsigned char* reference,
                             std::size_t start, std::size_t length);
