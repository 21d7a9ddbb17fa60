// The lines typed at a terminal, kept for recall with Up and Down: one history for each purpose of
// a line, so that Up recalls a line of its kind (at a file-name prompt the names typed before,
// never a command). Kept in memory, in libedit's histories.
#pragma once

#include "console_reader.h"

#include <array>
#include <cstddef>
#include <histedit.h>
#include <string>
#include <string_view>

class LineHistories {
public:
  using Purpose = InputSource::Purpose;

  // Each history keeps the last `size` lines entered, a line only once in a row.
  explicit LineHistories(int size);
  ~LineHistories();
  LineHistories(const LineHistories &) = delete;
  LineHistories &operator=(const LineHistories &) = delete;

  // Whether every history could be made.
  bool Ready() const noexcept;
  // The history that the editor recalls lines of `purpose` from.
  HistoryW *Of(Purpose purpose) const noexcept { return histories_[IndexOf(purpose)]; }
  // Enters `line` (a line feed at its end is left out): a blank command is no command, and an
  // empty argument is worth no recall; whether it was worth it. Room for the longest line was
  // taken at start; the history's own copy may find no memory, and the line is then only not
  // recalled.
  bool Remember(Purpose purpose, std::wstring_view line);
  // Enters a line kept from an earlier run, as the bytes that were typed; one longer than the
  // longest line is not.
  void RememberTyped(Purpose purpose, std::string_view bytes) noexcept;

private:
  static constexpr std::size_t kPurposes = 4;

  static constexpr std::size_t IndexOf(Purpose purpose) noexcept {
    return static_cast<std::size_t>(purpose);
  }

  void Enter(Purpose purpose) noexcept;

  std::array<HistoryW *, kPurposes> histories_{};
  std::wstring entered_; // the line handed to the history, which wants it closed by a zero
};
