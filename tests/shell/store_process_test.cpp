// store and restore in the built program, started the way a user's shell starts it. A FIFO
// whose reader has gone and a file size limit are failed stores, and the session goes on. A
// bind-mounted file is written in place; input that never ends is rejected by what it shows. A
// store killed at any moment leaves the old file or the complete new one, nothing else; stores
// and restores at once each see one complete list. Then a link in another directory, links and
// files that another user planted in a sticky directory, a file name that was cut, a read
// error, and syncs, closes and unnamed files that fail.
#include "../list/storage_support.h"
#include "child_process.h"
#include "failing_calls.h"
#include "messages.h"
#include "program_end.h"
#include "unprivileged.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;

constexpr auto kDeadline = 60s;

// A launcher's preamble for a program run under strace: LeakSanitizer, in a sanitizer build,
// cannot work under ptrace.
constexpr const char *kNoLeakCheckUnderPtrace =
    "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; export ASAN_OPTIONS";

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
  ExpectCleanEnd(result, "stringlist: pipe: Broken pipe\n");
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
  ExpectCleanEnd(result, "stringlist: old: File too large\nstringlist: fresh: File too large\n");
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
  // Which record the random bytes break first is up to them.
  EXPECT_TRUE(result.err.starts_with("stringlist: /dev/urandom: record ") &&
              result.err.ends_with(" is not well-formed\n"))
      << result.err;
  ExpectCleanEnd(result, result.err);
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
  ExpectCleanEnd(result, "stringlist: endless: record 1 is not well-formed\n");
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

