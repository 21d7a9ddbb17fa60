// The storage file among hazards: links planted by another user in a sticky directory, reads
// that fail, waits that a signal interrupts, system calls that fail, a sparse file announcing a
// huge text; and the errno that every failure leaves.
#include "alloc_failure.h"
#include "child_process.h"
#include "failing_calls.h"
#include "invariants.h"
#include "list_helpers.h"
#include "storage_support.h"
#include "unprivileged.h"

#include <atomic>
#include <cerrno>
#include <chrono> // IWYU pragma: keep (the clock literals, which the check cannot place)
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <stringlist/string_list.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using namespace storage_test;
using namespace std::chrono_literals;

class StorageHazards : public StorageDirectory {};

// The result of an operation and the errno it left, from a child process as another user.
struct Outcome {
  ResultCode result = 0;
  int error = 0;
  bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &outcome) {
  return out << outcome.result << " (" << std::strerror(outcome.error) << ")";
}

// Packs an outcome into an exit status: the result in the low 3 bits, errno above them.
int Packed(ResultCode result) {
  const int error = errno;
  return (-result & 7) | (error < 31 ? error << 3 : 0xf8);
}
Outcome Unpacked(int status) {
  return {.result = -(status & 7), .error = (status >> 3) & 0x1f};
}

// ---- Links planted in a sticky world-writable directory --------------------------------

// A directory like /tmp (mode 1777, root's) with a link in it owned by `linkOwner`, leading
// to `target`; stores through it as `storer` (0: this privileged process itself).
class PlantedLinks : public StorageHazards {
protected:
  void SetUp() override {
    if (!Privileged()) {
      GTEST_SKIP() << "only a privileged process can plant another user's link";
    }
    sticky_ = Path("sticky");
    std::filesystem::create_directory(sticky_);
    ASSERT_EQ(0, ::chmod(sticky_.c_str(), 01777));
    // Where root keeps its secrets: only root may enter.
    secret_ = Path("secret");
    std::filesystem::create_directory(secret_);
    ASSERT_EQ(0, ::chmod(secret_.c_str(), 0700));
    // A directory and a file of the unprivileged user's own.
    own_ = Path("own");
    std::filesystem::create_directory(own_);
    ASSERT_EQ(0, ::chown(own_.c_str(), kUnprivileged, kUnprivileged));
  }

  std::string Plant(const std::string &target, uid_t owner) const {
    std::string link = sticky_ + "/t.sl";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(0, ::lchown(link.c_str(), owner, owner));
    return link;
  }

  // The result of `operation` and the errno it left, run as `user`: 0 for this privileged
  // process itself, else kUnprivileged in a child.
  static Outcome As(uid_t user, const std::function<ResultCode()> &operation) {
    if (user == 0) {
      errno = 0;
      const ResultCode result = operation();
      return {result, errno};
    }
    return Unpacked(AsUnprivileged([&] { return Packed(operation()); }));
  }

  // The result of restoring `name` as `user`, and its errno; -7 when it did not restore
  // `texts` (none: an empty list).
  static Outcome RestoreAs(uid_t user, const std::string &name, const Texts &texts) {
    return As(user, [&] {
      StringList restored;
      const ResultCode result = restored.restore(name.c_str());
      return TextsOf(restored) == texts && CheckInvariants(restored) ? result : -7;
    });
  }

  std::string sticky_;
  std::string secret_;
  std::string own_;
  const StringList list_ = ListOf({"root's", "list"});
};

