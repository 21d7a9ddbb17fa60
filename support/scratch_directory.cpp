// Support: scratch directories and whole files.
#include "scratch_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// Manages the files a test leaves on disk: a uniquely named directory that lives as long as its
// object, reads and writes of whole files, and a temporary change of working directory.
// Constructors and listings throw when the file system refuses, while the destructors ignore
// errors because they must not throw.
ScratchDirectory::ScratchDirectory(std::string_view purpose) {
  std::string pattern =
      (fs::temp_directory_path() / ("stringlist-" + std::string(purpose) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
  // mkdtemp creates the directory for its owner alone; this widens it to 0755 whatever the umask.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto entry = fs::recursive_directory_iterator(path_, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    // Permissions are widened before increment descends into the directory, so its entries can be
    // listed and removed. Symbolic links are passed over because the change would follow them to a
    // directory elsewhere.
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::Names() const {
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ScratchDirectory::Empty() const {
  for (const fs::directory_entry &entry : fs::directory_iterator(path_)) {
    fs::remove_all(entry.path());
  }
}

std::string ReadFile(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  // A file that did not open gives an iterator already at its end, hence an empty string.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool WriteFile(const fs::path &path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the result.
  file.close();
  return !file.fail();
}

// The old directory is recorded before the change, so the destructor has it to go back to.
InDirectory::InDirectory(const fs::path &directory) : previous_(fs::current_path()) {
  fs::current_path(directory);
}

InDirectory::~InDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}
