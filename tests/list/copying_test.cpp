// Copying, assignment, appending and concatenation of whole lists, moves, and their failures.
#include "alloc_failure.h"
#include "failure_sweeps.h"
#include "invariants.h"
#include "list_helpers.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <stringlist/string_list.h>
#include <utility>
#include <vector>

using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;

// The mix covers an empty text, an embedded tab, a repeated "a" and bytes above 0x7f, so a copy
// that stops early, merges equal texts or assumes plain ASCII differs from it. The sweeps below
// derive their expected allocation counts from its size, five.
const Texts kSource{"a", "", "b\tc", "a", "\x80\xff"};

// The texts of a list up to an index, for checking what a failed copy kept.
Texts FirstTexts(const Texts &texts, std::size_t size) {
  // Iterator arithmetic takes a signed offset, hence the cast. The size must not exceed
  // texts.size(), or the range would run past the end; zero gives an empty result.
  return Texts(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(size));
}

TEST(Copying, CopyConstructorCopiesTextsAndCurrentIndex) {
  // Index 0 stands for base and 5 for the tail, so the loop covers six positions, including the
  // one where no element is current.
  for (int current = 0; current <= static_cast<int>(kSource.size()); ++current) {
    const StringList source = ListAt(kSource, current);
    const StringList copy(source); // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(CheckInvariants(copy));
    EXPECT_TRUE(CheckInvariants(source));
    EXPECT_EQ(kSource, TextsOf(copy));
    EXPECT_EQ(current, copy.GetCurIndex());
    EXPECT_EQ(current, source.GetCurIndex());
    for (int i = 1; i <= copy.NumOfElements(); ++i) {
      // Both operands are const char pointers, so this compares addresses and not characters.
      // Equal texts must lie in separate buffers, or changing or destroying one list would affect
      // the other.
      EXPECT_NE(source[i], copy[i]) << "element " << i << " shares its buffer";
      EXPECT_EQ(source.LenOfElm(i), copy.LenOfElm(i));
    }
  }
}

TEST(Copying, CopyOfEmptyListIsEmptyAtBase) {
  const StringList empty;
  const StringList copy(empty); // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(CheckInvariants(copy));
  EXPECT_EQ(1, copy.IsEmpty());
  EXPECT_EQ(1, copy.AtBase());
}

TEST(Copying, AssignmentReplacesContentAndTakesCurrentIndex) {
  // The targets are an empty list and one of six elements, one more than kSource has. Assignment
  // thus has to grow a list in one case and drop a surplus in the other.
  for (const Texts &before : {Texts{}, Texts{"old1", "old2", "old3", "old4", "old5", "old6"}}) {
    for (int current = 0; current <= static_cast<int>(kSource.size()); ++current) {
      const StringList source = ListAt(kSource, current);
      // The longer target starts at index 6, which does not exist in a list of five. An assignment
      // that kept the old position would be caught for each source position.
      StringList target = ListAt(before, before.empty() ? 0 : 6);
      StringList &result = (target = source);
      EXPECT_EQ(&target, &result);
      EXPECT_TRUE(CheckInvariants(target));
      EXPECT_EQ(kSource, TextsOf(target));
      EXPECT_EQ(current, target.GetCurIndex());
      EXPECT_EQ(kSource, TextsOf(source));
    }
  }
}

TEST(Copying, AssigningEmptyListEmptiesTargetToBase) {
  StringList target = ListAt({"x", "y"}, 2);
  // The temporary is an rvalue, so this picks the same overload as std::move does, while the const
  // list further down can only be copied. Both ways have to empty the target.
  target = StringList();
  EXPECT_TRUE(CheckInvariants(target));
  const StringList empty;
  // The target is filled again, since copying an empty list into an already empty one would prove
  // nothing.
  target = ListAt({"x", "y"}, 2);
  target = empty;
  EXPECT_TRUE(CheckInvariants(target));
  EXPECT_EQ(1, target.IsEmpty());
  EXPECT_EQ(1, target.AtBase());
}

