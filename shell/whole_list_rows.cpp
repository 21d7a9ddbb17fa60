// Rows that append, assign, sort, store and restore whole lists.
#include "command_table.h"
#include "row_support.h"

#include <cstring>
#include <ostream>

namespace rows {

bool Append(RowContext &row) {
  Guarded(row, messages::kError, [&row] { row.list += row.other; });
  return true;
}

bool Assign(RowContext &row) {
  Guarded(row, messages::kError, [&row] { row.list = row.other; });
  return true;
}

bool Sort(RowContext &row) {
  ReportFailure(row, row.list.qsort(::strcmp), row.texts.empty);
  return true;
}

bool Store(RowContext &row) {
  if (!ReadText(row, messages::kInputOutputFile)) {
    return false;
  }
  ReportFailure(row, row.list.store(row.text.c_str()), messages::kError);
  return true;
}

bool Restore(RowContext &row) {
  if (!ReadText(row, messages::kInputInputFile)) {
    return false;
  }
  ReportFailure(row, row.list.restore(row.text.c_str()), messages::kError);
  return true;
}

} // namespace rows