TEST_F(PlantedLinks, AnotherUsersLinkIsRefusedAndItsTargetUntouched) {
  struct Case {
    const char *what;
    bool storedByRoot;
    uid_t linkOwner;
  };
  const std::vector<Case> cases{
      {"root, a link of the unprivileged user", true, kUnprivileged},
      {"the unprivileged user, a link of a third user", false, 1234},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // To an existing file, and dangling into a directory the storer may write.
    const std::string existing = (c.storedByRoot ? secret_ : own_) + "/secret";
    const std::string absent = (c.storedByRoot ? secret_ : own_) + "/newfile";
    Write(existing, "kept");
    if (!c.storedByRoot) {
      ASSERT_EQ(0, ::chown(existing.c_str(), kUnprivileged, kUnprivileged));
    }
    for (const std::string &target : {existing, absent}) {
      SCOPED_TRACE(target);
      const std::string link = Plant(target, c.linkOwner);
      const Outcome outcome =
          c.storedByRoot
              ? Outcome{list_.store(link.c_str()), errno}
              : Unpacked(AsUnprivileged([&] { return Packed(list_.store(link.c_str())); }));
      EXPECT_EQ((Outcome{-2, EACCES}), outcome);
      EXPECT_EQ("kept", Read(existing));
      EXPECT_FALSE(std::filesystem::exists(absent));
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    EXPECT_EQ((std::vector<std::string>{"t.sl"}), Names(sticky_));
  }
}

// The kernel's rule: the storing user's own link, or one of the directory's owner, is followed.
TEST_F(PlantedLinks, OwnLinkOrTheDirectoryOwnersIsFollowed) {
  const std::string target = own_ + "/list";
  Write(target, "old");
  ASSERT_EQ(0, ::chown(target.c_str(), kUnprivileged, kUnprivileged));
  std::string link = Plant(target, kUnprivileged);
  EXPECT_EQ(0, StoreAsUnprivileged(list_, link));
  EXPECT_EQ(ImageOf({"root's", "list"}), Read(target));
  link = Plant(target, 0);
  const StringList other = ListOf({"by root"});
  EXPECT_EQ(0, other.store(link.c_str()));
  EXPECT_EQ(Record("by root"), Read(target));
  EXPECT_EQ((std::vector<std::string>{"list"}), Names(own_));
}

// Who stores and restores, and in which directory of theirs the file lies.
struct Storer {
  const char *what;
  uid_t uid; // 0: this privileged process, else kUnprivileged in a child
  uid_t stranger;
};

const std::vector<Storer> kStorers{
    {"root, a link of the unprivileged user", 0, kUnprivileged},
    {"the unprivileged user, a link of a third user", kUnprivileged, 1234},
};

class PlantedLinksOnTheWay : public PlantedLinks {
protected:
  // The directory of `storer`'s own, where only the rule stands in the way.
  std::string HomeOf(const Storer &storer) const { return storer.uid == 0 ? secret_ : own_; }

  Outcome StoreAs(uid_t user, const std::string &name) const {
    return As(user, [&] { return list_.store(name.c_str()); });
  }

  // The file that every route leads to, holding `bytes` and owned by the storer.
  void PutFile(const Storer &storer, const std::string &path, const std::string &bytes) const {
    Write(path, bytes);
    ASSERT_EQ(0, ::chown(path.c_str(), storer.uid, storer.uid));
  }
};

TEST_F(PlantedLinksOnTheWay, AnotherUsersLinkAnywhereInTheNameIsRefusedForStoreAndRestore) {
  for (const Storer &storer : kStorers) {
    for (const RouteCase &route : kRoutes) {
      SCOPED_TRACE(std::string(storer.what) + ", " + route.what);
      const std::string home = HomeOf(storer);
      PutFile(storer, home + "/secret", "kept");
      for (const char *leaf : {"secret", "newfile"}) {
        SCOPED_TRACE(leaf);
        const std::string name =
            PlantRoute(sticky_, route.route, home, leaf, storer.stranger, storer.uid);
        EXPECT_EQ((Outcome{-2, EACCES}), StoreAs(storer.uid, name));
        EXPECT_EQ((Outcome{-1, EACCES}), RestoreAs(storer.uid, name, {}));
        EXPECT_EQ("kept", Read(home + "/secret"));
        EXPECT_FALSE(std::filesystem::exists(home + "/newfile"));
        EXPECT_TRUE(std::filesystem::is_symlink(sticky_ + "/dl"));
        EXPECT_EQ(PlantedNames(route.route), Names(sticky_));
      }
    }
  }
}

// The same routes, their links the storer's own or the directory owner's: followed as the
// kernel follows them, to an existing file and to a new one.
TEST_F(PlantedLinksOnTheWay, OwnLinkOrTheDirectoryOwnersIsFollowedAnywhereInTheName) {
  for (const Storer &storer : kStorers) {
    std::vector<uid_t> linkOwners{storer.uid};
    if (storer.uid != 0) {
      linkOwners.push_back(0); // the sticky directory's owner
    }
    for (const uid_t linkOwner : linkOwners) {
      for (const RouteCase &route : kRoutes) {
        SCOPED_TRACE(std::string(storer.what) + ", " + route.what + ", links of uid " +
                     std::to_string(linkOwner));
        const std::string home = HomeOf(storer);
        for (const char *leaf : {"secret", "newfile"}) {
          SCOPED_TRACE(leaf);
          std::filesystem::remove(home + "/newfile");
          PutFile(storer, home + "/secret", "old");
          const std::string name =
              PlantRoute(sticky_, route.route, home, leaf, linkOwner, storer.uid);
          const Outcome stored = StoreAs(storer.uid, name);
          EXPECT_EQ(0, stored.result) << stored;
          EXPECT_EQ(ImageOf({"root's", "list"}), Read(home + "/" + leaf));
          const Outcome restored = RestoreAs(storer.uid, name, {"root's", "list"});
          EXPECT_EQ(0, restored.result) << restored;
          EXPECT_EQ(PlantedNames(route.route), Names(sticky_));
        }
      }
    }
  }
}

// A file in a sticky world-writable directory that anyone could have put in the store's way:
// another user's, or a name of a file with more names (a planted hard link, since a link has
// no owner of its own), is never written; stored by root and by an ordinary user.
TEST_F(PlantedLinks, FileThatAnotherUserCouldHavePutThereIsRefused) {
  struct Case {
    const char *what;
    uid_t storer;
    std::string file; // what the name in the sticky directory is
    bool hardLink;    // the name is a second name of `file`, else `file` lies there itself
    uid_t owner;
    mode_t mode;
  };
  const std::vector<Case> cases{
      {"root, a hard link to root's private file", 0, secret_ + "/secret", true, 0, 0600},
      {"root, another user's writable file", 0, sticky_ + "/planted", false, 1234, 0666},
      {"the unprivileged user, a third user's writable file", kUnprivileged, sticky_ + "/planted",
       false, 1234, 0666},
      {"the unprivileged user, a hard link to its own file", kUnprivileged, own_ + "/secret", true,
       kUnprivileged, 0600},
      {"the unprivileged user, a hard link to root's writable file", kUnprivileged, Path("root's"),
       true, 0, 0666},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.file, "kept");
    ASSERT_EQ(0, ::chown(c.file.c_str(), c.owner, c.owner));
    ASSERT_EQ(0, ::chmod(c.file.c_str(), c.mode));
    const std::string name = sticky_ + "/planted";
    if (c.hardLink) {
      ASSERT_EQ(0, ::link(c.file.c_str(), name.c_str()));
    }
    const ino_t inode = Status(name).st_ino;
    EXPECT_EQ((Outcome{-2, EACCES}), As(c.storer, [&] { return list_.store(name.c_str()); }));
    EXPECT_EQ("kept", Read(name));
    EXPECT_EQ(inode, Status(name).st_ino);
    EXPECT_EQ((std::vector<std::string>{"planted"}), Names(sticky_));
    std::filesystem::remove(name);
  }
}

