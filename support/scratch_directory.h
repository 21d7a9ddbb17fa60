// Support: a fresh directory for the files a test, a fuzz target or a benchmark makes, removed
// with everything in it; and whole files read and written as bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A new directory under the temporary directory (TMPDIR), named after `purpose`. It may be
// entered and read by every user, so that a check run as an unprivileged user in a child
// process can reach the files in it. Removing it makes any subdirectory a test left read-only
// writable again first.
class ScratchDirectory {
public:
  // Throws std::system_error when no directory can be made.
  explicit ScratchDirectory(std::string_view purpose = "test");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  const std::string &path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // The names in the directory, sorted; none of its subdirectories' contents.
  std::vector<std::string> Names() const;
  // Removes everything inside, so that a run starts from no files.
  void Empty() const;

private:
  std::string path_;
};

// The bytes of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path &path);
// Makes `path` hold exactly `bytes`; returns whether every byte was written.
bool WriteFile(const std::filesystem::path &path, std::string_view bytes);

// While it exists, `directory` is the working directory; the previous one comes back after it.
class InDirectory {
public:
  explicit InDirectory(const std::filesystem::path &directory);
  ~InDirectory();
  InDirectory(const InDirectory &) = delete;
  InDirectory &operator=(const InDirectory &) = delete;

private:
  std::filesystem::path previous_;
};
