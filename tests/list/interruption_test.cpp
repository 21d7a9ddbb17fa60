// The interrupt flag: the long operations end at it between two elements, as they end when they
// fail, with errno EINTR; a flag that is not set, or none, changes nothing; each thread has its
// own.
#include "alloc_failure.h"
#include "interrupt_flag.h"
#include "invariants.h"
#include "list_helpers.h"
#include "scratch_directory.h"
#include "sort_model.h"
#include "storage_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <stringlist/string_list.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
      othersCopy = ThrownBy([&source] {
        StringList copy(source); // NOLINT(performance-unnecessary-copy-initialization)
      });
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
    {"copy constructor",
     [](StringList &, const StringList &source) {
       StringList copy(source); // NOLINT(performance-unnecessary-copy-initialization)
     }},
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
    EXPECT_EQ(stringlist::add_result::kInterrupted, thrown.code);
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

bool StartsWith(const Texts &texts, const Texts &prefix) {
  return prefix.size() <= texts.size() && std::equal(prefix.begin(), prefix.end(), texts.begin());
}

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
    const RaiseLater raise(given.Flag(), std::int64_t{3} * kLook);
    thrown = ThrownBy([&] { target += source; });
  }
  EXPECT_EQ(stringlist::add_result::kInterrupted, thrown.code);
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
    const RaiseLater raise(given.Flag(), std::int64_t{3} * kLook);
    thrown = ThrownBy([&] { target = source; });
  }
  EXPECT_EQ(stringlist::add_result::kInterrupted, thrown.code);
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
      {"copy constructor",
       [](const StringList &source) {
         const StringList copy(source); // NOLINT(performance-unnecessary-copy-initialization)
       }},
      {"concatenation", [](const StringList &source) { const StringList sum = source + source; }},
  };
  const StringList source = Numbered("t", kLong, 7);
  for (const auto &[name, operation] : cases) {
    SCOPED_TRACE(name);
    const std::int64_t live = LiveAllocations();
    GivenInterruptFlag given(false);
    Thrown thrown;
    {
      const RaiseLater raise(given.Flag(), std::int64_t{3} * kLook);
      thrown = ThrownBy([&, &operation = operation] { operation(source); });
    }
    EXPECT_EQ(stringlist::add_result::kInterrupted, thrown.code);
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

// --- Storage: a store ends as a failed store, a restore as a failed read -------------------

using storage_test::ImageOf;

TEST(Interruption, StoreThatIsInterruptedBeforeItBeginsLeavesTheOldFile) {
  const ScratchDirectory directory;
  const std::string old = directory / "old.sl";
  ASSERT_TRUE(WriteFile(old, ImageOf({"old"})));
  const std::string none = directory / "none.sl";
  const StringList list = Numbered("t", 3, 1);
  GivenInterruptFlag given(true);
  for (const std::string &name : {old, none}) {
    errno = 0;
    EXPECT_EQ(stringlist::store_result::kNotWritten, list.store(name.c_str()));
    EXPECT_EQ(EINTR, errno);
  }
  EXPECT_EQ(ImageOf({"old"}), ReadFile(old));
  EXPECT_EQ((std::vector<std::string>{"old.sl"}), directory.Names()) << "nothing else left";
  EXPECT_EQ((Texts{"t0", "t1", "t2"}), TextsOf(list));
  EXPECT_EQ(1, list.GetCurIndex());
}

// Interrupted on its way, a store that replaces a file leaves it whole: the old records or all
// the new ones, nothing in between and nothing beside it.
TEST(Interruption, StoreThatIsInterruptedOnItsWayLeavesTheOldFileOrTheNewOne) {
  const ScratchDirectory directory;
  const std::string name = directory / "list.sl";
  const StringList list = Numbered("t", kLong, 1);
  const std::string image = ImageOf(TextsOf(list));
  for (int trial = 0; trial < 5; ++trial) {
    ASSERT_TRUE(WriteFile(name, ImageOf({"old"})));
    GivenInterruptFlag given;
    stringlist::ResultCode result = 0;
    errno = 0;
    {
      const RaiseLater raise(given.Flag(), std::chrono::milliseconds(trial));
      result = list.store(name.c_str());
    }
    if (result == 0) {
      EXPECT_EQ(image, ReadFile(name));
    } else {
      EXPECT_EQ(stringlist::store_result::kNotWritten, result);
      EXPECT_EQ(EINTR, errno);
      EXPECT_EQ(ImageOf({"old"}), ReadFile(name));
    }
    EXPECT_EQ((std::vector<std::string>{"list.sl"}), directory.Names());
  }
}

// A store written in place, into a FIFO, ends between two records once the flag comes: the
// reader has the beginning of the file, as when a write fails there.
TEST(Interruption, StoreIntoAFifoEndsBetweenTwoRecords) {
  const ScratchDirectory directory;
  const std::string fifo = directory / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const StringList list = Numbered("t", kLong, 1);
  const std::string image = ImageOf(TextsOf(list));
  GivenInterruptFlag given;
  std::string received;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char chunk[4096];
    for (ssize_t got = 0; fd >= 0 && (got = read(fd, chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(got));
      if (received.size() >= 100000) {
        given.Flag().store(true); // the writer is far from its end: a pipe holds 64 KiB
      }
    }
    close(fd);
  });
  errno = 0;
  const stringlist::ResultCode result = list.store(fifo.c_str());
  const int error = errno;
  reader.join();
  EXPECT_EQ(stringlist::store_result::kNotWritten, result);
  EXPECT_EQ(EINTR, error);
  EXPECT_LT(received.size(), image.size());
  EXPECT_EQ(0U, image.find(received)) << "what came is not the beginning of the file";
  EXPECT_EQ(kLong, list.NumOfElements());
}

