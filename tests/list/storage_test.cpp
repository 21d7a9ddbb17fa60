// The storage file: exact bytes written, safe replacement, and every way reading can end.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Bytes written as numbers, so that zeros and bytes of 0x80 and above read plainly.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// One record: the 32-bit little-endian size, the text and its zero.
std::string Record(const std::string &text) {
  const auto size = static_cast<std::uint32_t>(text.size() + 1);
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
  }
  return bytes + text + '\0';
}

class Storage : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/stringlist-storage-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string Path(const std::string &name) const { return directory_ + "/" + name; }

  static void Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names in the directory, to see that no temporary file is left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t Mode(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info));
    return info.st_mode & 07777;
  }

  std::string directory_;
};

TEST_F(Storage, StoreWritesEachRecordByteForByte) {
  struct Case {
    Texts texts;
    std::string bytes;
  };
  const std::string longText(300, 'x');
  const std::vector<Case> cases{
      {{"ab", ""}, Bytes({0x03, 0, 0, 0, 0x61, 0x62, 0, 0x01, 0, 0, 0, 0})},
      {{""}, Bytes({0x01, 0, 0, 0, 0})},
      {{"\t \x80\xff"}, Bytes({0x05, 0, 0, 0, 0x09, 0x20, 0x80, 0xff, 0})},
      {{longText}, Bytes({0x2d, 0x01, 0, 0}) + longText + '\0'},
  };
  for (const Case &c : cases) {
    const StringList list = ListAt(c.texts, 1);
    EXPECT_EQ(0, list.store(Path("list").c_str()));
    EXPECT_EQ(c.bytes, Read(Path("list")));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(c.texts, TextsOf(list));
    EXPECT_EQ(1, list.GetCurIndex());
  }
  EXPECT_EQ((std::vector<std::string>{"list"}), Names());
}

TEST_F(Storage, StoringAnEmptyListTouchesNoFile) {
  const StringList empty;
  Write(Path("kept"), "old contents");
  EXPECT_EQ(-1, empty.store(Path("kept").c_str()));
  EXPECT_EQ(-1, empty.store(Path("absent").c_str()));
  EXPECT_EQ("old contents", Read(Path("kept")));
  EXPECT_EQ((std::vector<std::string>{"kept"}), Names());
}

TEST_F(Storage, StoringOverALongerFileLeavesOnlyTheNewRecords) {
  Write(Path("list"), std::string(1000, 'o'));
  const StringList list = ListOf({"new"});
  EXPECT_EQ(0, list.store(Path("list").c_str()));
  EXPECT_EQ(Record("new"), Read(Path("list")));
}

TEST_F(Storage, NamesThatCannotBeOpenedForWritingGiveMinusTwo) {
  const StringList list = ListAt({"a", "b"}, 2);
  for (const std::string &name : {std::string(), Path("missing/list"), directory_}) {
    EXPECT_EQ(-2, list.store(name.c_str())) << "'" << name << "'";
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ((Texts{"a", "b"}), TextsOf(list));
    EXPECT_EQ(2, list.GetCurIndex());
  }
  EXPECT_TRUE(Names().empty());
}

TEST_F(Storage, StoreOnADeviceThatFailsEveryWriteGivesMinusThree) {
  if (::access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no writable /dev/full";
  }
  const StringList list = ListOf({"a"});
  EXPECT_EQ(-3, list.store("/dev/full"));
}

TEST_F(Storage, StoreOverAnExistingFileKeepsItsModeAndOwner) {
  Write(Path("list"), "old");
  ASSERT_EQ(0, ::chmod(Path("list").c_str(), 0640));
  // Only a privileged process can give the file to another owner; others check the mode alone.
  const bool foreignOwner = ::chown(Path("list").c_str(), 1234, 5678) == 0;
  const StringList list = ListOf({"x", "y"});
  EXPECT_EQ(0, list.store(Path("list").c_str()));
  EXPECT_EQ(Record("x") + Record("y"), Read(Path("list")));
  EXPECT_EQ(0640U, Mode(Path("list")));
  if (foreignOwner) {
    struct stat info {};
    ASSERT_EQ(0, ::stat(Path("list").c_str(), &info));
    EXPECT_EQ(1234U, info.st_uid);
    EXPECT_EQ(5678U, info.st_gid);
  }
  EXPECT_EQ((std::vector<std::string>{"list"}), Names());
}

