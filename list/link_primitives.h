// StringList's link primitives, the only code that writes `prev` and `next`. Each of the
// container's files that relinks includes this private header, so that every operation
// compiles them in place: a move or an edit is a handful of stores.
#pragma once

#include <cassert>
#include <stringlist/string_list.h>

namespace stringlist {

inline void StringList::LinkAfter(ListNode *position, ListNode *node) noexcept {
  assert(node != &base && "LinkAfter: base is not an element");
  ListNode *successor = position->next;
  node->prev = position;
  node->next = successor;
  successor->prev = node;
  position->next = node;
  ++count;
}

inline void StringList::Unlink(ListNode *node) noexcept {
  assert(node != &base && count > 0 && "Unlink: base is not an element");
  node->next->prev = node->prev;
  node->prev->next = node->next;
  --count;
#ifndef NDEBUG
  // A stale use of the links of an element that has left the ring then fails at once.
  node->prev = nullptr;
  node->next = nullptr;
#endif
}

// Every link is read before the first one is written: a run of moves is a chain of loads that
// wait for the stores of the move before, and a load of the successor's successor after the
// stores into the neighbours (as an Unlink and a LinkAfter would make it) waits for them too.
inline void StringList::PassSuccessor(ListNode *node) noexcept {
  ListNode *predecessor = node->prev;
  ListNode *successor = node->next;
  ListNode *following = successor->next;
  assert(predecessor != successor && "PassSuccessor: a ring of two nodes has no order to change");
  following->prev = node;
  predecessor->next = successor;
  successor->prev = predecessor;
  node->next = following;
  successor->next = node;
  node->prev = successor;
}

} // namespace stringlist
