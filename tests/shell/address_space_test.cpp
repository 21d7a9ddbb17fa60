// The built program under an address-space limit, as a small container or `ulimit -v` gives
// it: wherever memory runs out in a session, the row reports "# Error!" and the session goes
// on to its end, and what it stores last is the list as it printed it.
//
// STRINGLIST_ADDRESS_SPACE_PROGRAM names another build of the program to run instead (CI runs
// these tests once more on a build on the system allocator).
#include "../list/storage_support.h"
#include "child_process.h"
#include "messages.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

const char *OtherProgram() {
  const char *other = std::getenv("STRINGLIST_ADDRESS_SPACE_PROGRAM");
  return other != nullptr && *other != '\0' ? other : nullptr;
}

std::string ProgramUnderTest() {
  return OtherProgram() != nullptr ? OtherProgram() : STRINGLIST_BINARY;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

ChildProcess::Options LimitedTo(rlim_t bytes) {
  return {.inChild = [bytes] {
    const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  }};
}

// The most address space the process has had mapped at once, in bytes.
rlim_t PeakAddressSpace(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmPeak:") {
      rlim_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

// The lines between the prompt before the last "2PrintState" and the prompt after it: the
// session's last print of list 2, which the store prompt follows.
Texts LastPrintOfList2(const std::string &out) {
  const std::size_t storePrompt = out.rfind(messages::kInputOutputFile);
  if (storePrompt == std::string::npos || storePrompt == 0) {
    return {};
  }
  const std::size_t end = storePrompt - 1; // the prompt before the store
  const std::size_t begin = out.rfind('>', end - 1) + 1;
  Texts texts;
  for (std::size_t line = begin; line < end;) {
    const std::size_t feed = out.find('\n', line);
    texts.push_back(out.substr(line, feed - line));
    line = feed + 1;
  }
  return texts;
}

class AddressSpaceLimit : public StorageDirectory {
protected:
  void SetUp() override {
    if (kSanitizedBuild && OtherProgram() == nullptr) {
      GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start: a program "
                      "built with it cannot start under an address-space limit";
    }
    // Texts of 8 to 48 bytes, none holding a '>' or a line feed, so that the prompts mark
    // where each print begins and ends.
    Texts texts;
    for (std::size_t i = 0; i < 200000; ++i) {
      texts.push_back("restored " + std::to_string(i) + std::string(i % 41, 'r'));
    }
    Write(Path("large"), ImageOf(texts));
  }

  // Adds, inserts, copies, appends, concatenates, sorts, restores the large file, runs the
  // self tests that copy lists, then empties list 1 and prints and stores list 2.
  std::vector<ChildProcess::Piece> Session() const {
    const std::string text(300, 't');
    return {{"2AddToTail\n" + text + "\n", 20000},     {"2Insert\ninserted\n1\n", 200},
            {"1=2\n1+=2\n1Test05\n1qsort\n1Test03\n"}, {"2restore\n" + Path("large") + "\n"},
            {"1Test05\n1Clean\n2PrintState\n"},        {"2store\n" + Path("stored") + "\nExit\n"}};
  }

  // Runs the session under `limit`; whether any row ran out of memory.
  bool RunsToItsEndUnder(rlim_t limit) {
    std::filesystem::remove(Path("stored"));
    ChildProcess child(ProgramUnderTest(), LimitedTo(limit));
    const ChildProcess::Result result = child.Finish(Session(), 120s);
    const std::string at = " under a limit of " + std::to_string(limit >> 20) + " MiB";
    EXPECT_TRUE(result.finished) << "the program did not end in time" << at;
    EXPECT_TRUE(result.exited) << "the program ended by signal " << result.signal << at;
    EXPECT_EQ(0, result.exitCode) << at << ": " << result.err;
    // Compared as a whole: either side may be megabytes long.
    EXPECT_TRUE(ImageOf(LastPrintOfList2(result.out)) == Read(Path("stored")))
        << "the stored list is not the one printed last" << at;
    return result.out.find(messages::kError) != std::string::npos;
  }
};

TEST_F(AddressSpaceLimit, EverySessionRunsToItsEndAndStoresWhatItPrinted) {
  // What an empty session maps, with a limit that leaves the heap's reserved range out.
  rlim_t empty = 0;
  {
    ChildProcess child(ProgramUnderTest(), LimitedTo(rlim_t{1} << 30));
    child.Send("1NumOfElements\n");
    std::string seen;
    ASSERT_TRUE(child.ReadUntilEndsWith("0\n>", seen, 30s)) << seen;
    empty = PeakAddressSpace(child.Pid());
    child.Finish("Exit\n", 30s);
  }
  ASSERT_GT(empty, 0u);

  // From just above that, in steps, up to the first limit under which nothing fails.
  constexpr rlim_t kStep = rlim_t{4} << 20;
  constexpr int kMostSteps = 64;
  int failedRuns = 0;
  for (int step = 1; step <= kMostSteps; ++step) {
    const rlim_t limit = empty + step * kStep;
    const bool ranOut = RunsToItsEndUnder(limit);
    if (HasFailure()) {
      return;
    }
    if (!ranOut) {
      break;
    }
    ++failedRuns;
    ASSERT_LT(step, kMostSteps) << "memory still ran out under " << (limit >> 20) << " MiB";
  }
  EXPECT_GT(failedRuns, 0) << "the lowest limit left memory enough for the whole session";
  RecordProperty("limits_under_which_memory_ran_out", failedRuns);
}

} // namespace
