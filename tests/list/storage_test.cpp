// The storage file: exact bytes written, safe replacement, and every way reading can end.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"
#include "storage_support.h"
#include "unprivileged.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <pthread.h>
#include <random>
#include <signal.h>
#include <string>
#include <stringlist/string_list.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using namespace storage_test;

// The signals that a store holds off keep their default actions, which end the process, in
// every test: an earlier test may have left them otherwise (ChildProcess ignores SIGPIPE). Each
// test's dispositions are put back as they were when it ends.
class Storage : public StorageDirectory {
protected:
  Storage() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (std::size_t i = 0; i < kHeldOff.size(); ++i) {
      ::sigaction(kHeldOff[i], &byDefault, &previous_[i]);
    }
  }
  ~Storage() override {
    for (std::size_t i = 0; i < kHeldOff.size(); ++i) {
      ::sigaction(kHeldOff[i], &previous_[i], nullptr);
    }
  }
  Storage(const Storage &) = delete;
  Storage &operator=(const Storage &) = delete;

  static void (*HandlerOf(int signal))(int) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
  }

private:
  static constexpr std::array<int, 2> kHeldOff{SIGPIPE, SIGXFSZ};
  std::array<struct sigaction, kHeldOff.size()> previous_{};
};

// Writes `bytes` into a new FIFO from a thread of its own, with plain system calls so that the
// writer allocates nothing while a reader is counted; with `endless`, goes on with bytes of
// 'r' until the reader has gone. SIGPIPE is blocked in the writer, which sees EPIPE instead.
class PipeFeeder {
public:
  PipeFeeder(std::string name, std::string bytes, bool endless = false)
      : name_(std::move(name)), bytes_(std::move(bytes)), endless_(endless) {
    made_ = ::mkfifo(name_.c_str(), 0600) == 0;
    writer_ = std::thread([this] { Feed(); });
  }
  PipeFeeder(const PipeFeeder &) = delete;
  PipeFeeder &operator=(const PipeFeeder &) = delete;
  // A reader that never came must not leave the writer waiting in open().
  ~PipeFeeder() {
    ::close(::open(name_.c_str(), O_RDONLY | O_NONBLOCK));
    writer_.join();
    ::unlink(name_.c_str());
  }