// Sessions that store their own lists into one name while others restore it, all at once.
// Every restore gets one writer's complete list (each reader stores what it restored into a
// file of its own, compared afterwards), none an empty or cut one, and no temporary file is
// left. Over a file that is replaced, to a name that is absent when they start, and over a
// file with a second name, which every store writes in place in its turn.
TEST_F(StoreProcess, ConcurrentStoresAndRestoresEachSeeOneWritersCompleteList) {
  enum class Target { kPresent, kAbsent, kSecondName };
  struct Case {
    const char *what;
    int writers;
    Target target;
    int trials;
    int rounds; // stores of each writer, restores of each reader, in each trial
  };
  const std::vector<Case> cases{
      {"2 writers, name present", 2, Target::kPresent, 1, 30},
      {"4 writers, name present", 4, Target::kPresent, 1, 30},
      {"8 writers, name present", 8, Target::kPresent, 1, 15},
      {"4 writers, name absent", 4, Target::kAbsent, 10, 2},
      {"8 writers, name absent", 8, Target::kAbsent, 10, 2},
      {"4 writers, in place", 4, Target::kSecondName, 1, 20},
  };
  constexpr int kReaders = 3;
  std::vector<std::string> images;
  for (int k = 0; k < 8; ++k) {
    images.push_back(ImageOf(RandomTexts(100 + k, 800 + 50 * k, 200)));
    Write(work_ + "/w" + std::to_string(k), images.back());
  }
  const std::string restoreThenStore = ">" + std::string(messages::kInputInputFile) + ">" +
                                       std::string(messages::kInputOutputFile) + "# Error!\n";
  const std::string failedRestore = std::string(messages::kInputInputFile) + "# Error!\n";
  const std::string launcher = Launcher("");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int restored = 0;
    for (int trial = 0; trial < c.trials; ++trial) {
      const std::string target = work_ + "/target";
      std::filesystem::remove(target);
      std::filesystem::remove(work_ + "/second");
      if (c.target != Target::kAbsent) {
        Write(target, images[0]);
        if (c.target == Target::kSecondName) {
          ASSERT_EQ(0, ::link(target.c_str(), (work_ + "/second").c_str()));
        }
      }
      std::vector<std::unique_ptr<ChildProcess>> sessions;
      const int count = c.writers + kReaders;
      sessions.reserve(static_cast<std::size_t>(count));
      for (int k = 0; k < c.writers + kReaders; ++k) {
        sessions.push_back(
            std::make_unique<ChildProcess>(launcher, ChildProcess::Options{.directory = work_}));
      }
      for (int k = 0; k < c.writers + kReaders; ++k) {
        std::string input;
        if (k < c.writers) {
          input = "1restore\nw" + std::to_string(k) + "\n";
        }
        for (int round = 0; round < c.rounds; ++round) {
          input += k < c.writers ? std::string("1store\ntarget\n")
                                 : "1restore\ntarget\n1store\ncopy-" + std::to_string(k) + "-" +
                                       std::to_string(round) + "\n";
        }
        sessions[static_cast<std::size_t>(k)]->Send(input + "Exit\n");
      }
      for (int k = 0; k < c.writers + kReaders; ++k) {
        const ChildProcess::Result result =
            sessions[static_cast<std::size_t>(k)]->Finish("", kDeadline);
        // A reader that finds no file yet says so, and so does its store of the empty list.
        std::string reasons = result.err;
        for (const std::string_view absent : {"stringlist: target: No such file or directory\n",
                                              "stringlist: MyList1 is empty: nothing stored\n"}) {
          for (std::size_t at = reasons.find(absent); at != std::string::npos;
               at = reasons.find(absent)) {
            reasons.erase(at, absent.size());
          }
        }
        ExpectCleanEnd(result, k >= c.writers && c.target == Target::kAbsent ? result.err : "");
        EXPECT_EQ("", reasons) << "session " << k;
        if (k < c.writers) {
          EXPECT_EQ(std::string::npos, result.out.find("# Error!")) << "writer " << k;
          continue;
        }
        EXPECT_EQ(std::string::npos, result.out.find(restoreThenStore))
            << "reader " << k << " restored an empty list";
        if (c.target != Target::kAbsent) {
          EXPECT_EQ(std::string::npos, result.out.find(failedRestore)) << "reader " << k;
        }
      }
      for (const std::string &name : Names(work_)) {
        if (name.starts_with("copy-")) {
          const std::string copy = Read(work_ + "/" + name);
          EXPECT_TRUE(std::find(images.begin(), images.end(), copy) != images.end())
              << name << ": " << copy.size() << " bytes, no writer's complete list";
          std::filesystem::remove(work_ + "/" + name);
          ++restored;
        } else {
          EXPECT_TRUE(name == "target" || name == "second" || name.starts_with("w"))
              << "left behind: " << name;
        }
      }
      const std::string stored = Read(target);
      EXPECT_TRUE(std::find(images.begin(), images.end(), stored) != images.end())
          << "the name holds " << stored.size() << " bytes, no writer's complete list";
    }
    EXPECT_GT(restored, 0) << "no restore found a file";
  }
}

// A relative link leads from the link's own directory: sub/link -> list is sub/list, whether
// that file exists or is made by the store, and nothing appears in the working directory.
TEST_F(StoreProcess, StoreThroughARelativeLinkInAnotherDirectoryWritesThere) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "to an existing file" : "dangling");
    std::filesystem::remove_all(work_ + "/sub");
    std::filesystem::create_directory(work_ + "/sub");
    std::filesystem::create_symlink("list", work_ + "/sub/link");
    if (exists) {
      Write(work_ + "/sub/list", "old");
    }
    ChildProcess child(Launcher(""), {.directory = work_});
    ExpectCleanEnd(child.Finish("1AddToTail\nvia link\n1store\nsub/link\nExit\n", kDeadline));
    EXPECT_EQ(Record("via link"), Read(work_ + "/sub/list"));
    EXPECT_TRUE(std::filesystem::is_symlink(work_ + "/sub/link"));
    EXPECT_EQ((std::vector<std::string>{"sub"}), Names(work_));
    EXPECT_EQ((std::vector<std::string>{"link", "list"}), Names(work_ + "/sub"));
  }
}

