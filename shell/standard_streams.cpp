// The program's standard streams, through their file descriptors.
#include "standard_streams.h"

#include "console_reader.h"
#include "messages.h"
#include "session.h"
#include "write_all.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace {

// What a failed read or write means: 0 when it is to be tried again, else the errno value
// that ends it. A descriptor that someone sharing it left non-blocking is waited for.
int ErrorToRetry(int fd, short ready) noexcept {
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    pollfd wanted{fd, ready, 0};
    error = ::poll(&wanted, 1, -1) >= 0 ? 0 : errno;
  }
  return error == EINTR ? 0 : error;
}

bool IsClosed(int fd) noexcept {
  return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

} // namespace

void WriteErrorLine(int fd, std::initializer_list<std::string_view> parts) noexcept {
  // Gathered for one write, so that the line arrives whole among other writers' lines: a pipe
  // takes up to PIPE_BUF bytes in one piece. A longer line goes out part by part.
  std::array<char, PIPE_BUF> line{};
  std::size_t size = messages::kErrorPrefix.size() + 1;
  for (const std::string_view part : parts) {
    size += part.size();
  }
  if (size > line.size()) {
    WriteAll(fd, messages::kErrorPrefix);
    for (const std::string_view part : parts) {
      WriteAll(fd, part);
    }
    WriteAll(fd, "\n");
    return;
  }
  char *end = std::ranges::copy(messages::kErrorPrefix, line.data()).out;
  for (const std::string_view part : parts) {
    end = std::ranges::copy(part, end).out;
  }
  *end++ = '\n';
  WriteAll(fd, {line.data(), static_cast<std::size_t>(end - line.data())});
}

InputSource::Filled DescriptorSource::Fill(std::string &buffer, Purpose /*purpose*/,
                                           std::string_view /*prompt*/) {
  // A read lands after what the buffer holds, in the room that the reader keeps for a chunk;
  // only what came stays.
  const std::size_t had = buffer.size();
  for (;;) {
    buffer.resize(had + ConsoleReader::kChunk);
    const ssize_t got = ::read(fd_, buffer.data() + had, ConsoleReader::kChunk);
    buffer.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got >= 0) {
      return {got > 0 ? Outcome::kData : Outcome::kEndOfInput};
    }
    if (const int error = ErrorToRetry(fd_, POLLIN); error != 0) {
      return {Outcome::kReadError, error};
    }
  }
}

int DescriptorOutput::Deliver(std::string_view bytes) {
  return WriteAll(fd_, bytes);
}

StandardStreams TakeStandardStreams() noexcept {
  int fds[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  for (int &fd : fds) {
    if (!IsClosed(fd)) {
      continue;
    }
    // The lower numbers are open by now, so the lowest free one is this one.
    const int placeholder = ::open("/dev/null", O_RDWR);
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
    fd = -1;
  }
  return {fds[0], fds[1], fds[2]};
}

int ReportEnd(const SessionEnd &end, const StandardStreams &streams) noexcept {
  if (ExitStatus(end) == 0) {
    return 0;
  }
  WriteErrorLine(
      streams.error,
      {end.reason == SessionEnd::Reason::kReadError ? messages::kReadError : messages::kWriteError,
       std::strerror(end.error)});
  return ExitStatus(end);
}
