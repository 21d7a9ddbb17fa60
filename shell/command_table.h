// The command table: one row per keyword, each saying which list it acts on, which arguments
// the loop reads for it, and the handler that the loop then calls with their values.
#pragma once

#include "console_output.h"
#include "error_lines.h"
#include "messages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <stringlist/string_list.h>

// The session as a row's handler sees it: the list the row acts on and that list's texts, the
// other list (the operand of "1+=2", the second list of a self test), the console output, and
// standard error for the reason of a failed store or restore.
struct SessionView {
  stringlist::StringList &list;
  const messages::ListTexts &texts;
  stringlist::StringList &other;
  ConsoleOutput &out;
  ErrorLines &errors;
};

// The values the loop read for a row, each in the slot of its argument's kind.
struct Arguments {
  const char *text = ""; // a text or a file name, as the list operations take it
  bool nameCut = false;  // the file-name line was longer than a line may be
  std::int32_t index = 0;
  std::int32_t secondIndex = 0;
};

// A row's action, given the session and the arguments the loop read for it.
using RowHandler = void(SessionView &session, const Arguments &arguments);

enum class ListSide : unsigned char { kList1, kList2 };

// Marks the row after which the session ends; that row runs no handler.
struct EndOfSession {};

// An argument a row reads: which kind of value, and the prompt that asks for it.
enum class ArgumentKind : unsigned char { kNone, kText, kIndex, kSecondIndex, kFileName };

struct Argument {
  ArgumentKind kind = ArgumentKind::kNone;
  std::string_view prompt;
};

inline constexpr std::size_t kMaxArguments = 2;

struct CommandRow {
  // The handler is taken by reference, so that only the row that ends the session is without one.
  constexpr CommandRow(std::string_view keyword, RowHandler &handler, ListSide side,
                       std::array<Argument, kMaxArguments> arguments = {})
      : keyword(keyword), handler(&handler), side(side), arguments(arguments) {}
  constexpr CommandRow(std::string_view keyword, EndOfSession /*marker*/)
      : keyword(keyword), side(ListSide::kList1), endsSession(true) {}

  std::string_view keyword;
  RowHandler *handler = nullptr;
  ListSide side; // the list the row acts on; the other one is its operand
  std::array<Argument, kMaxArguments> arguments{}; // read in this order; kNone ends them
  bool endsSession = false;
};

inline constexpr std::size_t kCommandCount = 76;

// The handlers of each group of rows, defined together in a file of their own.
namespace rows {
RowHandler AddToHead, AddToTail, Clean, IsEmpty, NumOfElements, PrintState, Help;
RowHandler AtBase, AtHead, AtTail, Current, GetCurIndex, GoToHead, GoToIndex, GoToNext, GoToPrev,
    GoToTail, LenOfCurrent, LenOfElm, Element;
RowHandler InsAfter, InsBefore, Insert, Delete, DeleteCurrent, MoveForward, MoveBackward, Swap;
RowHandler Append, Assign, Sort, Store, Restore;
RowHandler Test01, Test02, Test03, Test04, Test05;
} // namespace rows

// What the rows below are written with: the arguments they declare, by kind and prompt.
namespace row_parts {
inline constexpr Argument kText{ArgumentKind::kText, messages::kInputString};
inline constexpr Argument kIndex{ArgumentKind::kIndex, messages::kInputIndex};
inline constexpr Argument kFirstIndex{ArgumentKind::kIndex, messages::kInputFirstIndex};
inline constexpr Argument kSecondIndex{ArgumentKind::kSecondIndex, messages::kInputSecondIndex};
inline constexpr Argument kOutputFile{ArgumentKind::kFileName, messages::kInputOutputFile};
inline constexpr Argument kInputFile{ArgumentKind::kFileName, messages::kInputInputFile};
} // namespace row_parts

