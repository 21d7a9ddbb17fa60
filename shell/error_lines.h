// Where a session's lines on standard error go: the reason of a failed store or restore.
#pragma once

#include <initializer_list>
#include <string_view>

class ErrorLines {
public:
  ErrorLines() = default;
  ErrorLines(const ErrorLines &) = delete;
  ErrorLines &operator=(const ErrorLines &) = delete;
  virtual ~ErrorLines() = default;

  // One line: the program's name, `parts` and a line feed, whole. It allocates nothing, so
  // that a row that ran out of memory can still say so.
  virtual void Write(std::initializer_list<std::string_view> parts) noexcept = 0;
};