TEST(Copying, SelfAssignmentChangesNothing) {
  for (int current = 0; current <= 3; ++current) {
    StringList list = ListAt({"p", "q", "r"}, current);
    // The address of the first text is kept because comparing texts alone would not reveal a list
    // that freed its elements and rebuilt them from a copy.
    const char *head = list[1];
    const StringList &same = list;
    list = same;
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ((Texts{"p", "q", "r"}), TextsOf(list));
    EXPECT_EQ(current, list.GetCurIndex());
    EXPECT_EQ(head, list[1]) << "the elements were replaced";
  }
}

TEST(Copying, CopiesAreIndependentOfTheirSource) {
  // The source is changed only after the three derived lists exist. Deleting current "b" leaves a,
  // c; the swap gives c, a; the new head gives new, c, a. None of this may show in the derived
  // lists.
  StringList source = ListAt({"a", "b", "c"}, 2);
  StringList copy(source);
  StringList assigned;
  assigned = source;
  StringList appended = ListOf({"z"});
  appended += source;
  source.DeleteCurrent();
  source.swap(1, 2);
  source.AddToHead("new");
  EXPECT_TRUE(CheckInvariants(source));
  EXPECT_EQ((Texts{"new", "c", "a"}), TextsOf(source));
  for (StringList *list : {&copy, &assigned}) {
    EXPECT_TRUE(CheckInvariants(*list));
    EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(*list));
    EXPECT_STREQ("b", list->Current());
  }
  EXPECT_EQ((Texts{"z", "a", "b", "c"}), TextsOf(appended));
  // This is the opposite direction: changing a copy must leave its source alone.
  copy.Delete(1);
  EXPECT_EQ((Texts{"new", "c", "a"}), TextsOf(source));
}

TEST(Copying, AppendingAddsCopiesAfterTheTailAndKeepsCurrent) {
  struct Case {
    Texts target;
    int current;
    Texts source;
  };
  // The rows pair empty and filled lists on either side, with the target's current at base, at the
  // head and at the tail. The last row appends nothing to nothing.
  for (const Case &c : {Case{.target = {}, .current = 0, .source = {"a", "b"}},
                        Case{.target = {"x", "y"}, .current = 1, .source = {"a", "", "b"}},
                        Case{.target = {"x", "y"}, .current = 0, .source = {"a"}},
                        Case{.target = {"x", "y"}, .current = 2, .source = {}},
                        Case{.target = {}, .current = 0, .source = {}}}) {
    StringList target = ListAt(c.target, c.current);
    // The source stands at its tail, so in the first four rows its index differs from the
    // target's. An append that took over the source's position would fail there, as in the second
    // row with 3 instead of 1.
    const StringList source = ListAt(c.source, static_cast<int>(c.source.size()));
    StringList &result = (target += source);
    EXPECT_EQ(&target, &result);
    EXPECT_TRUE(CheckInvariants(target));
    Texts expected = c.target;
    expected.insert(expected.end(), c.source.begin(), c.source.end());
    EXPECT_EQ(expected, TextsOf(target));
    EXPECT_EQ(c.current, target.GetCurIndex()) << "appending moved the current position";
    EXPECT_EQ(c.source, TextsOf(source));
  }
}

TEST(Copying, AppendingListToItselfAddsOneCopyOfEachElement) {
  // [B] <-> a <-> b <-> c <-> [B]  becomes  [B] <-> a <-> b <-> c <-> a <-> b <-> c <-> [B]
  for (int current = 0; current <= 3; ++current) {
    // The list being read is also the one that grows. The end of the copying must be fixed before
    // the first element is added, because a walk that waits for base would keep meeting its own
    // new copies.
    StringList list = ListAt({"a", "", "c"}, current);
    const char *head = list[1];
    list += list;
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ((Texts{"a", "", "c", "a", "", "c"}), TextsOf(list));
    EXPECT_EQ(6, list.NumOfElements());
    EXPECT_EQ(current, list.GetCurIndex());
    EXPECT_EQ(head, list[1]) << "the originals were replaced";
    // Elements 1 and 4 both read "a", yet they need buffers of their own, or deleting one would
    // leave the other dangling.
    EXPECT_NE(list[1], list[4]);
  }
}

