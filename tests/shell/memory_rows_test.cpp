// The console when memory runs out inside one row: the row prints its error text (or the loop
// does, for an unguarded sort), nothing leaks, and the session goes on. Golden transcripts run
// the real program, where memory never runs out, so these texts are checked here.
#include "alloc_failure.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "session.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Case {
  const char *name;
  std::vector<std::string> lines;
  std::size_t armed;     // the line after which memory runs out
  std::string failed;    // the output whenever an allocation of that row failed
  std::string succeeded; // the output once the row made no more allocations than k - 1
};

constexpr const char *kStoredFile = "@FILE@";

std::vector<std::string> WithFile(std::vector<std::string> lines, const std::string &file) {
  for (std::string &line : lines) {
    if (line == kStoredFile) {
      line = file;
    }
  }
  return lines;
}

TEST(MemoryRows, EveryFailingAllocationGivesTheRowsTextAndTheSessionGoesOn) {
  const std::string add = ">? Input the string:\n";
  const ScratchDirectory directory("memory-rows");
  const std::string file = directory / "stored";
  const Case cases[] = {
      {.name = "AddToHead",
       .lines = {"1AddToHead", "x", "1NumOfElements", "Exit"},
       .armed = 1,
       .failed = add + "# Error!\n>0\n>",
       .succeeded = add + ">1\n>"},
      {.name = "AddToTail",
       .lines = {"2AddToTail", "x", "2NumOfElements", "Exit"},
       .armed = 1,
       .failed = add + "# Error!\n>0\n>",
       .succeeded = add + ">1\n>"},
      {.name = "InsAfter",
       .lines = {"1InsAfter", "x", "1AtBase", "Exit"},
       .armed = 1,
       .failed = add + "# Error!\n>The Current Position is at the Base Element\n>",
       .succeeded = add + ">The Current Position is NOT at the Base Element\n>"},
      {.name = "InsBefore",
       .lines = {"2InsBefore", "x", "2NumOfElements", "Exit"},
       .armed = 1,
       .failed = add + "# Error!\n>0\n>",
       .succeeded = add + ">1\n>"},
      {.name = "Insert",
       .lines = {"1Insert", "x", "1", "1NumOfElements", "Exit"},
       .armed = 2,
       .failed = ">? Input the string:\n? Input the index:\n# Error!\n>0\n>",
       .succeeded = ">? Input the string:\n? Input the index:\n>1\n>"},
      // The guarded rows: the other list is never touched.
      {.name = "1+=2",
       .lines = {"2AddToTail", "a", "2AddToTail", "b", "1+=2", "2PrintState", "Exit"},
       .armed = 4,
       .failed = add + add + "># Error!\n>a\nb\n>",
       .succeeded = add + add + ">>a\nb\n>"},
      {.name = "2=1",
       .lines = {"1AddToTail", "a", "1AddToTail", "b", "2=1", "1PrintState", "Exit"},
       .armed = 4,
       .failed = add + add + "># Error!\n>a\nb\n>",
       .succeeded = add + add + ">>a\nb\n>"},
      // The sort has no guard of its own: the loop reports the lost pivot. (Texts in neither
      // order, so that the sort needs a pivot at all.)
      {.name = "1qsort",
       .lines = {"1AddToTail", "b", "1AddToTail", "c", "1AddToTail", "a", "1qsort",
                 "1NumOfElements", "Exit"},
       .armed = 6,
       .failed = add + add + add + "># Error!\n>3\n>",
       .succeeded = add + add + add + ">>3\n>"},
      {.name = "2restore",
       .lines = {"1AddToTail", "a", "1store", kStoredFile, "2restore", kStoredFile,
                 "2NumOfElements", "Exit"},
       .armed = 5,
       .failed =
           add +
           ">? Input the name of OutputFile:\n>? Input the name of InputFile:\n# Error!\n>0\n>",
       .succeeded =
           add + ">? Input the name of OutputFile:\n>? Input the name of InputFile:\n>1\n>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = scripted::ScriptOf(WithFile(c.lines, file));
    std::int64_t failures = 0;
    for (std::int64_t k = 1;; ++k) {
      StringOutput out;
      out.Reserve(scripted::kReservedOutput);
      scripted::ScriptedSource source(script, scripted::ArmedLine{.line = c.armed, .failing = k});
      const std::int64_t before = LiveAllocations();
      EXPECT_EQ(SessionEnd::Reason::kExit, RunSession(source, out).reason);
      EXPECT_EQ(before, LiveAllocations()) << "leak with allocation " << k << " failing";
      if (!source.Triggered()) {
        EXPECT_EQ(c.succeeded, out.Text());
        break;
      }
      ++failures;
      EXPECT_EQ(c.failed, out.Text()) << "allocation " << k << " failing";
    }
    EXPECT_LT(0, failures) << "the row allocated nothing";
  }
}

} // namespace
