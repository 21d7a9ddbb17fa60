// Rows that insert, delete and reorder elements.
#include "command_table.h"
#include "row_support.h"

using stringlist::ResultCode;

namespace rows {

bool InsAfter(RowContext &row, const Arguments &arguments) {
  ReportFailure(row, row.list.InsAfter(arguments.text), messages::kError);
  return true;
}

bool InsBefore(RowContext &row, const Arguments &arguments) {
  ReportFailure(row, row.list.InsBefore(arguments.text), messages::kError);
  return true;
}

bool Insert(RowContext &row, const Arguments &arguments) {
  const ResultCode result = row.list.Insert(arguments.text, arguments.index);
  ReportFailure(row, result, result < -2 ? messages::kBadInsertIndex : messages::kError);
  return true;
}

bool Delete(RowContext &row, const Arguments &arguments) {
  ReportFailure(row, row.list.Delete(arguments.index), messages::kBadIndex);
  return true;
}

bool DeleteCurrent(RowContext &row, const Arguments & /*arguments*/) {
  ReportFailure(row, row.list.DeleteCurrent(), row.texts.emptyOrBase);
  return true;
}

bool MoveForward(RowContext &row, const Arguments & /*arguments*/) {
  ReportFailure(row, row.list.MoveForward(), row.texts.emptyOrBase);
  return true;
}

bool MoveBackward(RowContext &row, const Arguments & /*arguments*/) {
  ReportFailure(row, row.list.MoveBackward(), row.texts.emptyOrBase);
  return true;
}

bool Swap(RowContext &row, const Arguments &arguments) {
  ReportFailure(row, row.list.swap(arguments.index, arguments.secondIndex), messages::kBadIndices);
  return true;
}

} // namespace rows