TEST(Copying, ConcatenationJoinsCopiesAtTheLeftCurrentIndex) {
  for (int current = 0; current <= 2; ++current) {
    const StringList left = ListAt({"l1", "l2"}, current);
    // The right operand stays at index 2 while the left one goes from 0 to 2. Positions 0 and 1
    // therefore show that the sum takes its index from the left.
    const StringList right = ListAt({"r1", "", "r3"}, 2);
    const StringList sum = left + right;
    EXPECT_TRUE(CheckInvariants(sum));
    EXPECT_EQ((Texts{"l1", "l2", "r1", "", "r3"}), TextsOf(sum));
    EXPECT_EQ(current, sum.GetCurIndex());
    EXPECT_EQ((Texts{"l1", "l2"}), TextsOf(left));
    EXPECT_EQ(current, left.GetCurIndex());
    EXPECT_EQ((Texts{"r1", "", "r3"}), TextsOf(right));
    EXPECT_EQ(2, right.GetCurIndex());
  }
  const StringList emptyLeft;
  const StringList onlyRight = emptyLeft + ListAt({"r"}, 1);
  EXPECT_TRUE(CheckInvariants(onlyRight));
  EXPECT_EQ((Texts{"r"}), TextsOf(onlyRight));
  // The right operand was at its only element, but the empty left one is at base, and the left one
  // decides.
  EXPECT_EQ(1, onlyRight.AtBase());
}

TEST(Copying, ConcatenationOfListWithItselfHoldsItTwice) {
  // Both operands are the same const object, so it must come through unchanged while it is read
  // twice. Its index 1 also becomes the index of the result.
  const StringList list = ListAt({"a", "b"}, 1);
  const StringList twice = list + list;
  EXPECT_TRUE(CheckInvariants(twice));
  EXPECT_EQ((Texts{"a", "b", "a", "b"}), TextsOf(twice));
  EXPECT_EQ(1, twice.GetCurIndex());
  EXPECT_EQ((Texts{"a", "b"}), TextsOf(list));
}

TEST(Copying, MoveRelinksTheRingToTheNewBase) {
  for (int current = 0; current <= 3; ++current) {
    StringList source = ListAt({"a", "b", "c"}, current);
    // The buffer's address is the evidence of a real move: it must be the same in the new list,
    // and again no allocation of a second text may stand in for it.
    const char *head = source[1];
    StringList moved(std::move(source));
    EXPECT_TRUE(CheckInvariants(moved));
    EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(moved));
    EXPECT_EQ(current, moved.GetCurIndex());
    EXPECT_EQ(head, moved[1]) << "a move copied the texts";
    EXPECT_TRUE(CheckInvariants(source)); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(1, source.IsEmpty());
    EXPECT_EQ(1, source.AtBase());

    // The target owns an element already, so move assignment has to discard "old" before or while
    // it takes over the three others.
    StringList target = ListAt({"old"}, 1);
    target = std::move(moved);
    EXPECT_TRUE(CheckInvariants(target));
    EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(target));
    EXPECT_EQ(current, target.GetCurIndex());
    EXPECT_TRUE(CheckInvariants(moved)); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(1, moved.IsEmpty());

    // Both moved-from lists work as new ones.
    EXPECT_EQ(0, source.AddToTail("again"));
    // One moved-from list is extended at the tail and the other at the head, so both ends of an
    // emptied ring are tried.
    EXPECT_EQ(0, moved.AddToHead("again"));
    EXPECT_TRUE(CheckInvariants(source));
    EXPECT_TRUE(CheckInvariants(moved));
    EXPECT_EQ((Texts{"again"}), TextsOf(source));
  }
}

