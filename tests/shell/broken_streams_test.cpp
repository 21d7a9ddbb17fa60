// The built program with standard streams that fail: a full device, a pipe whose reader has
// gone, a hung-up terminal, closed descriptors, a directory as input. Each ends the program
// with one line on standard error and status 1 (or, for a closed pipe with SIGPIPE at its
// default, by the signal and silently), and never writes past a buffer or into a user's file.
#include "child_process.h"
#include "scratch_directory.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr auto kDeadline = 120s;

const std::string kNoSpace = "stringlist: write error: No space left on device\n";
const std::string kBrokenPipe = "stringlist: write error: Broken pipe\n";

// More output than any buffer holds: ">0\n" for each command, 400 KB in all.
std::string ManyCommands() {
  std::string script;
  for (int i = 0; i < 133334; ++i) {
    script += "1NumOfElements\n";
  }
  return script;
}

const std::string kFewCommands = "1IsEmpty\nExit\n";

// In the child: `path` opened with `flags` as descriptor `fd`.
void OpenAs(const char *path, int flags, int fd) {
  const int opened = ::open(path, flags);
  if (opened < 0 || ::dup2(opened, fd) < 0) {
    ::_exit(125);
  }
  ::close(opened);
}

// In the child: standard output is a pipe that nobody reads any more.
void PipeWithoutReaderAsOutput() {
  int pipe[2];
  if (::pipe(pipe) != 0 || ::dup2(pipe[1], STDOUT_FILENO) < 0) {
    ::_exit(125);
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
}

ChildProcess::Result RunWith(const std::string &input, const std::function<void()> &inChild,
                             const std::string &directory = {}) {
  ChildProcess child(STRINGLIST_BINARY, {.directory = directory, .inChild = inChild});
  return child.Finish(input, kDeadline);
}

void ExpectFailure(const ChildProcess::Result &result, const std::string &line) {
  ASSERT_TRUE(result.finished) << "the program did not end in time";
  ASSERT_TRUE(result.exited) << "the program ended through signal " << result.signal;
  EXPECT_EQ(1, result.exitCode);
  EXPECT_EQ(line, result.err);
}

// Standard output of the child: a pipe whose reader takes the first prompt, which the program
// shows before it waits for its input, and then goes away. The input comes only after that, so
// that the rows it holds run before a write fails.
class PipeReadOnce {
public:
  PipeReadOnce() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) {
      ends_[0] = ends_[1] = -1;
    }
  }
  ~PipeReadOnce() { CloseBoth(); }
  PipeReadOnce(const PipeReadOnce &) = delete;
  PipeReadOnce &operator=(const PipeReadOnce &) = delete;

  // In the child.
  void AsOutput() const {
    if (ends_[1] < 0 || ::dup2(ends_[1], STDOUT_FILENO) < 0) {
      ::_exit(125);
    }
  }

  // Reads the first prompt, then nobody reads the pipe any more; whether ">" came.
  bool TakeThePromptAndLeave() {
    char prompt = '\0';
    const bool came = ::read(ends_[0], &prompt, 1) == 1 && prompt == '>';
    CloseBoth();
    return came;
  }

private:
  void CloseBoth() {
    for (int &end : ends_) {
      if (end >= 0) {
        ::close(end);
        end = -1;
      }
    }
  }

  int ends_[2] = {-1, -1};
};

class BrokenStreams : public ::testing::Test {
protected:
  std::string Path(const char *name) const { return directory_ / name; }

  // Runs the program in the directory with `script` as its standard input, read from a file,
  // so that all of it is there at once: the output fills its buffer before anything waits.
  ChildProcess::Result RunScript(const std::string &script, void (*prepare)()) {
    const std::string path = Path("script");
    EXPECT_TRUE(WriteFile(path, script));
    return RunWith(
        "",
        [&path, prepare] {
          OpenAs(path.c_str(), O_RDONLY, STDIN_FILENO);
          prepare();
        },
        directory_.path());
  }

  std::string Contents(const char *name) const { return ReadFile(Path(name)); }

