// Completion of the keywords at the command prompt.
#include "keyword_completion.h"

#include "console_reader.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Room for the line of a Tab taken at start: a command and as many blanks before it.
constexpr std::size_t kRememberedLine = 2 * ConsoleReader::kMaxCommand;

// The longest text that every candidate begins with; candidates is not empty.
std::string_view CommonPrefix(const std::vector<std::string_view> &candidates) {
  std::string_view common = candidates.front();
  for (const std::string_view candidate : candidates) {
    const auto mismatch =
        std::mismatch(common.begin(), common.end(), candidate.begin(), candidate.end());
    common = common.substr(0, static_cast<std::size_t>(mismatch.first - common.begin()));
  }
  return common;
}

} // namespace

KeywordCompletion::KeywordCompletion(std::span<const std::string_view> keywords)
    : keywords_(keywords) {
  line_.reserve(kRememberedLine);
}

KeywordCompletion::Answer KeywordCompletion::Tab(std::string_view typed, std::size_t room,
                                                 std::wstring_view line, std::size_t cursor) {
  Answer answer;
  if (std::any_of(typed.begin(), typed.end(), ConsoleReader::IsWhiteSpace)) {
    return answer; // a keyword holds no white space
  }
  for (const std::string_view keyword : keywords_) {
    if (keyword.starts_with(typed)) {
      answer.candidates.push_back(keyword);
    }
  }
  if (answer.candidates.empty()) {
    return answer;
  }
  std::sort(answer.candidates.begin(), answer.candidates.end());
  const std::string_view common = CommonPrefix(answer.candidates);
  if (common.size() > typed.size()) {
    answer.added = common.substr(typed.size());
    if (answer.added.size() > room) {
      return {};
    }
    answer.kind = Answer::Kind::kAdd;
    // Only the shared part is added: the next Tab lists what it could go on with.
    if (answer.candidates.size() > 1) {
      Remember(line, cursor, answer.added);
    } else {
      Forget();
    }
    return answer;
  }
  if (answer.candidates.size() == 1) {
    answer.kind = Answer::Kind::kWhole;
    return answer;
  }
  // Like a shell: the first Tab that cannot add anything beeps, a second one lists.
  if (!FollowsTheLastTab(line, cursor)) {
    Remember(line, cursor, {});
    answer.kind = Answer::Kind::kBeep;
    return answer;
  }
  answer.kind = Answer::Kind::kList;
  return answer;
}

bool KeywordCompletion::FollowsTheLastTab(std::wstring_view line,
                                          std::size_t cursor) const noexcept {
  return remembered_ && cursor == cursor_ && line == line_;
}

// The line as it is once `added` (ASCII, as every keyword) stands at the cursor.
void KeywordCompletion::Remember(std::wstring_view line, std::size_t cursor,
                                 std::string_view added) {
  remembered_ = false;
  line_.assign(line.substr(0, cursor));
  line_.append(added.begin(), added.end());
  line_.append(line.substr(cursor));
  cursor_ = cursor + added.size();
  remembered_ = true;
}

std::string KeywordCompletion::Listing(const std::vector<std::string_view> &candidates,
                                       std::size_t columns) {
  std::size_t widest = 0;
  for (const std::string_view candidate : candidates) {
    widest = std::max(widest, candidate.size());
  }
  const std::size_t width = widest + 2;
  const std::size_t perLine = std::max<std::size_t>(1, columns / width);
  const std::size_t lines = (candidates.size() + perLine - 1) / perLine;
  std::string listing = "\n";
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t index = line; index < candidates.size(); index += lines) {
      listing += candidates[index];
      if (index + lines < candidates.size()) {
        listing.append(width - candidates[index].size(), ' ');
      }
    }
    listing += '\n';
  }
  return listing;
}