TEST_F(Storage, StoreThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  std::filesystem::create_directory(Path("real"));
  Write(Path("real/list"), "old");
  std::filesystem::create_symlink("real/list", Path("link"));
  const StringList list = ListOf({"via link"});
  EXPECT_EQ(0, list.store(Path("link").c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(Record("via link"), Read(Path("real/list")));
  EXPECT_EQ((std::vector<std::string>{"link", "real"}), Names());
}

TEST_F(Storage, ReadOnlyFileGivesMinusTwoAndStaysAsItWas) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind a privileged process";
  }
  Write(Path("list"), "old");
  ASSERT_EQ(0, ::chmod(Path("list").c_str(), 0444));
  const StringList list = ListOf({"x"});
  EXPECT_EQ(-2, list.store(Path("list").c_str()));
  EXPECT_EQ("old", Read(Path("list")));
  EXPECT_EQ((std::vector<std::string>{"list"}), Names());
}

TEST_F(Storage, WritableFileInAReadOnlyDirectoryIsWrittenInPlace) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind a privileged process";
  }
  std::filesystem::create_directory(Path("fixed"));
  Write(Path("fixed/list"), std::string(100, 'o'));
  ASSERT_EQ(0, ::chmod(Path("fixed").c_str(), 0555));
  const StringList list = ListOf({"in place"});
  const ResultCode result = list.store(Path("fixed/list").c_str());
  ::chmod(Path("fixed").c_str(), 0755);
  EXPECT_EQ(0, result);
  EXPECT_EQ(Record("in place"), Read(Path("fixed/list")));
}

// Makes every write beyond `limit` bytes of a file fail (with EFBIG instead of a signal) for
// the life of the object, as a full disk would.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t limit) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = limit;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
  bool active() const { return active_; }

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool active_ = false;
};

TEST_F(Storage, FailedStoreLeavesThePreviousFileAndNoOtherBehind) {
  const std::string previous = Record("previous") + Record("file");
  Write(Path("list"), previous);
  ASSERT_EQ(0, ::chmod(Path("list").c_str(), 0640));
  const StringList list = ListOf(Texts(100, std::string(200, 'z')));
  ResultCode overExisting = 0;
  ResultCode overNew = 0;
  bool limited = false;
  {
    const FileSizeLimit limit(4096);
    limited = limit.active();
    overExisting = list.store(Path("list").c_str());
    overNew = list.store(Path("new").c_str());
  }
  ASSERT_TRUE(limited);
  EXPECT_EQ(-3, overExisting);
  EXPECT_EQ(-3, overNew);
  EXPECT_EQ(previous, Read(Path("list")));
  EXPECT_EQ(0640U, Mode(Path("list")));
  EXPECT_EQ((std::vector<std::string>{"list"}), Names());
}

TEST_F(Storage, StoreWithoutMemoryForItsPathsStillWritesTheRecords) {
  const StringList list = ListOf({"ab", ""});
  const std::string expected = Record("ab") + Record("");
  std::vector<std::string> names;
  names.reserve(64);
  for (int i = 0; i < 64; ++i) {
    names.push_back(Path("list" + std::to_string(i)));
  }
  std::size_t run = 0;
  ResultCode result = -9;
  const std::int64_t baseline = LiveAllocations();
  const std::int64_t failures = SweepAllocationFailures(
      [&] { result = list.store(names.at(run).c_str()); },
      [&](std::int64_t k, bool) {
        EXPECT_EQ(baseline, LiveAllocations()) << "allocation " << k << " failing";
        EXPECT_EQ(0, result) << "allocation " << k << " failing";
        EXPECT_EQ(expected, Read(names.at(run))) << "allocation " << k << " failing";
        ++run;
      });
  EXPECT_GT(failures, 0);
  EXPECT_EQ(run, Names().size()) << "a temporary file was left behind";
}

TEST_F(Storage, RoundTripKeepsEveryByteAndPutsCurrentOnTheTail) {
  std::string everyByte;
  for (int byte = 1; byte <= 0xff; ++byte) {
    everyByte.push_back(static_cast<char>(byte));
  }
  const Texts texts{"a\tb", "  blanks  ", "", "", everyByte, "\x80\xff", "last"};
  const StringList stored = ListAt(texts, 2);
  const std::string name = Path("a name with blanks");
  ASSERT_EQ(0, stored.store(name.c_str()));
  StringList restored = ListOf({"x", "y", "z"});
  EXPECT_EQ(0, restored.restore(name.c_str()));
  EXPECT_TRUE(CheckInvariants(restored));
  EXPECT_EQ(texts, TextsOf(restored));
  EXPECT_EQ(static_cast<int>(texts.size()), restored.GetCurIndex());
  for (int i = 1; i <= restored.NumOfElements(); ++i) {
    EXPECT_EQ(stored.LenOfElm(i), restored.LenOfElm(i));
  }
}

