// The files of the command line read as one input beside a keyboard: the keyboard shows the
// prompt of the wait at which its turn comes, once the files before it are known to have
// ended, so that whatever it shows first (a greeting) comes before that prompt.
#include "console_output.h"
#include "console_reader.h"
#include "input_files.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "session.h"

#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Status = ConsoleReader::Status;
using scripted::Bytes;
using scripted::ScriptedSource;

// A file of the command line: a regular file, a pipe whose writer has gone, or the keyboard.
struct File {
  enum class Kind { kRegular, kEndedPipe, kKeyboard };
  Kind kind;
  std::string bytes;
};

File Regular(std::string bytes) {
  return {File::Kind::kRegular, std::move(bytes)};
}

File EndedPipe(std::string bytes) {
  return {File::Kind::kEndedPipe, std::move(bytes)};
}

const File kKeyboard{File::Kind::kKeyboard, ""};

struct TurnCase {
  const char *name;
  std::vector<File> files;
  std::vector<std::string> commands;        // in the order read
  std::vector<std::string> keyboardPrompts; // handed to the keyboard's waits
  std::string shown;                        // what the output delivered
};

void PrintTo(const TurnCase &c, std::ostream *out) {
  *out << c.name;
}

class KeyboardTurn : public testing::TestWithParam<TurnCase> {
protected:
  void TearDown() override {
    for (const int fd : opened_) {
      close(fd);
    }
  }

  // The name of `file` on the command line.
  std::string NameOf(const File &file) {
    switch (file.kind) {
    case File::Kind::kKeyboard:
      return "-";
    case File::Kind::kRegular: {
      std::string name = directory_.path() + "/file" + std::to_string(++files_);
      EXPECT_TRUE(WriteFile(name, file.bytes));
      return name;
    }
    case File::Kind::kEndedPipe:
      break;
    }
    int ends[2] = {-1, -1};
    EXPECT_EQ(0, pipe2(ends, O_CLOEXEC));
    EXPECT_EQ(static_cast<ssize_t>(file.bytes.size()),
              write(ends[1], file.bytes.data(), file.bytes.size()));
    close(ends[1]);
    opened_.push_back(ends[0]);
    return "/dev/fd/" + std::to_string(ends[0]);
  }

  int StandardInput() {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    opened_.push_back(fd);
    return fd;
  }

private:
  ScratchDirectory directory_{"input-files"};
  int files_ = 0;
  std::vector<int> opened_;
};

TEST_P(KeyboardTurn, TheKeyboardShowsThePromptOfTheWaitWhereItsTurnComes) {
  ScriptedSource keyboard({Bytes("2IsEmpty\n")});
  keyboard.PlayATerminal();
  InputFiles files(StandardInput(), &keyboard);
  std::vector<std::string> names;
  for (const File &file : GetParam().files) {
    names.push_back(NameOf(file));
  }
  ASSERT_FALSE(files.Open(names).has_value());
  scripted::FailingOutput out(ConsoleOutput::kDefaultBufferSize, INT_MAX);
  ConsoleReader reader(files, out);
  std::vector<std::string> commands;
  std::string command;
  while (reader.ReadCommand(">", command) == Status::kOk) {
    commands.push_back(command);
  }
  EXPECT_EQ(GetParam().commands, commands);
  EXPECT_EQ(GetParam().keyboardPrompts, keyboard.prompts);
  out.Flush();
  EXPECT_EQ(GetParam().shown, out.delivered);
}

