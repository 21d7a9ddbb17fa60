// The session file through the built program, as its environment treats it: two programs on one
// file, files that cannot be kept (a directory, a FIFO, another kind of file, one an ordinary
// user may not write), a file system that fills up, a file size limit, an address-space limit,
// and kills at a thousand random moments, each restarted with the same file.
#include "../list/storage_support.h"
#include "child_process.h"
#include "list_helpers.h"
#include "messages.h"
#include "program_end.h"
#include "sanitized_build.h"
#include "unprivileged.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace storage_test;
using stringlist::StringList;

constexpr auto kDeadline = 60s;
constexpr std::string_view kDump =
    "1NumOfElements\n1PrintState\n1GetCurIndex\n2NumOfElements\n2PrintState\n2GetCurIndex\nExit\n";

// Reads the output of kDump, whose texts hold neither '>' nor a line feed.
class DumpReader {
public:
  explicit DumpReader(std::string_view out) : out_(out) {}

  std::optional<ListsState> Lists() {
    ListsState state;
    if (!List(state.texts1, state.current1) || !List(state.texts2, state.current2) || out_ != ">") {
      return std::nullopt;
    }
    return state;
  }

private:
  bool List(std::vector<std::string> &texts, int &current) {
    int count = 0;
    if (!Number(count) || !Prompt()) {
      return false;
    }
    for (int i = 0; i < count; ++i) {
      std::string line;
      if (!Line(line)) {
        return false;
      }
      texts.push_back(line);
    }
    return Number(current);
  }

  bool Prompt() {
    if (!out_.starts_with(">")) {
      return false;
    }
    out_.remove_prefix(1);
    return true;
  }

  bool Line(std::string &line) {
    const std::size_t feed = out_.find('\n');
    if (feed == std::string_view::npos) {
      return false;
    }
    line = out_.substr(0, feed);
    out_.remove_prefix(feed + 1);
    return true;
  }

  bool Number(int &value) {
    std::string line;
    if (!Prompt() || !Line(line) || line.empty()) {
      return false;
    }
    value = std::atoi(line.c_str());
    return true;
  }

  std::string_view out_;
};

class SessionProcess : public StorageDirectory {
protected:
  std::string File() const { return Path("session"); }

  ChildProcess::Result Run(std::string_view input, const std::string &file,
                           ChildProcess::Options options = {}) const {
    options.arguments.insert(options.arguments.begin(), {"-s", file});
    ChildProcess child(STRINGLIST_BINARY, options);
    return child.Finish(input, kDeadline);
  }

  // What a new start with the session file finds, and what it says on standard error.
  ListsState Resumed(const std::string &file, std::string *err = nullptr) const {
    const ChildProcess::Result result = Run(kDump, file);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    if (err != nullptr) {
      *err = result.err;
    } else {
      EXPECT_EQ("", result.err);
    }
    const std::optional<ListsState> state = DumpReader(result.out).Lists();
    EXPECT_TRUE(state.has_value()) << "not a dump: " << result.out.substr(0, 200);
    return state.value_or(ListsState{});
  }

  // One line on standard error naming the file, and nothing else: status 1, no output.
  static void ExpectRefused(const ChildProcess::Result &result, const std::string &file,
                            std::string_view reason) {
    ASSERT_TRUE(result.finished) << "the program did not end in time";
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("", result.out);
    EXPECT_EQ("stringlist: " + file + ": " + std::string(reason) + "\n", result.err);
  }
};

TEST_F(SessionProcess, TheOptionsLongAndShortFormsKeepTheSameFile) {
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"--session=" + File()}, std::vector<std::string>{"-s" + File()},
        std::vector<std::string>{"--sess", File()}}) {
    std::filesystem::remove(File());
    ChildProcess child(STRINGLIST_BINARY, {.arguments = arguments});
    ExpectCleanEnd(child.Finish("1AddToTail\nkept\nExit\n", kDeadline));
    EXPECT_EQ((ListsState{{"kept"}, 0, {}, 0}), Resumed(File())) << arguments.front();
    EXPECT_EQ(0600, Mode(File()));
  }
  ChildProcess without(STRINGLIST_BINARY, {.arguments = {"-s"}});
  const ChildProcess::Result result = without.Finish("Exit\n", kDeadline);
  EXPECT_EQ(2, result.exitCode);
  EXPECT_EQ("", result.out);
}

