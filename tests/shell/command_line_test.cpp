// The built program's command line: help and version, files read as one input exactly as if
// they were piped, files that cannot be opened, unknown options and "--".
#include "child_process.h"
#include "messages.h"
#include "scratch_directory.h"
#include "unprivileged.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <stringlist/version.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kDeadline = 60s;

ChildProcess::Result RunProgram(const std::vector<std::string> &arguments,
                                std::string_view input = {}, const std::string &directory = {},
                                const std::function<void()> &inChild = {}) {
  ChildProcess child(STRINGLIST_BINARY,
                     {.arguments = arguments, .directory = directory, .inChild = inChild});
  return child.Finish(input, kDeadline);
}

// The lines a stream got; a last line without a line feed counts too.
std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

// A directory of script files for one test, removed afterwards.
class CommandLine : public testing::Test {
protected:
  std::string Write(const std::string &name, std::string_view bytes) const {
    EXPECT_TRUE(WriteFile(directory_ / name, bytes)) << name;
    return directory_ / name;
  }

  ScratchDirectory directory_{"command-line"};
};

struct InfoCase {
  std::vector<std::string> arguments;
  bool help; // else the version
};

// By its arguments: printed as raw bytes, its padding would be read uninitialised.
void PrintTo(const InfoCase &c, std::ostream *out) {
  *out << testing::PrintToString(c.arguments);
}

class InformationTest : public CommandLine, public testing::WithParamInterface<InfoCase> {};

TEST_P(InformationTest, PrintsOnStandardOutputAndRunsNoSession) {
  const ChildProcess::Result result = RunProgram(GetParam().arguments, "1IsEmpty\n");
  ASSERT_TRUE(result.finished);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.err);
  if (GetParam().help) {
    EXPECT_EQ(messages::command_line::kUsage, result.out);
  } else {
    EXPECT_EQ("stringlist " STRINGLIST_VERSION "\n", result.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, InformationTest,
    testing::Values(InfoCase{.arguments = {"-h"}, .help = true},
                    InfoCase{.arguments = {"--help"}, .help = true},
                    InfoCase{.arguments = {"-xh"}, .help = true},
                    InfoCase{.arguments = {"-V"}, .help = false},
                    InfoCase{.arguments = {"--version"}, .help = false},
                    // The first option that decides wins, even over a file that is not there.
                    InfoCase{.arguments = {"--help", "--bogus"}, .help = true},
                    InfoCase{.arguments = {"-hV"}, .help = true},
                    InfoCase{.arguments = {"-V", "--help"}, .help = false},
                    InfoCase{.arguments = {"missing", "-V"}, .help = false},
                    // A long option may be cut short while no other starts the same way.
                    InfoCase{.arguments = {"--vers"}, .help = false},
                    InfoCase{.arguments = {"--h"}, .help = true}));

// Options after files are the program's rule, not the environment's.
TEST(Options, FollowFilesAlsoWhenPosixlyCorrect) {
  ChildProcess child(STRINGLIST_BINARY,
                     {.arguments = {"missing", "-x", "-V"}, .environment = {"POSIXLY_CORRECT=1"}});
  const ChildProcess::Result result = child.Finish("", kDeadline);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("stringlist " STRINGLIST_VERSION "\n", result.out);
}

// Help or version that cannot be written is no success: the write error, as a session has it.
TEST(Information, OntoAFullDeviceIsAWriteErrorWithStatusOne) {
  for (const char *option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const ChildProcess::Result result = RunProgram({option}, {}, {}, [] {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0) {
        _exit(125);
      }
      close(full);
    });
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("stringlist: write error: No space left on device\n", result.err);
  }
}

