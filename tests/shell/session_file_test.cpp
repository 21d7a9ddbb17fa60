// Sessions kept in a session file, in-process: every row's change is resumed by the next start,
// the console's output is byte for byte what it is without the file, every change is in the
// file before the output after it is delivered, the file stays bounded, and memory that runs out
// while the lists change never makes the file differ from them.
#include "console_output.h"
#include "crc32c.h"
#include "invariants.h"
#include "list_helpers.h"
#include "memory_source.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "session.h"
#include "session_file.h"
#include "session_format.h"
#include "transcript_format.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using stringlist::StringList;
using Status = session_format::Resumed::Status;

struct Ran {
  std::string out;
  std::string err;
  ListsState end;
};

// Runs `script` over the lists the file at `path` holds (none: without a file) and returns the
// output, standard error and the lists as the session left them.
Ran RunScript(const std::string &script, const std::string *path) {
  StringOutput out;
  StringOutput err;
  scripted::ErrorLinesInto errors(err);
  scripted::ScriptedSource source(script);
  ListsState end;
  const auto capture = [&end](const StringList &list1, const StringList &list2) {
    end = StateOf(list1, list2);
  };
  if (path == nullptr) {
    RunSession(source, out, {.errors = &errors, .afterEachCommand = capture});
    return {out.Text(), err.Text(), end};
  }
  SessionFile file(*path, errors);
  EXPECT_TRUE(file.Open()) << file.Refusal();
  RunSession(source, out, {.errors = &errors, .file = &file, .afterEachCommand = capture});
  return {out.Text(), err.Text(), end};
}

// What a new start with the file finds: the lists, and standard error.
struct Found {
  bool opened = false;
  std::string refusal;
  std::string err;
  ListsState state;
};

Found Reopen(const std::string &path) {
  StringOutput err;
  scripted::ErrorLinesInto errors(err);
  SessionFile file(path, errors);
  Found found;
  found.opened = file.Open();
  found.refusal = file.Refusal();
  StringList list1;
  StringList list2;
  if (found.opened) {
    file.TakeLists(list1, list2);
    EXPECT_TRUE(CheckInvariants(list1));
    EXPECT_TRUE(CheckInvariants(list2));
  }
  found.state = StateOf(list1, list2);
  found.err = err.Text();
  return found;
}

// Lists to begin from: two texts in each, list 1 on its first.
constexpr std::string_view kSetUp = "1AddToTail\np\n1AddToTail\nq\n1GoToNext\n"
                                    "2AddToTail\nx\n2AddToTail\ny\n";

struct RowCase {
  const char *what;
  std::string script;
};

// Each kind of change a row makes, and the rows' failures, which change nothing.
const RowCase kRowCases[] = {
    {"adding at both ends and after and before", "1AddToHead\na\n1AddToTail\nb\n1InsAfter\nc\n"
                                                 "2InsBefore\nd\n2GoToHead\n2InsBefore\ne\n"},
    {"inserting, and an index that is not", "1Insert\ne\n3\n1Insert\nf\n9\n1Insert\ng\nabc\n"},
    {"deleting by index and at the current position",
     "1Delete\n2\n2Delete\n7\n1DeleteCurrent\n1DeleteCurrent\n2GoToTail\n2DeleteCurrent\n"},
    {"moving the current element", "1MoveForward\n1MoveForward\n2MoveBackward\n2GoToHead\n"
                                   "2MoveBackward\n1Clean\n1AddToTail\nalone\n1GoToHead\n"
                                   "1MoveForward\n"},
    {"swapping", "1swap\n1\n2\n2swap\n2\n2\n2swap\n0\n1\n1swap\n2\n3\n"},
    {"cleaning", "1Clean\n1Clean\n2Clean\n"},
    {"moving about", "1GoToTail\n2GoToHead\n1GoToPrev\n1GoToPrev\n2GoToNext\n2GoToNext\n"
                     "2GoToNext\n1GoToIndex\n2\n2GoToIndex\n5\n1Clean\n1GoToNext\n1GoToHead\n"},
    {"appending and assigning", "1+=2\n2+=1\n1GoToIndex\n3\n2=1\n1Clean\n1=2\n2Clean\n2+=1\n"},
    {"sorting", "1AddToTail\nB\n1AddToTail\na\n1GoToIndex\n3\n1qsort\n2Clean\n2qsort\n"
                "2AddToTail\none\n2qsort\n"},
    {"storing and restoring", "1store\n@TMP@/stored\n2restore\n@TMP@/stored\n1restore\n"
                              "@TMP@/none\n2GoToHead\n"},
    {"the self tests", "1Test01\n2AddToTail\nz\n2Test02\n1AddToTail\nw\n1Test04\n2Test03\n"
                       "1AddToTail\nv\n2AddToTail\nu\n1Test05\n2Test05\n"},
    {"queries", "1Current\n1GetCurIndex\n2LenOfCurrent\n1LenOfElm\n2\n2[]\n1\n1PrintState\n"
                "1IsEmpty\n2NumOfElements\n1AtHead\n2AtTail\n1AtBase\nhelp\n"},
    {"an unknown command and a row left at its argument", "1Bogus\n1Insert\nlast\n"},
};

