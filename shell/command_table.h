// The command table: one row per keyword, each a handler given the list it acts on.
#pragma once

#include "console_reader.h"
#include "messages.h"

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>

// What a row works with: its own list and that list's texts, the other list (the operand of
// "1+=2", the second list of a self test), the console, the output stream and the session's
// one text buffer, which every text and file name is read into.
struct RowContext {
  StringList &list;
  const messages::ListTexts &texts;
  StringList &other;
  ConsoleReader &reader;
  std::ostream &out;
  std::string &text;
};

// A row's handler returns false when input ended while it waited for an argument; the
// operation is then not called and the program ends.
using RowHandler = bool (*)(RowContext &row);

enum class ListSide { kList1, kList2 };

struct CommandRow {
  std::string_view keyword;
  RowHandler handler;
  ListSide side; // the list the row acts on; the other one is its operand
};

inline constexpr std::size_t kCommandCount = 76;

// The rows of each group, defined beside their handlers.
namespace rows {
bool AddToHead(RowContext &row);
bool AddToTail(RowContext &row);
bool Clean(RowContext &row);
bool IsEmpty(RowContext &row);
bool NumOfElements(RowContext &row);
bool PrintState(RowContext &row);
bool Help(RowContext &row);
bool Exit(RowContext &row);

bool AtBase(RowContext &row);
bool AtHead(RowContext &row);
bool AtTail(RowContext &row);
bool Current(RowContext &row);
bool GetCurIndex(RowContext &row);
bool GoToHead(RowContext &row);
bool GoToIndex(RowContext &row);
bool GoToNext(RowContext &row);
bool GoToPrev(RowContext &row);
bool GoToTail(RowContext &row);
bool LenOfCurrent(RowContext &row);
bool LenOfElm(RowContext &row);
bool Element(RowContext &row);

bool InsAfter(RowContext &row);
bool InsBefore(RowContext &row);
bool Insert(RowContext &row);
bool Delete(RowContext &row);
bool DeleteCurrent(RowContext &row);
bool MoveForward(RowContext &row);
bool MoveBackward(RowContext &row);
bool Swap(RowContext &row);

bool Append(RowContext &row);
bool Assign(RowContext &row);
bool Sort(RowContext &row);
bool Store(RowContext &row);
bool Restore(RowContext &row);

bool Test01(RowContext &row);
bool Test02(RowContext &row);
bool Test03(RowContext &row);
bool Test04(RowContext &row);
bool Test05(RowContext &row);
} // namespace rows

// Every keyword's row, in the order the help overview and the manual list them.
extern const std::array<CommandRow, kCommandCount> kCommandTable;

// The row whose keyword equals `command` byte for byte, or null.
const CommandRow *FindRow(std::string_view command) noexcept;

// Runs one console session: two empty lists, commands until "Exit" or the end of input.
// Returns the exit status (0).
int RunSession(InputSource &source, std::ostream &out);
int RunSession(std::istream &in, std::ostream &out);

// Called after every command with MyList1 and MyList2, so that a test can watch the lists.
using SessionObserver = std::function<void(const StringList &list1, const StringList &list2)>;
int RunSession(InputSource &source, std::ostream &out, const SessionObserver &observer);
