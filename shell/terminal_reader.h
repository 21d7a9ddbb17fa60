// The reader of a terminal's lines: the line editor, or the terminal's own line mode where the
// build has no editor or it cannot start.
#pragma once

#include "console_reader.h"
#include "history_file.h"
#include "terminal_interrupt.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TerminalReader {
public:
  TerminalReader() = default;
  TerminalReader(const TerminalReader &) = delete;
  TerminalReader &operator=(const TerminalReader &) = delete;
  virtual ~TerminalReader() = default;

  // Shows the prompt's complete lines, then `greeting` (the terminal's own lines), then what
  // stands on the prompt's last line, beside which the line is typed; waits for that line and
  // appends it to `buffer`.
  virtual InputSource::Filled Read(std::string &buffer, InputSource::Purpose purpose,
                                   std::string_view greeting, std::string_view prompt) = 0;
};

// A prompt as its lines and what stands on the last one.
struct PromptParts {
  std::string_view lines;
  std::string_view onLine;
};

constexpr PromptParts PartsOf(std::string_view prompt) noexcept {
  const std::size_t feed = prompt.rfind('\n');
  const std::size_t onLine = feed == std::string_view::npos ? 0 : feed + 1;
  return {prompt.substr(0, onLine), prompt.substr(onLine)};
}

// Starts the reader that the build has, to read the keys typed at `keys` with the prompts shown
// on `screen`: the line editor, with `keywords` completed at the command prompt and its
// histories kept in `file` (none: in this run only), or the terminal's line mode when the editor
// cannot start, or where the build has none, which keeps no history.
std::unique_ptr<TerminalReader> StartTerminalReader(int keys, int screen, Interrupts &interrupts,
                                                    std::span<const std::string_view> keywords,
                                                    history_file::HistoryFile *file);
