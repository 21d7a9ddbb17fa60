// The interrupt flag: the long operations end at it between two elements, as they end when they
// fail, with errno EINTR; a flag that is not set, or none, changes nothing; each thread has its
// own.
#include "alloc_failure.h"
#include "interrupt_flag.h"
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <ios>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <stringlist/string_list.h>
#include <thread>
#include <vector>

using stringlist::InterruptFlag;
using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;

constexpr std::int32_t kLook = 1024; // elements between two looks at the flag

// `count` texts "t0", "t1", ... with the current position on element `current`.
StringList Numbered(const char *prefix, std::int32_t count, int current) {
  StringList list;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string text(prefix);
    text += std::to_string(i);
    list.AddToTail(text.c_str());
  }
  list.GoToIndex(current);
  return list;
}

// What an operation threw, and errno right after it: 0 for nothing thrown.
struct Thrown {
  stringlist::ErrorCode code = 0;
  int error = 0;
};

Thrown ThrownBy(const std::function<void()> &operation) {
  errno = 0;
  try {
    operation();
  } catch (stringlist::ErrorCode code) {
    return {code, errno};
  }
  return {};
}

TEST(Interruption, FlagIsTheCallingThreadsAlone) {
  EXPECT_EQ(nullptr, stringlist::GetInterruptFlag());
  {
    GivenInterruptFlag given(true);
    EXPECT_EQ(&given.Flag(), stringlist::GetInterruptFlag());
    const InterruptFlag *othersFlag = &given.Flag();
    Thrown othersCopy{-99, 0};
    std::thread other([&] {
      othersFlag = stringlist::GetInterruptFlag();
      const StringList source = Numbered("t", 2 * kLook, 1);
      othersCopy = ThrownBy([&source] { StringList copy(source); });
    });
    other.join();
    EXPECT_EQ(nullptr, othersFlag);
    EXPECT_EQ(0, othersCopy.code);
  }
  EXPECT_EQ(nullptr, stringlist::GetInterruptFlag());
}

// A flag set before an operation begins: the operation throws -3 with EINTR and changes
// nothing, also for lists far shorter than the distance between two looks.
struct CopyingCase {
  const char *name;
  std::function<void(StringList &target, const StringList &source)> operation;
};

const CopyingCase kCopyingCases[] = {
    {"copy constructor", [](StringList &, const StringList &source) { StringList copy(source); }},
    {"assignment", [](StringList &target, const StringList &source) { target = source; }},
    {"appending", [](StringList &target, const StringList &source) { target += source; }},
    {"appending itself", [](StringList &target, const StringList &) { target += target; }},
    {"concatenation",
     [](StringList &target, const StringList &source) { StringList sum = target + source; }},
};

TEST(Interruption, CopyingEndsBeforeItBeginsWhenTheFlagIsSet) {
  for (const CopyingCase &c : kCopyingCases) {
    SCOPED_TRACE(c.name);
    StringList target = ListAt({"x", "y"}, 2);
    const StringList source = ListAt({"a", "b", "c"}, 1);
    const std::int64_t live = LiveAllocations();
    GivenInterruptFlag given(true);
    const Thrown thrown = ThrownBy([&] { c.operation(target, source); });
    EXPECT_EQ(-3, thrown.code);
    EXPECT_EQ(EINTR, thrown.error);
    EXPECT_EQ(live, LiveAllocations());
    EXPECT_EQ((Texts{"x", "y"}), TextsOf(target));
    EXPECT_EQ(2, target.GetCurIndex());
    EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(source));
    EXPECT_EQ(1, source.GetCurIndex());
    EXPECT_TRUE(CheckInvariants(target));
  }
}

TEST(Interruption, FlagThatIsNotSetOrNoneChangesNothing) {
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "a flag not set" : "no flag");
    std::optional<GivenInterruptFlag> flag;
    if (given) {
      flag.emplace(false);
    }
    for (const CopyingCase &c : kCopyingCases) {
      SCOPED_TRACE(c.name);
      StringList target = ListOf({"x"});
      const StringList source = Numbered("t", 3 * kLook, 5);
      EXPECT_EQ(0, ThrownBy([&] { c.operation(target, source); }).code);
    }
    StringList target = ListOf({"x"});
    const StringList source = Numbered("t", 3 * kLook, 5);
    target += source;
    EXPECT_EQ(1 + 3 * kLook, target.NumOfElements());
    target = source;
    EXPECT_EQ(TextsOf(source), TextsOf(target));
    std::ostringstream out;
    out << source;
    EXPECT_TRUE(out.good());
    const std::string printed = out.str();
    EXPECT_EQ(3 * kLook, std::count(printed.begin(), printed.end(), '\n'));
  }
}