  const char *Name() const { return name_.c_str(); }
  bool Made() const { return made_; }
  // The bytes the reader took, or that went into the pipe before it left.
  std::size_t Sent() const { return sent_; }

private:
  void Feed() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(name_.c_str(), O_WRONLY);
    if (fd < 0) {
      return;
    }
    char filler[4096];
    std::memset(filler, 'r', sizeof filler);
    for (bool going = Send(fd, bytes_.data(), bytes_.size()); going && endless_;) {
      going = Send(fd, filler, sizeof filler);
    }
    ::close(fd);
  }

  bool Send(int fd, const char *bytes, std::size_t size) {
    for (std::size_t offset = 0; offset < size;) {
      const ssize_t wrote = ::write(fd, bytes + offset, size - offset);
      if (wrote <= 0) {
        return false;
      }
      offset += static_cast<std::size_t>(wrote);
      sent_ += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  std::string name_;
  std::string bytes_;
  bool endless_;
  bool made_ = false;
  std::atomic<std::size_t> sent_{0};
  std::thread writer_;
};

TEST_F(Storage, StoreWritesEachRecordByteForByte) {
  struct Case {
    Texts texts;
    std::string bytes;
  };
  const std::string longText(300, 'x');
  const std::vector<Case> cases{
      {.texts = {"ab", ""}, .bytes = Bytes({0x03, 0, 0, 0, 0x61, 0x62, 0, 0x01, 0, 0, 0, 0})},
      {.texts = {""}, .bytes = Bytes({0x01, 0, 0, 0, 0})},
      {.texts = {"\t \x80\xff"}, .bytes = Bytes({0x05, 0, 0, 0, 0x09, 0x20, 0x80, 0xff, 0})},
      {.texts = {longText}, .bytes = Bytes({0x2d, 0x01, 0, 0}) + longText + '\0'},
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

// As many links as the kernel follows in one name, 40, counted over the whole name (links to
// directories on the way and links of the last part alike), are followed. The file at their
// end is replaced (a new file in its place, the links kept). One more is a loop, as is a link
// that leads back to itself.
TEST_F(Storage, FortyLinksInANameAreFollowedAndOneMoreIsALoop) {
  const auto numbered = [](char prefix, int i) {
    std::string name(1, prefix);
    name += std::to_string(i);
    return name;
  };
  std::filesystem::create_directory(Path("d0"));
  for (int i = 1; i <= 21; ++i) {
    std::filesystem::create_symlink(numbered('d', i - 1), Path(numbered('d', i)));
  }
  Write(Path("d0/list"), "old");
  std::filesystem::create_symlink("list", Path("d0/f0"));
  for (int i = 1; i <= 40; ++i) {
    std::filesystem::create_symlink(numbered('f', i - 1), Path("d0/" + numbered('f', i)));
  }
  std::filesystem::create_symlink("loop", Path("loop"));
  struct Case {
    std::string name;
    int links;
  };
  const std::vector<Case> cases{
      {Path("d0/f39"), 40}, {Path("d20/list"), 20}, {Path("d20/f19"), 40},
      {Path("d0/f40"), 41}, {Path("d21/f19"), 41},  {Path("loop"), 41},
  };
  const std::vector<std::string> names = Names(Path("d0"));
  const StringList list = ListOf({"at the end"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ino_t inode = Status(Path("d0/list")).st_ino;
    Write(Path("d0/list"), "old");
    errno = 0;
    const ResultCode stored = list.store(c.name.c_str());
    const int storeError = errno;
    StringList restored;
    errno = 0;
    const ResultCode result = restored.restore(c.name.c_str());
    const int restoreError = errno;
    if (c.links <= 40) {
      EXPECT_EQ(0, stored) << std::strerror(storeError);
      EXPECT_EQ(Record("at the end"), Read(Path("d0/list")));
      EXPECT_NE(inode, Status(Path("d0/list")).st_ino) << "written in place";
      EXPECT_EQ(0, result) << std::strerror(restoreError);
      EXPECT_EQ((Texts{"at the end"}), TextsOf(restored));
    } else {
      EXPECT_EQ(-2, stored);
      EXPECT_EQ(ELOOP, storeError) << std::strerror(storeError);
      EXPECT_EQ("old", Read(Path("d0/list")));
      EXPECT_EQ(-1, result);
      EXPECT_EQ(ELOOP, restoreError) << std::strerror(restoreError);
    }
    EXPECT_EQ(names, Names(Path("d0")));
  }
}

// Permissions bind only an unprivileged user, so these stores run as one in a child process.
// The files and directories are that user's own, so that only their modes stand in the way.
void GiveToUnprivileged(const std::string &path) {
  if (Privileged()) {
    ASSERT_EQ(0, ::chown(path.c_str(), kUnprivileged, kUnprivileged)) << path;
  }
}

TEST_F(Storage, ReadOnlyFileGivesMinusTwoAndStaysAsItWas) {
  const std::string own = Path("own");
  std::filesystem::create_directory(own);
  GiveToUnprivileged(own);
  Write(own + "/list", "old");
  GiveToUnprivileged(own + "/list");
  ASSERT_EQ(0, ::chmod((own + "/list").c_str(), 0444));
  const StringList list = ListOf({"x"});
  EXPECT_EQ(-2, StoreAsUnprivileged(list, own + "/list"));
  EXPECT_EQ("old", Read(own + "/list"));
  EXPECT_EQ(0444U, Mode(own + "/list"));
  EXPECT_EQ((std::vector<std::string>{"list"}), Names(own));
}

TEST_F(Storage, WritableFileInAReadOnlyDirectoryIsWrittenInPlace) {
  const std::string fixed = Path("fixed");
  std::filesystem::create_directory(fixed);
  Write(fixed + "/list", std::string(100, 'o'));
  GiveToUnprivileged(fixed);
  GiveToUnprivileged(fixed + "/list");
  ASSERT_EQ(0, ::chmod(fixed.c_str(), 0555));
  const StringList list = ListOf({"in place"});
  EXPECT_EQ(0, StoreAsUnprivileged(list, fixed + "/list"));
  EXPECT_EQ(Record("in place"), Read(fixed + "/list"));
  // A new name there cannot be made, as "wb" could not make it.
  EXPECT_EQ(-2, StoreAsUnprivileged(list, fixed + "/new"));
  EXPECT_EQ((std::vector<std::string>{"list"}), Names(fixed));
}

bool SignalPending(int signal) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal) == 1;
}

// Makes every write beyond `limit` bytes of a file fail for the life of the object, as a full
// disk would. SIGXFSZ keeps its default action, which ends the process unless the store holds
// the signal off.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t limit) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_DFL);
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
  EXPECT_FALSE(SignalPending(SIGXFSZ));
  EXPECT_EQ(previous, Read(Path("list")));
  EXPECT_EQ(0640U, Mode(Path("list")));
  EXPECT_EQ((std::vector<std::string>{"list"}), Names());
}

// SIGPIPE keeps its default action here: a store that let it through would end the test.
TEST_F(Storage, StoreIntoAFifoWhoseReaderHasGoneGivesMinusThree) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(SIG_DFL, HandlerOf(SIGPIPE));
  std::thread reader([&] { ::close(::open(fifo.c_str(), O_RDONLY)); });
  // More than a pipe holds, so that some write finds the reader gone.
  const StringList list = ListOf(Texts(100, std::string(4000, 'p')));
  const ResultCode result = list.store(fifo.c_str());
  reader.join();
  EXPECT_EQ(-3, result);
  EXPECT_FALSE(SignalPending(SIGPIPE));
  EXPECT_EQ((std::vector<std::string>{"fifo"}), Names());
}

