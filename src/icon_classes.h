// Exact equality classes of records of one length (icon_classes.cpp), the
// middle phase of building the search arrays and the class ids. Its work
// records stay private to its file; the tests call find_classes directly.
#pragma once

#include "search_arrays.h"

#include <cstddef>
#include <cstdint>
#include <span>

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
