// Test support: the invariant checker.
#include "invariants.h"

#include <cstring>

::testing::AssertionResult CheckInvariants(const StringList &list) {
  const StringListInspector inspector(list);
  const ListNode *base = inspector.Base();
  const std::int32_t count = inspector.Count();
  if (count < 0) {
    return ::testing::AssertionFailure() << "count is negative: " << count;
  }
  bool currentSeen = inspector.Current() == base;
  std::int64_t forward = 0;
  for (const ListNode *node = base->next; node != base; node = node->next) {
    if (++forward > count) {
      return ::testing::AssertionFailure()
             << "more than count = " << count << " elements along next";
    }
    if (node->next->prev != node || node->prev->next != node) {
      return ::testing::AssertionFailure() << "broken links at element " << forward;
    }
    if (node->len < 0 || node->str == nullptr) {
      return ::testing::AssertionFailure() << "element " << forward << " has no text";
    }
    if (node->str[node->len] != '\0' ||
        std::memchr(node->str, '\0', static_cast<std::size_t>(node->len)) != nullptr) {
      return ::testing::AssertionFailure()
             << "element " << forward << " is not len = " << node->len << " bytes and a zero";
    }
    currentSeen = currentSeen || node == inspector.Current();
  }
  if (forward != count) {
    return ::testing::AssertionFailure()
           << "count is " << count << " but the ring holds " << forward << " elements";
  }
  std::int64_t backward = 0;
  for (const ListNode *node = base->prev; node != base; node = node->prev) {
    if (++backward > count) {
      return ::testing::AssertionFailure() << "more than count elements along prev";
    }
  }
  if (backward != count) {
    return ::testing::AssertionFailure() << "prev walk finds " << backward << " elements";
  }
  if (base->next->prev != base || base->prev->next != base) {
    return ::testing::AssertionFailure() << "base is not linked to head and tail";
  }
  if (!currentSeen) {
    return ::testing::AssertionFailure() << "current is neither base nor an element";
  }
  return ::testing::AssertionSuccess();
}