TEST(Interruption, RestoreThatIsInterruptedBeforeItBeginsKeepsNoRecord) {
  const ScratchDirectory directory;
  const std::string name = directory / "list.sl";
  ASSERT_TRUE(WriteFile(name, ImageOf({"a", "b"})));
  StringList list = ListAt({"x"}, 1);
  GivenInterruptFlag given(true);
  errno = 0;
  EXPECT_EQ(stringlist::restore_result::kReadFailed, list.restore(name.c_str()));
  EXPECT_EQ(EINTR, errno);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.IsEmpty()) << "emptied first, as every restore";
}

// Interrupted on its way, a restore keeps the complete records read so far, a whole number of
// looks of them, with the current position at base, as a failed read leaves it.
TEST(Interruption, RestoreThatIsInterruptedOnItsWayKeepsTheRecordsRead) {
  const ScratchDirectory directory;
  const std::string name = directory / "list.sl";
  const Texts texts = TextsOf(Numbered("t", kLong, 0));
  ASSERT_TRUE(WriteFile(name, ImageOf(texts)));
  StringList list;
  GivenInterruptFlag given;
  stringlist::ResultCode result = 0;
  int error = 0;
  {
    const RaiseLater raise(given.Flag(), std::int64_t{3} * kLook);
    result = list.restore(name.c_str());
    error = errno;
  }
  EXPECT_EQ(stringlist::restore_result::kReadFailed, result);
  EXPECT_EQ(EINTR, error);
  EXPECT_TRUE(CheckInvariants(list));
  ExpectStoppedAtALook(list.NumOfElements());
  EXPECT_TRUE(StartsWith(texts, TextsOf(list)));
  EXPECT_EQ(1, list.AtBase());
}

// --- Sorting: interrupted, the list is as it was, or sorted whole ----------------------------

// The order of a sort that sets the flag at its `raiseAt`-th comparison.
struct RaisingOrder {
  static inline stringlist::CompareFunction order = std::strcmp;
  static inline std::int64_t calls = 0;
  static inline std::int64_t raiseAt = 0;
  static inline InterruptFlag *flag = nullptr;

  static int Compare(const char *a, const char *b) {
    if (++calls == raiseAt && flag != nullptr) {
      flag->store(true);
    }
    return order(a, b);
  }
};

// A few random keys, then a long run of them in order: a run found inside the texts, not at
// their head.
std::vector<int> RandomThenSorted(int size) {
  std::vector<int> keys = sort_model::KeysOf(sort_model::Pattern::kRandom, 100);
  for (int key = 0; static_cast<int>(keys.size()) < size; ++key) {
    keys.push_back(1000000 + key);
  }
  return keys;
}

// Few distinct keys after the greatest of all: the replay that finds the current text's place
// among its equals begins with a cursor that walks past every other text.
std::vector<int> GreatestFirst(int size) {
  std::vector<int> keys = sort_model::KeysOf(sort_model::Pattern::kFewDistinct, size);
  keys.front() = 1 << 20;
  return keys;
}

template <sort_model::Pattern kPattern> std::vector<int> KeysOf(int size) {
  return sort_model::KeysOf(kPattern, size);
}

struct SortCase {
  const char *name;
  std::vector<int> (*keys)(int size);
  stringlist::CompareFunction order;
  bool callable; // sorted by a callable instead of a function
  bool onACopy;  // all its work is on a copy of the texts, where it looks at the flag
};

void PrintTo(const SortCase &c, std::ostream *out) {
  *out << c.name;
}

class InterruptedSortTest : public testing::TestWithParam<SortCase> {
protected:
  static constexpr int kSize = 20000;

  stringlist::ResultCode Sort(StringList &list) const {
    return GetParam().callable ? list.qsort([](const char *a, const char *b) {
      return RaisingOrder::Compare(a, b);
    })
                               : list.qsort(RaisingOrder::Compare);
  }
};

