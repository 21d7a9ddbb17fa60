// Line editing at a terminal: commands through libedit, with history and keyword completion.
#include "command_table.h"
#include "console_reader.h"
#include "terminal.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <histedit.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kHistorySize = 500;
constexpr int kDefaultColumns = 80;

bool IsWhiteSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), IsWhiteSpace);
}

std::vector<std::string_view> KeywordsStartingWith(std::string_view prefix) {
  std::vector<std::string_view> found;
  for (const CommandRow &row : kCommandTable) {
    if (row.keyword.starts_with(prefix)) {
      found.push_back(row.keyword);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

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

// Reads commands with libedit and arguments in the terminal's own line mode, so that texts and
// file names are taken exactly as typed (a Tab in a text is a Tab) and never enter the history.
class EditLineSource final : public InputSource {
public:
  explicit EditLineSource(ConsoleOutput &out);
  ~EditLineSource() override;
  EditLineSource(const EditLineSource &) = delete;
  EditLineSource &operator=(const EditLineSource &) = delete;

  bool Ready() const noexcept { return editor_ != nullptr && history_ != nullptr; }

  void Show(std::string_view prompt) override { out_.Print(prompt); }
  Filled Fill(std::string &buffer, std::string_view prompt, Purpose purpose) override;

private:
  Filled ReadCommandLine(std::string &buffer, std::string_view prompt);
  Filled ReadArgumentLine(std::string &buffer, std::string_view prompt);
  void Remember(std::string_view line);
  std::string LineState();
  unsigned char CompleteKeyword();
  unsigned char EndOrDelete();
  void ListCandidates(const std::vector<std::string_view> &candidates);

  static EditLineSource &Of(EditLine *editor);
  static char *Prompt(EditLine *editor);
  static unsigned char Complete(EditLine *editor, int key);
  static unsigned char EndOfInput(EditLine *editor, int key);

  ConsoleOutput &out_;
  std::FILE *discard_ = nullptr; // libedit's error stream: nothing may reach standard error
  EditLine *editor_ = nullptr;
  History *history_ = nullptr;
  std::string prompt_;
  std::string ambiguousLine_; // the line as an ambiguous Tab that added nothing left it
  bool ended_ = false;        // a terminal goes on after Ctrl-D, the session does not
};

EditLineSource::EditLineSource(ConsoleOutput &out) : out_(out) {
  discard_ = std::fopen("/dev/null", "w");
  if (discard_ == nullptr) {
    return;
  }
  // el_init reads no settings file; only el_source would, and it is never called.
  editor_ = el_init("stringlist", stdin, stdout, discard_);
  history_ = history_init();
  if (!Ready()) {
    return;
  }
  HistEvent event;
  history(history_, &event, H_SETSIZE, kHistorySize);
  history(history_, &event, H_SETUNIQUE, 1);
  el_set(editor_, EL_CLIENTDATA, this);
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_SIGNAL, 1); // a signal during editing restores the terminal first
  el_set(editor_, EL_PROMPT, &EditLineSource::Prompt);
  el_set(editor_, EL_HIST, history, history_);
  // The wide call keeps these names as they are; the narrow one copies them and never frees
  // the copies.
  el_wset(editor_, EL_ADDFN, L"stringlist-complete", L"Complete a command keyword",
          &EditLineSource::Complete);
  el_wset(editor_, EL_ADDFN, L"stringlist-end-or-delete", L"End input on an empty line",
          &EditLineSource::EndOfInput);
  el_set(editor_, EL_BIND, "^I", "stringlist-complete", static_cast<const char *>(nullptr));
  el_set(editor_, EL_BIND, "^D", "stringlist-end-or-delete", static_cast<const char *>(nullptr));
}

EditLineSource::~EditLineSource() {
  if (editor_ != nullptr) {
    el_end(editor_);
  }
  if (history_ != nullptr) {
    history_end(history_);
  }
  if (discard_ != nullptr) {
    std::fclose(discard_);
  }
}

InputSource::Filled EditLineSource::Fill(std::string &buffer, std::string_view prompt,
                                         Purpose purpose) {
  if (ended_) {
    return {Outcome::kEndOfInput};
  }
  const Filled filled = purpose == Purpose::kCommand ? ReadCommandLine(buffer, prompt)
                                                     : ReadArgumentLine(buffer, prompt);
  ended_ = filled.outcome != Outcome::kData;
  return filled;
}

InputSource::Filled EditLineSource::ReadCommandLine(std::string &buffer, std::string_view prompt) {
  // libedit writes to the terminal directly, after what the session wrote.
  if (!out_.Flush()) {
    return {Outcome::kEndOfInput};
  }
  prompt_.assign(prompt);
  ambiguousLine_.clear();
  int count = 0;
  const char *line = el_gets(editor_, &count);
  if (line == nullptr || count <= 0) {
    return {Outcome::kEndOfInput};
  }
  const std::string_view typed(line, static_cast<std::size_t>(count));
  buffer.append(typed);
  Remember(typed);
  return {Outcome::kData};
}

InputSource::Filled EditLineSource::ReadArgumentLine(std::string &buffer, std::string_view prompt) {
  out_.Print(prompt);
  if (!out_.Flush()) {
    return {Outcome::kEndOfInput};
  }
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return {Outcome::kData};
    }
    if (got == 0) {
      return {Outcome::kEndOfInput};
    }
    if (errno != EINTR) {
      return {Outcome::kReadError, errno};
    }
  }
}