// A sticky world-writable directory like /tmp in work/, beside root's private directory and one
// of the unprivileged user's own; the program runs as root or, from a copy every user can
// reach, as the unprivileged user.
class StickyDirectory : public StoreProcess {
protected:
  void SetUp() override {
    StoreProcess::SetUp();
    sticky_ = work_ + "/sticky";
    secret_ = work_ + "/secret";
    own_ = work_ + "/own";
    if (!Privileged()) {
      GTEST_SKIP() << "only a privileged process can plant another user's link or file";
    }
    std::filesystem::create_directory(sticky_);
    ASSERT_EQ(0, ::chmod(sticky_.c_str(), 01777));
    std::filesystem::create_directory(secret_);
    ASSERT_EQ(0, ::chmod(secret_.c_str(), 0700));
    std::filesystem::create_directory(own_);
    ASSERT_EQ(0, ::chown(own_.c_str(), kUnprivileged, kUnprivileged));
    program_ = ReachableCopy(STRINGLIST_BINARY, scratch_);
  }

  // Where `user`'s file lies: a directory that only the rules of the sticky one keep it from.
  std::string HomeOf(uid_t user) const { return user == 0 ? secret_ : own_; }

  ChildProcess::Result Run(uid_t user, const std::string &input) const {
    ChildProcess child(program_, {.directory = work_, .inChild = [user] {
                                    if (user != 0 && !DropToUnprivileged()) {
                                      _exit(125);
                                    }
                                  }});
    return child.Finish(input, kDeadline);
  }

  // Stores a list into `name` and restores from it as `user`: both must be refused as the
  // kernel's protections refuse them, the error texts shown and the session going on.
  void ExpectRefused(uid_t user, const std::string &name, bool restoreToo) const {
    std::string input = "1AddToTail\nfrom the store\n1store\n" + name + "\n";
    std::string out = ">? Input the string:\n>? Input the name of OutputFile:\n# Error!\n";
    const std::string refused = "stringlist: " + name + ": Permission denied\n";
    std::string err = refused;
    if (restoreToo) {
      input += "1restore\n" + name + "\n1IsEmpty\n";
      out += ">? Input the name of InputFile:\n# Error!\n>MyList1 is Empty\n";
      err += refused;
    }
    const ChildProcess::Result result = Run(user, input + "Exit\n");
    ExpectCleanEnd(result, err);
    EXPECT_EQ(out + ">", result.out);
  }

  std::string sticky_;
  std::string secret_;
  std::string own_;
  std::string program_;
};

// Root through a link of the unprivileged user's, the unprivileged user through a third
// user's: every route, to an existing file and to a new one.
TEST_F(StickyDirectory, PlantedLinkAnywhereInTheNameIsAnErrorAsRootAndAsAnOrdinaryUser) {
  for (const uid_t user : {uid_t{0}, kUnprivileged}) {
    const uid_t planter = user == 0 ? kUnprivileged : 1234;
    const std::string home = HomeOf(user);
    Write(home + "/notes", "kept");
    ASSERT_EQ(0, ::chown((home + "/notes").c_str(), user, user));
    std::filesystem::create_directory(home + "/inner"); // where one route's link leads
    for (const RouteCase &route : kRoutes) {
      for (const char *leaf : {"notes", "new"}) {
        SCOPED_TRACE("uid " + std::to_string(user) + ", " + route.what + ", " + leaf);
        const std::string name = PlantRoute(sticky_, route.route, home, leaf, planter, user);
        ExpectRefused(user, name, true);
        EXPECT_EQ("kept", Read(home + "/notes"));
        EXPECT_EQ((std::vector<std::string>{"inner", "notes"}), Names(home));
        EXPECT_EQ(PlantedNames(route.route), Names(sticky_));
      }
    }
  }
}

