// store and restore in the built program, started the way a user's shell starts it: a FIFO
// whose reader has gone and a file size limit are failed stores and the session goes on; a
// bind-mounted file is written in place; input that never ends is rejected by what it shows;
// and a store killed at any moment leaves the old file or the complete new one, nothing else.
#include "../list/storage_support.h"
#include "child_process.h"
#include "program_end.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

constexpr auto kDeadline = 60s;

// The session's files live in work/, the launcher and its pid file in bin/.
class StoreProcess : public StorageDirectory {
protected:
  void SetUp() override {
    work_ = Path("work");
    bin_ = Path("bin");
    std::filesystem::create_directory(work_);
    std::filesystem::create_directory(bin_);
  }

  // A /bin/sh script that runs `preamble` (a limit, a namespace) and then the built program,
  // which takes the shell's process, so that its pid is the one in bin/pid.
  std::string Launcher(const std::string &preamble, const std::string &exec = "exec") const {
    std::string path = bin_ + "/launch";
    Write(path, "#!/bin/sh\necho $$ > '" + bin_ + "/pid'\n" + preamble + "\n" + exec + " '" +
                    STRINGLIST_BINARY + "'\n");
    EXPECT_EQ(0, ::chmod(path.c_str(), 0755));
    return path;
  }

  pid_t LaunchedPid() const { return static_cast<pid_t>(std::stol(Read(bin_ + "/pid"))); }

  std::string work_;
  std::string bin_;
};

const Texts &BigTexts() {
  static const Texts texts = RandomTexts(21, 3000, 1000);
  return texts;
}

TEST_F(StoreProcess, StoreIntoAFifoWhoseReaderHasGoneIsAnErrorAndTheSessionGoesOn) {
  Write(work_ + "/big", ImageOf(BigTexts()));
  const std::string fifo = work_ + "/pipe";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // The reader opens when the program does, and leaves at once.
  std::thread reader([&] { ::close(::open(fifo.c_str(), O_RDONLY)); });
  ChildProcess child(Launcher(""), {.directory = work_});
  const ChildProcess::Result result =
      child.Finish("1restore\nbig\n1store\npipe\n1NumOfElements\nExit\n", kDeadline);
  // Should the program never open the FIFO, the reader must not wait for it forever.
  ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  ExpectCleanEnd(result);
  EXPECT_EQ(">? Input the name of InputFile:\n>? Input the name of OutputFile:\n# Error!\n>" +
                std::to_string(BigTexts().size()) + "\n>",
            result.out);
}

TEST_F(StoreProcess, StorePastTheFileSizeLimitIsAnErrorAndTheSessionGoesOn) {
  Write(work_ + "/big", ImageOf(BigTexts()));
  const std::string old = Record("old") + Record("file");
  Write(work_ + "/old", old);
  ChildProcess child(Launcher("ulimit -f 64"), {.directory = work_});
  const ChildProcess::Result result = child.Finish(
      "1restore\nbig\n1store\nold\n1store\nfresh\n1AtBase\n1Clean\n1IsEmpty\nExit\n", kDeadline);
  ExpectCleanEnd(result);
  EXPECT_EQ(">? Input the name of InputFile:\n>? Input the name of OutputFile:\n# Error!\n"
            ">? Input the name of OutputFile:\n# Error!\n"
            ">The Current Position is NOT at the Base Element\n>>MyList1 is Empty\n>",
            result.out);
  EXPECT_EQ(old, Read(work_ + "/old"));
  EXPECT_EQ((std::vector<std::string>{"big", "old"}), Names(work_));
}

TEST_F(StoreProcess, StoreOverABindMountedFileWritesThroughTheMount) {
  Write(work_ + "/mounted", "old mounted");
  Write(work_ + "/list", "old list");
  // A mount namespace of the program's own, with the file mounted in as in a container.
  const std::string enter = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
  ChildProcess child(
      Launcher("", "exec " + enter + " sh -c 'mount --bind mounted list && exec \"$0\"'"),
      {.directory = work_});
  const ChildProcess::Result result =
      child.Finish("1AddToTail\nnew\n1store\nlist\n2restore\nlist\n2PrintState\nExit\n", kDeadline);
  if (result.exited && result.exitCode != 0 && result.out.empty()) {
    GTEST_SKIP() << "no mount namespace can be made here: " << result.err;
  }
  ExpectCleanEnd(result);
  EXPECT_EQ(">? Input the string:\n>? Input the name of OutputFile:\n"
            ">? Input the name of InputFile:\n>new\n>",
            result.out);
  EXPECT_EQ(Record("new"), Read(work_ + "/mounted"));
  EXPECT_EQ("old list", Read(work_ + "/list"));
  EXPECT_EQ((std::vector<std::string>{"list", "mounted"}), Names(work_));
}

TEST_F(StoreProcess, RestoreFromDevUrandomIsAnErrorAtOnce) {
  ChildProcess child(Launcher(""), {.directory = work_});
  const ChildProcess::Result result =
      child.Finish("1restore\n/dev/urandom\n1AtBase\nExit\n", kDeadline);
  ExpectCleanEnd(result);
  EXPECT_EQ(">? Input the name of InputFile:\n# Error!\n"
            ">The Current Position is at the Base Element\n>",
            result.out);
}

