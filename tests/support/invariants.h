// Test support: checks every invariant of a StringList by walking its ring both ways.
#pragma once

#include <gtest/gtest.h>
#include <stringlist/string_list.h>

// Reads a list's private fields for the checks; tests use nothing else of it.
class StringListInspector {
public:
  explicit StringListInspector(const StringList &list) : list_(list) {}
  const ListNode *Base() const { return &list_.base; }
  const ListNode *Current() const { return list_.current; }
  std::int32_t Count() const { return list_.count; }

private:
  const StringList &list_;
};

// The ring closes both ways through base, count matches it, current is on it, and every
// text holds len non-zero bytes followed by a zero.
::testing::AssertionResult CheckInvariants(const StringList &list);