// Comparisons between two looks at the flag, at most, where the sort works on a copy: the runs
// and the rounds of its merges are made so.
constexpr std::int64_t kMostComparisonsBetweenLooks = 8192;

// The flag comes at one comparison after another, from the first to past the last: the sort
// ends as it was or sorted exactly as without the flag, the current position with its text,
// and never halfway. Where it works on a copy, it ends soon after the flag, or ends sorted soon
// after it.
TEST_P(InterruptedSortTest, LeavesTheListAsItWasOrSortedWhole) {
  const Texts texts = sort_model::TextsFor(GetParam().keys(kSize), GetParam().order);
  const int current = kSize / 3;
  RaisingOrder::order = GetParam().order;
  RaisingOrder::flag = nullptr;
  RaisingOrder::calls = 0;
  StringList sorted = ListAt(texts, current);
  ASSERT_EQ(0, Sort(sorted));
  const std::int64_t comparisons = RaisingOrder::calls;
  constexpr std::int64_t kMoments = 24;
  std::vector<std::int64_t> moments;
  for (std::int64_t part = 0; part <= kMoments; ++part) {
    moments.push_back(1 + comparisons * part / kMoments);
  }
  moments.push_back(comparisons + 1);
  for (const std::int64_t raiseAt : moments) {
    SCOPED_TRACE(raiseAt);
    StringList list = ListAt(texts, current);
    GivenInterruptFlag given;
    RaisingOrder::flag = &given.Flag();
    RaisingOrder::calls = 0;
    RaisingOrder::raiseAt = raiseAt;
    errno = 0;
    const stringlist::ResultCode result = Sort(list);
    RaisingOrder::flag = nullptr;
    EXPECT_TRUE(CheckInvariants(list));
    if (result == stringlist::sort_result::kInterrupted) {
      EXPECT_EQ(EINTR, errno);
      EXPECT_EQ(texts, TextsOf(list));
      EXPECT_EQ(current, list.GetCurIndex());
    } else {
      EXPECT_EQ(0, result);
      EXPECT_EQ(TextsOf(sorted), TextsOf(list));
      EXPECT_EQ(sorted.GetCurIndex(), list.GetCurIndex());
    }
    if (GetParam().onACopy && raiseAt <= comparisons) {
      EXPECT_LE(RaisingOrder::calls - raiseAt, kMostComparisonsBetweenLooks)
          << (result == stringlist::sort_result::kInterrupted ? "ended" : "ran to its end")
          << " long after the flag";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachOrder, InterruptedSortTest,
    testing::Values(SortCase{"Random", KeysOf<sort_model::Pattern::kRandom>, std::strcmp, false,
                             true},
                    SortCase{"RandomByACallable", KeysOf<sort_model::Pattern::kRandom>, std::strcmp,
                             true, true},
                    SortCase{"RandomThenSorted", RandomThenSorted, std::strcmp, false, true},
                    SortCase{"SortedPlusOne", KeysOf<sort_model::Pattern::kSortedPlusOne>,
                             std::strcmp, false, true},
                    // The current text has equals: the partitions that hold it are replayed.
                    SortCase{"FewDistinct", KeysOf<sort_model::Pattern::kFewDistinct>, std::strcmp,
                             false, true},
                    SortCase{"GreatestFirst", GreatestFirst, std::strcmp, false, true},
                    SortCase{"RandomSortedHalf", KeysOf<sort_model::Pattern::kRandomSortedHalf>,
                             std::strcmp, false, true},
                    // Equal texts that differ: the partition steps on the list, which run to their
                    // end once they begin.
                    SortCase{"FewDistinctIgnoringCase", KeysOf<sort_model::Pattern::kFewDistinct>,
                             sort_model::CompareIgnoringCase, false, false},
                    SortCase{"RandomIgnoringCase", KeysOf<sort_model::Pattern::kRandom>,
                             sort_model::CompareIgnoringCase, false, false}),
    [](const testing::TestParamInfo<SortCase> &info) { return std::string(info.param.name); });

// With the flag set before it begins: a list long enough to be sorted on a copy stays as it
// was; a short one is sorted on the list itself, at once.
TEST(Interruption, SortThatIsInterruptedBeforeItBeginsLeavesTheListAsItWas) {
  GivenInterruptFlag given(true);
  const Texts texts =
      sort_model::TextsFor(sort_model::KeysOf(sort_model::Pattern::kRandom, 200), std::strcmp);
  StringList list = ListAt(texts, 7);
  errno = 0;
  EXPECT_EQ(stringlist::sort_result::kInterrupted, list.qsort(std::strcmp));
  EXPECT_EQ(EINTR, errno);
  EXPECT_EQ(texts, TextsOf(list));
  EXPECT_EQ(7, list.GetCurIndex());

  StringList shortList = ListAt({"c", "a", "b"}, 1);
  EXPECT_EQ(0, shortList.qsort(std::strcmp));
  EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(shortList));
}

} // namespace