TEST(Usage, NamesEveryOptionTheCommandsAndTheManual) {
  const std::string_view usage = messages::command_line::kUsage;
  for (const std::string_view part : {"Usage: stringlist [OPTION]... [FILE]...", "-h, --help",
                                      "-V, --version", "--  ", "\"help\"",
                                      // Section 1: Debian's stringlist(3bsd) has the same name.
                                      "\"man 1 stringlist\"", "\"man -l doc/stringlist.1\""}) {
    EXPECT_NE(std::string_view::npos, usage.find(part)) << part;
  }
  EXPECT_TRUE(std::regex_match(STRINGLIST_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

struct UnknownCase {
  std::vector<std::string> arguments;
  std::string_view named; // the option as the message names it
};

// By its arguments, so that the test's name stays the same from one run to the next.
void PrintTo(const UnknownCase &c, std::ostream *out) {
  *out << testing::PrintToString(c.arguments);
}

class UnknownOptionTest : public CommandLine, public testing::WithParamInterface<UnknownCase> {};

// One line, naming the option as it was written, with the way to the help.
TEST_P(UnknownOptionTest, IsOneLineOnStandardErrorWithStatusTwo) {
  const ChildProcess::Result result = RunProgram(GetParam().arguments, "1IsEmpty\n");
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(2, result.exitCode);
  EXPECT_EQ("", result.out);
  const std::vector<std::string> lines = LinesOf(result.err);
  ASSERT_EQ(1U, lines.size()) << result.err;
  EXPECT_TRUE(result.err.ends_with('\n'));
  EXPECT_TRUE(lines[0].starts_with("stringlist: ")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find(GetParam().named)) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("stringlist --help")) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Options, UnknownOptionTest,
    testing::Values(UnknownCase{.arguments = {"-k"}, .named = "'-k'"},
                    UnknownCase{.arguments = {"--bogus"}, .named = "'--bogus'"},
                    UnknownCase{.arguments = {"--help=yes"}, .named = "'--help=yes'"},
                    UnknownCase{.arguments = {"--HELP"}, .named = "'--HELP'"},
                    UnknownCase{.arguments = {"-Q", "-h"}, .named = "'-Q'"},
                    UnknownCase{.arguments = {"script", "--verbose"}, .named = "'--verbose'"},
                    UnknownCase{.arguments = {"--versions"}, .named = "'--versions'"},
                    UnknownCase{.arguments = {"-xQ"}, .named = "'-Q'"},
                    UnknownCase{.arguments = {"--echo", "-Qh"}, .named = "'-Q'"}));

// The output of the files named is that of the same bytes piped in, whatever the files break.
TEST_F(CommandLine, FilesAreReadInOrderAsOnePipedInput) {
  struct Case {
    const char *name;
    std::vector<std::string> pieces; // a file each, "-" for standard input
    std::string standardInput;
  };
  const std::vector<Case> cases = {
      {.name = "one file", .pieces = {"1AddToHead\nfig\n1PrintState\n"}, .standardInput = ""},
      {.name = "a line split between files",
       .pieces = {"1AddTo", "Head\nfig\n1Print", "State\nExit\n"},
       .standardInput = ""},
      {.name = "an argument in the next file",
       .pieces = {"1AddToTail\n", "pear\n1PrintState\n"},
       .standardInput = ""},
      {.name = "standard input between files",
       .pieces = {"1AddToHead\n", "-", "1PrintState\n"},
       .standardInput = "kiwi\n"},
      {.name = "empty files", .pieces = {"", "help\n", ""}, .standardInput = ""},
      {.name = "Exit in the first file",
       .pieces = {"1IsEmpty\nExit\n", "1PrintState\n"},
       .standardInput = ""},
      {.name = "no line feed at the end",
       .pieces = {"2AddToHead\nplum\n2Current"},
       .standardInput = ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    std::string piped;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const bool standardInput = c.pieces[i] == "-";
      files.push_back(standardInput ? "-" : Write("piece" + std::to_string(i), c.pieces[i]));
      piped += standardInput ? c.standardInput : c.pieces[i];
    }
    const ChildProcess::Result fromFiles = RunProgram(files, c.standardInput);
    const ChildProcess::Result fromPipe = RunProgram({}, piped);
    ASSERT_TRUE(fromFiles.finished);
    EXPECT_EQ(0, fromFiles.exitCode);
    EXPECT_EQ("", fromFiles.err);
    EXPECT_EQ(fromPipe.out, fromFiles.out);
    EXPECT_NE("", fromFiles.out);
  }
}

TEST_F(CommandLine, FileThatCannotBeOpenedIsNamedBeforeAnythingRuns) {
  const std::string script = Write("script", "1IsEmpty\n");
  fs::create_directory(directory_ / "folder");
  struct Case {
    std::vector<std::string> files;
    std::string named;
    std::string error;
  };
  const std::string missing = directory_ / "missing";
  const std::string folder = directory_ / "folder";
  const std::vector<Case> cases = {
      {.files = {missing}, .named = missing, .error = "No such file or directory"},
      {.files = {script, missing, script}, .named = missing, .error = "No such file or directory"},
      {.files = {script, folder}, .named = folder, .error = "Is a directory"},
      {.files = {""}, .named = "", .error = "No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    const ChildProcess::Result result = RunProgram(c.files, "1IsEmpty\n");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("", result.out);
    EXPECT_EQ("stringlist: " + c.named + ": " + c.error + "\n", result.err);
  }
}

TEST_F(CommandLine, FileThatCannotBeReadByTheUserIsNamed) {
  const std::string script = Write("script", "1IsEmpty\n");
  ASSERT_EQ(0, chmod(directory_.path().c_str(), 0755));
  ASSERT_EQ(0, chmod(script.c_str(), 0600));
  // Root reads any file: the program runs as an ordinary user then, from a copy that user can
  // reach wherever the build tree lies.
  if (!Privileged()) {
    ASSERT_EQ(0, chmod(script.c_str(), 0));
  }
  ChildProcess child(ReachableCopy(STRINGLIST_BINARY, directory_),
                     {.arguments = {script}, .inChild = [] {
                        if (!DropToUnprivileged()) {
                          _exit(125);
                        }
                      }});
  const ChildProcess::Result result = child.Finish("", kDeadline);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(1, result.exitCode);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("stringlist: " + script + ": Permission denied\n", result.err);
}

// A file that opens but fails at a read (its memory file refuses the unmapped page at offset 0)
// ends the session there, as the end of input would, and is named with the error.
TEST_F(CommandLine, FileThatFailsToReadIsNamedWhenItFails) {
  const std::string commands = "1AddToHead\nfig\n1PrintState\n";
  const std::string script = Write("script", commands);
  const ChildProcess::Result result = RunProgram({script, "/proc/self/mem", script});
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(1, result.exitCode);
  EXPECT_EQ(RunProgram({}, commands).out, result.out);
  EXPECT_EQ("stringlist: /proc/self/mem: Input/output error\n", result.err);
}

TEST_F(CommandLine, DoubleDashEndsTheOptions) {
  Write("--help", "1AddToHead\nfrom --help\n");
  Write("-V", "1PrintState\n");
  const ChildProcess::Result result = RunProgram(
      {"--", "--help", "-", "-V"}, "1AddToHead\nfrom standard input\n", directory_.path());
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(">? Input the string:\n>? Input the string:\n>from standard input\nfrom --help\n>",
            result.out);
}

struct EchoCase {
  const char *name;
  std::string input;
  std::string output; // with -x
  std::string err{};
};

// With -x each input line follows the prompt it answers, once, as a terminal would show it.
TEST_F(CommandLine, EchoWritesEachLineReadAfterItsPrompt) {
  const std::string longText(70000, 'l'); // longer than a chunk of input
  const std::vector<EchoCase> cases = {
      {.name = "a command and its text",
       .input = "1AddToHead\nfig\n1PrintState\n",
       .output = ">1AddToHead\n? Input the string:\nfig\n>1PrintState\nfig\n>"},
      {.name = "blank lines and white space before a command",
       .input = "\n \t\n  1IsEmpty\n",
       .output = ">\n \t\n  1IsEmpty\nMyList1 is Empty\n>"},
      {.name = "an index and the command after it on its line",
       .input = "1AddToHead\nx\n1GoToIndex\n1 1Current\n",
       .output =
           ">1AddToHead\n? Input the string:\nx\n>1GoToIndex\n? Input the index:\n1 1Current\n"
           ">x\n>"},
      {.name = "a failed index",
       .input = "1Delete\nabc\n",
       .output = ">1Delete\n? Input the index:\nabc\n"
                 "# Error! The index must be between 1 and NumOfElements.\n>"},
      {.name = "both indexes of a swap",
       .input = "1swap\n1\n2\n",
       .output = ">1swap\n? Input the first index:\n1\n? Input the second index:\n2\n"
                 "# Error! Indices must be between 1 and NumOfElements.\n>"},
      {.name = "a file name",
       .input = "1restore\n/nonexistent/list\n",
       .output = ">1restore\n? Input the name of InputFile:\n/nonexistent/list\n# Error!\n>",
       .err = "stringlist: /nonexistent/list: No such file or directory\n"},
      {.name = "an unknown command",
       .input = "1addtohead\n",
       .output = ">1addtohead\n# Unknown command!!! Use \"help\".\n>"},
      {.name = "Exit ends the echo", .input = "Exit\n1IsEmpty\n", .output = ">Exit\n"},
      {.name = "the last line without its line feed",
       .input = "1IsEmpty",
       .output = ">1IsEmpty\nMyList1 is Empty\n>"},
      {.name = "a text longer than a chunk",
       .input = "1InsAfter\n" + longText + "\n1LenOfCurrent\n",
       .output = ">1InsAfter\n? Input the string:\n" + longText + "\n>1LenOfCurrent\n1023\n>"},
  };
  for (const EchoCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *option : {"-x", "--echo", "--ec"}) {
      const ChildProcess::Result result = RunProgram({option}, c.input);
      ASSERT_TRUE(result.finished);
      EXPECT_EQ(0, result.exitCode);
      EXPECT_EQ(c.err, result.err);
      EXPECT_EQ(c.output, result.out);
    }
  }
}

TEST_F(CommandLine, EchoReadsFilesAsTheyComeAndNothingWithoutIt) {
  const std::string first = Write("first", "1AddToHead\nfi");
  const std::string second = Write("second", "g\n1PrintState\n");
  const ChildProcess::Result echoed = RunProgram({first, "-x", second});
  EXPECT_EQ(0, echoed.exitCode);
  EXPECT_EQ(">1AddToHead\n? Input the string:\nfig\n>1PrintState\nfig\n>", echoed.out);
  const ChildProcess::Result plain = RunProgram({first, second});
  EXPECT_EQ(">? Input the string:\n>fig\n>", plain.out);
}

} // namespace
