// Debug builds stop at a broken precondition with a message that names it. A build without
// assertions (NDEBUG) checks no precondition, and has none of these tests.
#ifndef NDEBUG
#include "list_helpers.h"

#include <gtest/gtest.h>
#include <stringlist/string_list.h>

using stringlist::StringList;

namespace {

struct NullTextCase {
  const char *name;
  void (*add)(StringList &list);
};

const NullTextCase kNullTexts[] = {
    {"AddToHead", [](StringList &list) { list.AddToHead(nullptr); }},
    {"AddToTail", [](StringList &list) { list.AddToTail(nullptr); }},
    {"InsAfter", [](StringList &list) { list.InsAfter(nullptr); }},
    {"InsBefore", [](StringList &list) { list.InsBefore(nullptr); }},
    {"Insert", [](StringList &list) { list.Insert(nullptr, 2); }},
    {"Construction",
     [](StringList &) {
       const StringList made{"a", nullptr};
     }},
};

TEST(Preconditions, NullTextIsRefusedByEveryAddingOperation) {
  for (const NullTextCase &c : kNullTexts) {
    StringList list = ListAt({"a", "b"}, 1);
    EXPECT_DEATH(c.add(list), "a null text is not a text") << c.name;
  }
}

TEST(Preconditions, IteratorsOffTheElementsAreNotUsed) {
  const StringList list = ListOf({"a"});
  EXPECT_DEATH((void)*list.end(), "dereferencing end\\(\\)");
  EXPECT_DEATH((void)*StringList::const_iterator{}, "dereferencing end\\(\\)");
  EXPECT_DEATH(++StringList::const_iterator{}, "incrementing an iterator of no list");
  EXPECT_DEATH(--StringList::const_iterator{}, "decrementing an iterator of no list");
}

} // namespace
#endif // NDEBUG
