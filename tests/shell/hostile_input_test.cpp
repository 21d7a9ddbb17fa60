// The built program under hostile input: huge lines at every kind of read, floods of blank
// lines, zero bytes, random bytes, input ending at every prompt, numbers far outside 32 bits
// and storage files with absurd size prefixes. Each run must end by itself with status 0,
// nothing on standard error and a peak resident size far below the input's size.
#include "scratch_directory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A huge line must not be held whole: the peak resident size must stay below the line's size.
// The sanitizer build reads a few times more slowly and has shadow memory of its own, so it
// gets a smaller line and a limit still below it. (The peak also counts the test process,
// which the program starts from.)
constexpr std::size_t kHugeLine = std::size_t{kSanitized ? 64 : 100} << 20;
constexpr long kMaxResidentKb = (kSanitized ? 48L : 64L) * 1024;
constexpr std::size_t kKeptOutput = 1 << 20;
constexpr auto kDeadline = std::chrono::seconds(120);

// Input is written as pieces, each repeated, so that 100 MB never exist as one string.
struct Piece {
  std::string bytes;
  std::size_t times = 1;
};
using Feed = std::vector<Piece>;

Feed Text(std::string bytes) {
  return {Piece{std::move(bytes)}};
}

// `count` copies of `byte`, written in 64 KiB blocks.
Piece Repeated(char byte, std::size_t count) {
  constexpr std::size_t kBlock = 1 << 16;
  EXPECT_EQ(0U, count % kBlock);
  return {std::string(kBlock, byte), count / kBlock};
}

struct Outcome {
  int status = -1;         // the exit status; 128 + the signal when killed
  std::string out;         // the first kKeptOutput bytes of standard output
  std::size_t outSize = 0; // all bytes of standard output
  std::string err;
  long maxResidentKb = 0;
  bool timedOut = false;
};

void WriteAll(int fd, const Feed &feed) {
  for (const Piece &piece : feed) {
    for (std::size_t i = 0; i < piece.times; ++i) {
      std::size_t done = 0;
      while (done < piece.bytes.size()) {
        const ssize_t written = ::write(fd, piece.bytes.data() + done, piece.bytes.size() - done);
        if (written < 0 && errno == EINTR) {
          continue;
        }
        if (written <= 0) {
          return; // the program stopped reading (EPIPE): it ended before its input did
        }
        done += static_cast<std::size_t>(written);
      }
    }
  }
}

// Reads standard output and standard error until both close or the deadline passes.
bool ReadOutputs(int outFd, int errFd, Outcome &outcome) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  pollfd fds[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buffer[1 << 16];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return false;
    }
    for (pollfd &fd : fds) {
      if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        fd.fd = -1;
        --open;
        continue;
      }
      const auto size = static_cast<std::size_t>(got);
      if (fd.fd == outFd) {
        outcome.outSize += size;
        outcome.out.append(buffer, std::min(size, kKeptOutput - outcome.out.size()));
      } else {
        outcome.err.append(buffer, size);
      }
    }
  }
  return true;
}

// Runs the program in `directory` with `feed` on its standard input.
Outcome RunProgram(const Feed &feed, const std::filesystem::path &directory) {
  int in[2];
  int out[2];
  int err[2];
  EXPECT_EQ(0, ::pipe2(in, O_CLOEXEC));
  EXPECT_EQ(0, ::pipe2(out, O_CLOEXEC));
  EXPECT_EQ(0, ::pipe2(err, O_CLOEXEC));
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 ||
        ::dup2(err[1], 2) < 0) {
      ::_exit(126);
    }
    ::execl(STRINGLIST_BINARY, "stringlist", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread writer([fd = in[1], &feed] {
    WriteAll(fd, feed);
    ::close(fd);
  });
  Outcome outcome;
  outcome.timedOut = !ReadOutputs(out[0], err[0], outcome);
  if (outcome.timedOut) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  writer.join();
  ::close(out[0]);
  ::close(err[0]);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.maxResidentKb = usage.ru_maxrss;
  return outcome;
}

