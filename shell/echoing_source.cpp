// Input lines echoed as they are read.
#include "echoing_source.h"

#include <algorithm>

bool EchoingSource::HasLine() const noexcept {
  return pending_.find('\n') != std::string::npos || pending_.size() >= ConsoleReader::kChunk;
}

InputSource::Filled EchoingSource::Fill(std::string &buffer, std::string_view prompt,
                                        Purpose purpose) {
  bool shown = false;
  while (!HasLine()) {
    // The source shows the prompt as it waits, once.
    const Filled filled = source_.Fill(pending_, shown ? std::string_view() : prompt, purpose);
    shown = true;
    if (filled.outcome == Outcome::kData) {
      continue;
    }
    if (filled.outcome == Outcome::kEndOfInput && !pending_.empty()) {
      break; // the last line, without a line feed
    }
    if (filled.outcome == Outcome::kEndOfInput && midLine_) {
      out_.Print("\n"); // the long last line ended without one
      midLine_ = false;
    }
    pending_.clear(); // an interrupt drops the line being typed; an error leaves no input
    return filled;
  }
  if (!shown) {
    source_.Show(prompt);
  }
  const std::size_t feed = pending_.find('\n');
  const std::size_t length =
      feed != std::string::npos ? feed + 1 : std::min(pending_.size(), ConsoleReader::kChunk);
  const std::string_view line = std::string_view(pending_).substr(0, length);
  const bool ended = feed != std::string::npos;
  out_.Print(line);
  // The last line of the input is echoed with a line feed it did not have.
  midLine_ = !ended;
  buffer.append(line);
  pending_.erase(0, length);
  return {Outcome::kData};
}