// A device or pipe that never ends announces a huge text: the first zero before its last byte
// ends the reading, after a bounded number of bytes however much more is announced.
TEST_F(StoreProcess, RestoreFromAnEndlessPipeReadsLittleBeyondTheFirstBadByte) {
  const std::string fifo = work_ + "/endless";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::size_t sent = 0;
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    std::mt19937 random(3);
    std::string chunk(1 << 16, 'x');
    chunk.replace(0, 4, Bytes({0xff, 0xff, 0xff, 0x7f})); // a text of 2 GiB announced
    for (std::size_t round = 0; fd >= 0 && round < 100000; ++round) {
      if (round > 0) {
        for (char &byte : chunk) {
          byte = static_cast<char>(random()); // zeros among them, as in random data
        }
      }
      const ssize_t wrote = ::write(fd, chunk.data(), chunk.size());
      if (wrote <= 0) {
        break; // the reader has gone (SIGPIPE is ignored here)
      }
      sent += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
  });
  ChildProcess child(Launcher(""), {.directory = work_});
  const ChildProcess::Result result = child.Finish("1restore\nendless\nExit\n", kDeadline);
  ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  writer.join();
  ExpectCleanEnd(result);
  EXPECT_EQ(">? Input the name of InputFile:\n# Error!\n>", result.out);
  EXPECT_LT(sent, std::size_t{8} << 20) << "bytes taken before the reading stopped";
}

// Kills stores of a large list at random moments, over an existing file and to a new name.
// The name must then hold the old file or the complete new one (or nothing, for a new name).
// The one remaining window, between linking the complete file under a temporary name and
// renaming it over the existing one, leaves that complete file under its temporary name.
TEST_F(StoreProcess, StoreKilledAtAnyMomentLeavesTheOldFileOrTheCompleteNewOne) {
  constexpr int kTrials = 200;
  const std::string old = ImageOf(RandomTexts(22, 50, 30));
  const std::string fresh = ImageOf(BigTexts());
  Write(work_ + "/big", fresh);
  const std::string launcher = Launcher("");
  const std::string prompt = "? Input the name of OutputFile:\n";

  // One store that runs to its end gives the span over which the kills are spread.
  auto startStore = [&](ChildProcess &child) {
    std::string seen;
    EXPECT_TRUE(child.ReadUntilEndsWith(">", seen, kDeadline));
    child.Send("1restore\nbig\n1store\n");
    EXPECT_TRUE(child.ReadUntilEndsWith(prompt, seen, kDeadline));
    child.Send("target\n");
  };
  std::chrono::microseconds span{};
  {
    ChildProcess child(launcher, {.directory = work_});
    startStore(child);
    const auto start = std::chrono::steady_clock::now();
    std::string seen;
    ASSERT_TRUE(child.ReadUntilEndsWith(">", seen, kDeadline));
    span = std::chrono::duration_cast<std::chrono::microseconds>(
        (std::chrono::steady_clock::now() - start) * 3 / 2);
    ExpectCleanEnd(child.Finish("Exit\n", kDeadline));
    ASSERT_EQ(fresh, Read(work_ + "/target"));
  }

  struct Outcomes {
    int old = 0;
    int complete = 0;
    int underTemporaryName = 0;
    int nothing = 0;
  };
  Outcomes overExisting;
  Outcomes toNewName;
  std::vector<std::string> broken;
  std::mt19937 random(1010);
  std::uniform_int_distribution<long long> moment(0, span.count());
  for (int trial = 0; trial < kTrials; ++trial) {
    const bool existing = trial % 2 == 0;
    const std::string target = work_ + "/target";
    std::filesystem::remove(target);
    if (existing) {
      Write(target, old);
    }
    {
      ChildProcess child(launcher, {.directory = work_});
      startStore(child);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      ::kill(LaunchedPid(), SIGKILL);
      child.Finish("", kDeadline);
    }
    std::vector<std::string> others = Names(work_);
    std::erase(others, "big");
    const bool named = std::erase(others, "target") == 1;
    const std::string stored = named ? Read(target) : std::string();
    Outcomes &outcomes = existing ? overExisting : toNewName;
    if (others.empty() && !named && !existing) {
      ++outcomes.nothing;
    } else if (others.empty() && named && stored == fresh) {
      ++outcomes.complete;
    } else if (others.empty() && named && existing && stored == old) {
      ++outcomes.old;
    } else if (others.size() == 1 && others[0].starts_with(".stringlist-") && existing &&
               stored == old && Read(work_ + "/" + others[0]) == fresh) {
      ++outcomes.underTemporaryName;
    } else {
      broken.push_back("trial " + std::to_string(trial) + ": target " +
                       (named ? std::to_string(stored.size()) + " bytes" : "absent") +
                       ", other names " + ::testing::PrintToString(others));
    }
    for (const std::string &name : others) {
      std::filesystem::remove(work_ + "/" + name);
    }
  }
  std::printf("kill trials: %d, killed within %lld us of sending the name\n"
              "  over an existing file: old %d, complete new %d, complete new under its "
              "temporary name %d\n"
              "  to a new name: nothing %d, complete new %d\n"
              "  anything else: %zu\n",
              kTrials, static_cast<long long>(span.count()), overExisting.old,
              overExisting.complete, overExisting.underTemporaryName, toNewName.nothing,
              toNewName.complete, broken.size());
  EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
  // Kills landed both before the store was done and after it, or the test proved little.
  EXPECT_GT(overExisting.old + toNewName.nothing, 0);
  EXPECT_GT(overExisting.complete + toNewName.complete, 0);
}

} // namespace