TEST_F(Storage, FileEndingInsideARecordKeepsTheCompleteOnes) {
  // Records end after bytes 7, 12 and 20; every shorter file ends inside a prefix or a text.
  const std::string whole = Record("ab") + Record("") + Record("xyz");
  const std::vector<std::size_t> ends{7, 12, 20};
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    Write(Path("cut"), whole.substr(0, size));
    StringList list = ListAt({"old1", "old2", "old3"}, 2);
    EXPECT_EQ(0, list.restore(Path("cut").c_str())) << size << " bytes";
    EXPECT_TRUE(CheckInvariants(list));
    const auto kept = static_cast<std::size_t>(
        std::count_if(ends.begin(), ends.end(), [&](std::size_t end) { return end <= size; }));
    const Texts all{"ab", "", "xyz"};
    EXPECT_EQ(Texts(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept)), TextsOf(list))
        << size << " bytes";
    EXPECT_EQ(static_cast<int>(kept), list.GetCurIndex()) << size << " bytes";
  }
}

TEST_F(Storage, PrefixBeyondTheFileEndIsIncompleteAndAllocatesNothingForIt) {
  for (const std::string &tail :
       {Bytes({0xff, 0xff, 0xff, 0x7f, 'x', 'y', 'z'}), Bytes({0x05, 0, 0, 0, 'a', 'b', 'c', 0}),
        Bytes({0x00, 0x00, 0x00, 0x40})}) {
    const std::string name = Path("huge");
    Write(name, Record("ab") + tail);
    StringList list;
    const std::int64_t before = TotalAllocations();
    EXPECT_EQ(0, list.restore(name.c_str()));
    EXPECT_EQ(2, TotalAllocations() - before) << "only the record and text of \"ab\"";
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ((Texts{"ab"}), TextsOf(list));
    EXPECT_EQ(1, list.GetCurIndex());
  }
}

TEST_F(Storage, MalformedRecordStopsReadingWithMinusFour) {
  const std::vector<std::string> malformed{
      Bytes({0, 0, 0, 0}),                    // prefix 0
      Bytes({0xff, 0xff, 0xff, 0xff}),        // prefix -1
      Bytes({0, 0, 0, 0x80}),                 // the most negative prefix
      Bytes({0x03, 0, 0, 0, 'a', 'b', 'c'}),  // last text byte not zero
      Bytes({0x01, 0, 0, 0, 'x'}),            // a one-byte text that is not zero
      Bytes({0x04, 0, 0, 0, 'a', 0, 'b', 0}), // a zero inside the text
      Bytes({0x03, 0, 0, 0, 0, 0, 0}),        // zeros only
  };
  const std::int64_t baseline = LiveAllocations();
  for (const std::string &bad : malformed) {
    Write(Path("bad"), Record("good") + Record("") + bad + Record("after"));
    {
      StringList list = ListAt({"old"}, 1);
      EXPECT_EQ(-4, list.restore(Path("bad").c_str()));
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ((Texts{"good", ""}), TextsOf(list));
      EXPECT_EQ(1, list.AtBase());
    }
    EXPECT_EQ(baseline, LiveAllocations());
  }
}

TEST_F(Storage, RestoreFromANameThatCannotBeOpenedEmptiesTheList) {
  for (const std::string &name : {Path("absent"), std::string(), directory_}) {
    StringList list = ListAt({"a", "b"}, 1);
    EXPECT_EQ(-1, list.restore(name.c_str()));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(1, list.IsEmpty());
    EXPECT_EQ(1, list.AtBase());
  }
}

// A pipe's size is unknown, so a prefix can only be believed as far as bytes really arrive:
// a huge one costs memory for the bytes sent, not for the size it announces.
TEST_F(Storage, PrefixBeyondTheEndOfAPipeIsIncompleteWithoutAllocatingItsSize) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string bytes = Record("ab") + Record(std::string(100000, 'z')) +
                            Bytes({0xff, 0xff, 0xff, 0x7f, 'x', 'y', 'z'});
  StringList list;
  const std::int64_t before = LiveAllocations();
  ResetLargestAllocation();
  // Plain system calls, so that the writer allocates nothing while the list is counted.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (std::size_t sent = 0; fd >= 0 && sent < bytes.size();) {
      const ssize_t wrote = ::write(fd, bytes.data() + sent, bytes.size() - sent);
      if (wrote <= 0) {
        break;
      }
      sent += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
  });
  EXPECT_EQ(0, list.restore(fifo.c_str()));
  writer.join();
  EXPECT_EQ(4, LiveAllocations() - before) << "two records, nothing staged left";
  EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"ab", std::string(100000, 'z')}), TextsOf(list));
  EXPECT_EQ(2, list.GetCurIndex());
}