class HostileInput : public ::testing::Test {
protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  // Runs the program and checks what every run must show: it ended by itself with status 0,
  // wrote nothing to standard error and stayed small.
  Outcome RunCleanly(const Feed &feed, const std::string &what) {
    Outcome outcome = RunProgram(feed, directory_.path());
    EXPECT_FALSE(outcome.timedOut) << what;
    EXPECT_EQ(0, outcome.status) << what;
    EXPECT_EQ("", outcome.err) << what;
    EXPECT_GT(kMaxResidentKb, outcome.maxResidentKb) << what;
    return outcome;
  }

  void WriteStorageFile(const char *name, const std::string &bytes) const {
    EXPECT_TRUE(WriteFile(directory_ / name, bytes)) << name;
  }

  ScratchDirectory directory_{"hostile"};
};

struct Case {
  const char *what;
  Feed feed;
  std::string output;
};

// --- Huge lines -------------------------------------------------------------------------

TEST_F(HostileInput, AHugeCommandLineIsOneUnknownCommand) {
  const Outcome outcome =
      RunCleanly({Repeated('x', kHugeLine), Piece{"\n1IsEmpty\nExit\n"}}, "huge command");
  EXPECT_EQ(">"
            "# Unknown command!!! Use \"help\".\n"
            ">MyList1 is Empty\n>",
            outcome.out);
}

TEST_F(HostileInput, AHugeTextLineGivesItsFirst1023Bytes) {
  const Outcome outcome = RunCleanly(
      {Piece{"1InsAfter\n"}, Repeated('t', kHugeLine), Piece{"\n1LenOfCurrent\n1Current\nExit\n"}},
      "huge text");
  EXPECT_EQ(">? Input the string:\n>1023\n>" + std::string(1023, 't') + "\n>", outcome.out);
}

// Nines leave the 32-bit range; zeros, however many, make 0. Either way no element has that
// index. The digits are read as they come, so a shorter run of zeros shows the same.
TEST_F(HostileInput, AHugeIndexLineIsABadIndex) {
  for (const Piece &digits : {Repeated('9', kHugeLine), Repeated('0', std::size_t{1} << 20)}) {
    const Outcome outcome =
        RunCleanly({Piece{"1AddToTail\nx\n1GoToIndex\n"}, digits, Piece{"\n1AtBase\nExit\n"}},
                   "huge index of " + digits.bytes.substr(0, 1));
    EXPECT_EQ(">? Input the string:\n>? Input the index:\n"
              "# Error! The index must be between 1 and NumOfElements.\n"
              ">The Current Position is at the Base Element\n>",
              outcome.out)
        << digits.bytes.front();
  }
}

TEST_F(HostileInput, AMillionBlankLinesAreSkippedAtTheCommandAndTheIndexPrompt) {
  const Outcome outcome =
      RunCleanly({Piece{std::string(1000000, '\n')}, Piece{"1AddToTail\nx\n1GoToIndex\n"},
                  Piece{std::string(1000000, '\n')}, Piece{"1\n1Current\nExit\n"}},
                 "blank lines");
  EXPECT_EQ(">? Input the string:\n>? Input the index:\n>x\n>", outcome.out);
}

// --- Odd bytes --------------------------------------------------------------------------

TEST_F(HostileInput, ZeroBytesMakeNoCommandAndEndATextWhereTheyStand) {
  using namespace std::string_literals;
  const Outcome outcome = RunCleanly(
      Text("1Is\0Empty\n\0\n1InsAfter\nab\0cd\n1Current\n1LenOfCurrent\nExit\n"s), "zero bytes");
  EXPECT_EQ(">"
            "# Unknown command!!! Use \"help\".\n"
            ">"
            "# Unknown command!!! Use \"help\".\n"
            ">? Input the string:\n>ab\n>2\n>",
            outcome.out);
}

TEST_F(HostileInput, RandomBytesEndWithTheInput) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int run = 0; run < 4; ++run) {
    std::string bytes(1 << 20, '\0');
    for (char &b : bytes) {
      b = static_cast<char>(byte(random));
    }
    const Outcome outcome =
        RunCleanly(Text(std::move(bytes)), "random bytes " + std::to_string(run));
    EXPECT_EQ('>', outcome.out.empty() ? '\0' : outcome.out.front());
    EXPECT_NE(std::string::npos, outcome.out.find("# Unknown command!!!"));
  }
}

// --- The end of input at every kind of read -----------------------------------------------