TEST(SessionFile, EveryRowsChangeIsResumedAndTheOutputIsAsWithoutTheFile) {
  for (const RowCase &row : kRowCases) {
    SCOPED_TRACE(row.what);
    const ScratchDirectory directory("session-rows");
    const std::string path = directory / "session";
    const std::string script =
        transcript::WithTempDir(std::string(kSetUp) + row.script, directory.path());
    const Ran without = RunScript(script, nullptr);
    directory.Empty();
    const Ran with = RunScript(script, &path);
    EXPECT_EQ(without.out, with.out);
    EXPECT_EQ(without.err, with.err);
    EXPECT_EQ(without.end, with.end);
    const Found found = Reopen(path);
    ASSERT_TRUE(found.opened) << found.refusal;
    EXPECT_EQ("", found.err);
    EXPECT_EQ(with.end, found.state) << Describe(found.state);
  }
}

// Commands drawn at random, with indexes in and out of range, over both lists.
std::string RandomScript(std::mt19937 &random, int commands) {
  static const char *const kRows[] = {
      "AddToHead",   "AddToTail",     "InsAfter",    "InsBefore",    "Insert",
      "Delete",      "DeleteCurrent", "MoveForward", "MoveBackward", "swap",
      "Clean",       "GoToHead",      "GoToTail",    "GoToIndex",    "GoToNext",
      "GoToPrev",    "qsort",         "Current",     "+=",           "=",
      "GetCurIndex", "PrintState"};
  std::string script;
  const auto index = [&random] { return std::to_string(static_cast<int>(random() % 9) - 1); };
  for (int i = 0; i < commands; ++i) {
    const std::string side = random() % 2 == 0 ? "1" : "2";
    const std::string row = kRows[random() % std::size(kRows)];
    if (row == "+=" || row == "=") {
      script += side + row + (side == "1" ? "2" : "1") + "\n";
      continue;
    }
    // Clean only now and then, so that the lists grow.
    if (row == "Clean" && random() % 8 != 0) {
      continue;
    }
    script += side + row + "\n";
    if (row.starts_with("Add") || row.starts_with("Ins")) {
      script += "text " + std::to_string(random() % 1000) + "\n";
    }
    if (row == "Insert" || row == "Delete" || row == "GoToIndex" || row == "swap") {
      script += index() + "\n";
    }
    if (row == "swap") {
      script += index() + "\n";
    }
  }
  return script;
}