// What may be written there: the storer's own file and the directory owner's; and any file
// there may still be read.
TEST_F(PlantedLinks, OwnFileOrTheDirectoryOwnersIsStoredAndAnyFileRestored) {
  struct Case {
    const char *what;
    uid_t storer;
    uid_t owner;
  };
  const std::vector<Case> cases{
      {"root, its own file", 0, 0},
      {"the unprivileged user, its own file", kUnprivileged, kUnprivileged},
      {"the unprivileged user, the directory owner's writable file", kUnprivileged, 0},
  };
  const std::string name = sticky_ + "/list";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Write(name, "old");
    ASSERT_EQ(0, ::chown(name.c_str(), c.owner, c.owner));
    ASSERT_EQ(0, ::chmod(name.c_str(), 0666));
    const Outcome stored = As(c.storer, [&] { return list_.store(name.c_str()); });
    EXPECT_EQ(0, stored.result) << stored;
    EXPECT_EQ(ImageOf({"root's", "list"}), Read(name));
    EXPECT_EQ((std::vector<std::string>{"list"}), Names(sticky_));
  }
  Write(sticky_ + "/planted", ImageOf({"another's"}));
  ASSERT_EQ(0, ::chown((sticky_ + "/planted").c_str(), 1234, 1234));
  ASSERT_EQ(0, ::link((sticky_ + "/planted").c_str(), (sticky_ + "/second").c_str()));
  for (const uid_t reader : {uid_t{0}, kUnprivileged}) {
    for (const char *read : {"/planted", "/second"}) {
      SCOPED_TRACE(std::string(read) + " read by uid " + std::to_string(reader));
      const Outcome restored = RestoreAs(reader, sticky_ + read, {"another's"});
      EXPECT_EQ(0, restored.result) << restored;
    }
  }
}

// ---- Reads that fail ------------------------------------------------------------------------

