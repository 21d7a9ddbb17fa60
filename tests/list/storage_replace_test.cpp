// Which files a store replaces by a complete new file and which it writes in place. The new
// file must be exactly what the old one was (owner, group and mode). A file with an ACL,
// extended attributes or inode flags keeps them by being written in place, and so does a name
// that cannot be replaced or whose rename fails. Then racing stores, and the file replacement
// with a body of any bytes, as the program's files other than the storage file use it.
#include "child_process.h"
#include "failing_calls.h"
#include "file_replacement.h"
#include "list_helpers.h"
#include "scratch_directory.h"
#include "storage_support.h"
#include "unprivileged.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ios>
#include <linux/fs.h>
#include <map>
#include <ostream>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;
using stringlist::storage::InPlace;
using stringlist::storage::WriteFile;
using stringlist::storage::Written;

namespace {

using namespace storage_test;

// Everything about a file beside its bytes that a replacement must keep.
struct Attributes {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::map<std::string, std::string> extended; // the access ACL among them
  int inodeFlags = 0;

  bool operator==(const Attributes &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Attributes &a) {
  out << "owner " << a.owner << ", group " << a.group << ", mode 0" << std::oct << a.mode
      << std::dec << ", flags " << a.inodeFlags << ", attributes";
  for (const auto &[name, value] : a.extended) {
    out << " " << name << "=" << ::testing::PrintToString(value);
  }
  return out;
}

Attributes AttributesOf(const std::string &path) {
  Attributes attributes;
  struct stat info {};
  EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
  attributes.owner = info.st_uid;
  attributes.group = info.st_gid;
  attributes.mode = info.st_mode & 07777;
  std::vector<char> names(65536);
  const ssize_t listed = ::listxattr(path.c_str(), names.data(), names.size());
  for (const char *name = names.data(); listed > 0 && name < names.data() + listed;
       name += std::strlen(name) + 1) {
    std::vector<char> value(65536);
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    attributes.extended[name] = std::string(value.data(), static_cast<std::size_t>(size));
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (::ioctl(fd, FS_IOC_GETFLAGS, &attributes.inodeFlags) != 0) {
    attributes.inodeFlags = 0;
  }
  ::close(fd);
  return attributes;
}

ino_t InodeOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
  return info.st_ino;
}

// Runs a command of the acl or attr package, which scripts/install-deps installs: a missing
// one fails the test rather than passing for a file system without ACLs.
int Shell(const std::string &command) {
  const int status = std::system(command.c_str());
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << "not installed: " << command;
  return status;
}

class Replacement : public StorageDirectory {
protected:
  // A directory that the unprivileged user owns, so that nothing but the file itself stops a
  // replacement there.
  std::string OwnDirectory() {
    std::string own = Path("own");
    std::filesystem::create_directory(own);
    if (Privileged()) {
      EXPECT_EQ(0, ::chown(own.c_str(), kUnprivileged, kUnprivileged));
    }
    return own;
  }

