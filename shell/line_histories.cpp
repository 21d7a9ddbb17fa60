// The histories of the lines typed at a terminal.
#include "line_histories.h"

#include "console_reader.h"
#include "typed_keys.h"

#include <algorithm>
#include <histedit.h>
#include <string_view>

LineHistories::LineHistories(int size) {
  // Room taken here keeps the push_back calls in RememberTyped from allocating: that method is
  // noexcept, so a bad_alloc there would end the program.
  entered_.reserve(ConsoleReader::kMaxText + 1);
  for (HistoryW *&history : histories_) {
    history = history_winit();
    if (history != nullptr) {
      HistEventW event;
      history_w(history, &event, H_SETSIZE, size);
      history_w(history, &event, H_SETUNIQUE, 1);
    }
  }
}

LineHistories::~LineHistories() {
  // A history that could not be made stays null in the array and is passed over; the others are
  // still released.
  for (HistoryW *history : histories_) {
    if (history != nullptr) {
      history_wend(history);
    }
  }
}

bool LineHistories::Ready() const noexcept {
  return std::none_of(histories_.begin(), histories_.end(),
                      [](const HistoryW *history) { return history == nullptr; });
}

bool LineHistories::Remember(Purpose purpose, std::wstring_view line) {
  if (line.ends_with(L'\n')) {
    line.remove_suffix(1);
  }
  // Blanks alone count as nothing only for a command: "  \n" as an argument is entered as two
  // blanks, while "\n" is refused for every purpose.
  if (purpose == Purpose::kCommand ? typed_keys::IsBlank(line) : line.empty()) {
    return false;
  }
  entered_.assign(line);
  Enter(purpose);
  return true;
}

void LineHistories::RememberTyped(Purpose purpose, std::string_view bytes) noexcept {
  if (bytes.size() > ConsoleReader::kMaxText) {
    return;
  }
  // Decoded as typed keys are: each byte makes at most one character, so the room taken at
  // start holds them.
  entered_.clear();
  typed_keys::KeyDecoder decoder;
  const auto take = [this, &decoder] {
    for (wchar_t character = L'\0'; decoder.Next(character);) {
      entered_.push_back(character);
    }
  };
  // Drained after each byte, so that characters come out in typing order.
  for (const char byte : bytes) {
    decoder.Add(byte);
    take();
  }
  // The bytes may end inside a character; Flush closes the input, and the second take collects
  // what that still yields.
  decoder.Flush();
  take();
  Enter(purpose);
}

void LineHistories::Enter(Purpose purpose) noexcept {
  HistEventW event;
  history_w(Of(purpose), &event, H_ENTER, entered_.c_str());
}