  ScratchDirectory directory_{"broken-streams"};
};

void FullDeviceAsOutput() {
  OpenAs("/dev/full", O_WRONLY, STDOUT_FILENO);
}

TEST_F(BrokenStreams, AFullDeviceIsAWriteErrorForALargeAndASmallOutput) {
  for (const std::string &script : {ManyCommands(), kFewCommands}) {
    SCOPED_TRACE(script.size());
    ExpectFailure(RunScript(script, FullDeviceAsOutput), kNoSpace);
  }
  // Through a pipe the first prompt may already meet the full device: the same end.
  ExpectFailure(RunWith(ManyCommands(), FullDeviceAsOutput), kNoSpace);
}

// The rows that ran before the failed write did their work whole: fifty texts read, then
// stored, while their prompts sat in the buffer that the pipe refused at the end.
TEST_F(BrokenStreams, TextsReadBeforeAFailedWriteAreStoredWhole) {
  std::string script;
  std::string records;
  for (int i = 0; i < 50; ++i) {
    const std::string text = "text" + std::to_string(i);
    script += "1AddToTail\n" + text + "\n";
    records += static_cast<char>(text.size() + 1) + "\0\0\0"s + text + '\0';
  }
  PipeReadOnce output;
  ChildProcess child(STRINGLIST_BINARY, {.directory = directory_.path(), .inChild = [&output] {
                                           output.AsOutput();
                                           ::signal(SIGPIPE, SIG_IGN);
                                         }});
  ASSERT_TRUE(output.TakeThePromptAndLeave());
  ExpectFailure(child.Finish(script + "1store\nstored\nExit\n", kDeadline), kBrokenPipe);
  EXPECT_EQ(records, Contents("stored"));
}

TEST_F(BrokenStreams, APipeWithoutReaderIsAWriteErrorWhenSigpipeIsIgnored) {
  for (const std::string &input : {ManyCommands(), kFewCommands}) {
    SCOPED_TRACE(input.size());
    ExpectFailure(RunWith(input,
                          [] {
                            PipeWithoutReaderAsOutput();
                            ::signal(SIGPIPE, SIG_IGN);
                          }),
                  kBrokenPipe);
  }
}

// As a pipeline into "head" expects: the signal ends the program, and nothing is said.
TEST_F(BrokenStreams, APipeWithoutReaderEndsTheProgramSilentlyBySigpipe) {
  for (const std::string &input : {ManyCommands(), kFewCommands}) {
    SCOPED_TRACE(input.size());
    const ChildProcess::Result result = RunWith(input, [] {
      PipeWithoutReaderAsOutput();
      ::signal(SIGPIPE, SIG_DFL);
    });
    ASSERT_TRUE(result.finished);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(SIGPIPE, result.signal);
    EXPECT_EQ("", result.err);
  }
}

// A store blocks SIGPIPE while it writes, so that a FIFO's reader that went away fails only the
// store: afterwards the signal ends the program as before.
TEST_F(BrokenStreams, APipeWithoutReaderStillEndsTheProgramBySigpipeAfterAStore) {
  // The store runs while every prompt before it is still in the output's buffer.
  PipeReadOnce output;
  ChildProcess child(STRINGLIST_BINARY, {.directory = directory_.path(), .inChild = [&output] {
                                           output.AsOutput();
                                           ::signal(SIGPIPE, SIG_DFL);
                                         }});
  ASSERT_TRUE(output.TakeThePromptAndLeave());
  const ChildProcess::Result result =
      child.Finish("1AddToHead\na\n1store\nstored\n" + ManyCommands(), kDeadline);
  ASSERT_TRUE(result.finished);
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(SIGPIPE, result.signal);
  EXPECT_EQ("", result.err);
  EXPECT_EQ("\x02\0\0\0a\0"s, Contents("stored"));
}

