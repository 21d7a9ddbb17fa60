// The program's standard streams: reading and writing their descriptors, the state the program
// found them in, and the line it leaves on standard error when one of them fails.
#pragma once

#include "console_output.h"
#include "console_reader.h"
#include "error_lines.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

struct SessionEnd;

// Descriptors 0, 1 and 2 as the program found them: each its own number, or -1 when it was
// closed at start.
struct StandardStreams {
  int input;
  int output;
  int error;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the
// session opens later takes its number (console bytes would go into it), and says which ones
// were closed: the session treats those as closed still.
StandardStreams TakeStandardStreams() noexcept;

// Writes one line on standard error (`fd`): the program's name, `parts` and a line feed. It
// allocates nothing, so that it works when memory has run out, and nothing stops it: a line
// that cannot be written is left unwritten.
void WriteErrorLine(int fd, std::initializer_list<std::string_view> parts) noexcept;

// A session's lines on standard error, written there as WriteErrorLine writes.
class DescriptorErrorLines final : public ErrorLines {
public:
  explicit DescriptorErrorLines(int fd) : fd_(fd) {}

  void Write(std::initializer_list<std::string_view> parts) noexcept override {
    WriteErrorLine(fd_, parts);
  }

private:
  int fd_;
};

// Writes the one line that a failed read or write leaves on standard error (none for any other
// end), and returns the program's exit status.
int ReportEnd(const SessionEnd &end, const StandardStreams &streams) noexcept;

// Reads a file descriptor in the chunks that are there. A descriptor of -1 fails every read as
// a closed one would. Nothing here is ever interrupted: a signal's EINTR is read again.
class DescriptorSource final : public InputSource {
public:
  explicit DescriptorSource(int fd) : fd_(fd) {}

  // Reads another descriptor from now on (the next of several files).
  void SetDescriptor(int fd) noexcept { fd_ = fd; }

  Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) override;

private:
  int fd_;
};

// Output to a file descriptor. A descriptor of -1 fails every write as a closed one would.
class DescriptorOutput final : public ConsoleOutput {
public:
  explicit DescriptorOutput(int fd, std::size_t bufferSize = kDefaultBufferSize)
      : ConsoleOutput(bufferSize), fd_(fd) {}

private:
  int Deliver(std::string_view bytes) override;

  int fd_;
};
