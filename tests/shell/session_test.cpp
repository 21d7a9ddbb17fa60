// The command loop over scripted streams: the reads it asks for on behalf of each row, what an
// interrupted or failed read does to the command waiting for it, and how a failed write ends
// the session.
#include "console_output.h"
#include "console_reader.h"
#include "error_lines.h"
#include "messages.h"
#include "scripted_streams.h"
#include "session.h"
#include "standard_streams.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <unistd.h>
#include <utility>
#include <vector>

using stringlist::StringList;

namespace {

using scripted::Bytes;
using scripted::FailingOutput;
using scripted::kFailure;
using scripted::kInterrupt;
using scripted::ScriptedSource;
using scripted::Step;
using scripted::TypedScript;
using Calls = std::vector<std::string>;

struct Ran {
  std::string out;
  SessionEnd end;
  Calls calls;
};

Ran RunSteps(std::vector<Step> steps) {
  StringOutput out;
  ScriptedSource source(std::move(steps));
  const SessionEnd end = RunSession(source, out);
  return {.out = out.Text(), .end = end, .calls = source.calls};
}

// Each argument is asked for with its row's prompt and the purpose of its kind, in the row's
// order; every line arrives on its own, so that every read waits.
TEST(Session, AsksForEachArgumentWithItsPromptAndPurpose) {
  struct Case {
    std::vector<Step> lines;
    Calls calls;
    std::string prompts; // the output up to the last prompt
  };
  const Case cases[] = {
      {.lines = {Bytes("1Insert\n"), Bytes("x\n"), Bytes("1\n")},
       .calls = {"Command", "Text", "Index", "Command"},
       .prompts = ">? Input the string:\n? Input the index:\n"},
      {.lines = {Bytes("2swap\n"), Bytes("1\n"), Bytes("2\n")},
       .calls = {"Command", "Index", "Index", "Command"},
       .prompts = ">? Input the first index:\n? Input the second index:\n"},
      {.lines = {Bytes("1store\n"), Bytes("\n")},
       .calls = {"Command", "FileName", "Command"},
       .prompts = ">? Input the name of OutputFile:\n"},
      {.lines = {Bytes("2restore\n"), Bytes("\n")},
       .calls = {"Command", "FileName", "Command"},
       .prompts = ">? Input the name of InputFile:\n"},
      {.lines = {Bytes("1IsEmpty\n"), Bytes("Exit\n")},
       .calls = {"Command", "Command"},
       .prompts = ">MyList1 is Empty\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines.front().bytes);
    const Ran run = RunSteps(c.lines);
    EXPECT_EQ(c.calls, run.calls);
    EXPECT_TRUE(run.out.starts_with(c.prompts)) << run.out;
  }
}

// Ctrl-C while a command is typed drops it and shows a fresh prompt; nothing else is printed.
TEST(Session, AnInterruptedCommandGivesAFreshPrompt) {
  const Ran run = RunSteps({Bytes("1IsEm"), kInterrupt, kInterrupt, Bytes("1IsEmpty\n")});
  EXPECT_EQ(">>>MyList1 is Empty\n>", run.out);
  EXPECT_EQ(SessionEnd::Reason::kEndOfInput, run.end.reason);
}

// Ctrl-C at any argument abandons the row: its operation is not called, what was read of the
// line is gone, and a fresh prompt follows.
TEST(Session, AnInterruptedArgumentAbandonsTheRow) {
  const std::string two = "1AddToTail\na\n1AddToTail\nb\n";
  const std::string added = ">? Input the string:\n>? Input the string:\n";
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::string out;
  };
  const Case cases[] = {
      {.name = "at a text",
       .steps = {Bytes("1AddToHead\n"), kInterrupt, Bytes("1NumOfElements\n")},
       .out = ">? Input the string:\n>0\n>"},
      {.name = "at an index after its text",
       .steps = {Bytes("1Insert\nx\n"), kInterrupt, Bytes("1NumOfElements\n")},
       .out = ">? Input the string:\n? Input the index:\n>0\n>"},
      {.name = "inside an index",
       .steps = {Bytes("1Insert\nx\n1"), kInterrupt, Bytes("1NumOfElements\n")},
       .out = ">? Input the string:\n? Input the index:\n>0\n>"},
      {.name = "at the second index",
       .steps = {Bytes(two + "1swap\n1\n"), kInterrupt, Bytes("1PrintState\n")},
       .out = added + ">? Input the first index:\n? Input the second index:\n>a\nb\n>"},
      {.name = "at a file name",
       .steps = {Bytes(two + "1restore\n"), kInterrupt, Bytes("1PrintState\n")},
       .out = added + ">? Input the name of InputFile:\n>a\nb\n>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Ran run = RunSteps(c.steps);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(SessionEnd::Reason::kEndOfInput, run.end.reason);
  }
}

// A read error ends the session with its reason; what arrived of the line before it is not
// a command, and a row waiting for an argument is not run.
TEST(Session, AReadErrorEndsTheSessionAndIsNeverTakenForInput) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::string out;
  };
  const Case cases[] = {
      {.name = "at a command", .steps = {kFailure}, .out = ">"},
      {.name = "inside a command",
       .steps = {Bytes("1Clean\n1IsEmpty"), kFailure},
       .out = ">MyList1 has been Empty!!!\n>"},
      {.name = "at an argument",
       .steps = {Bytes("1Clean\n1AddToHead\n"), kFailure},
       .out = ">MyList1 has been Empty!!!\n>? Input the string:\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StringOutput out;
    ScriptedSource source(c.steps);
    std::int32_t lastCount = -1;
    const SessionEnd end = RunSession(
        source, out, {.afterEachCommand = [&](const StringList &list1, const StringList &) {
          lastCount = list1.NumOfElements();
        }});
    EXPECT_EQ(c.out, out.Text());
    EXPECT_EQ(SessionEnd::Reason::kReadError, end.reason);
    EXPECT_EQ(EIO, end.error);
    EXPECT_GE(0, lastCount) << "no text was added";
    EXPECT_EQ(1, ExitStatus(end));
  }
}

// The first ">" is delivered before the wait that brings the whole script. Then the output
// fills its 64 bytes with three prompts and a fourth ">". The next prompt needs a delivery,
// which fails: that row is not run, nothing more is delivered, and the session ends with the
// error, as the end of input would end it.
TEST(Session, AFailedWriteEndsTheSessionBeforeAnythingElseRuns) {
  std::string script;
  for (int i = 0; i < 100; ++i) {
    script += "1AddToTail\nx\n";
  }
  FailingOutput out(64, 2);
  ScriptedSource source(script);
  std::int32_t lastCount = 0;
  const SessionEnd end = RunSession(
      source, out, {.afterEachCommand = [&](const StringList &list1, const StringList &) {
        lastCount = list1.NumOfElements();
      }});
  EXPECT_EQ(SessionEnd::Reason::kWriteError, end.reason);
  EXPECT_EQ(ENOSPC, end.error);
  EXPECT_EQ(1, ExitStatus(end));
  EXPECT_EQ(3, lastCount);
  EXPECT_EQ(2, out.deliveries);
  EXPECT_EQ(">", out.delivered);
}

// Output that fits its buffer after the only wait is lost only at the last flush: still a
// write error.
TEST(Session, OutputLostAtTheLastFlushIsAWriteError) {
  FailingOutput out(ConsoleOutput::kDefaultBufferSize, 2, EIO);
  ScriptedSource source("1IsEmpty\nExit\n");
  const SessionEnd end = RunSession(source, out);
  EXPECT_EQ(SessionEnd::Reason::kWriteError, end.reason);
  EXPECT_EQ(EIO, end.error);
  EXPECT_EQ(2, out.deliveries);
}

// A prompt that cannot be shown is not waited for: with nothing in the pipe, the session ends
// at once instead of waiting for an answer to it. (Should it wait, "Exit" releases it.)
TEST(Session, APromptThatCannotBeWrittenIsNotWaitedFor) {
  int pipe[2];
  ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
  FailingOutput out(ConsoleOutput::kDefaultBufferSize, 1);
  DescriptorSource source(pipe[0]);
  std::future<SessionEnd> session =
      std::async(std::launch::async, [&] { return RunSession(source, out); });
  const bool ended = session.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) {
    ASSERT_EQ(5, ::write(pipe[1], "Exit\n", 5));
  }
  const SessionEnd end = session.get();
  EXPECT_TRUE(ended) << "the session waited for input after its prompt was lost";
  EXPECT_EQ(SessionEnd::Reason::kWriteError, end.reason);
  ::close(pipe[0]);
  ::close(pipe[1]);
}

