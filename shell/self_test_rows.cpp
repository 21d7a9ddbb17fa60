// Rows that run the self tests on the row's list (and the other list for Test03 and Test05).
#include "command_table.h"
#include "console_output.h"
#include "self_tests.h"

#include <ostream>

namespace rows {

namespace {

constexpr std::uint32_t kLoadRepetitions = 300000;
constexpr std::uint32_t kAppendRepetitions = 10;

void PrintVerdict(RowContext &row, int test, int result) {
  const messages::Verdict &verdict = messages::kVerdicts[static_cast<std::size_t>(test - 1)];
  Print(row.out, result == 0 ? verdict.passed : verdict.failed);
}

} // namespace

bool Test01(RowContext &row) {
  PrintVerdict(row, 1, ::Test01(row.list, kLoadRepetitions));
  return true;
}

bool Test02(RowContext &row) {
  PrintVerdict(row, 2, ::Test02(row.list, kLoadRepetitions));
  return true;
}

bool Test03(RowContext &row) {
  PrintVerdict(row, 3, ::Test03(row.list, row.other, kAppendRepetitions));
  return true;
}

bool Test04(RowContext &row) {
  PrintVerdict(row, 4, ::Test04(row.list, kLoadRepetitions));
  return true;
}

bool Test05(RowContext &row) {
  ::Test05(row.list, row.other, row.out);
  return true;
}

} // namespace rows
