// The files of the command line read as one input.
#include "input_files.h"

#include "messages.h"
#include "standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// errno for a descriptor that cannot be read as commands, or 0.
int Unreadable(int fd) noexcept {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return errno;
  }
  return S_ISDIR(status.st_mode) ? EISDIR : 0;
}

} // namespace

InputFiles::~InputFiles() {
  CloseAll();
}

void InputFiles::CloseAll() noexcept {
  for (const File &file : files_) {
    // Standard input is not ours to close and may be listed more than once, so it is told apart by
    // descriptor.
    if (file.fd != standardInput_) {
      close(file.fd);
    }
  }
  files_.clear();
  current_ = 0;
}

std::optional<InputFiles::Failure> InputFiles::Open(const std::vector<std::string> &names) {
  CloseAll();
  for (const std::string &name : names) {
    const bool standardInput = name == messages::command_line::kStandardInputName;
    const int fd = standardInput ? standardInput_ : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    int error = 0;
    if (fd < 0) {
      error = standardInput ? EBADF : errno; // a standard input closed at start stays closed
    } else {
      // Listed before the check, so that CloseAll also closes this descriptor when Unreadable
      // refuses it.
      files_.push_back({name, fd});
      error = Unreadable(fd);
    }
    if (error != 0) {
      // The error is already saved, so the close calls made here cannot change it through errno.
      CloseAll();
      return Failure{name, error};
    }
  }
  return std::nullopt;
}

bool InputFiles::AtKeyboard() const noexcept {
  // The bounds check covers an object with no files open and the time after the last file has
  // ended.
  return keyboard_ != nullptr && current_ < files_.size() && files_[current_].fd == standardInput_;
}

bool InputFiles::Typed() const noexcept {
  return AtKeyboard() && keyboard_->Typed();
}

InputSource::Filled InputFiles::Fill(std::string &buffer, Purpose purpose) {
  for (; current_ < files_.size(); ++current_) {
    reader_.SetDescriptor(files_[current_].fd);
    const Filled filled =
        AtKeyboard() ? keyboard_->Fill(buffer, purpose) : reader_.Fill(buffer, purpose);
    // The end of a file moves on within the same call: with two files, current_ goes from 0 to 1
    // and the second is read at once. A read error leaves current_ in place for FailedName. Failed
    // output stops the loop before another file is read.
    if (filled.outcome != Outcome::kEndOfInput || out_.Failed()) {
      return filled;
    }
  }
  return {Outcome::kEndOfInput};
}