// The man page's example of the format is the file the program writes.
TEST_F(SessionProcess, TheManPagesExampleIsTheFileTheProgramWrites) {
  ExpectCleanEnd(Run("1AddToTail\nab\nExit\n", File()));
  const std::string page = Read(STRINGLIST_MAN_PAGE);
  const std::size_t example = page.find(".EX\n89 53 4C 53");
  ASSERT_NE(std::string::npos, example) << "no example of a session file in the man page";
  std::istringstream hex(page.substr(example + 4, page.find(".EE", example) - example - 4));
  std::string bytes;
  for (std::string byte; hex >> byte;) {
    bytes.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  }
  EXPECT_TRUE(bytes == Read(File())) << "the man page shows other bytes";
}

// The first program keeps its file; a second is refused at once and changes nothing, as long as
// the first runs; then the file is the next one's.
TEST_F(SessionProcess, ASecondProgramOnTheFileIsRefusedAtOnce) {
  ChildProcess first(STRINGLIST_BINARY, {.arguments = {"-s", File()}});
  first.Send("1AddToTail\nfirst\n");
  std::string seen;
  ASSERT_TRUE(first.ReadUntilEndsWith("string:\n>", seen, kDeadline));
  const std::string before = Read(File());
  const auto started = std::chrono::steady_clock::now();
  ExpectRefused(Run("1AddToTail\nsecond\nExit\n", File()), File(), "in use by another session");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the second program waited";
  EXPECT_TRUE(before == Read(File()));
  first.Send("1AddToTail\nthird\n");
  ASSERT_TRUE(first.ReadUntilEndsWith("string:\n>", seen, kDeadline));
  ExpectRefused(Run(kDump, File()), File(), "in use by another session");
  ExpectCleanEnd(first.Finish("Exit\n", kDeadline));
  EXPECT_EQ((ListsState{{"first", "third"}, 0, {}, 0}), Resumed(File()));
}

// While the first program rewrites its file again and again, every other start is refused: the
// new file is locked before it takes the name.
TEST_F(SessionProcess, NoOtherProgramGetsTheFileWhileItIsRewritten) {
  std::string churn;
  const std::string longText(1000, 'l');
  for (int round = 0; round < 6000; ++round) {
    for (int i = 0; i < 10; ++i) {
      churn += "1AddToTail\n" + longText + "\n";
    }
    churn += "1Clean\n";
  }
  // The first program's output goes nowhere, so that it never waits for a reader; it waits for
  // its input once it has done the churn, and ends only when the test says so.
  ChildProcess first("/bin/sh", {.arguments = {"-c", "exec '" + std::string(STRINGLIST_BINARY) +
                                                         "' -s '" + File() + "' > /dev/null"}});
  first.Send("2AddToTail\nkept\n");
  for (int wait = 0; wait < 1000 && !std::filesystem::exists(File()); ++wait) {
    std::this_thread::sleep_for(1ms);
  }
  std::thread feeder([&] { first.Send(churn); });
  int refused = 0;
  std::vector<std::string> others;
  std::set<ino_t> inodes;
  for (int attempt = 0; attempt < 40; ++attempt) {
    inodes.insert(Status(File()).st_ino);
    const ChildProcess::Result result = Run("Exit\n", File());
    if (result.exitCode == 1 &&
        result.err == "stringlist: " + File() + ": in use by another session\n") {
      ++refused;
    } else {
      others.push_back(std::to_string(result.exitCode) + ": " + result.err);
    }
  }
  feeder.join();
  ExpectCleanEnd(first.Finish("Exit\n", kDeadline));
  EXPECT_EQ(40, refused) << ::testing::PrintToString(others);
  EXPECT_GT(inodes.size(), 1u) << "the file was not rewritten while others tried";
  EXPECT_EQ((ListsState{{}, 0, {"kept"}, 0}), Resumed(File()));
}