  const Texts texts_ = RandomTexts(9, 3000, 80);
  const StringList list_ = ListOfTexts(texts_);
};

// Files that the storing user may write but that a new file of theirs could not be exactly:
// another owner's file (also the owner's of a sticky directory such as /tmp, where a rename
// over it is refused), and the user's own file with a group they are not in.
TEST_F(Replacement, ForeignOwnerOrGroupIsKeptByWritingInPlace) {
  if (!Privileged()) {
    GTEST_SKIP() << "only a privileged process can give files to other users";
  }
  struct Case {
    const char *what;
    uid_t directoryOwner;
    mode_t directoryMode;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool replaced;
  };
  const std::vector<Case> cases{
      {.what = "another user's writable file",
       .directoryOwner = kUnprivileged,
       .directoryMode = 0755,
       .owner = 0,
       .group = 0,
       .mode = 0666,
       .replaced = false},
      {.what = "the directory owner's file in a sticky directory",
       .directoryOwner = 0,
       .directoryMode = 01777,
       .owner = 0,
       .group = 0,
       .mode = 0666,
       .replaced = false},
      {.what = "a group the user is not in",
       .directoryOwner = kUnprivileged,
       .directoryMode = 0755,
       .owner = kUnprivileged,
       .group = 1234,
       .mode = 0640,
       .replaced = false},
      {.what = "the user's own file and group",
       .directoryOwner = kUnprivileged,
       .directoryMode = 0755,
       .owner = kUnprivileged,
       .group = kUnprivileged,
       .mode = 0640,
       .replaced = true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string own = OwnDirectory();
    ASSERT_EQ(0, ::chown(own.c_str(), c.directoryOwner, c.directoryOwner));
    ASSERT_EQ(0, ::chmod(own.c_str(), c.directoryMode));
    const std::string name = own + "/list";
    Write(name, "old");
    ASSERT_EQ(0, ::chown(name.c_str(), c.owner, c.group));
    ASSERT_EQ(0, ::chmod(name.c_str(), c.mode));
    const Attributes before = AttributesOf(name);
    const ino_t inode = InodeOf(name);
    EXPECT_EQ(0, StoreAsUnprivileged(list_, name));
    EXPECT_TRUE(ImageOf(texts_) == Read(name));
    EXPECT_EQ(before, AttributesOf(name));
    EXPECT_EQ(c.replaced, InodeOf(name) != inode) << "replaced rather than written in place";
    EXPECT_EQ((std::vector<std::string>{"list"}), Names(own));
    std::filesystem::remove_all(own);
  }
}

// A file that a new one can be exactly is replaced: a new file takes its name, so that a store
// killed at any moment leaves the old file or the new one. Root can give a new file any owner
// and group; an ordinary user its own.
TEST_F(Replacement, FileThatANewOneCanBeExactlyIsReplaced) {
  struct Case {
    const char *what;
    bool byRoot;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  std::vector<Case> cases{
      {"the user's own private file", false, kUnprivileged, kUnprivileged, 0600}};
  if (Privileged()) {
    cases.push_back({"root over another user's file", true, 1234, 5678, 0640});
    cases.push_back({"root over a set-group-id file of another group", true, 0, 5678, 02644});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string own = OwnDirectory();
    const std::string name = own + "/list";
    Write(name, "old");
    if (Privileged()) {
      ASSERT_EQ(0, ::chown(name.c_str(), c.owner, c.group));
    }
    ASSERT_EQ(0, ::chmod(name.c_str(), c.mode));
    const Attributes before = AttributesOf(name);
    const ino_t inode = InodeOf(name);
    EXPECT_EQ(0, c.byRoot ? list_.store(name.c_str()) : StoreAsUnprivileged(list_, name));
    EXPECT_TRUE(ImageOf(texts_) == Read(name));
    EXPECT_EQ(before, AttributesOf(name));
    EXPECT_NE(inode, InodeOf(name)) << "written in place";
    EXPECT_EQ((std::vector<std::string>{"list"}), Names(own));
    std::filesystem::remove_all(own);
  }
}

// Stores that race on one name never write it in place because of each other, whether the
// file is there or each of them means to create it. One that finds the name changed while it
// looks at it looks again, and one that loses the race to create the name replaces the
// winner's file. In a child where a store that wrote in place would fail (its first step,
// emptying the file, fails), threads store at once, round after round. Over an existing file,
// threads beside them also rename complete files over the name as fast as they can, as the
// other stores' last steps do.
TEST_F(Replacement, RacingStoresReplaceTheFileAndNeverWriteInPlace) {
  if (!CanFailCalls()) {
    GTEST_SKIP() << "no seccomp filter can be installed here";
  }
  constexpr int kStorers = 4;
  constexpr int kRounds = 25;
  constexpr int kRenamers = 3;
  std::vector<StringList> lists;
  lists.reserve(kStorers);
  for (int i = 0; i < kStorers; ++i) {
    lists.push_back(ListOfTexts(RandomTexts(static_cast<std::uint32_t>(i), 20, 50)));
  }
  const std::string name = Path("list");
  Write(Path("linked"), "old");
  ASSERT_EQ(0, ::link(Path("linked").c_str(), Path("second name").c_str()));
  for (const bool creating : {false, true}) {
    SCOPED_TRACE(creating ? "each store creating the name" : "stores over the file");
    const int status = ExitStatusInChild([&] {
      // A file with two names is written in place: here that fails.
      if (!FailCallsFromNowOn(FailingCall::kTruncate) ||
          lists[0].store(Path("linked").c_str()) != -2 || errno != EIO) {
        return 99;
      }
      std::atomic<int> failed{0};
      std::atomic<bool> storing{true};
      std::vector<std::thread> renamers;
      renamers.reserve(kRenamers);
      for (int i = 0; i < (creating ? 0 : kRenamers); ++i) {
        renamers.emplace_back([&, i] {
          const std::string image = ImageOf(TextsOf(lists[0]));
          const std::string made = Path("renamed") + std::to_string(i);
          while (storing) {
            if (!WriteFile(made, image) || ::rename(made.c_str(), name.c_str()) != 0) {
              ++failed;
            }
          }
        });
      }
      for (int round = 0; round < kRounds; ++round) {
        if (creating) {
          ::unlink(name.c_str());
        }
        std::atomic<int> waiting{kStorers};
        std::vector<std::thread> storers;
        storers.reserve(lists.size());
        for (const StringList &list : lists) {
          storers.emplace_back([&] {
            for (--waiting; waiting > 0;) {
            }
            if (list.store(name.c_str()) != 0) {
              ++failed;
            }
          });
        }
        for (std::thread &storer : storers) {
          storer.join();
        }
      }
      storing = false;
      for (std::thread &renamer : renamers) {
        renamer.join();
      }
      return failed.load() == 0 ? 0 : 1;
    });
    EXPECT_EQ(0, status) << (status == 99 ? "the filter did not hold" : "a store wrote in place");
    const std::string stored = Read(name);
    EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [&](const StringList &list) {
      return stored == ImageOf(TextsOf(list));
    }));
    EXPECT_EQ((std::vector<std::string>{"linked", "list", "second name"}), Names());
  }
}

// A file with more than an owner, group and mode is written in place, so that what it has
// survives and nobody gains or loses access. A store by the owner and by a privileged process
// alike.
TEST_F(Replacement, FileWithAclExtendedAttributesOrInodeFlagsIsWrittenInPlaceAndKeepsThem) {
  struct Case {
    const char *what;
    std::function<bool(const std::string &)> give; // false: this file system cannot
  };
  const std::vector<Case> cases{
      {"an ACL granting a named user read access",
       [](const std::string &name) {
         return ::chmod(name.c_str(), 0600) == 0 &&
                Shell("setfacl -m u:nobody:r '" + name + "'") == 0;
       }},
      {"a user extended attribute",
       [](const std::string &name) {
         return Shell("setfattr -n user.note -v kept '" + name + "'") == 0;
       }},
      {"the no-dump inode flag",
       [](const std::string &name) {
         const int fd = ::open(name.c_str(), O_RDONLY);
         int flags = 0;
         bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
         flags |= FS_NODUMP_FL;
         set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
         ::close(fd);
         return set;
       }},
  };
  for (const bool privileged : {true, false}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (privileged ? ", by this process" : ", by its owner"));
      const std::string own = OwnDirectory();
      const std::string name = own + "/list";
      Write(name, "old");
      if (!privileged && Privileged()) {
        ASSERT_EQ(0, ::chown(name.c_str(), kUnprivileged, kUnprivileged));
      }
      if (!c.give(name)) {
        std::printf("not on this file system, not tested: %s\n", c.what);
        std::filesystem::remove_all(own);
        continue;
      }
      const Attributes before = AttributesOf(name);
      const ino_t inode = InodeOf(name);
      const ResultCode result =
          privileged ? list_.store(name.c_str()) : StoreAsUnprivileged(list_, name);
      EXPECT_EQ(0, result);
      EXPECT_TRUE(ImageOf(texts_) == Read(name));
      EXPECT_EQ(before, AttributesOf(name));
      EXPECT_EQ(inode, InodeOf(name)) << "replaced rather than written in place";
      EXPECT_EQ((std::vector<std::string>{"list"}), Names(own));
      std::filesystem::remove_all(own);
    }
  }
}