TEST_F(StorageHazards, ReadErrorIsAFailedRestore) {
  // Reading this process's memory from address 0 fails with EIO.
  StringList list = ListOf({"old"});
  errno = 0;
  EXPECT_EQ(-5, list.restore("/proc/self/mem"));
  EXPECT_EQ(EIO, errno);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.IsEmpty());
  EXPECT_EQ(1, list.AtBase());
}

// ---- Waits that a signal interrupts ---------------------------------------------------------

void Ignore(int /*signal*/) {}

// While it exists, SIGUSR1 has a handler installed without SA_RESTART, and a thread sends it
// to the thread that made the object every few milliseconds, after a pause in which a peer
// has long opened its side, so that the wait the test means is the one interrupted.
class Interrupter {
public:
  Interrupter() : target_(pthread_self()) {
    struct sigaction action {};
    action.sa_handler = Ignore;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &previous_);
    sender_ = std::thread([this] {
      std::this_thread::sleep_for(200ms);
      while (!done_) {
        pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~Interrupter() {
    done_ = true;
    sender_.join();
    ::sigaction(SIGUSR1, &previous_, nullptr);
  }
  Interrupter(const Interrupter &) = delete;
  Interrupter &operator=(const Interrupter &) = delete;

private:
  pthread_t target_;
  struct sigaction previous_ {};
  std::atomic<bool> done_{false};
  std::thread sender_;
};

// The other side of a FIFO, which opens it and then waits, holding it open, until the object
// goes; first writes `bytes` when it writes.
class SilentPeer {
public:
  SilentPeer(const std::string &fifo, bool writes, const std::string &bytes = {}) {
    peer_ = std::thread([=, this] {
      const int fd = ::open(fifo.c_str(), writes ? O_WRONLY : O_RDONLY);
      if (fd >= 0 && !bytes.empty()) {
        (void)!::write(fd, bytes.data(), bytes.size());
      }
      while (!done_) {
        std::this_thread::sleep_for(5ms);
      }
      ::close(fd);
    });
  }
  ~SilentPeer() {
    done_ = true;
    peer_.join();
  }
  SilentPeer(const SilentPeer &) = delete;
  SilentPeer &operator=(const SilentPeer &) = delete;

private:
  std::atomic<bool> done_{false};
  std::thread peer_;
};

TEST_F(StorageHazards, InterruptedRestoreFailsWithEintrKeepingTheRecordsRead) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  struct Case {
    const char *what;
    bool peer;
    ResultCode result;
    Texts kept;
  };
  const std::vector<Case> cases{
      {"opening a FIFO that no one writes", false, -1, {}},
      {"reading a FIFO that sent two records and then waits", true, -5, {"one", "two"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StringList list = ListOf({"old"});
    ResultCode result = 0;
    int error = 0;
    {
      std::unique_ptr<SilentPeer> peer;
      if (c.peer) {
        peer = std::make_unique<SilentPeer>(fifo, true, Record("one") + Record("two") + "\x05");
      }
      const Interrupter interrupter;
      result = list.restore(fifo.c_str());
      error = errno;
    }
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(EINTR, error);
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(c.kept, TextsOf(list));
    EXPECT_EQ(1, list.AtBase());
  }
}

TEST_F(StorageHazards, InterruptedStoreFailsWithEintr) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // More than a pipe holds, so that a write waits for a reader that never reads.
  const StringList list = ListOf(Texts(100, std::string(4000, 'w')));
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "writing to a FIFO that no one reads" : "opening a FIFO without reader");
    ResultCode result = 0;
    int error = 0;
    {
      std::unique_ptr<SilentPeer> peer;
      if (reader) {
        peer = std::make_unique<SilentPeer>(fifo, false);
      }
      const Interrupter interrupter;
      result = list.store(fifo.c_str());
      error = errno;
    }
    EXPECT_EQ(reader ? -3 : -2, result);
    EXPECT_EQ(EINTR, error);
  }
  EXPECT_EQ((std::vector<std::string>{"fifo"}), Names());
}

// A restore waits for an in-place store of the file to end, and that wait too is ended by a
// signal.
TEST_F(StorageHazards, RestoreWaitsForAnInPlaceWriterUntilInterrupted) {
  const std::string name = Path("list");
  Write(name, Record("whole"));
  const int writer = ::open(name.c_str(), O_WRONLY);
  ASSERT_EQ(0, ::flock(writer, LOCK_EX));
  StringList list = ListOf({"old"});
  ResultCode result = 0;
  int error = 0;
  {
    const Interrupter interrupter;
    result = list.restore(name.c_str());
    error = errno;
  }
  EXPECT_EQ(-1, result);
  EXPECT_EQ(EINTR, error);
  ::close(writer);
  EXPECT_EQ(0, list.restore(name.c_str()));
  EXPECT_EQ((Texts{"whole"}), TextsOf(list));
}

// ---- errno after every failure ---------------------------------------------------------------

TEST_F(StorageHazards, EveryFailureLeavesErrnoTellingWhy) {
  const StringList list = ListOf({"a"});
  const StringList empty;
  Write(Path("bad"), Record("good") + Bytes({0, 0, 0, 0}));
  struct Case {
    const char *what;
    std::function<ResultCode()> run;
    Outcome expected;
  };
  const std::vector<Case> cases{
      {"store of an empty list", [&] { return empty.store(Path("x").c_str()); }, {-1, ENODATA}},
      {"store to an empty name", [&] { return list.store(""); }, {-2, ENOENT}},
      {"store to a directory", [&] { return list.store(directory_.c_str()); }, {-2, EISDIR}},
      {"store into a missing directory",
       [&] { return list.store(Path("no/x").c_str()); },
       {-2, ENOENT}},
      {"store to a full device", [&] { return list.store("/dev/full"); }, {-3, ENOSPC}},
      {"restore of a missing file",
       [&] { return StringList().restore(Path("no").c_str()); },
       {-1, ENOENT}},
      {"restore of a directory",
       [&] { return StringList().restore(directory_.c_str()); },
       {-1, EISDIR}},
      {"restore of a malformed record",
       [&] { return StringList().restore(Path("bad").c_str()); },
       {-4, EBADMSG}},
  };
  for (const Case &c : cases) {
    errno = 0;
    const ResultCode result = c.run();
    EXPECT_EQ(c.expected, (Outcome{result, errno})) << c.what;
  }
  // A file the user may not write, and past the file size limit.
  const std::string own = Path("own");
  std::filesystem::create_directory(own);
  Write(own + "/read-only", "old");
  ASSERT_EQ(0, ::chmod((own + "/read-only").c_str(), 0444));
  EXPECT_EQ((Outcome{-2, EACCES}), Unpacked(AsUnprivileged([&] {
              return Packed(list.store((own + "/read-only").c_str()));
            })));
  const StringList big = ListOf(Texts(100, std::string(200, 'z')));
  const Outcome limited = Unpacked(ExitStatusInChild([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return Packed(big.store(Path("limited").c_str()));
  }));
  EXPECT_EQ((Outcome{-3, EFBIG}), limited);
}

// A name that ends in a slash names a directory. To store, it names no file whatever its last
// part is (a file, nothing, a link of any kind), as the kernel's creating open ("wb") refuses it
// before looking at that part; to restore, it is what the kernel's reading open finds there.
TEST_F(StorageHazards, ANameEndingInASlashIsNoFileToStoreInto) {
  Write(Path("file"), Record("old"));
  std::filesystem::create_symlink("file", Path("to file"));
  std::filesystem::create_symlink("file/", Path("to file, slash"));
  std::filesystem::create_symlink("missing", Path("dangling"));
  std::filesystem::create_symlink("loop", Path("loop"));
  struct Case {
    const char *name;
    int storeError;
    int restoreError;
  };
  const std::vector<Case> cases{
      {"new/", EISDIR, ENOENT},
      {"new//", EISDIR, ENOENT},
      {"file/", EISDIR, ENOTDIR},
      {"to file/", EISDIR, ENOTDIR},
      {"to file, slash", EISDIR, ENOTDIR},
      {"dangling/", EISDIR, ENOENT},
      {"loop/", EISDIR, ELOOP},
      {"no directory/new/", ENOENT, ENOENT},
  };
  const StringList list = ListOf({"a"});
  for (const Case &c : cases) {
    errno = 0;
    EXPECT_EQ((Outcome{-2, c.storeError}), (Outcome{list.store(Path(c.name).c_str()), errno}))
        << c.name;
    StringList restored = ListOf({"b"});
    errno = 0;
    EXPECT_EQ((Outcome{-1, c.restoreError}),
              (Outcome{restored.restore(Path(c.name).c_str()), errno}))
        << c.name;
  }
  EXPECT_EQ(Record("old"), Read(Path("file")));
  EXPECT_EQ((std::vector<std::string>{"dangling", "file", "loop", "to file", "to file, slash"}),
            Names());
}

TEST_F(StorageHazards, RestoreWithoutMemoryLeavesEnomem) {
  const std::string name = Path("list");
  Write(name, Record("one"));
  StringList list;
  ResultCode result = 0;
  int error = 0;
  {
    const FailAllocation failure(1);
    result = list.restore(name.c_str());
    error = errno;
  }
  EXPECT_EQ((Outcome{-2, ENOMEM}), (Outcome{result, error}));
}

// ---- System calls that fail -------------------------------------------------------------------

// Runs `body` in a child where `call` fails; the child's exit status, or 99 when no filter
// could be installed.
int WithFailingCall(FailingCall call, const std::function<int()> &body) {
  return ExitStatusInChild([&] { return FailCallsFromNowOn(call) ? body() : 99; });
}

TEST_F(StorageHazards, FailingSyncOrCloseIsAFailedStore) {
  if (!CanFailCalls()) {
    GTEST_SKIP() << "no seccomp filter can be installed here";
  }
  const StringList list = ListOf({"new"});
  struct Case {
    const char *what;
    FailingCall call;
    bool secondName; // written in place
  };
  const std::vector<Case> cases{
      {"a replacement whose sync fails", FailingCall::kSync, false},
      {"an in-place write whose sync fails", FailingCall::kSync, true},
      {"an in-place write whose close fails", FailingCall::kCloseOfFile, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    scratch_.Empty();
    const std::string name = Path("list");
    Write(name, "old");
    if (c.secondName) {
      ASSERT_EQ(0, ::link(name.c_str(), Path("second").c_str()));
    }
    const Outcome outcome =
        Unpacked(WithFailingCall(c.call, [&] { return Packed(list.store(name.c_str())); }));
    EXPECT_EQ((Outcome{-3, EIO}), outcome);
    // A replacement that is not synced never takes the name.
    if (!c.secondName) {
      EXPECT_EQ("old", Read(name));
      EXPECT_EQ((std::vector<std::string>{"list"}), Names());
    }
  }
}

// Where the file system has no unnamed files, the new file has a temporary name while it is
// written: a store that fails removes it, and one that succeeds leaves only the name.
TEST_F(StorageHazards, WithoutUnnamedFilesAFailedStoreLeavesNoTemporaryFile) {
  if (!CanFailCalls()) {
    GTEST_SKIP() << "no seccomp filter can be installed here";
  }
  const StringList big = ListOf(Texts(100, std::string(200, 'z')));
  Write(Path("list"), "old");
  const int failed = WithFailingCall(FailingCall::kUnnamedFile, [&] {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return -big.store(Path("list").c_str()) * 10 - big.store(Path("new").c_str());
  });
  EXPECT_EQ(33, failed) << "both stores fail with -3";
  EXPECT_EQ("old", Read(Path("list")));
  EXPECT_EQ((std::vector<std::string>{"list"}), Names());
  const int stored = WithFailingCall(FailingCall::kUnnamedFile, [&] {
    return -big.store(Path("list").c_str()) * 10 - big.store(Path("new").c_str());
  });
  EXPECT_EQ(0, stored);
  EXPECT_EQ(ImageOf(Texts(100, std::string(200, 'z'))), Read(Path("list")));
  EXPECT_EQ(Read(Path("list")), Read(Path("new")));
  EXPECT_EQ((std::vector<std::string>{"list", "new"}), Names());
}

// ---- A sparse file that announces a huge text -------------------------------------------------

// 8 KiB on disk announcing a text of 2^31 - 1 bytes, all zeros: the first zero shows the record
// bad, before memory is taken for the text.
TEST_F(StorageHazards, SparseFileAnnouncingAHugeTextCostsNothingForIt) {
  const std::string name = Path("sparse");
  Write(name, Record("kept") + Bytes({0xff, 0xff, 0xff, 0x7f}));
  ASSERT_EQ(0, ::truncate(name.c_str(), static_cast<off_t>(9 + 4) + 0x7fffffff));
  StringList list;
  const std::int64_t before = TotalAllocations();
  ResetLargestAllocation();
  EXPECT_EQ(-4, list.restore(name.c_str()));
  EXPECT_EQ(2, TotalAllocations() - before) << "only the record and text of \"kept\"";
  EXPECT_LT(LargestAllocation(), std::size_t{1} << 20);
  EXPECT_EQ((Texts{"kept"}), TextsOf(list));
  EXPECT_EQ(1, list.AtBase());
}

} // namespace
