// The messages header's list of its texts: every text the header spells out is in it, so that
// the tests that walk the list see a message added later.
#include "messages.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The string literals of a C++ source, comments left out, escapes resolved, and literals that
// follow each other with only blanks between them joined as the compiler joins them.
std::vector<std::string> LiteralsOf(std::string_view source) {
  std::vector<std::string> literals;
  bool joining = false; // only blanks since the last literal ended
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (source.substr(i, 2) == "//") {
      i = source.find('\n', i);
      joining = false;
      if (i == std::string_view::npos) {
        break;
      }
      continue;
    }
    if (c != '"') {
      joining = joining && (c == ' ' || c == '\n');
      continue;
    }
    std::string text;
    for (++i; i < source.size() && source[i] != '"'; ++i) {
      if (source[i] != '\\') {
        text += source[i];
        continue;
      }
      switch (source[++i]) {
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case '"':
      case '\\':
        text += source[i];
        break;
      default:
        ADD_FAILURE() << "an escape this reader does not know: \\" << source[i];
      }
    }
    if (joining) {
      literals.back() += text;
    } else {
      literals.push_back(text);
    }
    joining = true;
  }
  return literals;
}

bool Listed(std::string_view text) {
  return std::any_of(messages::kAllTexts.begin(), messages::kAllTexts.end(),
                     [text](const messages::ListedText &listed) { return listed.text == text; });
}

TEST(Messages, EveryTextOfTheHeaderIsListed) {
  std::ifstream file(STRINGLIST_MESSAGES_HEADER);
  const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(file) << "cannot read " << STRINGLIST_MESSAGES_HEADER;
  const std::vector<std::string> literals = LiteralsOf(source);
  // A text written as two literals is read as one.
  EXPECT_NE(literals.end(),
            std::find(literals.begin(), literals.end(), messages::kList1.emptyOrBase));
  for (const std::string &text : literals) {
    EXPECT_TRUE(Listed(text)) << "not in kAllTexts: " << text;
  }
}

} // namespace