// A directory's default ACL gives every new file an ACL; a file that has none must not gain
// one, nor a wider mode, by being stored.
TEST_F(Replacement, DefaultAclOfTheDirectoryIsNotGivenToAStoredFile) {
  const std::string name = Path("list");
  Write(name, "old");
  ASSERT_EQ(0, ::chmod(name.c_str(), 0600));
  ASSERT_EQ(0, Shell("setfacl -d -m u:nobody:rw,g::rw,o::r '" + directory_ + "'"));
  const Attributes before = AttributesOf(name);
  EXPECT_EQ(0, list_.store(name.c_str()));
  EXPECT_TRUE(ImageOf(texts_) == Read(name));
  EXPECT_EQ(before, AttributesOf(name));
}

// The exit status of a child that runs `body` in a mount namespace of its own, where `source`
// is bind-mounted over `name`: a rename over a mount point fails with EBUSY, as in a container
// whose file is mounted in. 99 when no such namespace can be had.
int OverABindMount(const std::string &source, const std::string &name,
                   const std::function<int()> &body) {
  return ExitStatusInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      // An ordinary user may get one in a user namespace of its own.
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return 99;
      }
      const auto put = [](const char *file, const std::string &text) {
        FILE *out = std::fopen(file, "w");
        return out != nullptr && std::fputs(text.c_str(), out) >= 0 && std::fclose(out) == 0;
      };
      if (!put("/proc/self/setgroups", "deny") ||
          !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        return 99;
      }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return 99;
    }
    return body();
  });
}

