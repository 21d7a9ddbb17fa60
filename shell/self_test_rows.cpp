// Rows that run the self tests on the row's list (and the other list for Test03 and Test05).
#include "command_table.h"
#include "self_tests.h"

#include <cstddef>
#include <cstdint>

namespace rows {

namespace {

void PrintVerdict(RowContext &row, int test, int result) {
  const messages::Verdict &verdict = messages::kVerdicts[static_cast<std::size_t>(test - 1)];
  row.out.Print(result == 0 ? verdict.passed : verdict.failed);
}

} // namespace

bool Test01(RowContext &row, const Arguments & /*arguments*/) {
  PrintVerdict(row, 1, ::Test01(row.list, kLoadRepetitions));
  return true;
}

bool Test02(RowContext &row, const Arguments & /*arguments*/) {
  PrintVerdict(row, 2, ::Test02(row.list, kLoadRepetitions));
  return true;
}

bool Test03(RowContext &row, const Arguments & /*arguments*/) {
  PrintVerdict(row, 3, ::Test03(row.list, row.other, kAppendRepetitions));
  return true;
}

bool Test04(RowContext &row, const Arguments & /*arguments*/) {
  PrintVerdict(row, 4, ::Test04(row.list, kLoadRepetitions));
  return true;
}

bool Test05(RowContext &row, const Arguments & /*arguments*/) {
  ::Test05(row.list, row.other, row.out.Stream());
  return true;
}

} // namespace rows
