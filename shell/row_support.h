// What the rows share: asking for arguments, reporting a failed result, and the guard.
#pragma once

#include "command_table.h"
#include "console_output.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace rows {

// Prints the prompt and reads a text line into the session's text buffer; false when input
// ended instead.
inline bool ReadText(RowContext &row, std::string_view prompt) {
  Print(row.out, prompt);
  return row.reader.ReadText(row.text) != ConsoleReader::Status::kEndOfInput;
}

// Prints the prompt and reads an index; false when input ended instead. An index that could
// not be read becomes 0, which every operation rejects as out of range.
inline bool ReadIndex(RowContext &row, std::string_view prompt, std::int32_t &index) {
  Print(row.out, prompt);
  switch (row.reader.ReadIndex(index)) {
  case ConsoleReader::Status::kEndOfInput:
    return false;
  case ConsoleReader::Status::kOk:
    return true;
  default:
    index = 0;
    return true;
  }
}

inline void ReportFailure(RowContext &row, ResultCode result, std::string_view message) {
  if (result < 0) {
    Print(row.out, message);
  }
}

// Runs an operation that may throw and prints its result; anything thrown prints `error`.
template <typename Operation>
void Guarded(RowContext &row, std::string_view error, Operation operation) {
  try {
    operation();
  } catch (...) {
    Print(row.out, error);
  }
}

} // namespace rows