void EditLineSource::Remember(std::string_view line) {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  if (IsBlank(line)) {
    return;
  }
  HistEvent event;
  history(history_, &event, H_ENTER, std::string(line).c_str());
}

// The line and the cursor's place in it, to tell whether a Tab follows another one directly.
std::string EditLineSource::LineState() {
  const LineInfo *info = el_line(editor_);
  std::string state(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer));
  state += '@';
  state += std::to_string(info->cursor - info->buffer);
  return state;
}

unsigned char EditLineSource::CompleteKeyword() {
  const LineInfo *info = el_line(editor_);
  std::string_view before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  before.remove_prefix(std::min(before.size(), before.find_first_not_of(" \t\n\r\v\f")));
  if (std::any_of(before.begin(), before.end(), IsWhiteSpace)) {
    return CC_ERROR; // a keyword holds no white space
  }
  const std::vector<std::string_view> candidates = KeywordsStartingWith(before);
  if (candidates.empty()) {
    return CC_ERROR;
  }
  const std::string_view common = CommonPrefix(candidates);
  if (common.size() > before.size()) {
    const std::string rest(common.substr(before.size()));
    if (el_insertstr(editor_, rest.c_str()) != 0) {
      return CC_ERROR;
    }
    // Only the shared part was added: the next Tab lists what it could go on with.
    ambiguousLine_ = candidates.size() > 1 ? LineState() : std::string();
    return CC_REFRESH;
  }
  if (candidates.size() == 1) {
    return CC_NORM; // already complete
  }
  // Like a shell: the first Tab that cannot add anything beeps, a second one lists.
  std::string line = LineState();
  if (line != ambiguousLine_) {
    ambiguousLine_ = std::move(line);
    return CC_ERROR;
  }
  ListCandidates(candidates);
  return CC_REDISPLAY;
}

// Ctrl-D on an empty line ends the input and moves to a fresh line, where libedit's own binding
// would leave "^D" and the next shell prompt beside the ">"; elsewhere it deletes as usual.
unsigned char EditLineSource::EndOrDelete() {
  const LineInfo *info = el_line(editor_);
  if (info->buffer == info->lastchar) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return CC_EOF;
  }
  if (info->cursor == info->lastchar) {
    return CC_ERROR;
  }
  el_cursor(editor_, 1);
  el_deletestr(editor_, 1);
  return CC_REFRESH;
}

// Lists the candidates in columns, down each column first, on the lines below the input.
void EditLineSource::ListCandidates(const std::vector<std::string_view> &candidates) {
  int columns = 0;
  if (el_get(editor_, EL_GETTC, "co", &columns) != 0 || columns <= 0) {
    columns = kDefaultColumns;
  }
  std::size_t widest = 0;
  for (const std::string_view candidate : candidates) {
    widest = std::max(widest, candidate.size());
  }
  const std::size_t width = widest + 2;
  const std::size_t perLine = std::max<std::size_t>(1, static_cast<std::size_t>(columns) / width);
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
  std::fputs(listing.c_str(), stdout);
  std::fflush(stdout);
}

EditLineSource &EditLineSource::Of(EditLine *editor) {
  void *data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return *static_cast<EditLineSource *>(data);
}

char *EditLineSource::Prompt(EditLine *editor) {
  return Of(editor).prompt_.data();
}

unsigned char EditLineSource::Complete(EditLine *editor, int /*key*/) {
  return Of(editor).CompleteKeyword();
}

unsigned char EditLineSource::EndOfInput(EditLine *editor, int /*key*/) {
  return Of(editor).EndOrDelete();
}

} // namespace

SessionEnd RunTerminalOrStreams(const StandardStreams &streams, ConsoleOutput &out) {
  if (isatty(streams.input) == 1 && isatty(streams.output) == 1) {
    // libedit decodes typed characters by the user's locale; the session's own output does
    // not depend on it (the C++ streams keep the classic locale).
    std::setlocale(LC_CTYPE, "");
    EditLineSource source(out);
    if (source.Ready()) {
      return RunSession(source, out);
    }
  }
  DescriptorSource source(streams.input, out);
  return RunSession(source, out);
}