TEST(Session, EndsWithExitOrTheEndOfInputWithStatusZero) {
  for (const auto &[script, reason] :
       {std::pair{"1IsEmpty\nExit\n1IsEmpty\n", SessionEnd::Reason::kExit},
        std::pair{"1IsEmpty\n", SessionEnd::Reason::kEndOfInput}}) {
    StringOutput out;
    ScriptedSource source(script);
    const SessionEnd end = RunSession(source, out);
    EXPECT_EQ(">MyList1 is Empty\n>", out.Text());
    EXPECT_EQ(reason, end.reason);
    EXPECT_EQ(0, ExitStatus(end));
  }
}

// Typed at a terminal, a command that selects no row is followed by what it likely meant, on
// standard error; piped, by nothing, and standard output is the same either way.
TEST(Session, AMistypedCommandTypedAtATerminalGetsAHintAfterItsLine) {
  const std::string script = "1AddToHead \nexit\n1IsEmpty\nxyz\n" +
                             std::string(ConsoleReader::kMaxCommand + 1, 'q') + "\nExit\n";
  const std::string unknown(messages::kUnknownCommand);
  StringOutput typedOut;
  StringOutput typedErrors;
  scripted::ErrorLinesInto typedLines(typedErrors);
  TypedScript typed(script);
  RunSession(typed, typedOut, {.errors = &typedLines});
  StringOutput pipedOut;
  StringOutput pipedErrors;
  scripted::ErrorLinesInto pipedLines(pipedErrors);
  ScriptedSource piped(script);
  RunSession(piped, pipedOut, {.errors = &pipedLines});
  EXPECT_EQ(">" + unknown + ">" + unknown + ">MyList1 is Empty\n>" + unknown + ">" + unknown + ">",
            typedOut.Text());
  EXPECT_EQ(typedOut.Text(), pipedOut.Text());
  EXPECT_EQ("stringlist: \"1AddToHead \" has a blank at its end\n"
            "stringlist: \"Exit\" ends the session\n",
            typedErrors.Text());
  EXPECT_EQ("", pipedErrors.Text());
}

// What standard output had delivered whenever a line went to standard error.
class DeliveredBeforeEachLine final : public ErrorLines {
public:
  explicit DeliveredBeforeEachLine(const FailingOutput &out) : out_(out) {}

  void Write(std::initializer_list<std::string_view> /*parts*/) noexcept override {
    seen.push_back(out_.delivered);
  }

  std::vector<std::string> seen;

private:
  const FailingOutput &out_;
};

// The hint is written once the line it is about has been delivered, so that the two streams
// read in order where they meet (a terminal).
TEST(Session, AHintFollowsTheDeliveredLineItIsAbout) {
  FailingOutput out(ConsoleOutput::kDefaultBufferSize, 1000);
  DeliveredBeforeEachLine errors(out);
  TypedScript typed("Help\n1IsEmpty\nquit\nExit\n");
  RunSession(typed, out, {.errors = &errors});
  const std::string unknown(messages::kUnknownCommand);
  EXPECT_EQ(
      (std::vector<std::string>{">" + unknown, ">" + unknown + ">MyList1 is Empty\n>" + unknown}),
      errors.seen);
}

} // namespace