TEST_F(BrokenStreams, AHungUpTerminalIsAWriteError) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(0, ::openpty(&master, &terminal, nullptr, nullptr, nullptr));
  ::close(master);
  const ChildProcess::Result result = RunWith(kFewCommands, [terminal] {
    if (::dup2(terminal, STDOUT_FILENO) < 0) {
      ::_exit(125);
    }
  });
  ::close(terminal);
  ExpectFailure(result, "stringlist: write error: Input/output error\n");
}

TEST_F(BrokenStreams, AClosedOutputIsAWriteError) {
  ExpectFailure(RunWith(kFewCommands, [] { ::close(STDOUT_FILENO); }),
                "stringlist: write error: Bad file descriptor\n");
}

void CloseOutput() {
  ::close(STDOUT_FILENO);
}

// The first prompt cannot be shown, so nothing after it runs: no store writes anything.
TEST_F(BrokenStreams, AStoreWithClosedOutputNeverRuns) {
  ExpectFailure(RunScript("1AddToTail\nx\n1store\nstored\nExit\n", CloseOutput),
                "stringlist: write error: Bad file descriptor\n");
  EXPECT_FALSE(fs::exists(Path("stored")));
}

// Closed descriptors 1 and 2 are held by /dev/null from the start, so that a file the program
// opens takes another number and no console byte can go into it. The files of commands are
// opened before anything is shown: a FIFO among them is looked at while the open of a second
// one waits for its writer.
TEST_F(BrokenStreams, AFileTheSessionOpensNeverTakesAClosedStandardNumber) {
  const std::string fifo = Path("fifo");
  const std::string gate = Path("gate");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo(gate.c_str(), 0600));
  ChildProcess child(STRINGLIST_BINARY,
                     {.arguments = {"fifo", "gate"}, .directory = directory_.path(), .inChild = [] {
                        ::close(STDOUT_FILENO);
                        ::close(STDERR_FILENO);
                      }});
  // A writer can open a FIFO once the program has begun to open it for reading.
  const auto openWriter = [](const std::string &path) {
    int writer = -1;
    for (int attempt = 0; attempt < 2000 && writer < 0; ++attempt) {
      writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      std::this_thread::sleep_for(5ms);
    }
    return writer;
  };
  const int writer = openWriter(fifo);
  ASSERT_LE(0, writer) << "the program never opened the FIFO";
  const fs::path descriptors = "/proc/" + std::to_string(child.Pid()) + "/fd";
  EXPECT_EQ("/dev/null", fs::read_symlink(descriptors / "1"));
  EXPECT_EQ("/dev/null", fs::read_symlink(descriptors / "2"));
  // The reader counts from the moment its open begins, but its descriptor shows only once the
  // open has returned.
  int fifoNumber = -1;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (fifoNumber < 0 && std::chrono::steady_clock::now() < deadline) {
    for (const fs::directory_entry &entry : fs::directory_iterator(descriptors)) {
      std::error_code ignored;
      if (fs::read_symlink(entry.path(), ignored) == fifo) {
        fifoNumber = std::stoi(entry.path().filename().string());
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_LE(3, fifoNumber) << "the FIFO is not open, or took a standard number";
  const int gateWriter = openWriter(gate);
  ASSERT_LE(0, gateWriter) << "the program never opened the second FIFO";
  ::close(writer);
  ::close(gateWriter);
  const ChildProcess::Result result = child.Finish("", kDeadline);
  ExpectFailure(result, ""); // the error line has nowhere to go
}

TEST_F(BrokenStreams, InputThatCannotBeReadIsAReadError) {
  struct Case {
    const char *name;
    std::function<void()> inChild;
    std::string err;
  };
  const Case cases[] = {
      {.name = "a directory",
       .inChild = [] { OpenAs("/", O_RDONLY | O_DIRECTORY, STDIN_FILENO); },
       .err = "stringlist: read error: Is a directory\n"},
      {.name = "a closed descriptor",
       .inChild = [] { ::close(STDIN_FILENO); },
       .err = "stringlist: read error: Bad file descriptor\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ChildProcess::Result result = RunWith("", c.inChild);
    ExpectFailure(result, c.err);
    EXPECT_EQ(">", result.out);
  }
}

} // namespace
