// Tab at the command prompt, without a terminal: what it adds, when it beeps and when it lists,
// over keywords given in any order, and how the list is laid out.
#include "keyword_completion.h"
#include "keywords.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Kind = KeywordCompletion::Answer::Kind;

// Out of order, as a program may give them.
constexpr std::array<std::string_view, 7> kSomeKeywords{
    "help", "1AddToTail", "2AtBase", "1AtBase", "1AddToHead", "Exit", "1AddToHeadLater"};

constexpr std::size_t kRoom = 100;

std::wstring Wide(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// A Tab at the end of a line that holds `typed` alone.
KeywordCompletion::Answer TabAfter(KeywordCompletion &completion, std::string_view typed,
                                   std::size_t room = kRoom) {
  const std::wstring line = Wide(typed);
  return completion.Tab(typed, room, line, line.size());
}

struct TabCase {
  const char *name;
  std::string typed;
  std::size_t room;
  Kind kind;
  std::string added;
};

TEST(KeywordCompletion, ATabAddsWhatTheKeywordsThatGoOnShare) {
  const TabCase cases[] = {
      {"the one keyword that goes on", "1AddToT", kRoom, Kind::kAdd, "ail"},
      {"the part that several share", "1Ad", kRoom, Kind::kAdd, "dTo"},
      {"a keyword that is another one's beginning", "1AddToH", kRoom, Kind::kAdd, "ead"},
      {"a whole keyword that begins no other", "Exit", kRoom, Kind::kWhole, ""},
      {"no keyword goes on", "zz", kRoom, Kind::kBeep, ""},
      {"a keyword holds no white space", "1Add T", kRoom, Kind::kBeep, ""},
      {"no room for what would be added", "1AddToT", 2, Kind::kBeep, ""},
      {"just the room for it", "1AddToT", 3, Kind::kAdd, "ail"},
  };
  for (const TabCase &c : cases) {
    SCOPED_TRACE(c.name);
    KeywordCompletion completion(kSomeKeywords);
    const KeywordCompletion::Answer answer = TabAfter(completion, c.typed, c.room);
    EXPECT_EQ(c.kind, answer.kind);
    EXPECT_EQ(c.added, answer.added);
  }
}

// Like a shell: where several keywords go on and nothing can be added, a first Tab beeps and
// the Tab that directly follows it lists them, in byte order; so does the Tab after one that
// added the part they share.
TEST(KeywordCompletion, ASecondTabInTheSamePlaceListsTheKeywordsInOrder) {
  const std::vector<std::string_view> addToHead = {"1AddToHead", "1AddToHeadLater"};
  {
    KeywordCompletion completion(kSomeKeywords);
    EXPECT_EQ(Kind::kBeep, completion.Tab("", kRoom, L"", 0).kind);
    const KeywordCompletion::Answer listed = completion.Tab("", kRoom, L"", 0);
    EXPECT_EQ(Kind::kList, listed.kind);
    EXPECT_EQ(7U, listed.candidates.size());
    EXPECT_TRUE(std::is_sorted(listed.candidates.begin(), listed.candidates.end()));
    EXPECT_EQ(Kind::kList, completion.Tab("", kRoom, L"", 0).kind) << "and again";
  }
  {
    // The first Tab added "ead": the next one, at the end of what it added, lists.
    KeywordCompletion completion(kSomeKeywords);
    ASSERT_EQ(Kind::kAdd, TabAfter(completion, "1AddToH").kind);
    const KeywordCompletion::Answer listed = TabAfter(completion, "1AddToHead");
    EXPECT_EQ(Kind::kList, listed.kind);
    EXPECT_EQ(addToHead, listed.candidates);
  }
  {
    // On another line, or on a new one, a Tab is a first Tab again.
    KeywordCompletion completion(kSomeKeywords);
    EXPECT_EQ(Kind::kBeep, completion.Tab("1A", kRoom, L"1A", 2).kind);
    EXPECT_EQ(Kind::kBeep, completion.Tab("1A", kRoom, L"1Ax", 2).kind);
    EXPECT_EQ(Kind::kList, completion.Tab("1A", kRoom, L"1Ax", 2).kind);
    completion.Forget();
    EXPECT_EQ(Kind::kBeep, completion.Tab("1A", kRoom, L"1Ax", 2).kind);
    const KeywordCompletion::Answer listed = completion.Tab("1A", kRoom, L"1Ax", 2);
    EXPECT_EQ(Kind::kList, listed.kind);
    EXPECT_EQ(
        (std::vector<std::string_view>{"1AddToHead", "1AddToHeadLater", "1AddToTail", "1AtBase"}),
        listed.candidates);
  }
}

// Down each column first, as many columns as the width takes, each two blanks wider than the
// widest candidate; the last column of each line is not padded.
TEST(KeywordCompletion, TheListingFillsEachColumnDownFirst) {
  const std::vector<std::string_view> candidates = {"a", "bb", "ccc", "dd", "e"};
  EXPECT_EQ("\na    dd\nbb   e\nccc\n", KeywordCompletion::Listing(candidates, 12));
  EXPECT_EQ("\na    ccc  e\nbb   dd\n", KeywordCompletion::Listing(candidates, 15));
  EXPECT_EQ("\na\nbb\nccc\ndd\ne\n", KeywordCompletion::Listing(candidates, 4))
      << "narrower than a column: one a line";
}

// The program's keywords, each completed whole from all but its last byte unless another one
// goes on from there.
TEST(KeywordCompletion, EveryKeywordOfTheProgramIsCompleted) {
  for (const std::string_view keyword : kKeywords) {
    SCOPED_TRACE(keyword);
    KeywordCompletion completion(kKeywords);
    const std::string_view typed = keyword.substr(0, keyword.size() - 1);
    const KeywordCompletion::Answer answer = TabAfter(completion, typed);
    const bool another = std::count_if(kKeywords.begin(), kKeywords.end(), [&](std::string_view k) {
                           return k.starts_with(typed);
                         }) > 1;
    if (!another) {
      EXPECT_EQ(Kind::kAdd, answer.kind);
      EXPECT_EQ(keyword.substr(typed.size()), answer.added);
    } else {
      EXPECT_NE(std::find(answer.candidates.begin(), answer.candidates.end(), keyword),
                answer.candidates.end());
    }
  }
}

} // namespace