// The names of a process's open descriptors (/dev/fd/N, /dev/stdout) lead to what is open
// there, a pipe among them, which only the kernel can follow to: records go into the pipe and
// are read from one.
TEST_F(Storage, DescriptorNamesLeadToTheOpenPipe) {
  const Texts texts{"through", "the pipe"};
  for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(prefix);
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    EXPECT_EQ(0, ListOfTexts(texts).store((prefix + std::to_string(ends[1])).c_str()));
    ::close(ends[1]);
    StringList restored;
    EXPECT_EQ(0, restored.restore((prefix + std::to_string(ends[0])).c_str()));
    ::close(ends[0]);
    EXPECT_EQ(texts, TextsOf(restored));
  }
  EXPECT_TRUE(Names().empty());
}

// A store is what a user runs when memory is gone, so it needs none: with the first allocation
// failing, every kind of target is written completely and none is even attempted.
TEST_F(Storage, StoreWithoutMemoryStillWritesTheRecords) {
  const Texts texts = RandomTexts(5, 3000, 100);
  const StringList list = ListOfTexts(texts);
  for (const std::string &name : EveryKindOfTarget()) {
    ResultCode result = -9;
    const std::int64_t before = TotalAllocations();
    {
      const FailAllocation failure(1);
      result = list.store(name.c_str());
      EXPECT_FALSE(failure.Triggered()) << name;
    }
    EXPECT_EQ(before, TotalAllocations()) << name;
    EXPECT_EQ(0, result) << name;
    EXPECT_EQ(ImageOf(texts), Read(name)) << name;
  }
  EXPECT_EQ(NamesOfEveryKind(), Names());
}

// A library caller's thread, a coroutine or a small default may give a store little stack.
TEST_F(Storage, StoreRunsOnAThreadWithA64KiBStack) {
  const Texts texts = RandomTexts(6, 2000, 200);
  const StringList list = ListOfTexts(texts);
  const std::string name = Path("list");
  struct Job {
    const StringList *list;
    const char *name;
    ResultCode created;
    ResultCode replaced;
  } job{&list, name.c_str(), -9, -9};
  pthread_attr_t attributes;
  ASSERT_EQ(0, pthread_attr_init(&attributes));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, std::size_t{64} << 10));
  pthread_t thread{};
  ASSERT_EQ(0, pthread_create(
                   &thread, &attributes,
                   [](void *argument) -> void * {
                     auto *stores = static_cast<Job *>(argument);
                     stores->created = stores->list->store(stores->name);
                     stores->replaced = stores->list->store(stores->name);
                     return nullptr;
                   },
                   &job));
  ASSERT_EQ(0, pthread_join(thread, nullptr));
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(0, job.created);
  EXPECT_EQ(0, job.replaced);
  EXPECT_EQ(ImageOf(texts), Read(name));
}

