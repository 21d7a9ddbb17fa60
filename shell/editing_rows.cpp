// Rows that insert, delete and reorder elements.
#include "command_table.h"
#include "row_support.h"

#include <cstdint>
#include <ostream>

namespace rows {

bool InsAfter(RowContext &row) {
  if (!ReadText(row, messages::kInputString)) {
    return false;
  }
  ReportFailure(row, row.list.InsAfter(row.text.c_str()), messages::kError);
  return true;
}

bool InsBefore(RowContext &row) {
  if (!ReadText(row, messages::kInputString)) {
    return false;
  }
  ReportFailure(row, row.list.InsBefore(row.text.c_str()), messages::kError);
  return true;
}

bool Insert(RowContext &row) {
  std::int32_t index = 0;
  if (!ReadText(row, messages::kInputString) || !ReadIndex(row, messages::kInputIndex, index)) {
    return false;
  }
  const ResultCode result = row.list.Insert(row.text.c_str(), index);
  ReportFailure(row, result, result < -2 ? messages::kBadInsertIndex : messages::kError);
  return true;
}

bool Delete(RowContext &row) {
  std::int32_t index = 0;
  if (!ReadIndex(row, messages::kInputIndex, index)) {
    return false;
  }
  ReportFailure(row, row.list.Delete(index), messages::kBadIndex);
  return true;
}

bool DeleteCurrent(RowContext &row) {
  ReportFailure(row, row.list.DeleteCurrent(), row.texts.emptyOrBase);
  return true;
}

bool MoveForward(RowContext &row) {
  ReportFailure(row, row.list.MoveForward(), row.texts.emptyOrBase);
  return true;
}

bool MoveBackward(RowContext &row) {
  ReportFailure(row, row.list.MoveBackward(), row.texts.emptyOrBase);
  return true;
}

bool Swap(RowContext &row) {
  std::int32_t first = 0;
  std::int32_t second = 0;
  if (!ReadIndex(row, messages::kInputFirstIndex, first) ||
      !ReadIndex(row, messages::kInputSecondIndex, second)) {
    return false;
  }
  ReportFailure(row, row.list.swap(first, second), messages::kBadIndices);
  return true;
}

} // namespace rows