TEST(Copying, MovingAnEmptyListLeavesBothEmptyOnTheirOwnBase) {
  // With no elements there is no head or tail to relink, so each base has to close the ring on
  // itself. Adding "x" to one list afterwards must not make the other look filled.
  StringList empty;
  StringList moved(std::move(empty));
  EXPECT_TRUE(CheckInvariants(moved));
  EXPECT_TRUE(CheckInvariants(empty)); // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(0, moved.AddToTail("x"));
  EXPECT_TRUE(CheckInvariants(moved));
  EXPECT_TRUE(CheckInvariants(empty));
  EXPECT_EQ(1, empty.IsEmpty());

  StringList target = ListAt({"a", "b"}, 2);
  // The list has been moved from once already, so this also shows that an emptied list can serve
  // as a source again, and that the target loses its two elements.
  target = std::move(empty);
  EXPECT_TRUE(CheckInvariants(target));
  EXPECT_EQ(1, target.IsEmpty());
  EXPECT_EQ(1, target.AtBase());
  EXPECT_EQ(0, target.AddToTail("y"));
  EXPECT_TRUE(CheckInvariants(target));

  // Moving a list onto itself must not release the elements it is about to take. The alias makes
  // source and target the same object, and "y" has to survive.
  StringList &same = target;
  target = std::move(same);
  EXPECT_TRUE(CheckInvariants(target));
  EXPECT_EQ((Texts{"y"}), TextsOf(target));
}

// Allocations alternate node, text, node, text, ...: the k-th failing throws -1 for a node
// (odd k) and -2 for a text (even k), after (k - 1) / 2 complete copies.

TEST(Copying, FailedCopyConstructionThrowsAndReleasesThePartialCopy) {
  const StringList source = ListAt(kSource, 3);
  // The baseline is taken once the source exists, so its own nodes and texts are included and a
  // finished run must return to exactly this number.
  const std::int64_t baseline = LiveAllocations();
  const std::int64_t failures = SweepThrowing(
      [&] {
        // A constructor that throws leaves no object whose destructor could run, so the
        // constructor itself has to free the nodes and texts made so far.
        const StringList copy(source); // NOLINT(performance-unnecessary-copy-initialization)
      },
      [&](const SweepRun &run) {
        EXPECT_EQ(baseline, LiveAllocations()) << "allocation " << run.k << " failing";
        // For example, allocation 4 is the text of the second element: the expected code is -2,
        // with one complete copy, (4 - 1) / 2, already made and to be released.
        EXPECT_EQ(CopyThrows(run), run.thrown) << "allocation " << run.k << " failing";
        EXPECT_TRUE(CheckInvariants(source));
        EXPECT_EQ(kSource, TextsOf(source));
        EXPECT_EQ(3, source.GetCurIndex());
      });
  // Five elements take a node and a text each, so 2 * 5 = 10 allocations can fail.
  EXPECT_EQ(static_cast<std::int64_t>(2 * kSource.size()), failures);
}

TEST(Copying, FailedConcatenationThrowsAndReleasesBothPartialLists) {
  const StringList left = ListAt({"l1", "l2"}, 1);
  const StringList right = ListAt(kSource, 2);
  const std::int64_t baseline = LiveAllocations();
  const std::int64_t failures = SweepThrowing([&] { const StringList sum = left + right; },
                                              [&](const SweepRun &run) {
                                                EXPECT_EQ(baseline, LiveAllocations())
                                                    << "allocation " << run.k << " failing";
                                                EXPECT_EQ(CopyThrows(run), run.thrown)
                                                    << "allocation " << run.k << " failing";
                                                EXPECT_TRUE(CheckInvariants(left));
                                                EXPECT_TRUE(CheckInvariants(right));
                                                EXPECT_EQ((Texts{"l1", "l2"}), TextsOf(left));
                                                EXPECT_EQ(kSource, TextsOf(right));
                                                EXPECT_EQ(2, right.GetCurIndex());
                                              });
  // The expected number is 2 * (2 + 5) = 14. Copying a finished list once more on the way out
  // would add allocations and raise it.
  EXPECT_EQ(static_cast<std::int64_t>(2 * (2 + kSource.size())), failures);
}