// A hard link there to a file of root's or of the storer's own (which anyone may have made), and
// another user's writable file, are never written: as root and as an ordinary user.
TEST_F(StickyDirectory, FileThatAnotherUserCouldHavePutThereIsAnError) {
  struct Case {
    const char *what;
    uid_t user;
    bool hardLink; // a second name of the user's file, else a file of uid 1234 there
  };
  const std::vector<Case> cases{
      {"root, a hard link to its private file", 0, true},
      {"root, another user's writable file", 0, false},
      {"an ordinary user, a hard link to its own file", kUnprivileged, true},
      {"an ordinary user, another user's writable file", kUnprivileged, false},
  };
  const std::string name = sticky_ + "/planted";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.hardLink ? HomeOf(c.user) + "/notes" : name;
    const uid_t owner = c.hardLink ? c.user : 1234;
    Write(file, "kept");
    ASSERT_EQ(0, ::chown(file.c_str(), owner, owner));
    ASSERT_EQ(0, ::chmod(file.c_str(), c.hardLink ? 0600 : 0666));
    if (c.hardLink) {
      ASSERT_EQ(0, ::link(file.c_str(), name.c_str()));
    }
    ExpectRefused(c.user, name, false);
    EXPECT_EQ("kept", Read(file));
    EXPECT_EQ((std::vector<std::string>{"planted"}), Names(sticky_));
    std::filesystem::remove(name);
  }
}

// Cut at 1023 bytes, "./" x 510 + "abc.sl" would name abc: both commands refuse it before they
// open anything, and the list stays as it was.
TEST_F(StoreProcess, FileNameThatWasCutIsRefused) {
  std::string longName;
  for (int i = 0; i < 510; ++i) {
    longName += "./";
  }
  longName += "abc.sl";
  Write(work_ + "/abc", Record("not to be read"));
  ChildProcess child(Launcher(""), {.directory = work_});
  const ChildProcess::Result result = child.Finish(
      "1AddToTail\nkept\n1store\n" + longName + "\n1restore\n" + longName + "\n1PrintState\nExit\n",
      kDeadline);
  const std::string refused = "stringlist: " + longName.substr(0, 1023) + ": File name too long\n";
  ExpectCleanEnd(result, refused + refused);
  EXPECT_EQ(">? Input the string:\n>? Input the name of OutputFile:\n# Error!\n"
            ">? Input the name of InputFile:\n# Error!\n>kept\n>",
            result.out);
  EXPECT_EQ(Record("not to be read"), Read(work_ + "/abc"));
  EXPECT_EQ((std::vector<std::string>{"abc"}), Names(work_));
  // A name of exactly 1023 bytes is whole.
  const std::string longest = longName.substr(0, 1016) + "abcdefg";
  ASSERT_EQ(1023U, longest.size());
  ChildProcess whole(Launcher(""), {.directory = work_});
  ExpectCleanEnd(whole.Finish("1AddToTail\nkept\n1store\n" + longest + "\nExit\n", kDeadline));
  EXPECT_EQ(Record("kept"), Read(work_ + "/abcdefg"));
}

TEST_F(StoreProcess, RestoreWhoseReadFailsIsAnError) {
  ChildProcess child(Launcher(""), {.directory = work_});
  // The program's own memory, read from address 0, fails with EIO.
  const ChildProcess::Result result = child.Finish(
      "1AddToTail\nold\n1restore\n/proc/self/mem\n1AtBase\n1IsEmpty\nExit\n", kDeadline);
  ExpectCleanEnd(result, "stringlist: /proc/self/mem: Input/output error\n");
  EXPECT_EQ(">? Input the string:\n>? Input the name of InputFile:\n# Error!\n"
            ">The Current Position is at the Base Element\n>MyList1 is Empty\n>",
            result.out);
}

