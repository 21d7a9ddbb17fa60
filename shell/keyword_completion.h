// Tab at the command prompt: the keywords that go on from what is typed are added as far as they
// agree; where that adds nothing, a first Tab beeps and a second one lists them. Over the
// keywords the program gives, in any order.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class KeywordCompletion {
public:
  // What a Tab does.
  struct Answer {
    enum class Kind {
      kAdd,   // `added` goes after what is typed
      kWhole, // what is typed is a keyword, and begins no other one
      kBeep,  // nothing fits, or nothing more can be added yet
      kList,  // `candidates` are to be shown
    };
    Kind kind = Kind::kBeep;
    std::string_view added;
    std::vector<std::string_view> candidates; // every keyword that goes on, in byte order
  };

  // `keywords` must outlive the completion.
  explicit KeywordCompletion(std::span<const std::string_view> keywords);

  // A Tab after `typed`, the command before the cursor without the white space before it, in
  // a line that has room for `room` more bytes. `line` and `cursor` tell where the Tab is, so
  // that the Tab that follows one directly is known: the one that lists.
  Answer Tab(std::string_view typed, std::size_t room, std::wstring_view line, std::size_t cursor);
  // The next Tab follows no other one.
  void Forget() noexcept { remembered_ = false; }

  // The candidates in columns, down each column first, for a screen `columns` wide: the lines
  // to show below the line typed, each with its line feed, after one that ends it.
  static std::string Listing(const std::vector<std::string_view> &candidates, std::size_t columns);

private:
  bool FollowsTheLastTab(std::wstring_view line, std::size_t cursor) const noexcept;
  void Remember(std::wstring_view line, std::size_t cursor, std::string_view added);

  std::span<const std::string_view> keywords_;
  // The line and the cursor after the last Tab that could not decide alone.
  std::wstring line_;
  std::size_t cursor_ = 0;
  bool remembered_ = false;
};