// The reader shows a prompt itself wherever a file may still bring input, and the lines of the
// files before the keyboard after their prompts; a keyboard whose turn ends (Ctrl-D) took the
// prompt of the wait with it.
INSTANTIATE_TEST_SUITE_P(
    FilesBeforeTheKeyboard, KeyboardTurn,
    testing::Values(TurnCase{.name = "AFileReadToItsEnd",
                             .files = {Regular("1IsEmpty\n"), kKeyboard},
                             .commands = {"1IsEmpty", "2IsEmpty"},
                             .keyboardPrompts = {">", ">"},
                             .shown = ">1IsEmpty\n"},
                    TurnCase{.name = "AnEmptyFile",
                             .files = {Regular(""), kKeyboard},
                             .commands = {"2IsEmpty"},
                             .keyboardPrompts = {">", ">"},
                             .shown = ""},
                    TurnCase{.name = "FilesThatEnded",
                             .files = {Regular("1IsEmpty\n"), Regular(""), kKeyboard},
                             .commands = {"1IsEmpty", "2IsEmpty"},
                             .keyboardPrompts = {">", ">"},
                             .shown = ">1IsEmpty\n"},
                    TurnCase{.name = "APipeWhoseWriterHasGone",
                             .files = {EndedPipe("1IsEmpty\n"), kKeyboard},
                             .commands = {"1IsEmpty", "2IsEmpty"},
                             .keyboardPrompts = {">", ">"},
                             .shown = ">1IsEmpty\n"},
                    TurnCase{.name = "TheKeyboardBeforeAFile",
                             .files = {kKeyboard, Regular("1IsEmpty\n")},
                             .commands = {"2IsEmpty", "1IsEmpty"},
                             .keyboardPrompts = {">", ">"},
                             .shown = ">"}),
    [](const testing::TestParamInfo<TurnCase> &info) { return std::string(info.param.name); });

// A whole session over the files and the keyboard: the lines of the files before the keyboard
// show after their prompts, as if typed; a session that goes on after the keyboard's turn ends
// on a line of its own; without the keyboard, every byte is as piped.
class SessionOverFiles : public KeyboardTurn {};

TEST_P(SessionOverFiles, ReadsAsOneSessionOnTheScreen) {
  ScriptedSource keyboard({Bytes("2IsEmpty\n")});
  keyboard.PlayATerminal();
  InputFiles files(StandardInput(), &keyboard);
  std::vector<std::string> names;
  for (const File &file : GetParam().files) {
    names.push_back(NameOf(file));
  }
  ASSERT_FALSE(files.Open(names).has_value());
  scripted::FailingOutput out(ConsoleOutput::kDefaultBufferSize, INT_MAX);
  RunSession(files, out);
  EXPECT_EQ(GetParam().shown, out.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SessionOverFiles,
    testing::Values(TurnCase{.name = "FileThenKeyboard",
                             .files = {Regular("1AddToHead\nx\n"), kKeyboard},
                             .commands = {},
                             .keyboardPrompts = {},
                             .shown = ">1AddToHead\n? Input the string:\nx\nMyList2 is Empty\n"},
                    TurnCase{.name = "KeyboardThenFile",
                             .files = {kKeyboard, Regular("1IsEmpty\n")},
                             .commands = {},
                             .keyboardPrompts = {},
                             .shown = "MyList2 is Empty\nMyList1 is Empty\n>\n"},
                    TurnCase{.name = "KeyboardThenAFileThatExits",
                             .files = {kKeyboard, Regular("1IsEmpty\nExit\n")},
                             .commands = {},
                             .keyboardPrompts = {},
                             .shown = "MyList2 is Empty\nMyList1 is Empty\n>\n"},
                    TurnCase{
                        .name = "FileKeyboardFile",
                        .files = {Regular("1AddToHead\nx\n"), kKeyboard, Regular("1PrintState\n")},
                        .commands = {},
                        .keyboardPrompts = {},
                        .shown = ">1AddToHead\n? Input the string:\nx\nMyList2 is Empty\nx\n>\n"},
                    TurnCase{.name = "NoKeyboard",
                             .files = {Regular("1AddToHead\nx\n"), Regular("1PrintState\n")},
                             .commands = {},
                             .keyboardPrompts = {},
                             .shown = ">? Input the string:\n>x\n>"}),
    [](const testing::TestParamInfo<TurnCase> &info) { return std::string(info.param.name); });

} // namespace