// A sync or close that fails is a failed store: the error text and the session goes on. A
// replacement that could not be synced never takes the name. The syncs fail by a seccomp
// filter; the close of the stored file alone by strace, as the dynamic loader closes files too.
TEST_F(StoreProcess, FailingSyncOrCloseGivesTheErrorText) {
  if (!CanFailCalls()) {
    GTEST_SKIP() << "no seccomp filter can be installed here";
  }
  ASSERT_EQ(0, std::system("strace -V >/dev/null 2>&1"))
      << "strace is not installed (scripts/install-deps installs it)";
  struct Case {
    const char *what;
    bool close; // else the sync fails
    bool secondName;
  };
  const std::vector<Case> cases{
      {"a replacement whose sync fails", false, false},
      {"an in-place write whose sync fails", false, true},
      {"an in-place write whose close fails", true, true},
  };
  const std::string list = std::filesystem::canonical(work_).string() + "/list";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(work_ + "/second");
    Write(list, "old");
    if (c.secondName) {
      ASSERT_EQ(0, ::link(list.c_str(), (work_ + "/second").c_str()));
    }
    ChildProcess::Options options{.directory = work_};
    if (!c.close) {
      options.inChild = [] {
        if (!FailCallsFromNowOn(FailingCall::kSync)) {
          ::_exit(99);
        }
      };
    }
    ChildProcess child(
        Launcher(kNoLeakCheckUnderPtrace, c.close ? "exec strace -f -qq -o /dev/null -P '" + list +
                                                        "' -e trace=close -e inject=close:error=EIO"
                                                  : "exec"),
        options);
    const ChildProcess::Result result =
        child.Finish("1AddToTail\nnew\n1store\nlist\n1NumOfElements\nExit\n", kDeadline);
    ExpectCleanEnd(result, "stringlist: list: Input/output error\n");
    EXPECT_EQ(">? Input the string:\n>? Input the name of OutputFile:\n# Error!\n>1\n>",
              result.out);
    if (!c.secondName) {
      EXPECT_EQ("old", Read(list));
      EXPECT_EQ((std::vector<std::string>{"list"}), Names(work_));
    }
  }
}

// Where O_TMPFILE is refused, the new file has a temporary name while it is written; a store
// that fails (past the file size limit) removes it.
TEST_F(StoreProcess, WithoutUnnamedFilesAFailedStoreLeavesNoTemporaryFile) {
  if (!CanFailCalls()) {
    GTEST_SKIP() << "no seccomp filter can be installed here";
  }
  Write(work_ + "/big", ImageOf(BigTexts()));
  Write(work_ + "/old", "old");
  ChildProcess child(STRINGLIST_BINARY, {.directory = work_, .inChild = [] {
                                           const rlimit limit{65536, 65536};
                                           if (!FailCallsFromNowOn(FailingCall::kUnnamedFile) ||
                                               ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                                             ::_exit(99);
                                           }
                                         }});
  const ChildProcess::Result result =
      child.Finish("1restore\nbig\n1store\nold\n1store\nnew\nExit\n", kDeadline);
  ExpectCleanEnd(result, "stringlist: old: File too large\nstringlist: new: File too large\n");
  EXPECT_EQ(">? Input the name of InputFile:\n>? Input the name of OutputFile:\n# Error!\n"
            ">? Input the name of OutputFile:\n# Error!\n>",
            result.out);
  EXPECT_EQ("old", Read(work_ + "/old"));
  EXPECT_EQ((std::vector<std::string>{"big", "old"}), Names(work_));
}

// The mode that a store gives the new file as it creates it, from strace's log of `openat`
// calls: the one that made an unnamed file or a temporary name; empty when none did.
std::vector<std::string> CreationModes(const std::string &log) {
  std::vector<std::string> modes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const bool creates = line.find("O_TMPFILE") != std::string::npos ||
                         (line.find(".stringlist-") != std::string::npos &&
                          line.find("O_CREAT") != std::string::npos);
    const std::size_t result = line.rfind(") = ");
    if (!creates || result == std::string::npos || line.compare(result, 5, ") = -") == 0) {
      continue;
    }
    const std::size_t mode = line.rfind(", ", result);
    modes.push_back(line.substr(mode + 2, result - mode - 2));
  }
  return modes;
}

