// Adding a text given as a std::string_view: each form does what its C-string form does with
// the same bytes, and a view that is no text is refused.
#include "alloc_failure.h"
#include "failure_sweeps.h"
#include "invariants.h"
#include "list_helpers.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <sys/mman.h>
#include <vector>

using stringlist::ErrorCode;
using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using namespace std::string_view_literals;
using Texts = std::vector<std::string>;

// One adding operation in both forms.
struct AddForm {
  const char *name;
  std::function<ResultCode(StringList &, const char *)> cString;
  std::function<ResultCode(StringList &, std::string_view)> view;
};

// The iterator insert, which throws what the others return, as a result code.
ResultCode InsertAtSecond(StringList &list, std::string_view text) {
  try {
    list.insert(std::next(list.begin(), list.empty() ? 0 : 1), text);
  } catch (const ErrorCode code) {
    return code;
  }
  return 0;
}

const AddForm kForms[] = {
    {.name = "AddToHead",
     .cString = [](StringList &l, const char *t) { return l.AddToHead(t); },
     .view = [](StringList &l, std::string_view t) { return l.AddToHead(t); }},
    {.name = "AddToTail",
     .cString = [](StringList &l, const char *t) { return l.AddToTail(t); },
     .view = [](StringList &l, std::string_view t) { return l.AddToTail(t); }},
    {.name = "InsAfter",
     .cString = [](StringList &l, const char *t) { return l.InsAfter(t); },
     .view = [](StringList &l, std::string_view t) { return l.InsAfter(t); }},
    {.name = "InsBefore",
     .cString = [](StringList &l, const char *t) { return l.InsBefore(t); },
     .view = [](StringList &l, std::string_view t) { return l.InsBefore(t); }},
    {.name = "Insert at 2",
     .cString = [](StringList &l, const char *t) { return l.Insert(t, 2); },
     .view = [](StringList &l, std::string_view t) { return l.Insert(t, 2); }},
    {.name = "Insert at 0",
     .cString = [](StringList &l, const char *t) { return l.Insert(t, 0); },
     .view = [](StringList &l, std::string_view t) { return l.Insert(t, 0); }},
    {.name = "Insert at INT_MAX",
     .cString = [](StringList &l, const char *t) { return l.Insert(t, INT_MAX); },
     .view = [](StringList &l, std::string_view t) { return l.Insert(t, INT_MAX); }},
};

// The lists the forms start from: texts and the current element (0: base).
struct Start {
  Texts texts;
  int from;
};

const Start kStarts[] = {{.texts = {}, .from = 0},
                         {.texts = {"a", "b", "c"}, .from = 0},
                         {.texts = {"a", "b", "c"}, .from = 1},
                         {.texts = {"a", "b", "c"}, .from = 3}};

TEST(ViewAdding, EveryFormAddsWhatItsCStringFormAddsFromTheSameBytes) {
  const std::string buffer = "xabcx\xC3\xA9\xFF";
  // A view inside a longer buffer (no zero after it), empty views with and without bytes
  // behind them, bytes of 0x80 and above, and a whole std::string.
  const std::string_view views[] = {std::string_view(buffer).substr(1, 3), std::string_view(),
                                    std::string_view(buffer).substr(2, 0),
                                    std::string_view(buffer).substr(5), buffer};
  for (const AddForm &form : kForms) {
    for (const Start &start : kStarts) {
      for (const std::string_view view : views) {
        SCOPED_TRACE(std::string(form.name) + " of \"" + std::string(view) + "\" on " +
                     std::to_string(start.texts.size()) + " texts, current " +
                     std::to_string(start.from));
        StringList expected = ListAt(start.texts, start.from);
        const ResultCode expectedResult = form.cString(expected, std::string(view).c_str());
        StringList list = ListAt(start.texts, start.from);
        const std::int64_t live = LiveAllocations() - Owned(list);
        EXPECT_EQ(expectedResult, form.view(list, view));
        const std::int64_t liveAfter = LiveAllocations() - Owned(list);
        EXPECT_TRUE(CheckInvariants(list));
        EXPECT_EQ(TextsOf(expected), TextsOf(list));
        EXPECT_EQ(expected.GetCurIndex(), list.GetCurIndex());
        EXPECT_EQ(live, liveAfter) << "each element holds its node and text, nothing more";
      }
    }
  }
}

