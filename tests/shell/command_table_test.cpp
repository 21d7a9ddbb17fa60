// The command table: every keyword found exactly, named in the help overview, and a row
// that runs out of memory reported as the session goes on.
#include "command_table.h"
#include "messages.h"
#include "scripted_streams.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>

namespace {

// That keywords are unique and that there is one row for each is checked at compile time
// (command_table.h); here each keyword finds its own row.
TEST(CommandTable, EveryKeywordFindsItsRow) {
  for (const CommandRow &row : kCommandTable) {
    EXPECT_EQ(&row, FindRow(row.keyword)) << row.keyword;
  }
}

TEST(CommandTable, MatchingIsExact) {
  for (const char *command :
       {"exit", "EXIT", "Help", "1isempty", "1IsEmpty ", " 1IsEmpty", "1IsEmpt", "1IsEmptyX",
        "3IsEmpty", "1+=1", "2=2", "", "1AddToHead x"}) {
    EXPECT_EQ(nullptr, FindRow(command)) << '"' << command << '"';
  }
  // An empty view that points nowhere is not found either.
  EXPECT_EQ(nullptr, FindRow(std::string_view{}));
  // A command ends at a zero byte, as a C string does.
  EXPECT_EQ(FindRow("1IsEmpty"), FindRow(std::string_view("1IsEmpty\0x", 10)));
  EXPECT_EQ(nullptr, FindRow(std::string_view("\0"
                                              "1IsEmpty",
                                              9)));
}

TEST(CommandTable, EveryKeywordWithOneByteChangedOrCutIsNotFound) {
  // Near misses of every length land in every part of the lookup, beside keywords of their
  // own length.
  for (const CommandRow &row : kCommandTable) {
    for (std::size_t at = 0; at < row.keyword.size(); ++at) {
      for (const char replacement : {'x', '1', '2', '\x80'}) {
        std::string changed(row.keyword);
        if (changed[at] == replacement) {
          continue;
        }
        changed[at] = replacement;
        const CommandRow *found = FindRow(changed);
        EXPECT_TRUE(found == nullptr || found->keyword == changed) << '"' << changed << '"';
      }
      const std::string cut(row.keyword.substr(0, at));
      const CommandRow *found = FindRow(cut);
      EXPECT_TRUE(found == nullptr || found->keyword == cut) << '"' << cut << '"';
    }
  }
}

TEST(CommandTable, HelpOverviewNamesEveryKeyword) {
  std::string help;
  for (const std::string_view line : messages::kHelp) {
    help += line;
  }
  for (const CommandRow &row : kCommandTable) {
    std::string generic(row.keyword);
    for (char &c : generic) {
      if (c == '1' || c == '2') {
        c = '#';
      }
    }
    // Self tests are written "#Test@@" in the overview.
    if (generic.starts_with("#Test")) {
      generic = "#Test@@";
    }
    EXPECT_NE(std::string::npos, help.find(generic)) << row.keyword;
  }
}

// Memory running out inside a row, as the container's ErrorCode or as a std::bad_alloc from
// anything else the row calls, prints the error text instead of ending the program; the list
// keeps what the row did before.
TEST(CommandTable, RowThatRunsOutOfMemoryPrintsTheErrorText) {
  struct Case {
    const char *name;
    RowHandler *handler;
  };
  const Case cases[] = {
      {"ErrorCode",
       [](SessionView &session, const Arguments & /*arguments*/) {
         session.list.AddToTail("kept");
         throw stringlist::ErrorCode{-1};
       }},
      {"std::bad_alloc",
       [](SessionView &session, const Arguments & /*arguments*/) {
         session.list.AddToTail("kept");
         throw std::bad_alloc();
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    stringlist::StringList list;
    stringlist::StringList other;
    StringOutput out;
    scripted::ErrorLinesInto errors(out);
    SessionView session{list, messages::kList1, other, out, errors};
    RunRow(CommandRow("1Failing", *c.handler, WhichList::kFirst), session, Arguments{});
    EXPECT_EQ(messages::kError, out.Text());
    EXPECT_EQ(1, list.NumOfElements());
  }
}

} // namespace