TEST_F(HostileInput, InputEndingAtAnyPromptEndsTheProgramQuietly) {
  const Case cases[] = {
      {"at the first command", Text(""), ">"},
      {"after blank lines", Text("\n \t\n"), ">"},
      {"at a command without its line feed", Text("1IsEmpty"), ">MyList1 is Empty\n>"},
      {"at a text", Text("1AddToHead\n"), ">? Input the string:\n"},
      {"inside a text", Text("1InsAfter\nab"), ">? Input the string:\n>"},
      {"inside a text, seen", Text("1InsAfter\nab\n1Current"), ">? Input the string:\n>ab\n>"},
      {"at an index", Text("1GoToIndex\n"), ">? Input the index:\n"},
      {"after a sign", Text("1GoToIndex\n-"), ">? Input the index:\n"},
      {"inside an index", Text("1Insert\nx\n1"), ">? Input the string:\n? Input the index:\n>"},
      {"at the second index", Text("1swap\n1\n"),
       ">? Input the first index:\n? Input the second index:\n"},
      {"at an output file name", Text("1AddToTail\nx\n1store\n"),
       ">? Input the string:\n>? Input the name of OutputFile:\n"},
      {"at an input file name", Text("2restore\n"), ">? Input the name of InputFile:\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.output, RunCleanly(c.feed, c.what).out) << c.what;
  }
}

// --- Numbers outside the 32-bit range -------------------------------------------------------

TEST_F(HostileInput, NumbersOutsideThe32BitRangeAreBadIndexes) {
  const char *numbers[] = {"2147483648",           "-2147483649",           "4294967297",
                           "99999999999999999999", "-99999999999999999999", "+9223372036854775808"};
  for (const char *number : numbers) {
    const Outcome outcome = RunCleanly(
        Text(std::string("1Insert\nx\n") + number + " 1NumOfElements\n1NumOfElements\nExit\n"),
        number);
    // The rest of the line that held the failed number is dropped with it.
    EXPECT_EQ(">? Input the string:\n? Input the index:\n"
              "# Error! The index must be between 1 and (NumOfElements+1).\n"
              ">0\n>",
              outcome.out)
        << number;
  }
  const Outcome edges = RunCleanly(
      Text(
          "1Insert\nx\n1\n1Insert\ny\n2147483647\n1Insert\nz\n-2147483648\n1NumOfElements\nExit\n"),
      "edges");
  EXPECT_EQ(">? Input the string:\n? Input the index:\n"
            ">? Input the string:\n? Input the index:\n"
            "# Error! The index must be between 1 and (NumOfElements+1).\n"
            ">? Input the string:\n? Input the index:\n"
            "# Error! The index must be between 1 and (NumOfElements+1).\n"
            ">1\n>",
            edges.out);
}

// --- Storage files with absurd size prefixes ---------------------------------------------

TEST_F(HostileInput, StorageFilesWithHugeZeroOrNegativePrefixesCostNothing) {
  using namespace std::string_literals;
  const std::string good = "\x02\0\0\0a\0"s;
  WriteStorageFile("huge", "\xff\xff\xff\x7f"s + "abc");
  WriteStorageFile("good-then-huge", good + "\xff\xff\xff\x7f"s + "abc");
  WriteStorageFile("zero", good + "\0\0\0\0"s);
  WriteStorageFile("negative", good + "\xff\xff\xff\xff"s + "abc");
  WriteStorageFile("most-negative", "\0\0\0\x80"s);
  const Case cases[] = {
      // A record larger than the rest of the file is an incomplete last record: dropped.
      {"huge", {}, ">? Input the name of InputFile:\n>0\n>"},
      {"good-then-huge", {}, ">? Input the name of InputFile:\n>1\n>"},
      // A prefix below 1 is not a record: the reading stops with an error, and what came
      // before stays.
      {"zero", {}, ">? Input the name of InputFile:\n# Error!\n>1\n>"},
      {"negative", {}, ">? Input the name of InputFile:\n# Error!\n>1\n>"},
      {"most-negative", {}, ">? Input the name of InputFile:\n# Error!\n>0\n>"},
  };
  for (const Case &c : cases) {
    const Outcome outcome =
        RunCleanly(Text(std::string("1restore\n") + c.what + "\n1NumOfElements\nExit\n"), c.what);
    EXPECT_EQ(c.output, outcome.out) << c.what;
  }
}

} // namespace