TEST_F(Replacement, RenameThatFailsIsWrittenInPlace) {
  const std::string source = Path("mounted");
  const std::string name = Path("list");
  Write(source, "old source");
  Write(name, "old name");
  const int status = OverABindMount(source, name, [&] { return -list_.store(name.c_str()); });
  if (status == 99) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  EXPECT_EQ(0, status);
  // Written through the mount point, into the mounted file.
  EXPECT_TRUE(ImageOf(texts_) == Read(source));
  EXPECT_EQ("old name", Read(name));
  EXPECT_EQ((std::vector<std::string>{"list", "mounted"}), Names());
}

// ---- The same module with a body of any bytes, as the program's other files use it ----------

class ReplacementWithAnyBody : public StorageDirectory {};

// Writes `bytes`, and notes how it found the file each time it was called.
class TextBody {
public:
  explicit TextBody(std::string_view bytes) : bytes_(bytes) {}

  bool operator()(int fd) const noexcept {
    struct stat info {};
    const bool fresh =
        ::fstat(fd, &info) == 0 && info.st_size == 0 && ::lseek(fd, 0, SEEK_CUR) == 0;
    freshEachTime_ = freshEachTime_ && fresh;
    ++calls_;
    return ::write(fd, bytes_.data(), bytes_.size()) == static_cast<ssize_t>(bytes_.size());
  }

  int Calls() const { return calls_; }
  bool FreshEachTime() const { return freshEachTime_; }

private:
  std::string_view bytes_;
  mutable int calls_ = 0;
  mutable bool freshEachTime_ = true;
};