TEST_F(SessionProcess, FilesThatCannotBeKeptAreRefusedWithTheReasonAndLeftAsTheyWere) {
  std::filesystem::create_directory(Path("directory"));
  ASSERT_EQ(0, ::mkfifo(Path("fifo").c_str(), 0600));
  Write(Path("stored"), ImageOf({"ab", ""}));
  Write(Path("text"), "1AddToTail\nhello\n");
  // A session file with a byte damaged in its only record.
  ExpectCleanEnd(Run("1AddToTail\nrecord\nExit\n", Path("damaged")));
  std::string damaged = Read(Path("damaged"));
  damaged[damaged.size() - 6] ^= 0x10;
  Write(Path("damaged"), damaged);
  struct Case {
    std::string file;
    std::string reason;
  };
  const Case cases[] = {
      {Path("directory"), std::strerror(EISDIR)},
      {Path("fifo"), "not a regular file"},
      {"/dev/null", "not a regular file"},
      {Path("missing/session"), std::strerror(ENOENT)},
      {"", std::strerror(ENOENT)},
      {Path("stored"), "not a session file"},
      {Path("text"), "not a session file"},
      {Path("damaged"), "damaged at byte 16"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.file);
    const bool regular = std::filesystem::is_regular_file(test.file);
    const std::string before = regular ? Read(test.file) : "";
    ExpectRefused(Run("1AddToTail\nx\nExit\n", test.file), test.file, test.reason);
    if (regular) {
      EXPECT_TRUE(before == Read(test.file)) << "the file changed";
    }
  }
  EXPECT_EQ((std::vector<std::string>{"damaged", "directory", "fifo", "stored", "text"}), Names());
}

// A store or restore that names the session's own file, by any name that leads to it, is
// refused as a failed one is, and the session goes on keeping the file; another name is stored.
TEST_F(SessionProcess, AStoreOrRestoreOfTheSessionsOwnFileIsRefusedByAnyOfItsNames) {
  const std::string scratch = std::filesystem::path(directory_).filename();
  struct Case {
    std::string name; // as typed, in the directory the program runs in
    bool own;
  };
  const Case cases[] = {
      {"session", true},                    // the name the program was given
      {"./session", true},                  // another path to it
      {File(), true},                       // from the root
      {"../" + scratch + "/session", true}, // through the directory above
      {"symbolic", true},                   // a symbolic link to it
      {"hard", true},                       // a second name of the same file
      {"other", false},                     // another file, stored and restored as usual
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(File());
    std::filesystem::remove(Path("hard"));
    std::filesystem::remove(Path("symbolic"));
    std::filesystem::remove(Path("other"));
    ExpectCleanEnd(Run("1AddToTail\nbefore\nExit\n", "session", {.directory = directory_}));
    // A second name makes a store write the file in place rather than replace it.
    if (test.name == "hard") {
      ASSERT_EQ(0, ::link(File().c_str(), Path("hard").c_str()));
    }
    std::filesystem::create_symlink("session", Path("symbolic"));
    const ChildProcess::Result result =
        Run("1store\n" + test.name + "\n2AddToTail\nafter\n1restore\n" + test.name +
                "\n1NumOfElements\nExit\n",
            "session", {.directory = directory_});
    const std::string line = "stringlist: " + test.name + ": in use as this session's file\n";
    const std::string error = test.own ? std::string(messages::kError) : "";
    ExpectCleanEnd(result, test.own ? line + line : "");
    std::string out = ">? Input the name of OutputFile:\n";
    out += error;
    out += ">? Input the string:\n>? Input the name of InputFile:\n";
    out += error;
    out += ">1\n>";
    EXPECT_EQ(out, result.out);
    EXPECT_EQ((ListsState{{"before"}, test.own ? 0 : 1, {"after"}, 0}), Resumed(File()));
    EXPECT_EQ(!test.own, std::filesystem::exists(Path("other")));
  }
}

// The file keeps its guard when a rewrite gives it a new inode.
TEST_F(SessionProcess, AStoreOntoTheSessionFileIsRefusedAfterItWasRewritten) {
  ExpectCleanEnd(Run("Exit\n", File()));
  const ino_t first = Status(File()).st_ino;
  std::string churn;
  for (int round = 0; round < 1500; ++round) {
    churn += "1AddToTail\n" + std::string(1000, 'c') + "\n1Clean\n";
  }
  const ChildProcess::Result result =
      Run(churn + "1AddToTail\nkept\n1store\n" + File() + "\nExit\n", File(), {.keptOutput = 0});
  ExpectCleanEnd(result, "stringlist: " + File() + ": in use as this session's file\n");
  EXPECT_NE(first, Status(File()).st_ino) << "the file was not rewritten";
  EXPECT_EQ((ListsState{{"kept"}, 0, {}, 0}), Resumed(File()));
}

