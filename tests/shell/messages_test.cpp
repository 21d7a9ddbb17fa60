// The tests' list of the messages header's texts: every text the header spells out is in it, so
// that the tests that walk the list see a message added later.
#include "listed_messages.h"
#include "messages.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The texts of a header's string literals, comments left out, literals with only blanks between
// them joined as the compiler joins them, and the escapes the header uses resolved.
std::vector<std::string> TextsOf(const std::string &source) {
  static const std::regex comment("//[^\n]*");
  static const std::regex joined(R"re(("(\\.|[^"\\])*"\s*)+)re");
  static const std::regex literal(R"re("((\\.|[^"\\])*)")re");
  const std::string code = std::regex_replace(source, comment, "");
  std::vector<std::string> texts;
  for (std::sregex_iterator run(code.begin(), code.end(), joined), end; run != end; ++run) {
    const std::string literals = run->str();
    std::string &text = texts.emplace_back();
    for (std::sregex_iterator part(literals.begin(), literals.end(), literal); part != end;
         ++part) {
      const std::string body = (*part)[1];
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
          text += body[i];
          continue;
        }
        const char escaped = body[++i];
        EXPECT_NE(std::string_view::npos, std::string_view("nt\"\\").find(escaped))
            << "an escape this reader does not know: \\" << escaped;
        text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
    }
  }
  return texts;
}

bool Listed(std::string_view text) {
  return std::any_of(
      listed_messages::kAllTexts.begin(), listed_messages::kAllTexts.end(),
      [text](const listed_messages::ListedText &listed) { return listed.text == text; });
}

TEST(Messages, EveryTextOfTheHeaderIsListed) {
  std::ifstream file(STRINGLIST_MESSAGES_HEADER);
  const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(file) << "cannot read " << STRINGLIST_MESSAGES_HEADER;
  const std::vector<std::string> texts = TextsOf(source);
  // A text written as two literals is read as one.
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), messages::kList1.emptyOrBase));
  for (const std::string &text : texts) {
    EXPECT_TRUE(Listed(text)) << "not in kAllTexts: " << text;
  }
}

} // namespace
