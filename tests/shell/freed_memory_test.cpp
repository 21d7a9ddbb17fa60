// What the built program gives back to the system of the memory that a session frees: the
// elements of a list cleaned, assigned to or restored over, or released by a self test, go
// back at once, on whichever allocator the program is built. The resident size is read from
// /proc while the program waits at its prompt, against margins far wider than what an
// allocator keeps for itself.
//
// STRINGLIST_FREED_MEMORY_PROGRAM names another build of the program to run instead (CI runs
// these tests once more on a build on the system allocator).
#include "../list/storage_support.h"
#include "child_process.h"
#include "program_end.h"
#include "sanitized_build.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <time.h>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

constexpr auto kDeadline = 60s;
// 10^6 texts of 24 bytes: some 60 MiB on mimalloc and 90 on the C library's allocator, far
// more than the heap segment that the C++ runtime's first allocations share.
constexpr std::size_t kTexts = 1000000;
// How much of it must go back.
constexpr long kReturnedKb = 20L * 1024;

const char *OtherProgram() {
  const char *other = std::getenv("STRINGLIST_FREED_MEMORY_PROGRAM");
  return other != nullptr && *other != '\0' ? other : nullptr;
}

struct Case {
  const char *name;
  std::string release; // commands that release list 1's texts
  int left;            // the elements of list 1 after them
};

class FreedMemory : public StorageDirectory {
protected:
  void SetUp() override {
    if (kSanitizedBuild && OtherProgram() == nullptr) {
      GTEST_SKIP() << "AddressSanitizer's allocator keeps what is freed in its quarantine";
    }
    Write(Path("many"), ImageOf(Texts(kTexts, std::string(24, 'm'))));
    Write(Path("one"), ImageOf({"o"}));
  }

  static std::string Program() {
    return OtherProgram() != nullptr ? OtherProgram() : STRINGLIST_BINARY;
  }

  // Sends `commands` and a count of list 1, and returns the program's resident size once the
  // count `count` and the next prompt have come.
  static long ResidentAfter(ChildProcess &child, const std::string &commands, int count) {
    child.Send(commands + "1NumOfElements\n");
    std::string seen;
    EXPECT_TRUE(child.ReadUntilEndsWith(std::to_string(count) + "\n>", seen, kDeadline)) << seen;
    return child.StatusKb("VmRSS");
  }
};

TEST_F(FreedMemory, TheTextsThatAListReleasesGoBackAndStayGone) {
  const Case cases[] = {
      {.name = "1Clean", .release = "1Clean\n", .left = 0},
      {.name = "1=2", .release = "2AddToTail\nx\n1=2\n", .left = 1},
      {.name = "1restore", .release = "1restore\n" + Path("one") + "\n", .left = 1},
      // The self tests that empty the list first, and Test03 the other list too.
      {.name = "1Test01", .release = "1Test01\n", .left = 0},
      {.name = "1Test02", .release = "1Test02\n", .left = 0},
      {.name = "1Test03", .release = "1Test03\n", .left = 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child(Program());
    const long withTheList =
        ResidentAfter(child, "1restore\n" + Path("many") + "\n", static_cast<int>(kTexts));
    const long released = ResidentAfter(child, c.release, c.left);
    EXPECT_LT(released, withTheList - kReturnedKb) << withTheList << " kB with the list";
    // And so it stays when what is left is cleaned.
    const long cleaned = ResidentAfter(child, "1Clean\n", 0);
    EXPECT_LT(cleaned, withTheList - kReturnedKb) << withTheList << " kB with the list";
    ExpectCleanEnd(child.Finish("Exit\n", kDeadline));
  }
}

TEST_F(FreedMemory, TheElementsThatARowMakesForItselfGoBack) {
  // Test02 makes 300000 elements of its own (some 20 MiB) and deletes them one by one; Test05
  // prints a copy of both lists, here of the 10^6 texts. What the row leaves in use must be far
  // less than what it made.
  constexpr long kKeptKb = 8L * 1024;
  const struct {
    const char *name;
    std::string before; // commands that fill list 1 first
    int count;          // the elements of list 1 then, and after the row
    std::string row;
  } cases[] = {
      {.name = "1Test02", .before = "", .count = 0, .row = "1Test02\n"},
      {.name = "1Test05",
       .before = "1restore\n" + Path("many") + "\n",
       .count = static_cast<int>(kTexts),
       .row = "1Test05\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child(Program());
    const long ahead = ResidentAfter(child, c.before, c.count);
    const long after = ResidentAfter(child, c.row, c.count);
    EXPECT_LT(after, ahead + kKeptKb) << ahead << " kB before the row";
    ExpectCleanEnd(child.Finish("Exit\n", kDeadline));
  }
}

} // namespace
