// The lookup of a command's row, and running one.
#include "command_table.h"

#include "messages.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <stringlist/string_list.h>

// A walk in table order: on a piped script it costs about what a hashed lookup does
// (bench/README.md, beside row (d)).
const CommandRow *FindRow(std::string_view command) noexcept {
  command = command.substr(0, command.find('\0'));
  const auto *found = std::ranges::find(kCommandTable, command, &CommandRow::keyword);
  return found != kCommandTable.end() ? found : nullptr;
}

void RunRow(const CommandRow &row, SessionView &session, const Arguments &arguments) {
  try {
    row.handler(session, arguments);
  } catch (stringlist::ErrorCode) {
    session.out.Print(messages::kError);
  } catch (const std::bad_alloc &) {
    session.out.Print(messages::kError);
  }
}
