// The command table: one row per keyword, each saying which list it acts on, which arguments
// the loop reads for it, and the handler that the loop then calls with their values.
#pragma once

#include "console_output.h"
#include "messages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <stringlist/string_list.h>

// What a row works with: its own list and that list's texts, the other list (the operand of
// "1+=2", the second list of a self test) and the console output.
struct RowContext {
  stringlist::StringList &list;
  const messages::ListTexts &texts;
  stringlist::StringList &other;
  ConsoleOutput &out;
};

// The values the loop read for a row, each in the slot of its argument's kind.
struct Arguments {
  const char *text = ""; // a text or a file name, as the list operations take it
  bool nameCut = false;  // the file-name line was longer than a line may be
  std::int32_t index = 0;
  std::int32_t secondIndex = 0;
};

// A row's action, given its context and its arguments; returns whether the session goes on.
using RowFunction = bool(RowContext &row, const Arguments &arguments);
using RowHandler = RowFunction *;

enum class ListSide : unsigned char { kList1, kList2 };

// An argument a row reads: which kind of value, and the prompt that asks for it.
enum class ArgumentKind : unsigned char { kNone, kText, kIndex, kSecondIndex, kFileName };

struct Argument {
  ArgumentKind kind = ArgumentKind::kNone;
  std::string_view prompt;
};

inline constexpr std::size_t kMaxArguments = 2;

struct CommandRow {
  // The handler is taken by reference, so that no row can be without one.
  constexpr CommandRow(std::string_view keyword, RowFunction &handler, ListSide side,
                       std::array<Argument, kMaxArguments> arguments = {})
      : keyword(keyword), handler(&handler), side(side), arguments(arguments) {}

  std::string_view keyword;
  RowHandler handler;
  ListSide side; // the list the row acts on; the other one is its operand
  std::array<Argument, kMaxArguments> arguments; // read in this order; kNone ends them
};

inline constexpr std::size_t kCommandCount = 76;

// The rows of each group, defined beside their handlers.
namespace rows {
bool AddToHead(RowContext &row, const Arguments &arguments);
bool AddToTail(RowContext &row, const Arguments &arguments);
bool Clean(RowContext &row, const Arguments &arguments);
bool IsEmpty(RowContext &row, const Arguments &arguments);
bool NumOfElements(RowContext &row, const Arguments &arguments);
bool PrintState(RowContext &row, const Arguments &arguments);
bool Help(RowContext &row, const Arguments &arguments);
bool Exit(RowContext &row, const Arguments &arguments);

bool AtBase(RowContext &row, const Arguments &arguments);
bool AtHead(RowContext &row, const Arguments &arguments);
bool AtTail(RowContext &row, const Arguments &arguments);
bool Current(RowContext &row, const Arguments &arguments);
bool GetCurIndex(RowContext &row, const Arguments &arguments);
bool GoToHead(RowContext &row, const Arguments &arguments);
bool GoToIndex(RowContext &row, const Arguments &arguments);
bool GoToNext(RowContext &row, const Arguments &arguments);
bool GoToPrev(RowContext &row, const Arguments &arguments);
bool GoToTail(RowContext &row, const Arguments &arguments);
bool LenOfCurrent(RowContext &row, const Arguments &arguments);
bool LenOfElm(RowContext &row, const Arguments &arguments);
bool Element(RowContext &row, const Arguments &arguments);

bool InsAfter(RowContext &row, const Arguments &arguments);
bool InsBefore(RowContext &row, const Arguments &arguments);
bool Insert(RowContext &row, const Arguments &arguments);
bool Delete(RowContext &row, const Arguments &arguments);
bool DeleteCurrent(RowContext &row, const Arguments &arguments);
bool MoveForward(RowContext &row, const Arguments &arguments);
bool MoveBackward(RowContext &row, const Arguments &arguments);
bool Swap(RowContext &row, const Arguments &arguments);

bool Append(RowContext &row, const Arguments &arguments);
bool Assign(RowContext &row, const Arguments &arguments);
bool Sort(RowContext &row, const Arguments &arguments);
bool Store(RowContext &row, const Arguments &arguments);
bool Restore(RowContext &row, const Arguments &arguments);

bool Test01(RowContext &row, const Arguments &arguments);
bool Test02(RowContext &row, const Arguments &arguments);
bool Test03(RowContext &row, const Arguments &arguments);
bool Test04(RowContext &row, const Arguments &arguments);
bool Test05(RowContext &row, const Arguments &arguments);
} // namespace rows