// Root may write any file; an ordinary user may not write a read-only one, nor make a file in a
// directory that is not theirs.
TEST_F(SessionProcess, AFileAnOrdinaryUserMayNotWriteIsRefused) {
  const std::string program = ReachableCopy(STRINGLIST_BINARY, scratch_);
  ExpectCleanEnd(Run("1AddToTail\nmine\nExit\n", File()));
  ASSERT_EQ(0, ::chmod(File().c_str(), 0644));
  ASSERT_EQ(0, ::chmod(directory_.c_str(), 0755));
  const std::string before = Read(File());
  for (const std::string &file : {File(), Path("new")}) {
    ChildProcess child(program,
                       {.arguments = {"-s", file}, .inChild = [] { DropToUnprivileged(); }});
    ExpectRefused(child.Finish("1AddToTail\nx\nExit\n", kDeadline), file, std::strerror(EACCES));
  }
  EXPECT_TRUE(before == Read(File()));
  EXPECT_FALSE(std::filesystem::exists(Path("new")));
}

// A script that adds long texts, then prints list 1: the output is the same whether the file
// is kept or not.
std::string GrowingScript(int texts) {
  std::string script;
  for (int i = 0; i < texts; ++i) {
    script += "1AddToTail\ntext " + std::to_string(i) + std::string(200, 'f') + "\n";
  }
  return script + "1NumOfElements\n";
}

// The lists at the end of `out`, after the unknown command that marks where kDump's output
// begins.
std::optional<ListsState> DumpAtTheEnd(std::string_view out) {
  const std::size_t marker = out.rfind(messages::kUnknownCommand);
  if (marker == std::string_view::npos) {
    return std::nullopt;
  }
  return DumpReader(out.substr(marker + messages::kUnknownCommand.size())).Lists();
}

constexpr std::string_view kDumpMarker = "9Dump\n";

// Resumed lists of a script that only adds at the tail of list 1: some first part of its texts.
void ExpectFirstTextsOf(const std::string &script, const ListsState &state) {
  ChildProcess child(STRINGLIST_BINARY);
  const std::optional<ListsState> all = DumpAtTheEnd(
      child.Finish(script + std::string(kDumpMarker) + std::string(kDump), kDeadline).out);
  ASSERT_TRUE(all.has_value());
  ASSERT_LE(state.texts1.size(), all->texts1.size());
  EXPECT_TRUE(std::equal(state.texts1.begin(), state.texts1.end(), all->texts1.begin()))
      << "the lists resumed are not a state the session had";
}