// Every keyword's row, in the order the help overview and the manual list them. "help" acts on
// no list; it is given list 1's view.
inline constexpr auto kCommandTable = [] {
  using namespace row_parts;
  using enum ListSide;
  return std::to_array<CommandRow>({
      {"1AddToHead", rows::AddToHead, kList1, {kText}},
      {"1AddToTail", rows::AddToTail, kList1, {kText}},
      {"1AtBase", rows::AtBase, kList1},
      {"1AtHead", rows::AtHead, kList1},
      {"1AtTail", rows::AtTail, kList1},
      {"1Clean", rows::Clean, kList1},
      {"1Current", rows::Current, kList1},
      {"1Delete", rows::Delete, kList1, {kIndex}},
      {"1DeleteCurrent", rows::DeleteCurrent, kList1},
      {"1GetCurIndex", rows::GetCurIndex, kList1},
      {"1GoToHead", rows::GoToHead, kList1},
      {"1GoToIndex", rows::GoToIndex, kList1, {kIndex}},
      {"1GoToNext", rows::GoToNext, kList1},
      {"1GoToPrev", rows::GoToPrev, kList1},
      {"1GoToTail", rows::GoToTail, kList1},
      {"1InsAfter", rows::InsAfter, kList1, {kText}},
      {"1InsBefore", rows::InsBefore, kList1, {kText}},
      {"1Insert", rows::Insert, kList1, {kText, kIndex}},
      {"1IsEmpty", rows::IsEmpty, kList1},
      {"1LenOfCurrent", rows::LenOfCurrent, kList1},
      {"1LenOfElm", rows::LenOfElm, kList1, {kIndex}},
      {"1MoveBackward", rows::MoveBackward, kList1},
      {"1MoveForward", rows::MoveForward, kList1},
      {"1NumOfElements", rows::NumOfElements, kList1},
      {"1[]", rows::Element, kList1, {kIndex}},
      {"1+=2", rows::Append, kList1},
      {"1=2", rows::Assign, kList1},
      {"1qsort", rows::Sort, kList1},
      {"1restore", rows::Restore, kList1, {kInputFile}},
      {"1store", rows::Store, kList1, {kOutputFile}},
      {"1swap", rows::Swap, kList1, {kFirstIndex, kSecondIndex}},
      {"1PrintState", rows::PrintState, kList1},

      {"2AddToHead", rows::AddToHead, kList2, {kText}},
      {"2AddToTail", rows::AddToTail, kList2, {kText}},
      {"2AtBase", rows::AtBase, kList2},
      {"2AtHead", rows::AtHead, kList2},
      {"2AtTail", rows::AtTail, kList2},
      {"2Clean", rows::Clean, kList2},
      {"2Current", rows::Current, kList2},
      {"2Delete", rows::Delete, kList2, {kIndex}},
      {"2DeleteCurrent", rows::DeleteCurrent, kList2},
      {"2GetCurIndex", rows::GetCurIndex, kList2},
      {"2GoToHead", rows::GoToHead, kList2},
      {"2GoToIndex", rows::GoToIndex, kList2, {kIndex}},
      {"2GoToNext", rows::GoToNext, kList2},
      {"2GoToPrev", rows::GoToPrev, kList2},
      {"2GoToTail", rows::GoToTail, kList2},
      {"2InsAfter", rows::InsAfter, kList2, {kText}},
      {"2InsBefore", rows::InsBefore, kList2, {kText}},
      {"2Insert", rows::Insert, kList2, {kText, kIndex}},
      {"2IsEmpty", rows::IsEmpty, kList2},
      {"2LenOfCurrent", rows::LenOfCurrent, kList2},
      {"2LenOfElm", rows::LenOfElm, kList2, {kIndex}},
      {"2MoveBackward", rows::MoveBackward, kList2},
      {"2MoveForward", rows::MoveForward, kList2},
      {"2NumOfElements", rows::NumOfElements, kList2},
      {"2[]", rows::Element, kList2, {kIndex}},
      {"2+=1", rows::Append, kList2},
      {"2=1", rows::Assign, kList2},
      {"2qsort", rows::Sort, kList2},
      {"2restore", rows::Restore, kList2, {kInputFile}},
      {"2store", rows::Store, kList2, {kOutputFile}},
      {"2swap", rows::Swap, kList2, {kFirstIndex, kSecondIndex}},
      {"2PrintState", rows::PrintState, kList2},

      {"1Test01", rows::Test01, kList1},
      {"2Test01", rows::Test01, kList2},
      {"1Test02", rows::Test02, kList1},
      {"2Test02", rows::Test02, kList2},
      {"1Test03", rows::Test03, kList1},
      {"2Test03", rows::Test03, kList2},
      {"1Test04", rows::Test04, kList1},
      {"2Test04", rows::Test04, kList2},
      {"1Test05", rows::Test05, kList1},
      {"2Test05", rows::Test05, kList2},

      {"Exit", EndOfSession{}},
      {"help", rows::Help, kList1},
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

// Runs the row's handler. An ErrorCode that no row guards (memory running out inside a sort or
// a self test), or memory running out where nothing makes an ErrorCode of it, prints the error
// text: the session goes on with the lists as the operation left them.
void RunRow(const CommandRow &row, SessionView &session, const Arguments &arguments);
