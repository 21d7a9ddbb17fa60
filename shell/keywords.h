// Every command's keyword, in the table's order: what a terminal offers to complete.
#pragma once

#include "command_table.h"

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr auto kKeywords = [] {
  std::array<std::string_view, kCommandTable.size()> keywords{};
  for (std::size_t row = 0; row < kCommandTable.size(); ++row) {
    keywords[row] = kCommandTable[row].keyword;
  }
  return keywords;
}();