// The session goes on when its file can no longer be written, and says so once: a file system
// that fills up (a small tmpfs in a mount namespace of its own) and a file size limit.
TEST_F(SessionProcess, WhenTheFileCannotBeWrittenTheSessionGoesOnAndSaysSoOnce) {
  const std::string script = GrowingScript(3000);
  ChildProcess plain(STRINGLIST_BINARY);
  const ChildProcess::Result without = plain.Finish(script + "Exit\n", kDeadline);
  ASSERT_EQ(0, without.exitCode);

  // The file size limit: writes past it fail with EFBIG, and SIGXFSZ must not end the program.
  {
    const ChildProcess::Result limited =
        Run(script + "Exit\n", File(), {.inChild = [] {
              const rlimit limit{.rlim_cur = 64 << 10, .rlim_max = 64 << 10};
              ::setrlimit(RLIMIT_FSIZE, &limit);
            }});
    ExpectCleanEnd(limited,
                   "stringlist: " + File() + ": no longer kept: " + std::strerror(EFBIG) + "\n");
    EXPECT_TRUE(without.out == limited.out);
    EXPECT_LE(Status(File()).st_size, 64 << 10);
    const ListsState state = Resumed(File());
    EXPECT_GT(state.texts1.size(), 10u);
    ExpectFirstTextsOf(script, state);
  }

  // A full file system, mounted where only the test's child sees it.
  const std::string mount = Path("small");
  std::filesystem::create_directory(mount);
  const std::string file = mount + "/session";
  const std::string launcher = Path("launch");
  Write(launcher, "#!/bin/sh\nmount -t tmpfs -o size=256k tmpfs '" + mount +
                      "' || exit 99\n"
                      "'" +
                      STRINGLIST_BINARY + "' -s '" + file + "' < '" + Path("script") + "' > '" +
                      Path("out") + "' 2> '" + Path("err") + "'\necho $? > '" + Path("status") +
                      "'\n'" + STRINGLIST_BINARY + "' -s '" + file + "' > '" + Path("resumed") +
                      "' 2> '" + Path("resumed-err") + "' <<'EOF'\n" + std::string(kDump) +
                      "EOF\n");
  ASSERT_EQ(0, ::chmod(launcher.c_str(), 0755));
  Write(Path("script"), script + "Exit\n");
  const std::string enter =
      ::geteuid() == 0 ? "unshare -m --propagation private" : "unshare -rm --propagation private";
  ChildProcess child("/bin/sh", {.arguments = {"-c", enter + " '" + launcher + "'"}});
  const ChildProcess::Result full = child.Finish("", kDeadline);
  if (full.exitCode == 99 || !std::filesystem::exists(Path("status"))) {
    FAIL() << "no tmpfs could be mounted in a namespace of the test's own: " << full.err;
  }
  EXPECT_EQ("0\n", Read(Path("status")));
  EXPECT_EQ("stringlist: " + file + ": no longer kept: " + std::strerror(ENOSPC) + "\n",
            Read(Path("err")));
  EXPECT_TRUE(without.out == Read(Path("out")));
  EXPECT_EQ("", Read(Path("resumed-err"))) << "the file ends with a whole record";
  const std::optional<ListsState> state = DumpReader(Read(Path("resumed"))).Lists();
  ASSERT_TRUE(state.has_value()) << Read(Path("resumed")).substr(0, 300);
  EXPECT_GT(state->texts1.size(), 10u);
  ExpectFirstTextsOf(script, *state);
}

// Under an address-space limit rows run out of memory: whatever they managed, the file holds
// the lists as the session left them.
TEST_F(SessionProcess, UnderAnAddressSpaceLimitTheFileHoldsTheListsAsTheSessionLeftThem) {
  if (kSanitizedBuild) {
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start: a program "
                    "built with it cannot start under an address-space limit";
  }
  std::string script;
  for (int i = 0; i < 20000; ++i) {
    script += "2AddToTail\ntext " + std::to_string(i) + std::string(i % 300, 'a') + "\n";
  }
  script += "1=2\n1+=2\n2+=1\n1+=2\n1qsort\n2Test03\n1+=2\n1InsAfter\nlast\n";
  script += kDumpMarker;
  // From a few MiB up, in steps, to the first limit under which nothing fails (the program's
  // heap takes what a limit leaves).
  int ranOut = 0;
  for (rlim_t bytes = rlim_t{8} << 20; bytes <= rlim_t{512} << 20; bytes += rlim_t{4} << 20) {
    SCOPED_TRACE(std::to_string(bytes >> 20) + " MiB");
    std::filesystem::remove(File());
    const ChildProcess::Result limited =
        Run(script + std::string(kDump), File(), {.inChild = [bytes] {
              const rlimit limit{.rlim_cur = bytes, .rlim_max = bytes};
              ::setrlimit(RLIMIT_AS, &limit);
            }});
    ASSERT_TRUE(limited.finished);
    // Too little to begin with: said so, and nothing ran.
    if (limited.exitCode == 1 && limited.out.empty()) {
      EXPECT_TRUE(limited.err.ends_with(std::string(std::strerror(ENOMEM)) + "\n") ||
                  limited.err == "stringlist: out of memory\n")
          << limited.err;
      continue;
    }
    ASSERT_EQ(0, limited.exitCode) << limited.err;
    const std::optional<ListsState> printed = DumpAtTheEnd(limited.out);
    ASSERT_TRUE(printed.has_value()) << "no dump at the end of the output";
    EXPECT_EQ(*printed, Resumed(File())) << Describe(*printed);
    if (limited.out.find(messages::kError) == std::string::npos) {
      break;
    }
    ++ranOut;
  }
  EXPECT_GT(ranOut, 0) << "memory never ran out";
}

} // namespace
