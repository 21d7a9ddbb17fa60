// The self tests. They ignore the operations' results (only the final check decides), but for
// the one insertion whose failure would make Test04 delete a text that is not its own.
#include "self_tests.h"

#include <cstdint>
#include <ostream>
#include <stringlist/string_list.h>

using stringlist::StringList;

int Test01(StringList &list, std::uint32_t repetitions) {
  list.Clean();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    list.AddToHead("123456");
    list.AddToTail("gfsdag ");
    list.InsAfter("sadfhskjdkjsd kjs khdsagf");
    list.InsAfter("dsfkhsdlhhf dfh idh ");
    list.InsAfter("f98d8fydg8");
    for (int k = 0; k < 5; ++k) {
      list.Delete(1);
    }
  }
  return list.IsEmpty() != 0 ? 0 : -1;
}

int Test02(StringList &list, std::uint32_t repetitions) {
  list.Clean();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    list.InsAfter("sadfhskjdkjsd kjs khdsagf");
  }
  list.GoToTail();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    list.DeleteCurrent();
  }
  return list.IsEmpty() != 0 ? 0 : -1;
}

int Test03(StringList &a, StringList &b, std::uint32_t repetitions) {
  a.Clean();
  b.Clean();
  a.AddToHead("dfdfhdjfdjhfdjshfsdjhf24");
  // Signed 32-bit like the counts they are compared with.
  std::int32_t expectedA = 1;
  std::int32_t expectedB = 0;
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    b += a;
    expectedB = static_cast<std::int32_t>(static_cast<std::uint32_t>(expectedB) +
                                          static_cast<std::uint32_t>(expectedA));
    a += b;
    expectedA = static_cast<std::int32_t>(static_cast<std::uint32_t>(expectedA) +
                                          static_cast<std::uint32_t>(expectedB));
  }
  if (a.NumOfElements() != expectedA || b.NumOfElements() != expectedB) {
    return -1;
  }
  a.Clean();
  b.Clean();
  return 0;
}

int Test04(StringList &list, std::uint32_t repetitions) {
  const bool firstAdded = list.Insert("1", 1) == 0;
  const bool secondAdded = list.Insert("2", 2) == 0;
  if (!firstAdded || !secondAdded) {
    // Out of memory: the deletions at the end would take the list's own texts in place of the
    // missing ones, so the test takes back what it added and fails.
    if (firstAdded || secondAdded) {
      list.Delete(firstAdded ? 1 : 2);
    }
    return -1;
  }
  list.GoToIndex(1);
  const int moves = list.NumOfElements();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    for (int k = 0; k < moves; ++k) {
      list.MoveForward();
    }
  }
  if (list.GetCurIndex() != 1) {
    return -1;
  }
  list.Delete(1);
  list.Delete(1);
  return 0;
}

int Test05(const StringList &x, const StringList &y, std::ostream &out) {
  StringList joined;
  joined = x + y;
  out << joined;
  return 0;
}
