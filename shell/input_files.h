// Commands from the files named on the command line: the files one after another as a single
// input, as a pipe from `cat` would bring them; "-" may be the keyboard instead, typed at as in
// a session without files.
#pragma once

#include "console_reader.h"
#include "standard_streams.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InputFiles final : public InputSource {
public:
  // A file that could not be opened or read: its name as given, and errno.
  struct Failure {
    std::string name;
    int error = 0;
  };

  // "-" names `standardInput`, which is read but never closed; through `keyboard` when there
  // is one, whose end (Ctrl-D) goes on with the next file.
  explicit InputFiles(int standardInput, InputSource *keyboard = nullptr)
      : standardInput_(standardInput), keyboard_(keyboard) {}
  InputFiles(const InputFiles &) = delete;
  InputFiles &operator=(const InputFiles &) = delete;
  ~InputFiles() override; // closes what it opened

  // Opens every file before any is read. A directory is refused, as it would fail at its
  // first read. Returns the first failure; then nothing is open.
  std::optional<Failure> Open(const std::vector<std::string> &names);

  // The name of the file whose read failed, once a wait has reported kReadError.
  const std::string &FailedName() const noexcept { return files_[current_].name; }

  // Reads each file as standard input is read; the end of one goes on with the next.
  Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) override;
  // The keyboard shows its prompts, from the wait at which its turn comes, so that its greeting
  // comes before that wait's prompt. That is the first wait once the files before it have ended,
  // as far as that is known without reading them (a regular file read to its size, a pipe that
  // holds nothing and that nobody writes to any more).
  bool ShowsPrompt() const noexcept override;
  bool Typed() const noexcept override;
  // The lines of the files before the keyboard's turn are echoed, so that the screen shows
  // them after their prompts as if typed; and once the keyboard's turn has passed, the session
  // ends on a line of its own, where a file's prompt may stand.
  bool EchoesLines() const noexcept override;
  bool EndsOnALineOfItsOwn() const noexcept override;

private:
  bool AtKeyboard() const noexcept;
  // The keyboard's place among the files when its turn comes at the next wait; else the
  // number of files.
  std::size_t KeyboardTurn() const noexcept;
  // The keyboard's first place among the files; the number of files where it has none.
  std::size_t FirstKeyboard() const noexcept;
  struct File {
    std::string name;
    int fd = -1;
  };

  void CloseAll() noexcept;

  int standardInput_;
  InputSource *keyboard_;
  std::vector<File> files_;
  std::size_t current_ = 0;
  DescriptorSource reader_{-1}; // of the current file
};