TEST(SessionFile, RandomSessionsResumeToTheirListsAndGoOnFromThem) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string first = RandomScript(random, 150);
    const std::string second = RandomScript(random, 150);
    const ScratchDirectory directory("session-random");
    const std::string path = directory / "session";
    const Ran once = RunScript(first + second, nullptr);
    const Ran withFirst = RunScript(first, &path);
    ASSERT_EQ(withFirst.end, Reopen(path).state);
    // The second half, resumed, ends as the whole script run at once does, and prints what it
    // printed there (the first half's last prompt met the end of its input).
    const Ran withSecond = RunScript(second, &path);
    EXPECT_EQ(once.end, withSecond.end) << Describe(withSecond.end);
    ASSERT_TRUE(withFirst.out.ends_with(">"));
    EXPECT_TRUE(once.out == withFirst.out.substr(0, withFirst.out.size() - 1) + withSecond.out)
        << "the output differs from the session's in one run";
    EXPECT_EQ(withSecond.end, Reopen(path).state);
  }
}

// The texts a restore read are kept, whatever becomes of the file they came from.
TEST(SessionFile, ARestoreIsKeptAsTheTextsItRead) {
  const ScratchDirectory directory("session-restore");
  const std::string path = directory / "session";
  const std::string stored = directory / "stored";
  ASSERT_TRUE(WriteFile(stored, std::string("\x03\0\0\0ab\0\x01\0\0\0\0", 12)));
  RunScript("1restore\n" + stored + "\n", &path);
  ASSERT_TRUE(WriteFile(stored, std::string("\x02\0\0\0z\0", 6)));
  EXPECT_EQ((ListsState{{"ab", ""}, 2, {}, 0}), Reopen(path).state);
  std::filesystem::remove(stored);
  EXPECT_EQ((ListsState{{"ab", ""}, 2, {}, 0}), Reopen(path).state);
}