TEST_F(ReplacementWithAnyBody, NewFileGetsTheModeAskedForAndAnExistingOneKeepsItsOwn) {
  const mode_t umask = ::umask(022);
  const TextBody history("one\ntwo\n");
  EXPECT_EQ(Written::kDone, WriteFile(Path("history").c_str(), history, 0600));
  EXPECT_EQ("one\ntwo\n", Read(Path("history")));
  EXPECT_EQ(0600U, Mode(Path("history")));
  EXPECT_EQ(Written::kDone, WriteFile(Path("default").c_str(), history));
  EXPECT_EQ(0644U, Mode(Path("default"))); // 0666 less the umask, as "wb" gives
  Write(Path("shared"), "old");
  ASSERT_EQ(0, ::chmod(Path("shared").c_str(), 0640));
  const ino_t inode = Status(Path("shared")).st_ino;
  EXPECT_EQ(Written::kDone, WriteFile(Path("shared").c_str(), history, 0600));
  EXPECT_EQ("one\ntwo\n", Read(Path("shared")));
  EXPECT_EQ(0640U, Mode(Path("shared")));
  EXPECT_NE(inode, Status(Path("shared")).st_ino) << "written in place";
  EXPECT_EQ(3, history.Calls()); // once for each file
  EXPECT_TRUE(history.FreshEachTime());
  ::umask(umask);
  EXPECT_EQ((std::vector<std::string>{"default", "history", "shared"}), Names());
}

TEST_F(ReplacementWithAnyBody, FailingBodyOrNameLeavesTheOldFileAndErrnoTellingWhy) {
  Write(Path("kept"), "old");
  const auto failing = [](int) noexcept {
    errno = EIO;
    return false;
  };
  errno = 0;
  EXPECT_EQ(Written::kFailed, WriteFile(Path("kept").c_str(), failing));
  EXPECT_EQ(EIO, errno);
  EXPECT_EQ("old", Read(Path("kept")));
  errno = 0;
  EXPECT_EQ(Written::kFailed, WriteFile(Path("new").c_str(), failing));
  EXPECT_EQ(EIO, errno);
  errno = 0;
  const TextBody body("never");
  EXPECT_EQ(Written::kRefused, WriteFile(directory_.c_str(), body));
  EXPECT_EQ(EISDIR, errno);
  EXPECT_EQ(0, body.Calls());
  EXPECT_EQ((std::vector<std::string>{"kept"}), Names());
}

// A name without a file where no file can be made says why, also where nothing may be written
// in place: creating the file in place would fail the same way.
TEST_F(ReplacementWithAnyBody, NewNameWhereNoFileCanBeMadeSaysWhy) {
  const std::string closed = Path("closed");
  ASSERT_EQ(0, ::mkdir(closed.c_str(), 0555));
  const std::string name = closed + "/history";
  const int status = AsUnprivileged([&] {
    const TextBody body("never");
    int failures = 0;
    for (const InPlace inPlace : {InPlace::kAllowed, InPlace::kNever}) {
      errno = 0;
      const Written written = WriteFile(name.c_str(), body, 0600, inPlace);
      failures += written != Written::kRefused || errno != EACCES || body.Calls() != 0 ? 1 : 0;
    }
    return failures;
  });
  EXPECT_EQ(0, status);
  EXPECT_TRUE(std::filesystem::is_empty(closed));
}

// A complete new file that cannot take the name (a mount point) goes, and the body writes the
// file itself once more, from the start of the emptied file.
TEST_F(ReplacementWithAnyBody, BodyIsWrittenAgainIntoTheFileWhenTheNewOneCannotTakeTheName) {
  const std::string source = Path("mounted");
  const std::string name = Path("history");
  Write(source, std::string(100, 'o'));
  Write(name, "old name");
  const int status = OverABindMount(source, name, [&] {
    const TextBody body("twice");
    const Written written = WriteFile(name.c_str(), body);
    return written == Written::kDone && body.Calls() == 2 && body.FreshEachTime() ? 0 : 1;
  });
  if (status == 99) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  EXPECT_EQ(0, status);
  EXPECT_EQ("twice", Read(source));
  EXPECT_EQ("old name", Read(name));
  EXPECT_EQ((std::vector<std::string>{"history", "mounted"}), Names());
}

} // namespace
