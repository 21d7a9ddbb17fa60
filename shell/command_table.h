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

class SessionFile;

// The session as a row's handler sees it: the list the row acts on and the messages that name
// it, and the other list (the operand of "1+=2", the second list of a self test). Then the
// console output, standard error for the reason of a failed store or restore, and the file that
// keeps the session (-s), which no store may write over.
struct SessionView {
  stringlist::StringList &list;
  const messages::ListMessages &messages;
  stringlist::StringList &other;
  ConsoleOutput &out;
  ErrorLines &errors;
  const SessionFile *sessionFile = nullptr; // none without -s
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

// The list a row acts on: MyList1 or MyList2.
enum class WhichList : unsigned char { kFirst, kSecond };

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
  constexpr CommandRow(std::string_view keyword, RowHandler &handler, WhichList actsOn,
                       std::array<Argument, kMaxArguments> arguments = {})
      : keyword(keyword), handler(&handler), actsOn(actsOn), arguments(arguments) {}
  constexpr CommandRow(std::string_view keyword, EndOfSession /*marker*/)
      : keyword(keyword), actsOn(WhichList::kFirst), endsSession(true) {}

  std::string_view keyword;
  RowHandler *handler = nullptr;
  WhichList actsOn;                                // the other list is its operand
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
  using enum WhichList;
  return std::to_array<CommandRow>({
      {"1AddToHead", rows::AddToHead, kFirst, {kText}},
      {"1AddToTail", rows::AddToTail, kFirst, {kText}},
      {"1AtBase", rows::AtBase, kFirst},
      {"1AtHead", rows::AtHead, kFirst},
      {"1AtTail", rows::AtTail, kFirst},
      {"1Clean", rows::Clean, kFirst},
      {"1Current", rows::Current, kFirst},
      {"1Delete", rows::Delete, kFirst, {kIndex}},
      {"1DeleteCurrent", rows::DeleteCurrent, kFirst},
      {"1GetCurIndex", rows::GetCurIndex, kFirst},
      {"1GoToHead", rows::GoToHead, kFirst},
      {"1GoToIndex", rows::GoToIndex, kFirst, {kIndex}},
      {"1GoToNext", rows::GoToNext, kFirst},
      {"1GoToPrev", rows::GoToPrev, kFirst},
      {"1GoToTail", rows::GoToTail, kFirst},
      {"1InsAfter", rows::InsAfter, kFirst, {kText}},
      {"1InsBefore", rows::InsBefore, kFirst, {kText}},
      {"1Insert", rows::Insert, kFirst, {kText, kIndex}},
      {"1IsEmpty", rows::IsEmpty, kFirst},
      {"1LenOfCurrent", rows::LenOfCurrent, kFirst},
      {"1LenOfElm", rows::LenOfElm, kFirst, {kIndex}},
      {"1MoveBackward", rows::MoveBackward, kFirst},
      {"1MoveForward", rows::MoveForward, kFirst},
      {"1NumOfElements", rows::NumOfElements, kFirst},
      {"1[]", rows::Element, kFirst, {kIndex}},
      {"1+=2", rows::Append, kFirst},
      {"1=2", rows::Assign, kFirst},
      {"1qsort", rows::Sort, kFirst},
      {"1restore", rows::Restore, kFirst, {kInputFile}},
      {"1store", rows::Store, kFirst, {kOutputFile}},
      {"1swap", rows::Swap, kFirst, {kFirstIndex, kSecondIndex}},
      {"1PrintState", rows::PrintState, kFirst},

      {"2AddToHead", rows::AddToHead, kSecond, {kText}},
      {"2AddToTail", rows::AddToTail, kSecond, {kText}},
      {"2AtBase", rows::AtBase, kSecond},
      {"2AtHead", rows::AtHead, kSecond},
      {"2AtTail", rows::AtTail, kSecond},
      {"2Clean", rows::Clean, kSecond},
      {"2Current", rows::Current, kSecond},
      {"2Delete", rows::Delete, kSecond, {kIndex}},
      {"2DeleteCurrent", rows::DeleteCurrent, kSecond},
      {"2GetCurIndex", rows::GetCurIndex, kSecond},
      {"2GoToHead", rows::GoToHead, kSecond},
      {"2GoToIndex", rows::GoToIndex, kSecond, {kIndex}},
      {"2GoToNext", rows::GoToNext, kSecond},
      {"2GoToPrev", rows::GoToPrev, kSecond},
      {"2GoToTail", rows::GoToTail, kSecond},
      {"2InsAfter", rows::InsAfter, kSecond, {kText}},
      {"2InsBefore", rows::InsBefore, kSecond, {kText}},
      {"2Insert", rows::Insert, kSecond, {kText, kIndex}},
      {"2IsEmpty", rows::IsEmpty, kSecond},
      {"2LenOfCurrent", rows::LenOfCurrent, kSecond},
      {"2LenOfElm", rows::LenOfElm, kSecond, {kIndex}},
      {"2MoveBackward", rows::MoveBackward, kSecond},
      {"2MoveForward", rows::MoveForward, kSecond},
      {"2NumOfElements", rows::NumOfElements, kSecond},
      {"2[]", rows::Element, kSecond, {kIndex}},
      {"2+=1", rows::Append, kSecond},
      {"2=1", rows::Assign, kSecond},
      {"2qsort", rows::Sort, kSecond},
      {"2restore", rows::Restore, kSecond, {kInputFile}},
      {"2store", rows::Store, kSecond, {kOutputFile}},
      {"2swap", rows::Swap, kSecond, {kFirstIndex, kSecondIndex}},
      {"2PrintState", rows::PrintState, kSecond},

      {"1Test01", rows::Test01, kFirst},
      {"2Test01", rows::Test01, kSecond},
      {"1Test02", rows::Test02, kFirst},
      {"2Test02", rows::Test02, kSecond},
      {"1Test03", rows::Test03, kFirst},
      {"2Test03", rows::Test03, kSecond},
      {"1Test04", rows::Test04, kFirst},
      {"2Test04", rows::Test04, kSecond},
      {"1Test05", rows::Test05, kFirst},
      {"2Test05", rows::Test05, kSecond},

      {"Exit", EndOfSession{}},
      {"help", rows::Help, kFirst},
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
// a self test, or Ctrl-C there), or memory running out where nothing makes an ErrorCode of it,
// prints the error text: the session goes on with the lists as the operation left them. After
// a row that Ctrl-C came during, one line on standard error says that it was interrupted.
void RunRow(const CommandRow &row, SessionView &session, const Arguments &arguments);