// What the rows below are written with: the arguments they declare, by kind and prompt, and
// the list they act on.
namespace row_parts {
inline constexpr Argument kText{ArgumentKind::kText, messages::kInputString};
inline constexpr Argument kIndex{ArgumentKind::kIndex, messages::kInputIndex};
inline constexpr Argument kFirstIndex{ArgumentKind::kIndex, messages::kInputFirstIndex};
inline constexpr Argument kSecondIndex{ArgumentKind::kSecondIndex, messages::kInputSecondIndex};
inline constexpr Argument kOutputFile{ArgumentKind::kFileName, messages::kInputOutputFile};
inline constexpr Argument kInputFile{ArgumentKind::kFileName, messages::kInputInputFile};
inline constexpr ListSide k1 = ListSide::kList1;
inline constexpr ListSide k2 = ListSide::kList2;
} // namespace row_parts

// Every keyword's row, in the order the help overview and the manual list them. "Exit" and
// "help" act on no list; they are given list 1's context.
inline constexpr auto kCommandTable = [] {
  using namespace row_parts;
  return std::to_array<CommandRow>({
      {"1AddToHead", rows::AddToHead, k1, {kText}},
      {"1AddToTail", rows::AddToTail, k1, {kText}},
      {"1AtBase", rows::AtBase, k1},
      {"1AtHead", rows::AtHead, k1},
      {"1AtTail", rows::AtTail, k1},
      {"1Clean", rows::Clean, k1},
      {"1Current", rows::Current, k1},
      {"1Delete", rows::Delete, k1, {kIndex}},
      {"1DeleteCurrent", rows::DeleteCurrent, k1},
      {"1GetCurIndex", rows::GetCurIndex, k1},
      {"1GoToHead", rows::GoToHead, k1},
      {"1GoToIndex", rows::GoToIndex, k1, {kIndex}},
      {"1GoToNext", rows::GoToNext, k1},
      {"1GoToPrev", rows::GoToPrev, k1},
      {"1GoToTail", rows::GoToTail, k1},
      {"1InsAfter", rows::InsAfter, k1, {kText}},
      {"1InsBefore", rows::InsBefore, k1, {kText}},
      {"1Insert", rows::Insert, k1, {kText, kIndex}},
      {"1IsEmpty", rows::IsEmpty, k1},
      {"1LenOfCurrent", rows::LenOfCurrent, k1},
      {"1LenOfElm", rows::LenOfElm, k1, {kIndex}},
      {"1MoveBackward", rows::MoveBackward, k1},
      {"1MoveForward", rows::MoveForward, k1},
      {"1NumOfElements", rows::NumOfElements, k1},
      {"1[]", rows::Element, k1, {kIndex}},
      {"1+=2", rows::Append, k1},
      {"1=2", rows::Assign, k1},
      {"1qsort", rows::Sort, k1},
      {"1restore", rows::Restore, k1, {kInputFile}},
      {"1store", rows::Store, k1, {kOutputFile}},
      {"1swap", rows::Swap, k1, {kFirstIndex, kSecondIndex}},
      {"1PrintState", rows::PrintState, k1},

      {"2AddToHead", rows::AddToHead, k2, {kText}},
      {"2AddToTail", rows::AddToTail, k2, {kText}},
      {"2AtBase", rows::AtBase, k2},
      {"2AtHead", rows::AtHead, k2},
      {"2AtTail", rows::AtTail, k2},
      {"2Clean", rows::Clean, k2},
      {"2Current", rows::Current, k2},
      {"2Delete", rows::Delete, k2, {kIndex}},
      {"2DeleteCurrent", rows::DeleteCurrent, k2},
      {"2GetCurIndex", rows::GetCurIndex, k2},
      {"2GoToHead", rows::GoToHead, k2},
      {"2GoToIndex", rows::GoToIndex, k2, {kIndex}},
      {"2GoToNext", rows::GoToNext, k2},
      {"2GoToPrev", rows::GoToPrev, k2},
      {"2GoToTail", rows::GoToTail, k2},
      {"2InsAfter", rows::InsAfter, k2, {kText}},
      {"2InsBefore", rows::InsBefore, k2, {kText}},
      {"2Insert", rows::Insert, k2, {kText, kIndex}},
      {"2IsEmpty", rows::IsEmpty, k2},
      {"2LenOfCurrent", rows::LenOfCurrent, k2},
      {"2LenOfElm", rows::LenOfElm, k2, {kIndex}},
      {"2MoveBackward", rows::MoveBackward, k2},
      {"2MoveForward", rows::MoveForward, k2},
      {"2NumOfElements", rows::NumOfElements, k2},
      {"2[]", rows::Element, k2, {kIndex}},
      {"2+=1", rows::Append, k2},
      {"2=1", rows::Assign, k2},
      {"2qsort", rows::Sort, k2},
      {"2restore", rows::Restore, k2, {kInputFile}},
      {"2store", rows::Store, k2, {kOutputFile}},
      {"2swap", rows::Swap, k2, {kFirstIndex, kSecondIndex}},
      {"2PrintState", rows::PrintState, k2},

      {"1Test01", rows::Test01, k1},
      {"2Test01", rows::Test01, k2},
      {"1Test02", rows::Test02, k1},
      {"2Test02", rows::Test02, k2},
      {"1Test03", rows::Test03, k1},
      {"2Test03", rows::Test03, k2},
      {"1Test04", rows::Test04, k1},
      {"2Test04", rows::Test04, k2},
      {"1Test05", rows::Test05, k1},
      {"2Test05", rows::Test05, k2},

      {"Exit", rows::Exit, k1},
      {"help", rows::Help, k1},
  });
}();