// Every name of a file with several hard links sees what was stored, as writing through one
// of them always did.
TEST_F(Storage, StoreOverAFileWithSeveralNamesWritesItInPlace) {
  Write(Path("list"), "old contents");
  ASSERT_EQ(0, ::link(Path("list").c_str(), Path("other name").c_str()));
  const StringList list = ListOf({"new"});
  EXPECT_EQ(0, list.store(Path("list").c_str()));
  EXPECT_EQ(Record("new"), Read(Path("list")));
  EXPECT_EQ(Record("new"), Read(Path("other name")));
}

TEST_F(Storage, RestoreWithoutMemoryKeepsTheRecordsReadBefore) {
  const Texts texts{"one", "", "three"};
  const std::string name = Path("list");
  Write(name, Record("one") + Record("") + Record("three"));
  const std::int64_t baseline = LiveAllocations();
  for (std::int64_t k = 1;; ++k) {
    bool triggered = false;
    {
      StringList list = ListAt({"old"}, 1);
      ResultCode result = 0;
      {
        FailAllocation failure(k);
        result = list.restore(name.c_str());
        triggered = failure.Triggered();
      }
      // Records and texts are allocated in turn: odd k fails a record, even k a text.
      const auto kept = static_cast<std::size_t>(triggered ? (k - 1) / 2 : 3);
      EXPECT_EQ(triggered ? (k % 2 == 1 ? -2 : -3) : 0, result) << "allocation " << k;
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ(Texts(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(kept)),
                TextsOf(list))
          << "allocation " << k;
      EXPECT_EQ(triggered ? 0 : 3, list.GetCurIndex()) << "allocation " << k;
    }
    EXPECT_EQ(baseline, LiveAllocations()) << "allocation " << k;
    if (!triggered) {
      EXPECT_EQ(7, k);
      break;
    }
  }
}

// A file of records that are mostly well-formed, with random faults: a wrong or huge size, a
// zero inside a text, a text without its zero, an end in the middle.
std::string RandomFile(std::mt19937 &random) {
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(1, 100)(random) <= percent;
  };
  const auto number = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::string bytes;
  for (int records = number(0, 6); records > 0; --records) {
    std::string text;
    for (int size = number(0, 5); size > 0; --size) {
      text.push_back(static_cast<char>(chance(5) ? 0 : chance(50) ? 'a' : number(1, 0xff)));
    }
    text.push_back(chance(90) ? '\0' : 'z');
    const std::int64_t prefix =
        chance(85) ? static_cast<std::int64_t>(text.size())
                   : (chance(50) ? number(-2, 8) : static_cast<std::int64_t>(random()));
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<char>((static_cast<std::uint64_t>(prefix) >> (8 * i)) & 0xff));
    }
    bytes += text;
  }
  if (!bytes.empty() && chance(30)) {
    bytes.resize(static_cast<std::size_t>(number(0, static_cast<int>(bytes.size()) - 1)));
  }
  return bytes;
}

TEST_F(Storage, RandomFilesNeverBreakTheList) {
  std::mt19937 random(1222);
  const std::string name = Path("random");
  int malformed = 0;
  int withRecords = 0;
  for (int round = 0; round < 1000; ++round) {
    const std::string bytes = RandomFile(random);
    Write(name, bytes);
    const std::int64_t baseline = LiveAllocations();
    {
      StringList list = ListOf({"old"});
      const ResultCode result = list.restore(name.c_str());
      EXPECT_TRUE(result == 0 || result == -4) << result;
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ(result == 0 ? list.NumOfElements() : 0, list.GetCurIndex());
      malformed += result == -4 ? 1 : 0;
      withRecords += list.NumOfElements() > 0 ? 1 : 0;
    }
    EXPECT_EQ(baseline, LiveAllocations()) << ::testing::PrintToString(bytes);
  }
  // Varied enough to reach both ends of reading.
  EXPECT_GT(malformed, 100);
  EXPECT_GT(withRecords, 100);
}

} // namespace
