// Rows that append, assign, sort, store and restore whole lists.
#include "command_table.h"
#include "freed_memory.h"
#include "row_support.h"

#include <cstring>

namespace rows {

bool Append(RowContext &row, const Arguments & /*arguments*/) {
  Guarded(row, messages::kError, [&row] { row.list += row.other; });
  return true;
}

bool Assign(RowContext &row, const Arguments & /*arguments*/) {
  Guarded(row, messages::kError, [&row] { row.list = row.other; });
  return true;
}

bool Sort(RowContext &row, const Arguments & /*arguments*/) {
  ReportFailure(row, row.list.qsort(::strcmp), row.texts.empty);
  return true;
}

// A file name that was cut would name another file: it is refused before anything is opened,
// and the list stays as it was.
bool Store(RowContext &row, const Arguments &arguments) {
  if (arguments.nameCut) {
    row.out.Print(messages::kError);
    return true;
  }
  ReportFailure(row, row.list.store(arguments.text), messages::kError);
  return true;
}

// The elements restored over are released before the file is read.
bool Restore(RowContext &row, const Arguments &arguments) {
  if (arguments.nameCut) {
    row.out.Print(messages::kError);
    return true;
  }
  stringlist::ResultCode result = 0;
  if (row.list.NumOfElements() > 0) {
    const ReturningFreedMemory returning;
    result = row.list.restore(arguments.text);
  } else {
    result = row.list.restore(arguments.text);
  }
  ReportFailure(row, result, messages::kError);
  return true;
}

} // namespace rows
