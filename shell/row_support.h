// What the rows share: reporting a failed result, and the guard.
#pragma once

#include "command_table.h"

#include <string_view>
#include <stringlist/string_list.h>

namespace rows {

inline void ReportFailure(SessionView &session, stringlist::ResultCode result,
                          std::string_view message) {
  if (result < 0) {
    session.out.Print(message);
  }
}

// Runs an operation that may throw and prints its result; anything thrown prints `error`.
template <typename Operation>
void Guarded(SessionView &session, std::string_view error, Operation operation) {
  try {
    operation();
  } catch (...) {
    session.out.Print(error);
  }
}

} // namespace rows