// The std::string, the literal and the std::string_view of a caller each reach the form that
// fits them, and a std::string's text is copied.
TEST(ViewAdding, StdStringsAreCopiedAsTheirBytes) {
  std::string text = "pear";
  StringList list;
  ASSERT_EQ(0, list.AddToTail(text));
  ASSERT_EQ(0, list.AddToHead("fig"sv));
  ASSERT_EQ(0, list.Insert(std::string("kiwi"), 2));
  text.assign("XXXX");
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"fig", "kiwi", "pear"}), TextsOf(list));
}

const std::string_view kZeroInside[] = {"a\0b"sv, "\0"sv, "ab\0"sv};

#ifdef NDEBUG
// Release builds answer -4 and change nothing; Insert answers for its index first.
TEST(ViewAdding, AViewWithAZeroByteInsideIsRefusedWithMinusFourAndChangesNothing) {
  for (const AddForm &form : kForms) {
    for (const std::string_view view : kZeroInside) {
      SCOPED_TRACE(std::string(form.name) + " of " + std::to_string(view.size()) + " bytes");
      StringList list = ListAt({"a", "b", "c"}, 2);
      StringList unrefused = ListAt({"a", "b", "c"}, 2);
      const bool indexRefused = form.cString(unrefused, "x") == -3;
      const std::int64_t allocations = TotalAllocations();
      EXPECT_EQ(indexRefused ? -3 : -4, form.view(list, view));
      EXPECT_EQ(allocations, TotalAllocations());
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(list));
      EXPECT_EQ(2, list.GetCurIndex());
    }
  }
  StringList list = ListOf({"a"});
  EXPECT_EQ(-4, InsertAtSecond(list, "a\0b"sv));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"a"}), TextsOf(list));
}
#else
// Debug builds stop at it, as at a null text.
TEST(ViewAdding, AViewWithAZeroByteInsideStopsADebugBuild) {
  for (const AddForm &form : kForms) {
    StringList list = ListAt({"a", "b", "c"}, 2);
    if (form.cString(list, "x") == -3) {
      EXPECT_EQ(-3, form.view(list, "a\0b"sv)) << form.name << ": the index is tested first";
      continue;
    }
    for (const std::string_view view : kZeroInside) {
      EXPECT_DEATH(form.view(list, view), "a view with a zero byte inside is not a text")
          << form.name;
    }
  }
  StringList list = ListOf({"a"});
  EXPECT_DEATH(InsertAtSecond(list, "a\0b"sv), "a view with a zero byte inside is not a text");
}
#endif

// A view of INT32_MAX bytes or more cannot be a node's text: -2, before any of its bytes is
// read (they lie in memory that cannot be read) and before anything is allocated.
TEST(ViewAdding, AViewTooLongForANodeIsRefusedUnread) {
  const std::size_t size = std::size_t{INT32_MAX} + 1;
  void *unreadable =
      ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, unreadable);
  const auto *bytes = static_cast<const char *>(unreadable);
  for (const std::size_t length : {size, size - 1}) {
    const std::string_view view(bytes, length);
    for (const AddForm &form : kForms) {
      StringList list = ListAt({"a", "b"}, 1);
      StringList unrefused = ListAt({"a", "b"}, 1);
      const ResultCode expected = form.cString(unrefused, "x") == -3 ? -3 : -2;
      const std::int64_t allocations = TotalAllocations();
      EXPECT_EQ(expected, form.view(list, view)) << form.name << " of " << length << " bytes";
      EXPECT_EQ(allocations, TotalAllocations()) << form.name;
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ((Texts{"a", "b"}), TextsOf(list)) << form.name;
      EXPECT_EQ(1, list.GetCurIndex()) << form.name;
    }
    StringList list = ListOf({"a"});
    EXPECT_EQ(-2, InsertAtSecond(list, view));
    EXPECT_EQ((Texts{"a"}), TextsOf(list));
  }
  ::munmap(unreadable, size);
}

} // namespace
