// The built program's heap on mimalloc: a restored list lies in memory advised for huge pages,
// also under a limit on the program's memory, in the part of it that the limit leaves; where
// that memory cannot or should not be reserved (a limit that leaves too little, strict
// overcommit, a valgrind tool that serves the heap itself) the program allocates as it did
// without it. (What goes back to the system of the memory a session frees is in
// freed_memory_test.cpp.)
#include "../list/storage_support.h"
#include "child_process.h"
#include "program_end.h"

#include <chrono>
#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

constexpr std::size_t kTexts = 100000;
constexpr std::string_view kAllocator = STRINGLIST_PROGRAM_ALLOCATOR;

// Resident kilobytes of the process's mappings that are advised for huge pages ("hg" among
// their VmFlags), whether or not the kernel has given them huge pages yet.
long AdvisedResidentKb(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  long total = 0;
  long resident = 0;
  std::string line;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Rss:") {
      fields >> resident;
    } else if (key == "VmFlags:") {
      std::string flag;
      while (fields >> flag) {
        if (flag == "hg") {
          total += resident;
        }
      }
    }
  }
  return total;
}

// Whether `program`, started with `options`, mapped a range of the
// machine's memory in size: its virtual size at its first prompt, against half the memory.
bool ReservesItsHeap(const std::string &program, const ChildProcess::Options &options) {
  ChildProcess child(program, options);
  child.Send("1NumOfElements\n");
  std::string seen;
  EXPECT_TRUE(child.ReadUntilEndsWith("0\n>", seen, 60s)) << seen;
  const long virtualKb = child.StatusKb("VmSize");
  ExpectCleanEnd(child.Finish("Exit\n", 60s));
  const long memoryKb = ::sysconf(_SC_PHYS_PAGES) * (::sysconf(_SC_PAGESIZE) / 1024);
  return virtualKb > memoryKb / 2;
}

class ProgramHeap : public StorageDirectory {
protected:
  void SetUp() override {
    if (kAllocator != "mimalloc") {
      GTEST_SKIP() << "the program is built on the " << kAllocator << " allocator";
    }
    // 100000 texts of 24 bytes: some 6 MiB of records and buffers.
    Write(Path("texts"), ImageOf(Texts(kTexts, std::string(24, 't'))));
  }

  // Restores the file in a program started with `options`, and returns how much of the
  // program's memory is advised for huge pages with the list in it; then ends the session.
  long AdvisedWithTheListRestored(const ChildProcess::Options &options) {
    ChildProcess child(STRINGLIST_BINARY, options);
    child.Send("1restore\n" + Path("texts") + "\n1NumOfElements\n");
    const std::string expected = std::to_string(kTexts) + "\n>";
    std::string seen;
    EXPECT_TRUE(child.ReadUntilEndsWith(expected, seen, 30s)) << seen;
    const long advised = AdvisedResidentKb(child.Pid());
    ExpectCleanEnd(child.Finish("Exit\n", 30s));
    return advised;
  }
};

TEST_F(ProgramHeap, ARestoredListLiesInMemoryAdvisedForHugePages) {
  // All of the list but the first 2 MiB of the heap, which stay on small pages.
  EXPECT_GE(AdvisedWithTheListRestored({}), 3 * 1024);
}

ChildProcess::Options LimitedTo(int resource, rlim_t bytes) {
  return {.inChild = [resource, bytes] {
    const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
    ::setrlimit(resource, &limit);
  }};
}

TEST_F(ProgramHeap, UnderALimitTheHeapTakesWhatTheLimitLeaves) {
  // Far less than the machine has memory, and room enough for the session.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    EXPECT_GE(AdvisedWithTheListRestored(LimitedTo(resource, rlim_t{1} << 30)), 3 * 1024)
        << "limit " << resource;
  }
}

TEST_F(ProgramHeap, WhereALimitLeavesNoRoomForItsHeapTheProgramAllocatesAsBefore) {
  // Less than one of mimalloc's 32 MiB segments beyond what the program maps at start, and
  // room enough for the list on the C library's allocator.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    EXPECT_EQ(0, AdvisedWithTheListRestored(LimitedTo(resource, rlim_t{30} << 20)))
        << "limit " << resource;
  }
}

TEST_F(ProgramHeap, IsReservedWhereNothingSpeaksAgainstIt) {
  // The other tests' "not reserved" would mean nothing if it never were.
  EXPECT_TRUE(ReservesItsHeap(STRINGLIST_BINARY, {}));
}

TEST_F(ProgramHeap, IsNotReservedUnderStrictOvercommit) {
  // The program reads the mode from /proc, as the system shows it: in a mount namespace of its
  // own, a file saying "2" lies over it.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a mount namespace of its own takes root";
  }
  const std::string strict = Path("overcommit_memory");
  Write(strict, "2\n");
  const ChildProcess::Options underStrictOvercommit{.inChild = [&strict] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(strict.c_str(), "/proc/sys/vm/overcommit_memory", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(125);
    }
  }};
  EXPECT_FALSE(ReservesItsHeap(STRINGLIST_BINARY, underStrictOvercommit));
}

TEST_F(ProgramHeap, UnderValgrindIsReservedOnlyWhereTheToolLeavesTheHeapToIt) {
  // The tools that serve the heap themselves would see nothing of what the range holds; those
  // that only count instructions run the program as it runs without them. Tool "none" starts
  // in a fraction of a second, memcheck and massif in a few.
  if (std::string_view(STRINGLIST_VALGRIND).ends_with("NOTFOUND")) {
    GTEST_SKIP() << "valgrind is not installed";
  }
  const struct {
    std::vector<std::string> tool;
    bool reserved;
  } cases[] = {
      {{"--tool=none"}, true},
      {{"--tool=memcheck"}, false},
      {{"--tool=massif", "--massif-out-file=/dev/null"}, false},
  };
  for (const auto &c : cases) {
    ChildProcess::Options underValgrind{.arguments = c.tool};
    underValgrind.arguments.insert(underValgrind.arguments.end(), {"-q", STRINGLIST_BINARY});
    EXPECT_EQ(c.reserved, ReservesItsHeap(STRINGLIST_VALGRIND, underValgrind)) << c.tool.front();
  }
}

} // namespace
