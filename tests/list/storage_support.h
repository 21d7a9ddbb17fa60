// Support for the storage tests: records as bytes, a fresh directory per test, checks run as an
// unprivileged user in a child process, and links planted in a sticky directory.
#pragma once

#include "scratch_directory.h"
#include "unprivileged.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <random>
#include <string>
#include <stringlist/string_list.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace storage_test {

using Texts = std::vector<std::string>;

// Bytes written as numbers, so that zeros and bytes of 0x80 and above read plainly.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// One record: the 32-bit little-endian size, the text and its zero.
inline std::string Record(const std::string &text) {
  const auto size = static_cast<std::uint32_t>(text.size() + 1);
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
  }
  return bytes + text + '\0';
}

// The file a list of `texts` is stored as, made here independently of the container.
inline std::string ImageOf(const Texts &texts) {
  std::string image;
  for (const std::string &text : texts) {
    image += Record(text);
  }
  return image;
}

// `count` texts of lengths from 0 to `longest`, of bytes 1 to 255.
inline Texts RandomTexts(std::uint32_t seed, std::size_t count, std::size_t longest) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(0, longest);
  std::uniform_int_distribution<int> byte(1, 0xff);
  Texts texts(count);
  for (std::string &text : texts) {
    text.resize(length(random));
    std::generate(text.begin(), text.end(), [&] { return static_cast<char>(byte(random)); });
  }
  return texts;
}

inline stringlist::StringList ListOfTexts(const Texts &texts) {
  stringlist::StringList list;
  for (const std::string &text : texts) {
    EXPECT_EQ(0, list.AddToTail(text.c_str()));
  }
  return list;
}

// The result of storing `list` as the unprivileged user; 100 when the child failed.
inline stringlist::ResultCode StoreAsUnprivileged(const stringlist::StringList &list,
                                                  const std::string &name) {
  const int status = AsUnprivileged([&] { return -list.store(name.c_str()); });
  return status >= 0 && status <= 3 ? -status : 100;
}

// How a name can lead through a link that another user planted in a sticky world-writable
// directory: a link to the file itself, or to its directory (absolute or relative, passed
// through on the way to "..", or reached from a link that the storer may follow).
enum class Route { kToTheFile, kAbsolute, kRelative, kThroughParent, kThroughAnotherLink };

struct RouteCase {
  const char *what;
  Route route;
};

inline const std::vector<RouteCase> kRoutes{
    {"a link to the file", Route::kToTheFile},
    {"an absolute link to the directory", Route::kAbsolute},
    {"a relative link to the directory", Route::kRelative},
    {"a link to a subdirectory, then ..", Route::kThroughParent},
    {"the storer's own link leading through the planted one", Route::kThroughAnotherLink},
};

// Plants `route` in `sticky` towards the file `leaf` in `directory`, a sibling of `sticky`: the
// link to the file or the directory, dl, owned by `planter`, and the storer's own link, rl, where
// the route has one, by `storer`. Returns the name that leads to the file.
inline std::string PlantRoute(const std::string &sticky, Route route, const std::string &directory,
                              const std::string &leaf, uid_t planter, uid_t storer) {
  namespace fs = std::filesystem;
  fs::remove(sticky + "/dl");
  fs::remove(sticky + "/rl");
  const std::string planted = sticky + "/dl";
  std::string name = planted + "/" + leaf;
  switch (route) {
  case Route::kToTheFile:
    fs::create_symlink(directory + "/" + leaf, planted);
    name = planted;
    break;
  case Route::kAbsolute:
  case Route::kThroughAnotherLink:
    fs::create_symlink(directory, planted);
    break;
  case Route::kRelative:
    fs::create_symlink("../" + fs::path(directory).filename().string(), planted);
    break;
  case Route::kThroughParent:
    fs::create_directories(directory + "/inner");
    fs::create_symlink(directory + "/inner", planted);
    name = planted + "/../" + leaf;
    break;
  }
  EXPECT_EQ(0, ::lchown(planted.c_str(), planter, planter));
  if (route == Route::kThroughAnotherLink) {
    name = sticky + "/rl";
    fs::create_symlink("dl/" + leaf, name);
    EXPECT_EQ(0, ::lchown(name.c_str(), storer, storer));
  }
  return name;
}

// The links that `route` plants, no other name in the sticky directory.
inline std::vector<std::string> PlantedNames(Route route) {
  if (route == Route::kThroughAnotherLink) {
    return {"dl", "rl"};
  }
  return {"dl"};
}

// A fresh directory for each test, that an unprivileged child may enter.
class StorageDirectory : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return scratch_ / name; }

  static void Write(const std::string &path, const std::string &bytes) {
    EXPECT_TRUE(WriteFile(path, bytes)) << path;
  }
  static std::string Read(const std::string &path) { return ReadFile(path); }
  // The names in a directory (this test's own by default), to see that no temporary file is
  // left behind.
  std::vector<std::string> Names(const std::string &directory = {}) const {
    if (directory.empty()) {
      return scratch_.Names();
    }
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Names of every kind a store treats apart, each holding "old" but the first: a new name,
  // an existing file, a file with a second name, and a symbolic link to the existing file.
  std::vector<std::string> EveryKindOfTarget() const {
    Write(Path("existing"), "old");
    Write(Path("linked"), "old");
    EXPECT_EQ(0, ::link(Path("linked").c_str(), Path("second name").c_str()));
    std::filesystem::create_symlink("existing", Path("symlink"));
    return {Path("new"), Path("existing"), Path("linked"), Path("symlink")};
  }
  // The names EveryKindOfTarget leaves, no other.
  static std::vector<std::string> NamesOfEveryKind() {
    return {"existing", "linked", "new", "second name", "symlink"};
  }

  static struct stat Status(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
    return info;
  }
  static mode_t Mode(const std::string &path) { return Status(path).st_mode & 07777; }

  ScratchDirectory scratch_{"storage"};
  const std::string directory_ = scratch_.path();
};

} // namespace storage_test
