// Fuzz support: a private working directory for the files that a fuzz target creates.
#pragma once

#include <filesystem>

// While it exists, the working directory is a private scratch directory under the temporary
// directory, made on first use and removed at exit; the previous working directory comes back
// afterwards, so that libFuzzer's own relative paths keep their meaning.
class InScratchDirectory {
public:
  InScratchDirectory();
  ~InScratchDirectory();
  InScratchDirectory(const InScratchDirectory &) = delete;
  InScratchDirectory &operator=(const InScratchDirectory &) = delete;

private:
  std::filesystem::path previous_;
};

// Removes everything inside the working directory, so that a run starts from no files.
void EmptyScratchDirectory();
