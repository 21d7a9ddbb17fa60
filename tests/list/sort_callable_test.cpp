// qsort by a callable: predicates, three-way results of every kind and stateful callables end
// exactly where the function pointer of the same order leaves the list; a throw passes through.
#include "invariants.h"
#include "list_helpers.h"
#include "sort_model.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string_view>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::StringList;

namespace {

using namespace sort_model;

// The same list sorted by `sort` and by the function pointer `compare`: the same texts in the
// same order, the current position on the same element.
template <typename Sort>
void ExpectSameAsFunctionPointer(const Texts &texts, int current,
                                 stringlist::CompareFunction compare, Sort sort) {
  StringList byPointer = ListAt(texts, current);
  EXPECT_EQ(texts.empty() ? -1 : 0, byPointer.qsort(compare));
  StringList byCallable = ListAt(texts, current);
  EXPECT_EQ(texts.empty() ? -1 : 0, sort(byCallable));
  EXPECT_TRUE(CheckInvariants(byCallable));
  EXPECT_EQ(TextsOf(byPointer), TextsOf(byCallable));
  EXPECT_EQ(byPointer.GetCurIndex(), byCallable.GetCurIndex());
}

// Lists that take each way through the sort: short ones, long ones in every order with and
// without equal texts, from a current position at base, at the ends and in the middle.
template <typename Sort>
void ExpectEveryListAsFunctionPointer(stringlist::CompareFunction compare, Sort sort) {
  for (const Pattern pattern : kPatterns) {
    for (const int size : {0, 1, 2, 7, 40, 300, 1000}) {
      const Texts texts = TextsFor(KeysOf(pattern, size, 11), compare);
      for (const int current : {0, std::min(1, size), size / 2, size}) {
        SCOPED_TRACE(::testing::Message()
                     << NameOf(pattern) << ", " << size << " texts, current " << current);
        ExpectSameAsFunctionPointer(texts, current, compare, sort);
      }
    }
  }
}

int StrcmpOrder(std::string_view a, std::string_view b) {
  return a.compare(b);
}

TEST(CallableSort, EveryFormOfStrcmpsOrderEndsAsTheFunctionPointerDoes) {
  // Results that an int cannot hold: as an int, each would be 0.
  struct LongOrder {
    long long operator()(const char *a, const char *b) const {
      const int order = std::strcmp(a, b);
      return order < 0 ? -(1LL << 32) : (order > 0 ? 1LL << 32 : 0);
    }
  };
  long calls = 0;
  ExpectEveryListAsFunctionPointer(std::strcmp, [&calls](StringList &list) {
    return list.qsort([&calls](const char *a, const char *b) {
      ++calls;
      return std::strcmp(a, b);
    });
  });
  EXPECT_LT(0, calls);
  ExpectEveryListAsFunctionPointer(std::strcmp, [](StringList &list) {
    return list.qsort([](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
  });
  ExpectEveryListAsFunctionPointer(std::strcmp, [](StringList &list) {
    return list.qsort([](std::string_view a, std::string_view b) { return a <=> b; });
  });
  ExpectEveryListAsFunctionPointer(
      std::strcmp, [](StringList &list) { return list.qsort(std::less<std::string_view>()); });
  ExpectEveryListAsFunctionPointer(std::strcmp, [](StringList &list) {
    const std::function<int(std::string_view, std::string_view)> order = StrcmpOrder;
    return list.qsort(order);
  });
  ExpectEveryListAsFunctionPointer(std::strcmp,
                                   [](StringList &list) { return list.qsort(LongOrder()); });
}

TEST(CallableSort, OrdersThatTieDifferentTextsEndAsTheFunctionPointerDoes) {
  // Equal texts that differ: the partition steps themselves decide where each goes.
  for (const NamedCompare &comparison : {kComparisons[1], kComparisons[2]}) {
    SCOPED_TRACE(comparison.name);
    const stringlist::CompareFunction compare = comparison.compare;
    ExpectEveryListAsFunctionPointer(compare, [compare](StringList &list) {
      return list.qsort([compare](const char *a, const char *b) { return compare(a, b) < 0; });
    });
    ExpectEveryListAsFunctionPointer(compare, [compare](StringList &list) {
      return list.qsort([compare](const char *a, const char *b) { return compare(a, b) <=> 0; });
    });
  }
}

TEST(CallableSort, OneTextIsNotCompared) {
  for (const int current : {0, 1}) {
    StringList list = ListAt({"only"}, current);
    int calls = 0;
    EXPECT_EQ(0, list.qsort([&calls](const char *a, const char *b) {
      ++calls;
      return std::strcmp(a, b);
    }));
    EXPECT_EQ(0, calls);
    EXPECT_EQ((Texts{"only"}), TextsOf(list));
    EXPECT_EQ(current, list.GetCurIndex());
  }
}

TEST(CallableSort, ThrowFromTheCallablePassesThroughAndTheListStaysConsistent) {
  for (const int size : {30, 3000}) {
    const Texts texts = TextsFor(KeysOf(Pattern::kRandom, size, 5), std::strcmp);
    Texts sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    for (const int allowed : {0, 1, size, 4 * size}) {
      SCOPED_TRACE(::testing::Message() << size << " texts, " << allowed << " comparisons");
      StringList list = ListAt(texts, size / 3);
      int calls = 0;
      EXPECT_THROW(list.qsort([&](const char *a, const char *b) {
        if (calls++ == allowed) {
          throw std::runtime_error("no more");
        }
        return std::strcmp(a, b) < 0;
      }),
                   std::runtime_error);
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_STREQ(texts[static_cast<std::size_t>(size / 3 - 1)].c_str(), list.Current());
      Texts held = TextsOf(list);
      std::sort(held.begin(), held.end());
      EXPECT_EQ(sorted, held) << "each text in exactly one element";
    }
  }
}

} // namespace