// The kinds of the records in a session file, read by the framing the format describes.
std::vector<int> RecordKinds(const std::string &bytes) {
  std::vector<int> kinds;
  std::size_t at = session_format::kHeaderSize;
  while (at + 5 <= bytes.size()) {
    std::uint64_t size = 0;
    for (int i = 3; i >= 0; --i) {
      size = (size << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    std::size_t field = 5;
    if (size == 0xffffffff) {
      size = 0;
      for (int i = 7; i >= 0; --i) {
        size =
            (size << 8) | static_cast<unsigned char>(bytes[at + 4 + static_cast<std::size_t>(i)]);
      }
      field = 13;
    }
    kinds.push_back(static_cast<unsigned char>(bytes[at + field]));
    at += field + size + 4;
  }
  EXPECT_EQ(bytes.size(), at) << "the records end with the file";
  return kinds;
}

// A self test and a sort are kept as the lists they left, so that resuming repeats neither;
// a restore as the texts it read.
TEST(SessionFile, WholeListRowsAreKeptAsTheirOutcome) {
  constexpr int kLists = static_cast<int>(session_format::Kind::kLists);
  constexpr int kAddToTail = static_cast<int>(session_format::Kind::kAddToTail);
  const ScratchDirectory directory("session-outcomes");
  const std::string path = directory / "session";
  RunScript("1AddToTail\nb\n1AddToTail\na\n1qsort\n2Test01\n1Test04\n2Test03\n1AddToTail\nc\n"
            "1store\n" +
                directory / "stored" + "\n2restore\n" + directory / "stored" + "\n",
            &path);
  EXPECT_EQ((std::vector<int>{kAddToTail, kAddToTail, kLists, kLists, kLists, kLists, kAddToTail,
                              kLists}),
            RecordKinds(ReadFile(path)));
}

// An output that, at every delivery, reads the session file as a new start would and checks
// that it holds the lists as they are: rows print only after their operation, so that output
// delivered while one runs follows its change.
class CheckingOutput final : public ConsoleOutput {
public:
  CheckingOutput(std::string path, std::size_t bufferSize)
      : ConsoleOutput(bufferSize), path_(std::move(path)) {}

  const StringList *live1 = nullptr;
  const StringList *live2 = nullptr;
  ListsState lastCommand{};
  int deliveries = 0;
  int mismatches = 0;

private:
  int Deliver(std::string_view /*bytes*/) override {
    ++deliveries;
    const std::string bytes = ReadFile(path_);
    MemorySource source(bytes);
    StringList list1;
    StringList list2;
    const auto resumed = session_format::Resume(source, bytes.size(), list1, list2);
    const ListsState inFile = StateOf(list1, list2);
    const ListsState now = live1 != nullptr ? StateOf(*live1, *live2) : lastCommand;
    if (resumed.status != Status::kResumed || !(inFile == now)) {
      ++mismatches;
    }
    return 0;
  }

  std::string path_;
};

TEST(SessionFile, EveryChangeIsInTheFileBeforeTheOutputAfterItIsDelivered) {
  const ScratchDirectory directory("session-order");
  const std::string path = directory / "session";
  std::mt19937 random(11);
  // Rows that print after they changed the lists: a self test's verdict, a failed restore.
  const std::string script = std::string(kSetUp) + RandomScript(random, 120) + "1Test05\n" +
                             "2Test02\n1restore\n" + directory / "none" + "\n";
  // A buffer of a few bytes delivers at nearly every print, also in the middle of a row.
  for (const std::size_t buffer : {std::size_t{3}, std::size_t{64}}) {
    directory.Empty();
    CheckingOutput out(path, buffer);
    StringOutput err;
    scripted::ErrorLinesInto errors(err);
    SessionFile file(path, errors);
    ASSERT_TRUE(file.Open());
    scripted::ScriptedSource source(script);
    RunSession(source, out,
               {.errors = &errors,
                .file = &file,
                .afterEachCommand = [&out](const StringList &list1, const StringList &list2) {
                  out.live1 = &list1;
                  out.live2 = &list2;
                  out.lastCommand = StateOf(list1, list2);
                }});
    EXPECT_GT(out.deliveries, 20);
    EXPECT_EQ(0, out.mismatches) << "of " << out.deliveries << " deliveries, buffer " << buffer;
  }
}

std::uint64_t FileSize(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// A session that adds and cleans long texts writes far more than its lists hold: the file is
// rewritten as a snapshot and never holds much more than twice one plus 1 MiB.
TEST(SessionFile, TheFileStaysWithinTwiceASnapshotPlusAMebibyte) {
  const ScratchDirectory directory("session-bounded");
  const std::string path = directory / "session";
  const std::string longText(1000, 'x');
  std::string script = "2AddToTail\nkept\n";
  for (int round = 0; round < 400; ++round) {
    for (int i = 0; i < 10; ++i) {
      script += "1AddToTail\n" + longText + std::to_string(round) + "\n";
    }
    script += "1Clean\n";
  }
  std::uint64_t largest = 0;
  std::uint64_t bound = 0;
  {
    StringOutput out;
    StringOutput err;
    scripted::ErrorLinesInto errors(err);
    SessionFile file(path, errors);
    ASSERT_TRUE(file.Open());
    scripted::ScriptedSource source(script);
    RunSession(source, out,
               {.errors = &errors,
                .file = &file,
                .afterEachCommand = [&](const StringList &list1, const StringList &list2) {
                  const std::uint64_t snapshot = session_format::kSnapshotOverhead +
                                                 session_format::TextsSize(list1) +
                                                 session_format::TextsSize(list2);
                  const std::uint64_t size = FileSize(path);
                  largest = std::max(largest, size);
                  // What was written by now: at most one record past the bound.
                  if (size > 2 * snapshot + SessionFile::kSlack + 2 * longText.size()) {
                    bound = std::max(bound, size);
                  }
                }});
  }
  EXPECT_EQ(0u, bound) << "the file grew past the bound, to " << bound << " bytes";
  // Without the rewrites the file would hold 4 MB.
  EXPECT_GT(largest, SessionFile::kSlack / 2) << "the session did not write enough to be rewritten";
  EXPECT_LT(FileSize(path), SessionFile::kSlack + 12 * longText.size());
  EXPECT_EQ((ListsState{{}, 0, {"kept"}, 0}), Reopen(path).state);
}

// Copies a resumed session would make again are bounded too: assigning a long list and cleaning
// it over and over writes little, but the file is rewritten once the copies exceed the texts.
TEST(SessionFile, CopiesThatAResumeWouldRepeatAreBounded) {
  const ScratchDirectory directory("session-copies");
  const std::string path = directory / "session";
  std::string script;
  for (int i = 0; i < 3000; ++i) {
    script += "2AddToTail\nt" + std::to_string(i) + "\n";
  }
  for (int round = 0; round < 400; ++round) {
    script += "1=2\n1Clean\n";
  }
  RunScript(script, &path);
  const std::vector<int> kinds = RecordKinds(ReadFile(path));
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(static_cast<int>(session_format::Kind::kLists), kinds.front())
      << "the file was not rewritten as a snapshot";
  EXPECT_LT(std::count(kinds.begin(), kinds.end(), static_cast<int>(session_format::Kind::kAssign)),
            400);
  EXPECT_EQ(Reopen(path).state.texts2.size(), 3000u);
}

// A file whose last write a kill cut short: one line, the record dropped and gone from the file.
TEST(SessionFile, ALastRecordCutShortIsDroppedWithOneLine) {
  const ScratchDirectory directory("session-torn");
  const std::string path = directory / "session";
  RunScript("1AddToTail\nfirst\n1AddToTail\nsecond\n", &path);
  const std::string whole = ReadFile(path);
  const std::uint64_t cut = whole.size() - 3;
  ASSERT_TRUE(WriteFile(path, whole.substr(0, cut)));
  const std::size_t lastRecord = whole.size() - (5 + 2 + 7 + 4);
  const Found found = Reopen(path);
  ASSERT_TRUE(found.opened);
  EXPECT_EQ("stringlist: " + path + ": the last record, at byte " + std::to_string(lastRecord) +
                ", was cut short: dropped\n",
            found.err);
  EXPECT_EQ((ListsState{{"first"}, 0, {}, 0}), found.state);
  EXPECT_EQ(lastRecord, FileSize(path)) << "the record cut short is still in the file";
  EXPECT_EQ("", Reopen(path).err) << "the line comes once, for the start that drops the record";
}

// An operation's text is a line of the console's: a longer one, which a resume would refuse, ends
// the keeping, and the file holds what came before it.
TEST(SessionFile, ATextLongerThanAConsoleLineEndsTheKeeping) {
  const ScratchDirectory directory("session-long-text");
  const std::string path = directory / "session";
  StringOutput err;
  scripted::ErrorLinesInto errors(err);
  {
    SessionFile file(path, errors);
    ASSERT_TRUE(file.Open()) << file.Refusal();
    const std::string line(SessionFile::kMaxText, 'l');
    const std::string longer(SessionFile::kMaxText + 1, 'x');
    file.Append({.kind = session_format::Kind::kAddToTail, .text = line});
    EXPECT_TRUE(file.Kept());
    file.Append({.kind = session_format::Kind::kAddToTail, .text = longer});
    EXPECT_FALSE(file.Kept());
    file.Finish();
  }
  EXPECT_EQ("stringlist: " + path + ": no longer kept: " + std::strerror(EMSGSIZE) + "\n",
            err.Text());
  const Found found = Reopen(path);
  EXPECT_EQ("", found.err);
  EXPECT_EQ((ListsState{{std::string(SessionFile::kMaxText, 'l')}, 0, {}, 0}), found.state);
}

// Files that are not this session's, or damaged, are refused with the reason and left as they
// were.
TEST(SessionFile, ForeignAndDamagedFilesAreRefusedAndLeftUntouched) {
  const ScratchDirectory directory("session-refused");
  const std::string path = directory / "session";
  RunScript("1AddToTail\nfirst\n1AddToTail\nsecond\n", &path);
  std::string damaged = ReadFile(path);
  damaged[session_format::kHeaderSize + 8] ^= 0x20;
  std::string otherVersion = ReadFile(path).substr(0, session_format::kHeaderSize);
  otherVersion[8] = 2;
  const std::uint32_t crc = crc32c::Of(otherVersion.data(), 12);
  for (int i = 0; i < 4; ++i) {
    otherVersion[12 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
  }
  struct Case {
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {std::string("\x03\0\0\0ab\0", 7), "not a session file"},
      {"1AddToTail\n", "not a session file"},
      {damaged, "damaged at byte 16"},
      {otherVersion, "a session file of version 2, which this program does not read"},
  };
  for (const Case &test : cases) {
    ASSERT_TRUE(WriteFile(path, test.bytes));
    const Found found = Reopen(path);
    EXPECT_FALSE(found.opened);
    EXPECT_EQ(test.reason, found.refusal);
    EXPECT_TRUE(test.bytes == ReadFile(path)) << test.reason << ": the file changed";
  }
}

// Memory that runs out in any row's k-th allocation: whatever the row managed, the file holds
// the lists as the session has them. The lists are written into room reserved up front, so
// that what checks them allocates nothing of its own.
TEST(SessionFile, MemoryRunningOutInARowNeverMakesTheFileDifferFromTheLists) {
  const std::vector<std::string> commands = {"1AddToTail\nalpha\n",
                                             "2AddToTail\nbeta\n",
                                             "2AddToTail\ngamma\n",
                                             "1+=2\n",
                                             "2=1\n",
                                             "1InsAfter\ndelta\n",
                                             "1Insert\nepsilon\n2\n",
                                             "2qsort\n",
                                             "1AddToHead\nzeta\n",
                                             "2+=1\n",
                                             "1qsort\n",
                                             "2InsBefore\neta\n",
                                             "1=2\n",
                                             "1Test04\n",
                                             "2Test03\n"};
  const ScratchDirectory directory("session-memory");
  const std::string path = directory / "session";
  const auto serialize = [](std::string &into, const StringList &list1, const StringList &list2) {
    into.clear();
    for (const StringList *list : {&list1, &list2}) {
      for (const std::string_view text : *list) {
        into.append(text).push_back('\n');
      }
      char digits[16];
      char *last = std::to_chars(digits, digits + sizeof digits, list->GetCurIndex()).ptr;
      into.append("@ ").append(digits, static_cast<std::size_t>(last - digits)).push_back('\n');
    }
  };
  // Each command in turn is the last one, hit by the failure, so that no later record of whole
  // lists can hide what the record of its row got wrong.
  int failed = 0;
  std::string script;
  std::size_t lines = 0;
  for (const std::string &command : commands) {
    script += command;
    lines += static_cast<std::size_t>(std::count(command.begin(), command.end(), '\n'));
    for (std::int64_t k = 1; k <= 4; ++k) {
      directory.Empty();
      std::string end;
      end.reserve(1 << 16);
      bool triggered = false;
      {
        StringOutput out;
        out.Reserve(scripted::kReservedOutput);
        StringOutput err;
        err.Reserve(scripted::kReservedOutput);
        scripted::ErrorLinesInto errors(err);
        SessionFile file(path, errors);
        ASSERT_TRUE(file.Open());
        // The row's own line: its command, or its last argument.
        scripted::ScriptedSource source(script, scripted::ArmedLine{lines - 1, k});
        RunSession(source, out,
                   {.errors = &errors,
                    .file = &file,
                    .afterEachCommand = [&](const StringList &list1, const StringList &list2) {
                      serialize(end, list1, list2);
                    }});
        triggered = source.Triggered();
      }
      failed += triggered ? 1 : 0;
      StringList list1;
      StringList list2;
      StringOutput reopenErr;
      scripted::ErrorLinesInto reopenErrors(reopenErr);
      SessionFile again(path, reopenErrors);
      ASSERT_TRUE(again.Open()) << again.Refusal();
      again.TakeLists(list1, list2);
      std::string resumed;
      serialize(resumed, list1, list2);
      ASSERT_EQ(end, resumed) << command << " with its allocation " << k << " failing";
    }
  }
  EXPECT_GT(failed, 30);
}

} // namespace
