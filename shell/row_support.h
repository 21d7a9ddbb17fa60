// What the rows share: reporting a failed result, and the guard.
#pragma once

#include "command_table.h"

#include <string_view>

namespace rows {

inline void ReportFailure(RowContext &row, stringlist::ResultCode result,
                          std::string_view message) {
  if (result < 0) {
    row.out.Print(message);
  }
}

// Runs an operation that may throw and prints its result; anything thrown prints `error`.
template <typename Operation>
void Guarded(RowContext &row, std::string_view error, Operation operation) {
  try {
    operation();
  } catch (...) {
    row.out.Print(error);
  }
}

} // namespace rows