// Records that end at, just before and just after every block size a writer might choose,
// texts several blocks long, and thousands of short ones: any slip in gathering records into
// blocks shows in the bytes. Each file is read back from the file and through a pipe.
TEST_F(Storage, ListsOfManyBlocksAreStoredAndRestoredByteForByte) {
  Texts aroundBlocks;
  for (std::size_t block = 1024; block <= std::size_t{256} << 10; block *= 2) {
    for (std::size_t length = block - 8; length <= block + 2; ++length) {
      aroundBlocks.push_back(std::string(length, static_cast<char>('a' + length % 26)));
      aroundBlocks.push_back(std::string(length % 7, 's'));
    }
  }
  Texts longOnes = RandomTexts(7, 40, 30);
  for (const std::size_t length : {100000, 300000, 1000000}) {
    longOnes.insert(longOnes.begin() + static_cast<std::ptrdiff_t>(length % 37),
                    std::string(length, 'L'));
  }
  const std::vector<std::pair<const char *, Texts>> cases{
      {"short texts", RandomTexts(8, 40000, 60)},
      {"records around block sizes", aroundBlocks},
      {"texts longer than blocks", longOnes},
  };
  for (const auto &[what, texts] : cases) {
    SCOPED_TRACE(what);
    const StringList list = ListOfTexts(texts);
    ASSERT_EQ(0, list.store(Path("list").c_str()));
    const std::string image = Read(Path("list"));
    ASSERT_GT(image.size(), std::size_t{1} << 20);
    EXPECT_TRUE(image == ImageOf(texts)) << "the stored bytes differ";
    StringList restored;
    EXPECT_EQ(0, restored.restore(Path("list").c_str()));
    EXPECT_TRUE(texts == TextsOf(restored)) << "restored from the file";
    {
      const PipeFeeder feeder(Path("fifo"), image);
      EXPECT_EQ(0, restored.restore(feeder.Name()));
    }
    EXPECT_TRUE(texts == TextsOf(restored)) << "restored through a pipe";
    EXPECT_TRUE(CheckInvariants(restored));
  }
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

// Also after a record larger than the read block, which is read past the block, and for a
// text larger than the block of which more than a block is there.
TEST_F(Storage, PrefixBeyondTheFileEndIsIncompleteAndAllocatesNothingForIt) {
  for (const std::string &first : {std::string("ab"), std::string(100000, 'L')}) {
    for (const std::string &tail :
         {Bytes({0xff, 0xff, 0xff, 0x7f, 'x', 'y', 'z'}), Bytes({0x05, 0, 0, 0, 'a', 'b', 'c', 0}),
          Bytes({0x00, 0x00, 0x00, 0x40}), Bytes({0x50, 0xc3, 0, 0, 'x', 'y', 'z'}),
          Bytes({0xa0, 0x86, 0x01, 0}) + std::string(50000, 'x')}) {
      SCOPED_TRACE(first.size());
      const std::string name = Path("huge");
      Write(name, Record(first) + tail);
      StringList list;
      const std::int64_t before = TotalAllocations();
      EXPECT_EQ(0, list.restore(name.c_str()));
      EXPECT_EQ(2, TotalAllocations() - before) << "only the record and text of the first";
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ((Texts{first}), TextsOf(list));
      EXPECT_EQ(1, list.GetCurIndex());
    }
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
  const std::string bytes = Record("ab") + Record(std::string(100000, 'z')) +
                            Bytes({0xff, 0xff, 0xff, 0x7f, 'x', 'y', 'z'});
  StringList list;
  const std::int64_t before = LiveAllocations();
  ResetLargestAllocation();
  {
    const PipeFeeder feeder(Path("fifo"), bytes);
    ASSERT_TRUE(feeder.Made());
    EXPECT_EQ(0, list.restore(feeder.Name()));
  }
  EXPECT_EQ(4, LiveAllocations() - before) << "two records, nothing staged left";
  EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"ab", std::string(100000, 'z')}), TextsOf(list));
  EXPECT_EQ(2, list.GetCurIndex());
}

// Input that never ends (a device, a pipe) shows a text that is not well formed by its first
// zero before the last byte: reading stops there, however much more the prefix announces, so
// that the bytes read and the memory staged stay near what proves the record bad.
TEST_F(Storage, ZeroInsideAHugeTextFromAPipeEndsTheReadingAtOnce) {
  for (const std::size_t zeroAt : {std::size_t{0}, std::size_t{300}, std::size_t{200000}}) {
    SCOPED_TRACE(zeroAt);
    std::string head = Record("kept") + Bytes({0xff, 0xff, 0xff, 0x7f});
    head += std::string(zeroAt, 'h') + '\0';
    StringList list;
    const std::int64_t before = LiveAllocations();
    ResetLargestAllocation();
    std::size_t sent = 0;
    {
      const PipeFeeder feeder(Path("endless"), head, /*endless=*/true);
      ASSERT_TRUE(feeder.Made());
      EXPECT_EQ(-4, list.restore(feeder.Name()));
      // The writer keeps going until the reader closes; what it sent by then is bounded.
      for (int wait = 0; wait < 100 && feeder.Sent() < head.size(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      sent = feeder.Sent();
    }
    EXPECT_LT(sent, zeroAt + (std::size_t{4} << 20));
    EXPECT_LT(LargestAllocation(), zeroAt + (std::size_t{1} << 20));
    EXPECT_EQ(2, LiveAllocations() - before) << "the record before it, nothing staged left";
    EXPECT_EQ((Texts{"kept"}), TextsOf(list));
    EXPECT_EQ(1, list.AtBase());
  }
}

// The same end of a text from a pipe: a zero among the bytes that came is too early, while a
// file of known size that ends inside a record only drops that record.
TEST_F(Storage, PipeEndingInsideATextWithAZeroIsNotWellFormed) {
  const std::string bytes = Record("ab") + Bytes({0x05, 0, 0, 0, 'a', 0, 'b'});
  StringList list;
  {
    const PipeFeeder feeder(Path("fifo"), bytes);
    EXPECT_EQ(-4, list.restore(feeder.Name()));
  }
  EXPECT_EQ((Texts{"ab"}), TextsOf(list));
  Write(Path("file"), bytes);
  EXPECT_EQ(0, list.restore(Path("file").c_str()));
  EXPECT_EQ((Texts{"ab"}), TextsOf(list));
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
