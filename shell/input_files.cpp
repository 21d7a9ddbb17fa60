// The files of the command line read as one input.
#include "input_files.h"

#include "messages.h"
#include "standard_streams.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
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

// Whether a read of `fd` would find the end at once: a regular file read to its size, a pipe or
// FIFO that holds nothing and whose writers are gone. Of anything else only a read can tell.
bool HasEnded(int fd) noexcept {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return false;
  }
  if (S_ISREG(status.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && at >= status.st_size;
  }
  if (S_ISFIFO(status.st_mode)) {
    pollfd input{fd, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLHUP) != 0 &&
           (input.revents & POLLIN) == 0;
  }
  return false;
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

std::size_t InputFiles::KeyboardTurn() const noexcept {
  if (keyboard_ != nullptr) {
    for (std::size_t file = current_; file < files_.size(); ++file) {
      if (files_[file].fd == standardInput_) {
        return file;
      }
      if (!HasEnded(files_[file].fd)) {
        break;
      }
    }
  }
  return files_.size();
}

std::size_t InputFiles::FirstKeyboard() const noexcept {
  std::size_t file = 0;
  while (file < files_.size() && files_[file].fd != standardInput_) {
    ++file;
  }
  return file;
}

bool InputFiles::EchoesLines() const noexcept {
  const std::size_t keyboard = FirstKeyboard();
  return keyboard_ != nullptr && keyboard < files_.size() && current_ < keyboard;
}

bool InputFiles::EndsOnALineOfItsOwn() const noexcept {
  return keyboard_ != nullptr && FirstKeyboard() < current_;
}

bool InputFiles::ShowsPrompt() const noexcept {
  return KeyboardTurn() < files_.size() && keyboard_->ShowsPrompt();
}

// A prompt comes with the wait at which the keyboard's turn comes: the files before it find
// their ends at once, and the keyboard shows it.
InputSource::Filled InputFiles::Fill(std::string &buffer, Purpose purpose,
                                     std::string_view prompt) {
  for (; current_ < files_.size(); ++current_) {
    reader_.SetDescriptor(files_[current_].fd);
    const Filled filled = AtKeyboard() ? keyboard_->Fill(buffer, purpose, prompt)
                                       : reader_.Fill(buffer, purpose, prompt);
    if (filled.outcome != Outcome::kEndOfInput) {
      return filled;
    }
  }
  return {Outcome::kEndOfInput};
}
