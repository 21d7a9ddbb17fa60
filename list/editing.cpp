// StringList: inserting, deleting and reordering at positions.
#include "link_primitives.h" // IWYU pragma: keep (the inline primitives' definitions)
#include "text_exchange.h"

#include <cassert>
#include <string_view>
#include <stringlist/string_list.h>

namespace stringlist {

ResultCode StringList::InsAfter(const char *text) noexcept {
  return InsertAfterNode(current, text, true);
}

ResultCode StringList::InsBefore(const char *text) noexcept {
  return InsertAfterNode(current->prev, text, true);
}

ResultCode StringList::Insert(const char *text, int index) noexcept {
  // Tested before node creation, so a bad index never shows as a memory failure.
  if (index < 1 || index > count + 1) {
    return add_result::kIndexOutside;
  }
  return InsertAfterNode(NodeAt(index - 1), text, false);
}

ResultCode StringList::InsAfter(std::string_view text) noexcept {
  return InsertAfterNode(current, text, true);
}

ResultCode StringList::InsBefore(std::string_view text) noexcept {
  return InsertAfterNode(current->prev, text, true);
}

ResultCode StringList::Insert(std::string_view text, int index) noexcept {
  if (index < 1 || index > count + 1) {
    return add_result::kIndexOutside;
  }
  return InsertAfterNode(NodeAt(index - 1), text, false);
}

// An iterator lends its node out read-only; the list that owns the node may change it.
ListNode *StringList::NodeOf(const_iterator position) noexcept {
  assert(position.node_ != nullptr && "an iterator of no list");
  return const_cast<ListNode *>(position.node_);
}

StringList::iterator StringList::insert(const_iterator position, std::string_view text) {
  ListNode *successor = NodeOf(position);
  if (const ResultCode code = InsertAfterNode(successor->prev, text, false); code != 0) {
    throw ErrorCode{code};
  }
  return iterator(successor->prev);
}

StringList::iterator StringList::erase(const_iterator position) noexcept {
  ListNode *doomed = NodeOf(position);
  assert(doomed != &base && "erasing end(), which is no element");
  const iterator following(doomed->next);
  Remove(doomed);
  return following;
}

// Each erasure hands a current position among the doomed to the predecessor, which is the
// next one doomed until first's predecessor is reached.
StringList::iterator StringList::erase(const_iterator first, const_iterator last) noexcept {
  while (first != last) {
    first = erase(first);
  }
  return last;
}

void StringList::Remove(ListNode *doomed) noexcept {
  assert(doomed != &base && "Remove: base is not an element");
  if (doomed == current) {
    current = doomed->prev;
  }
  Unlink(doomed);
  DestroyNode(doomed);
}

ResultCode StringList::Delete(int index) noexcept {
  if (!IsValidIndex(index)) {
    return -1;
  }
  Remove(NodeAt(index));
  return 0;
}

ResultCode StringList::DeleteCurrent() noexcept {
  if (const ResultCode state = CurrentElementState(); state != 0) {
    return state;
  }
  Remove(current);
  return 0;
}

// Both moves treat base as an ordinary ring position, so the element passes over it at the
// ends. Moving back is the predecessor (base, at the head) passing the element.
ResultCode StringList::MoveForward() noexcept {
  if (const ResultCode state = CurrentElementState(); state != 0) {
    return state;
  }
  if (count > 1) {
    PassSuccessor(current);
  }
  return 0;
}

ResultCode StringList::MoveBackward() noexcept {
  if (const ResultCode state = CurrentElementState(); state != 0) {
    return state;
  }
  if (count > 1) {
    PassSuccessor(current->prev);
  }
  return 0;
}

ResultCode StringList::swap(int i, int j) noexcept {
  if (!IsValidIndex(i) || !IsValidIndex(j)) {
    return -1;
  }
  if (i != j) {
    ExchangeTexts(NodeAt(i), NodeAt(j), current);
  }
  return 0;
}

} // namespace stringlist
