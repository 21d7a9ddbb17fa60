// The built program as a process: it prompts before any input arrives, ends with status 0
// wherever its input ends, writes nothing to standard error, and survives huge lines.
#include "child_process.h"
#include "program_end.h"

#include <chrono>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;
// How long a prompt may take to show; a program that waits without flushing fails after it.
constexpr auto kPromptDeadline = 10s;

TEST(Process, FirstOutputIsThePromptBeforeAnyInput) {
  ChildProcess child(STRINGLIST_BINARY);
  // Nothing has been sent: the prompt must already have been flushed.
  EXPECT_EQ(">", child.ReadAvailableOutput(kPromptDeadline));
  const ChildProcess::Result result = child.Finish("", kDeadline);
  ExpectCleanEnd(result);
  // The single ">" was already taken by the read above, so Finish returns only what came after it:
  // at the end of input the program adds nothing, not even a line feed.
  EXPECT_EQ("", result.out);
}

TEST(Process, ArgumentPromptIsFlushedBeforeItsInputIsAwaited) {
  ChildProcess child(STRINGLIST_BINARY);
  // Reading the first ">" here keeps it out of `prompt`, which is compared with the argument
  // prompt alone.
  EXPECT_EQ(">", child.ReadAvailableOutput(kPromptDeadline));
  child.Send("1AddToHead\n");
  const std::string expected = "? Input the string:\n";
  std::string prompt;
  // The prompt may arrive in pieces, so reads are joined until the expected length is reached. An
  // empty read has to stop the test, or a silent program would keep this loop running.
  while (prompt.size() < expected.size()) {
    const std::string more = child.ReadAvailableOutput(kPromptDeadline);
    ASSERT_FALSE(more.empty()) << "no whole prompt, only: " << prompt;
    prompt += more;
  }
  EXPECT_EQ(expected, prompt);
  const ChildProcess::Result rest = child.Finish("x\n1PrintState\nExit\n", kDeadline);
  ExpectCleanEnd(rest);
  // The first ">" follows the finished AddToHead, "x" is the printed list, and the last ">" is the
  // prompt that Exit answers.
  EXPECT_EQ(">x\n>", rest.out);
}

TEST(Process, ExitEndsWithStatusZero) {
  ChildProcess child(STRINGLIST_BINARY);
  const ChildProcess::Result result = child.Finish("Exit\n1IsEmpty\n", kDeadline);
  ExpectCleanEnd(result);
  // One prompt only: the 1IsEmpty after Exit is never run, or its answer and a second ">" would
  // show.
  EXPECT_EQ(">", result.out);
}

TEST(Process, InputEndingAtAnyReadEndsWithStatusZero) {
  struct Case {
    const char *name;
    std::string input;
    std::string output;
  };
  // The input stops at a different read in each case, so the output ends with that read's own
  // prompt: ">" for a command, the question for a text or an index.
  const Case cases[] = {
      {.name = "at a command read",
       .input = "1AddToHead\nx\n",
       .output = ">? Input the string:\n>"},
      {.name = "at a text read", .input = "1AddToHead\n", .output = ">? Input the string:\n"},
      {.name = "at an index read",
       .input = "1AddToHead\nx\n1GoToIndex\n",
       .output = ">? Input the string:\n>? Input the index:\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child(STRINGLIST_BINARY);
    const ChildProcess::Result result = child.Finish(c.input, kDeadline);
    ExpectCleanEnd(result);
    EXPECT_EQ(c.output, result.out);
  }
}

TEST(Process, TenMegabyteLinesEndCleanly) {
  const std::string huge(std::size_t{10} << 20, 'h');
  {
    SCOPED_TRACE("at a command read");
    ChildProcess child(STRINGLIST_BINARY);
    const ChildProcess::Result result = child.Finish(huge + "\n1IsEmpty\n", kDeadline);
    ExpectCleanEnd(result);
    // One error for the whole line shows that its tail is not read as further commands, and
    // 1IsEmpty still works after it.
    EXPECT_EQ("># Unknown command!!! Use \"help\".\n>MyList1 is Empty\n>", result.out);
  }
  {
    SCOPED_TRACE("at a text read");
    ChildProcess child(STRINGLIST_BINARY);
    const ChildProcess::Result result =
        child.Finish("1InsAfter\n" + huge + "\n1LenOfCurrent\nExit\n", kDeadline);
    ExpectCleanEnd(result);
    // The text keeps 1023 bytes of the 10485760 sent. The rest of the line is dropped; left in the
    // input, it would show up as an unknown command before the length.
    EXPECT_EQ(">? Input the string:\n>1023\n>", result.out);
  }
  {
    SCOPED_TRACE("without a line feed, at the end of input");
    ChildProcess child(STRINGLIST_BINARY);
    const ChildProcess::Result result = child.Finish(huge, kDeadline);
    ExpectCleanEnd(result);
    EXPECT_EQ("># Unknown command!!! Use \"help\".\n>", result.out);
  }
}

} // namespace