// Long enough that copying it takes far longer than another thread needs to see the copies
// begin.
constexpr std::int32_t kLong = 256 * kLook;

// How many copies an interrupted operation made, from the texts of its target: a whole number
// of the distance between two looks, more than none and fewer than all.
void ExpectStoppedAtALook(std::int64_t made) {
  EXPECT_EQ(0, made % kLook) << made;
  EXPECT_GT(made, 0);
  EXPECT_LT(made, kLong);
}

TEST(Interruption, AppendingEndsAtALookWithTheCopiesMadeSoFar) {
  StringList target = ListAt({"x", "y"}, 1);
  const StringList source = Numbered("t", kLong, 7);
  GivenInterruptFlag given(false);
  Thrown thrown;
  {
    const RaiseLater raise(given.Flag(), std::int64_t{3 * kLook});
    thrown = ThrownBy([&] { target += source; });
  }
  EXPECT_EQ(-3, thrown.code);
  EXPECT_EQ(EINTR, thrown.error);
  EXPECT_TRUE(CheckInvariants(target));
  const Texts texts = TextsOf(target);
  ExpectStoppedAtALook(static_cast<std::int64_t>(texts.size()) - 2);
  const Texts expected = TextsOf(source);
  EXPECT_EQ(Texts({"x", "y"}), Texts(texts.begin(), texts.begin() + 2));
  EXPECT_TRUE(std::equal(texts.begin() + 2, texts.end(), expected.begin()));
  EXPECT_EQ(1, target.GetCurIndex());
  EXPECT_EQ(kLong, source.NumOfElements());
}

TEST(Interruption, AssignmentEndsAtALookWithTheCopiesMadeSoFar) {
  StringList target = ListAt({"x", "y"}, 1);
  const StringList source = Numbered("t", kLong, 7);
  GivenInterruptFlag given(false);
  Thrown thrown;
  {
    const RaiseLater raise(given.Flag(), std::int64_t{3 * kLook});
    thrown = ThrownBy([&] { target = source; });
  }
  EXPECT_EQ(-3, thrown.code);
  EXPECT_EQ(EINTR, thrown.error);
  EXPECT_TRUE(CheckInvariants(target));
  const Texts texts = TextsOf(target);
  ExpectStoppedAtALook(static_cast<std::int64_t>(texts.size()));
  const Texts expected = TextsOf(source);
  EXPECT_TRUE(std::equal(texts.begin(), texts.end(), expected.begin()));
  EXPECT_EQ(1, target.AtBase()); // as a failed assignment leaves it
}

// The copies of a new list are released again: nothing is left allocated.
TEST(Interruption, NewListsEndAtALookWithNothingLeftAllocated) {
  const std::vector<std::pair<const char *, std::function<void(const StringList &)>>> cases = {
      {"copy constructor", [](const StringList &source) { const StringList copy(source); }},
      {"concatenation", [](const StringList &source) { const StringList sum = source + source; }},
  };
  const StringList source = Numbered("t", kLong, 7);
  for (const auto &[name, operation] : cases) {
    SCOPED_TRACE(name);
    const std::int64_t live = LiveAllocations();
    GivenInterruptFlag given(false);
    Thrown thrown;
    {
      const RaiseLater raise(given.Flag(), std::int64_t{3 * kLook});
      thrown = ThrownBy([&, &operation = operation] { operation(source); });
    }
    EXPECT_EQ(-3, thrown.code);
    EXPECT_EQ(EINTR, thrown.error);
    EXPECT_EQ(live, LiveAllocations());
    EXPECT_EQ(kLong, source.NumOfElements());
  }
}

// The flag comes while the 1500th text is written: the next look, before the 2049th, ends it.
TEST(Interruption, OutputEndsAtTheNextLookAfterAWholeText) {
  const StringList list = Numbered("t", 4 * kLook, 3);
  GivenInterruptFlag given(false);
  RaisingStreamBuffer buffer(given.Flag(), 1500);
  std::ostream out(&buffer);
  errno = 0;
  out << list;
  EXPECT_EQ(EINTR, errno);
  EXPECT_TRUE(out.fail());
  std::string expected;
  for (int i = 0; i < 2 * kLook; ++i) {
    expected.append("t").append(std::to_string(i)).append("\n");
  }
  EXPECT_EQ(expected, buffer.str());
  EXPECT_EQ(3, list.GetCurIndex());
}

} // namespace
