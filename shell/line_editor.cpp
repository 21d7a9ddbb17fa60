// libedit, set up once and driven through its wide calls.
#include "line_editor.h"

#include "console_reader.h"
#include "typed_keys.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <histedit.h>
#include <string_view>

namespace {

// Room for a prompt taken at start: the console's prompts are a few characters.
constexpr std::size_t kPromptRoom = 64;

} // namespace

LineEditor::LineEditor(std::FILE *keys, std::FILE *screen, Keys &handler, bool handlerReadsKeys)
    : handler_(handler) {
  // Taken first: nothing after el_init may throw, since this destructor would not run then.
  prompt_.reserve(kPromptRoom);
  if (keys == nullptr || screen == nullptr) {
    return;
  }
  discard_ = std::fopen("/dev/null", "w");
  if (discard_ == nullptr) {
    return;
  }
  // el_init reads no settings file; only el_source would, and it is never called.
  editor_ = el_init("stringlist", keys, screen, discard_);
  if (editor_ == nullptr) {
    return;
  }
  el_wset(editor_, EL_CLIENTDATA, this);
  el_wset(editor_, EL_EDITOR, L"emacs");
  // libedit's handlers answer a stop once in a line unless its own reader sets them again: the
  // handler's reader answers the signals instead.
  if (handlerReadsKeys) {
    el_wset(editor_, EL_SIGNAL, 0);
    el_wset(editor_, EL_GETCFN, &LineEditor::ReadKey);
  } else {
    el_wset(editor_, EL_SIGNAL, 1);
  }
  el_wset(editor_, EL_PROMPT, &LineEditor::Prompt);
  el_wset(editor_, EL_RPROMPT, &LineEditor::NoPrompt);
  el_wset(editor_, EL_ADDFN, typed_keys::kTabFunction, L"Complete a command keyword, or type a Tab",
          &LineEditor::Tab);
  el_wset(editor_, EL_ADDFN, typed_keys::kEndOrDeleteFunction, L"End input on an empty line",
          &LineEditor::EndOrDelete);
  for (const typed_keys::KeyBinding &binding : typed_keys::kKeyBindings) {
    el_wset(editor_, EL_BIND, binding.keys, binding.function,
            static_cast<const wchar_t *>(nullptr));
  }
  GrowTheLine();
}

LineEditor::~LineEditor() {
  if (editor_ != nullptr) {
    el_end(editor_);
  }
  if (discard_ != nullptr) {
    std::fclose(discard_);
  }
}

// The line's buffers grow the first time a line goes past a thousand characters; grown now,
// the longest line the reader takes is typed without memory.
void LineEditor::GrowTheLine() noexcept {
  std::array<wchar_t, ConsoleReader::kMaxText + 1> longest{};
  std::fill(longest.begin(), longest.end() - 1, L' ');
  if (el_winsertstr(editor_, longest.data()) == 0) {
    el_deletestr(editor_, static_cast<int>(ConsoleReader::kMaxText));
  }
}

void LineEditor::RecallFrom(HistoryW *history) noexcept {
  el_wset(editor_, EL_HIST, history_w, history);
}

void LineEditor::SetPrompt(std::string_view bytes) {
  prompt_.clear();
  typed_keys::KeyDecoder decoder;
  for (const char byte : bytes) {
    decoder.Add(byte);
    for (wchar_t character = L'\0'; decoder.Next(character);) {
      prompt_ += character;
    }
  }
}

void LineEditor::TakeTerminal() noexcept {
  el_wset(editor_, EL_PREP_TERM, 1);
}

void LineEditor::GiveTerminalBack() noexcept {
  el_wset(editor_, EL_PREP_TERM, 0);
}

LineEditor::Edited LineEditor::Edit() noexcept {
  Edited edited;
  errno = 0;
  edited.line = el_wgets(editor_, &edited.count);
  edited.error = errno;
  return edited;
}

std::wstring_view LineEditor::Line() const noexcept {
  const LineInfoW &info = *el_wline(editor_);
  return {info.buffer, static_cast<std::size_t>(info.lastchar - info.buffer)};
}

std::size_t LineEditor::Cursor() const noexcept {
  const LineInfoW &info = *el_wline(editor_);
  return static_cast<std::size_t>(info.cursor - info.buffer);
}

bool LineEditor::Insert(const wchar_t *text) noexcept {
  return el_winsertstr(editor_, text) == 0;
}

void LineEditor::DeleteUnderCursor() noexcept {
  el_cursor(editor_, 1);
  el_deletestr(editor_, 1);
}

int LineEditor::Columns() const noexcept {
  int columns = 0;
  return el_get(editor_, EL_GETTC, "co", &columns) == 0 && columns > 0 ? columns : 0;
}

void LineEditor::Redraw() noexcept {
  el_wset(editor_, EL_REFRESH);
}

void LineEditor::Resize() noexcept {
  el_resize(editor_);
}

LineEditor &LineEditor::Of(EditLine *editor) noexcept {
  void *data = nullptr;
  el_wget(editor, EL_CLIENTDATA, &data);
  return *static_cast<LineEditor *>(data);
}

wchar_t *LineEditor::Prompt(EditLine *editor) {
  return Of(editor).prompt_.data();
}

// libedit draws a right-hand prompt too, through a narrow conversion unless it is given one.
wchar_t *LineEditor::NoPrompt(EditLine * /*editor*/) {
  static wchar_t none[] = L"";
  return none;
}

int LineEditor::ReadKey(EditLine *editor, wchar_t *key) {
  return Of(editor).handler_.Next(*key);
}

unsigned char LineEditor::Tab(EditLine *editor, int /*key*/) {
  return Answer(Of(editor).handler_.Tab());
}

unsigned char LineEditor::EndOrDelete(EditLine *editor, int /*key*/) {
  return Answer(Of(editor).handler_.EndOrDelete());
}

unsigned char LineEditor::Answer(KeyDone done) noexcept {
  switch (done) {
  case KeyDone::kChanged:
    return CC_REFRESH;
  case KeyDone::kListed:
    return CC_REDISPLAY;
  case KeyDone::kNothing:
    return CC_NORM;
  case KeyDone::kRefused:
    return CC_ERROR;
  case KeyDone::kLineEnded:
    break;
  }
  return CC_EOF;
}