// A store makes the new file that replaces an existing one private (mode 0600), and gives it
// the old file's mode only before anything is written, so that no other user can open it
// while it is private. So it is with an unnamed file and with a temporary name alike (where the
// file system has no unnamed files). A new name gets the mode that "wb" gives a file.
TEST_F(StoreProcess, NewFileForAnExistingOneIsCreatedPrivate) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    FAIL() << "strace is not installed (scripts/install-deps installs it)";
  }
  if (!CanFailCalls()) {
    GTEST_SKIP() << "no seccomp filter can be installed here";
  }
  struct Case {
    const char *what;
    bool exists;
    mode_t mode;
    bool unnamed;
    const char *created;
  };
  const std::vector<Case> cases{
      {"over a private file", true, 0600, true, "0600"},
      {"over a private file, with a temporary name", true, 0600, false, "0600"},
      {"over a file every user may read", true, 0644, true, "0600"},
      {"over a file every user may read, with a temporary name", true, 0644, false, "0600"},
      {"to a new name", false, 0, true, "0666"},
      {"to a new name, with a temporary name", false, 0, false, "0666"},
  };
  const std::string log = bin_ + "/calls";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(work_ + "/list");
    if (c.exists) {
      Write(work_ + "/list", "old");
      ASSERT_EQ(0, ::chmod((work_ + "/list").c_str(), c.mode));
    }
    ChildProcess::Options options{.directory = work_};
    if (!c.unnamed) {
      options.inChild = [] {
        if (!FailCallsFromNowOn(FailingCall::kUnnamedFile)) {
          ::_exit(99);
        }
      };
    }
    ChildProcess child(
        Launcher(kNoLeakCheckUnderPtrace, "exec strace -f -qq -o '" + log + "' -e trace=openat"),
        options);
    ExpectCleanEnd(child.Finish("1AddToTail\nnew\n1store\nlist\nExit\n", kDeadline));
    EXPECT_EQ(Record("new"), Read(work_ + "/list"));
    EXPECT_EQ((std::vector<std::string>{c.created}), CreationModes(Read(log))) << Read(log);
    if (c.exists) {
      EXPECT_EQ(c.mode, Mode(work_ + "/list"));
    }
  }
}

// The system calls of a store, as strace sees them: a replaced or new file is synced before it
// takes the name, and its directory after; a file written in place is synced.
TEST_F(StoreProcess, StoreSyncsTheFileBeforeTheNameAndTheDirectoryAfter) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    FAIL() << "strace is not installed (scripts/install-deps installs it)";
  }
  struct Case {
    const char *what;
    bool exists;
    bool secondName;
  };
  const std::vector<Case> cases{
      {"over an existing file", true, false},
      {"to a new name", false, false},
      {"in place", true, true},
  };
  const std::string log = bin_ + "/calls";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(work_ + "/list");
    std::filesystem::remove(work_ + "/second");
    if (c.exists) {
      Write(work_ + "/list", "old");
    }
    if (c.secondName) {
      ASSERT_EQ(0, ::link((work_ + "/list").c_str(), (work_ + "/second").c_str()));
    }
    ChildProcess child(
        Launcher(kNoLeakCheckUnderPtrace,
                 "exec strace -f -qq -y -o '" + log +
                     "' -e trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat"),
        {.directory = work_});
    ExpectCleanEnd(child.Finish("1AddToTail\nnew\n1store\nlist\nExit\n", kDeadline));
    EXPECT_EQ(Record("new"), Read(work_ + "/list"));
    // One line per call: its name, then its descriptors with their paths.
    std::vector<std::string> calls;
    std::istringstream lines(Read(log));
    const std::string directory = std::filesystem::canonical(work_).string().append(">)");
    for (std::string line; std::getline(lines, line);) {
      if (line.find("fsync(") != std::string::npos) {
        calls.push_back(line.find(directory) != std::string::npos ? "sync directory" : "sync file");
      } else if (line.find("rename") != std::string::npos ||
                 line.find("link") != std::string::npos) {
        if (line.find("\"list\"") != std::string::npos) {
          calls.push_back("name");
        }
      }
    }
    const std::vector<std::string> expected =
        c.secondName ? std::vector<std::string>{"sync file"}
                     : std::vector<std::string>{"sync file", "name", "sync directory"};
    EXPECT_EQ(expected, calls) << Read(log);
  }
}

} // namespace
