// The built program restoring a regular file that ends before its size said it would, as one
// cut short while it is read. The restore ends where the bytes end, keeping the complete records
// before, and the session goes on. strace makes the file end: from a given read of it on, every
// read returns 0, as at the end of a file.
#include "../list/storage_support.h"
#include "child_process.h"
#include "program_end.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <time.h>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

// Far more than a restore takes, and the bound on a restore that never ends.
constexpr auto kDeadline = 10s;

// LeakSanitizer, in a sanitizer build, cannot work under ptrace.
std::string WithoutLeakCheck() {
  const char *options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") + ":detect_leaks=0";
}

struct Case {
  const char *where;
  int endingRead; // the read of the file from which on the file has ended
};

class RestoreProcess : public StorageDirectory {};

TEST_F(RestoreProcess, ARegularFileThatEndsInsideALongTextEndsTheRestore) {
  ASSERT_EQ(0, std::system("strace -V >/dev/null 2>&1"))
      << "strace is not installed (scripts/install-deps installs it)";
  // A text of more than two read blocks (32 KiB each) after a short record: the first read
  // takes the short record and the start of the long one, the second fills the block with its
  // first 32 KiB, and the rest is read straight into the element's buffer.
  const std::string file = Path("long");
  Write(file, ImageOf({"ab", std::string(70000, 'x')}));
  const Case cases[] = {
      {.where = "before the block is full", .endingRead = 2},
      {.where = "in what is read into the element", .endingRead = 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    ChildProcess child("/bin/sh",
                       {.arguments = {"-c",
                                      "exec strace -f -qq -o /dev/null -P \"$0\" -e trace=read "
                                      "-e inject=read:retval=0:when=" +
                                          std::to_string(c.endingRead) + "+ \"$1\"",
                                      file, STRINGLIST_BINARY},
                        .environment = {WithoutLeakCheck()}});
    const ChildProcess::Result result =
        child.Finish("1restore\n" + file + "\n1NumOfElements\n1PrintState\nExit\n", kDeadline);
    ExpectCleanEnd(result);
    EXPECT_EQ(">? Input the name of InputFile:\n>1\n>ab\n>", result.out);
  }
}

} // namespace