// What makes a table well-formed, checked at compile time: a dropped or an added row, an
// empty or a repeated keyword, or a malformed argument list fails the build (and a row
// without a handler does not compile at all).
namespace table_checks {

template <typename Table> constexpr bool EveryKeywordIsSet(const Table &table) {
  return std::ranges::none_of(table, [](const CommandRow &row) { return row.keyword.empty(); });
}

template <typename Table> constexpr bool KeywordsAreUnique(const Table &table) {
  for (auto row = table.begin(); row != table.end(); ++row) {
    if (std::any_of(row + 1, table.end(),
                    [&row](const CommandRow &later) { return later.keyword == row->keyword; })) {
      return false;
    }
  }
  return true;
}

// Each argument has a prompt and a value slot of its own, none follows a kNone, and a second
// index follows an index.
constexpr bool ArgumentsAreWellFormed(const CommandRow &row) {
  bool ended = false;
  bool text = false;
  bool index = false;
  bool second = false;
  for (const Argument &argument : row.arguments) {
    bool *slot = nullptr;
    switch (argument.kind) {
    case ArgumentKind::kNone:
      ended = true;
      continue;
    case ArgumentKind::kText:
    case ArgumentKind::kFileName:
      slot = &text;
      break;
    case ArgumentKind::kIndex:
      slot = &index;
      break;
    case ArgumentKind::kSecondIndex:
      slot = &second;
      break;
    }
    if (ended || *slot || argument.prompt.empty() || (slot == &second && !index)) {
      return false;
    }
    *slot = true;
  }
  return true;
}

template <typename Table> constexpr bool EveryRowsArgumentsAreWellFormed(const Table &table) {
  return std::ranges::all_of(table, ArgumentsAreWellFormed);
}

} // namespace table_checks

static_assert(kCommandTable.size() == kCommandCount, "the table has one row for each keyword");
static_assert(table_checks::EveryKeywordIsSet(kCommandTable), "every row has a keyword");
static_assert(table_checks::KeywordsAreUnique(kCommandTable), "no keyword is in two rows");
static_assert(table_checks::EveryRowsArgumentsAreWellFormed(kCommandTable),
              "every argument has a prompt and a value of its own");

// The row whose keyword equals `command` byte for byte, or null. A command is a C string to
// the rows: bytes from a zero byte on are not part of it, so an empty one finds no row.
const CommandRow *FindRow(std::string_view command) noexcept;
