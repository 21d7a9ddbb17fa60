// The one way the library exchanges two elements' texts, shared by swap and the sort's
// partitions. Internal to the library.
#pragma once

#include <stringlist/string_list.h>
#include <utility>

namespace stringlist {

// Exchanges the texts of two elements; the current position follows its text.
inline void ExchangeTexts(ListNode *a, ListNode *b, ListNode *&current) noexcept {
  std::swap(a->str, b->str);
  std::swap(a->len, b->len);
  if (current == a) {
    current = b;
  } else if (current == b) {
    current = a;
  }
}

} // namespace stringlist