// What every run of a copy into a fresh target shows: the code of the allocation that failed
// and a target whose invariants hold.
void ExpectCodeAndInvariants(const SweepRun &run, const StringList &target) {
  EXPECT_EQ(CopyThrows(run), run.thrown) << "allocation " << run.k << " failing";
  EXPECT_TRUE(CheckInvariants(target)) << "allocation " << run.k << " failing";
}

// Each allocation of the copies of kSource failed once, and the target released everything it
// held when it went.
void ExpectEachCopyFailedWithoutLeaks(const FreshTargetSweep &sweep) {
  EXPECT_EQ(static_cast<std::int64_t>(2 * kSource.size()), sweep.failures);
  EXPECT_EQ(0, sweep.leakingRuns) << "the first with allocation " << sweep.firstLeakingRun
                                  << " failing";
}

// The texts of the copies a run made of kSource.
Texts CopiesMade(const SweepRun &run) {
  // When no allocation failed, the whole of kSource was copied. With allocation 4 failing one copy
  // was complete, giving just "a"; with allocation 10 failing there were four.
  return FirstTexts(kSource, run.triggered ? CompletedBefore(run.k) : kSource.size());
}

TEST(Copying, FailedAssignmentKeepsTargetsInvariantsWithTheCopiesMade) {
  // Assignment is not all or nothing. The old texts are gone even when the first allocation fails,
  // and the target keeps the copies finished before the failure.
  const StringList source = ListAt(kSource, 4);
  ExpectEachCopyFailedWithoutLeaks(SweepFreshTargets(
      [] {
        return ListAt({"old1", "old2"}, 2);
      },
      [&](StringList &target) { target = source; },
      [&](const SweepRun &run, const StringList &target) {
        ExpectCodeAndInvariants(run, target);
        EXPECT_EQ(CopiesMade(run), TextsOf(target)) << run.k;
        // The source's index 4 is taken over only on success. After a failure the target is at
        // base, which exists however few elements were copied.
        EXPECT_EQ(run.triggered ? 0 : 4, target.GetCurIndex()) << run.k;
        EXPECT_TRUE(CheckInvariants(source));
        EXPECT_EQ(kSource, TextsOf(source));
        EXPECT_EQ(4, source.GetCurIndex());
      }));
}

TEST(Copying, FailedAppendingKeepsTargetAndCurrentWithTheCopiesMade) {
  // The source is at 1 like the target, so the position check here is about staying put; the texts
  // show how far the copying got.
  const StringList source = ListAt(kSource, 1);
  ExpectEachCopyFailedWithoutLeaks(SweepFreshTargets(
      [] {
        return ListAt({"x", "y"}, 1);
      },
      [&](StringList &target) { target += source; },
      [&](const SweepRun &run, const StringList &target) {
        ExpectCodeAndInvariants(run, target);
        // The target's own elements come first whatever happens. If allocation 4 fails, the list
        // reads x, y, a.
        Texts expected{"x", "y"};
        const Texts copied = CopiesMade(run);
        expected.insert(expected.end(), copied.begin(), copied.end());
        EXPECT_EQ(expected, TextsOf(target)) << run.k;
        EXPECT_EQ(1, target.GetCurIndex()) << run.k;
        EXPECT_TRUE(CheckInvariants(source));
        EXPECT_EQ(kSource, TextsOf(source));
      }));
}

TEST(Copying, FailedAppendingToItselfKeepsTheOriginalsFirst) {
  ExpectEachCopyFailedWithoutLeaks(
      SweepFreshTargets([] { return ListAt(kSource, 2); }, [](StringList &list) { list += list; },
                        [](const SweepRun &run, const StringList &list) {
                          ExpectCodeAndInvariants(run, list);
                          // The five originals must survive each failure in front of the new
                          // copies. A failure at allocation 1 leaves just them; one at allocation
                          // 10 leaves nine elements, 5 + 4.
                          Texts expected = kSource;
                          const Texts copied = CopiesMade(run);
                          expected.insert(expected.end(), copied.begin(), copied.end());
                          EXPECT_EQ(expected, TextsOf(list)) << run.k;
                          EXPECT_EQ(2, list.GetCurIndex()) << run.k;
                        }));
}

} // namespace
