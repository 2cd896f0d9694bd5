// Exact equality classes of records of one length (icon_classes.cpp), the
// middle phase of building the search arrays and the class ids. Its work
// records stay private to its file; the tests call find_classes directly.
#pragma once

#include "icomatch.h"
#include "search_arrays.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// How find_classes orders a class's keys (the members that differ from its
// reference) by offset: counting them into a slot per offset where the
// offsets are few, which takes work space of its own, or sorting them in
// place always.
enum class key_order { counted, sorted };

// The bytes find_classes allocates for the given groups and key order.
std::size_t class_work_bytes(std::span<const length_group> groups, key_order order);

// Splits each group's records, members[group.members, group.members +
// group.count) (record i's bytes at data[i]; each group in listing order),
// into exact equality classes: on return first[m], for every member m, is the
// first record in listing order of m's class (so first[m] == m for the first
// of each class), and each group's span of members holds the same records,
// each class's together in listing order (the classes in no order that means
// anything). A group of empty records, or of one, is one class. Every byte
// comparison is between two members of one group and stops at their first
// difference; each member's comparisons only move forward through its bytes,
// so cost.bytes_compared grows by at most the groups' bytes. No contents are
// hashed or ordered. Allocates class_work_bytes(groups, order) once, up
// front, and throws std::bad_alloc only there.
void find_classes(std::span<const length_group> groups, const unsigned char* const* data,
                  std::uint32_t* members, std::uint32_t* first, key_order order, class_cost& cost);

// One level of find_classes_in_place's descent: the subclasses of a class it
// has split, in members[next, end), that are still to be taken, and the
// class's level.
struct refine_frame {
    std::uint32_t next;
    std::uint32_t end;
    std::uint32_t level;
};

// The frames find_classes_in_place holds at most for count >= 2 records of
// length length: one a level that splits, and each such level holds one
// record fewer than the one it came from (two at least) and agrees on one
// byte more (one at least left to compare).
std::size_t in_place_frames(std::uint32_t count, std::size_t length);

// The classes of members[0, count), records of one length in [1, UINT32_MAX)
// (record i's bytes at icon_table[i]->data), found as find_classes finds them
// but with no work space of their own beyond frames, which the caller reserves
// with in_place_frames(count, length) at least: so that the class ids can be
// had where memory is shortest. On return slot[m], for every member m, is the
// first record in listing order of m's class; members holds the same records,
// each class together, in an order that means nothing. Meanwhile the members'
// slots hold where each first differs from its class's reference, then its
// subclass, then how its subclass is to be refined; no other slot is touched.
// Every byte comparison is between two members and stops at their first
// difference; each member's comparisons only move forward through its bytes,
// so cost.bytes_compared grows by at most count * length. No contents are
// hashed or ordered; the members are ordered by where they first differ from
// a reference, never by a byte. Never allocates, so never throws.
void find_classes_in_place(icon_record* const* icon_table, std::size_t length,
                           std::uint32_t* members, std::uint32_t count, std::uint32_t* slot,
                           std::vector<refine_frame>& frames, class_cost& cost);
