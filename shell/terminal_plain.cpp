// Without a line-editing library a terminal is read as its own line mode edits the lines.
#include "history_file.h"
#include "terminal_interrupt.h"
#include "terminal_lines.h"
#include "terminal_reader.h"

#include <memory>
#include <span>
#include <string_view>

std::unique_ptr<TerminalReader> StartTerminalReader(int keys, int screen, Interrupts &interrupts,
                                                    std::span<const std::string_view> /*keywords*/,
                                                    history_file::HistoryFile * /*file*/) {
  return std::make_unique<TerminalLines>(keys, screen, interrupts);
}
