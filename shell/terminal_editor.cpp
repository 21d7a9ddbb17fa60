// The line editor as a terminal's reader: every line, command or argument, is edited with the
// same keys; commands complete their keywords with Tab, and each kind of line has its own
// history. The keys are read here, not by libedit: each wait for a key sees an interrupt however
// close to it the signal came, so that Ctrl-C ends the line at once, whatever libedit was busy
// with.
//
// Memory may have run out when a line is read, and the line still has to be read: the user
// frees memory by typing a command. So libedit is only given what it needs no memory for
// (line_editor.h). What this reader allocates itself throws std::bad_alloc out of Read, never
// through libedit: the line is dropped, as Ctrl-C drops it, and the terminal says so and goes on.
#include "console_reader.h"
#include "history_file.h"
#include "keyword_completion.h"
#include "line_editor.h"
#include "line_histories.h"
#include "terminal_interrupt.h"
#include "terminal_lines.h"
#include "terminal_reader.h"
#include "typed_keys.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <memory>
#include <new>
#include <poll.h>
#include <signal.h>
#include <span>
#include <stdio.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Filled = InputSource::Filled;
using Outcome = InputSource::Outcome;
using Purpose = InputSource::Purpose;
using KeyDone = LineEditor::KeyDone;

constexpr int kHistorySize = static_cast<int>(history_file::kMaxEntries);
constexpr std::size_t kDefaultColumns = 80;

// libedit decodes what is typed by the locale's character set. Without any locale set, as in
// a bare environment, every byte above 0x7f would begin no character, so UTF-8 is taken then.
// The session's own output does not depend on the locale: it prints bytes as they are.
void UseTheTerminalsCharacterSet() {
  const char *name = std::setlocale(LC_CTYPE, "");
  const bool unset =
      name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
  if (unset && std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// The terminal's descriptors as the streams that libedit reads and draws through.
class TerminalFiles {
public:
  TerminalFiles(int keys, int screen)
      : keys_(Open(dup(keys), "r")), screen_(Open(OwnOrShared(screen), "w")) {}
  ~TerminalFiles() {
    for (std::FILE *file : {keys_, screen_}) {
      if (file != nullptr) {
        std::fclose(file);
      }
    }
  }
  TerminalFiles(const TerminalFiles &) = delete;
  TerminalFiles &operator=(const TerminalFiles &) = delete;

  bool Ready() const noexcept { return keys_ != nullptr && screen_ != nullptr; }
  std::FILE *Keys() const noexcept { return keys_; }
  std::FILE *Screen() const noexcept { return screen_; }

private:
  // A stream of its own over the same terminal, so that closing it leaves the session's
  // descriptor.
  static std::FILE *Open(int fd, const char *mode) noexcept {
    std::FILE *file = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (file == nullptr && fd >= 0) {
      close(fd);
    }
    return file;
  }

  // libedit's stdio stream loses what it draws when a write fails, as one does when another
  // program left the shared open file non-blocking and the terminal is full or stopped (Ctrl-S):
  // it draws through a blocking open file of its own wherever the terminal can be opened again.
  static int OwnOrShared(int screen) noexcept {
    const int own = OpenOwnTerminalFile(screen, O_WRONLY);
    return own >= 0 ? own : dup(screen);
  }

  std::FILE *keys_;
  std::FILE *screen_;
};

class EditorReader final : public TerminalReader, private LineEditor::Keys {
public:
  EditorReader(int keys, int screen, Interrupts &interrupts,
               std::span<const std::string_view> keywords);

  bool Ready() const noexcept { return files_.Ready() && histories_.Ready() && editor_.Ready(); }
  // Recalls what `file` holds, and keeps each line entered from now on there too.
  void Keep(history_file::HistoryFile &file) noexcept;

  Filled Read(std::string &buffer, Purpose purpose, std::string_view greeting,
              std::string_view prompt) override;

private:
  Filled Edit(std::string &buffer, Purpose purpose, std::string_view greeting,
              std::string_view prompt);
  LineEditor::Edited EditOneLine(std::string_view shownBefore, std::string_view greeting);
  void Prepare(Purpose purpose);
  void Write(std::string_view bytes) noexcept;
  bool Admits(wchar_t key) noexcept;
  void Refuse() noexcept;
  bool AnswerSignals() noexcept;
  void ShowCut(bool interrupted) noexcept;
  KeyDone TabKey();
  KeyDone CompleteKeyword();
  void List(const std::vector<std::string_view> &candidates);
  // Runs a key's function; when it runs out of memory, the line ends at once.
  template <typename Function> KeyDone Guarded(Function function) noexcept;

  int Next(wchar_t &key) noexcept override;
  KeyDone Tab() noexcept override;
  KeyDone EndOrDelete() noexcept override;

  TerminalFiles files_;
  TerminalKeys keys_;
  Interrupts &interrupts_;
  KeywordCompletion completion_;
  LineHistories histories_;
  history_file::HistoryFile *file_ = nullptr; // where the lines are kept between runs, if anywhere
  LineEditor editor_;
  EditingSignals *signals_ = nullptr; // while a line is edited
  Purpose purpose_ = Purpose::kCommand;
  typed_keys::KeyDecoder decoder_;
  typed_keys::KeyRoles roles_;
  bool cut_ = false;           // the line being edited was ended by an interrupt
  bool outOfMemory_ = false;   // ... or by a key whose function ran out of memory
  bool refused_ = false;       // the last key was refused: the line had no room for it
  bool echoesControl_ = false; // the terminal's own line mode shows Ctrl-C as "^C"
};

EditorReader::EditorReader(int keys, int screen, Interrupts &interrupts,
                           std::span<const std::string_view> keywords)
    : files_(keys, screen), keys_(files_.Ready() ? fileno(files_.Keys()) : keys),
      interrupts_(interrupts), completion_(keywords), histories_(kHistorySize),
      editor_(files_.Keys(), files_.Screen(), *this, interrupts.Ready()) {
  termios modes{};
  echoesControl_ =
      tcgetattr(keys, &modes) == 0 && (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ECHOCTL) != 0;
}

Filled EditorReader::Read(std::string &buffer, Purpose purpose, std::string_view greeting,
                          std::string_view prompt) {
  try {
    return Edit(buffer, purpose, greeting, prompt);
  } catch (const std::bad_alloc &) {
    if (outOfMemory_) {
      ShowCut(false);
    }
    throw;
  }
}

Filled EditorReader::Edit(std::string &buffer, Purpose purpose, std::string_view greeting,
                          std::string_view prompt) {
  Prepare(purpose);
  // What stands on the line (the command's prompt) stays beside what is typed, libedit's to
  // draw again as the line changes; an argument's prompt is a line of its own.
  const PromptParts parts = PartsOf(prompt);
  editor_.SetPrompt(parts.onLine);
  const LineEditor::Edited edited = EditOneLine(parts.lines, greeting);
  if (outOfMemory_) {
    throw std::bad_alloc();
  }
  // An interrupt that came once the line was entered is left for what follows: the next
  // argument's prompt is dropped at once, a command runs first.
  if (cut_) {
    interrupts_.Take();
    ShowCut(true);
    return {Outcome::kInterrupted};
  }
  if (edited.line == nullptr || edited.count <= 0) {
    // Ctrl-D gives no line; a terminal that cannot be read gives an error.
    return edited.count < 0 && edited.error != 0 ? Filled{Outcome::kReadError, edited.error}
                                                 : Filled{Outcome::kEndOfInput};
  }
  const std::wstring_view typed(edited.line, static_cast<std::size_t>(edited.count));
  const std::size_t start = buffer.size();
  typed_keys::AppendEncoded(typed, buffer);
  if (histories_.Remember(purpose, typed) && file_ != nullptr) {
    std::string_view line = std::string_view(buffer).substr(start);
    if (line.ends_with('\n')) {
      line.remove_suffix(1);
    }
    file_->Add(purpose, line);
  }
  return {Outcome::kData};
}

// Edits one line after what is shown before it, with the signals that editing answers kept for
// the reader of the keys. A stop or an end that came after the last key takes effect once the
// terminal is in its line mode.
LineEditor::Edited EditorReader::EditOneLine(std::string_view shownBefore,
                                             std::string_view greeting) {
  EditingSignals signals(interrupts_, keys_.Descriptor());
  signals_ = &signals;
  cut_ = false;
  // The keys are the editor's before the prompt shows: keys typed as soon as it is visible are
  // then echoed once, by the editor, not by the terminal as well.
  editor_.TakeTerminal();
  Write(shownBefore);
  Write(greeting);
  const LineEditor::Edited edited = editor_.Edit();
  signals_ = nullptr;
  // A closed terminal or SIGTERM ends the program as the signals leave: the lines go to the
  // file first.
  if (file_ != nullptr && signals.EndAsked()) {
    file_->Save();
  }
  return edited;
}

void EditorReader::Keep(history_file::HistoryFile &file) noexcept {
  const history_file::Entries entries = file.Load();
  for (std::size_t kind = 0; kind < entries.size(); ++kind) {
    for (const std::string &line : entries[kind]) {
      histories_.RememberTyped(static_cast<Purpose>(kind), line);
    }
  }
  file_ = &file;
}

// Each kind of line has its own history, and a line of its own: what was typed ahead for
// another one, or cut short, is not carried over.
void EditorReader::Prepare(Purpose purpose) {
  purpose_ = purpose;
  completion_.Forget();
  decoder_ = typed_keys::KeyDecoder();
  roles_ = typed_keys::KeyRoles();
  refused_ = false;
  outOfMemory_ = false;
  editor_.RecallFrom(histories_.Of(purpose));
}

// Written on the screen beside what libedit draws there, through the same stream.
void EditorReader::Write(std::string_view bytes) noexcept {
  if (!bytes.empty()) {
    std::fwrite(bytes.data(), 1, bytes.size(), files_.Screen());
    std::fflush(files_.Screen());
  }
}

// The next character typed: 1, or 0 at the end of the keys, or -1 when the line ends here (an
// interrupt, an end asked for, a read error, a key's function that ran out of memory).
int EditorReader::Next(wchar_t &key) noexcept {
  key = L'\0';
  if (outOfMemory_) {
    return -1;
  }
  for (;;) {
    while (decoder_.Next(key)) {
      if (Admits(key)) {
        return 1;
      }
    }
    switch (WaitForKey(keys_.Descriptor(), interrupts_)) {
    case KeyWait::kInterrupted:
      cut_ = true;
      errno = EINTR;
      return -1;
    case KeyWait::kSignal:
      if (!AnswerSignals()) {
        errno = EINTR;
        return -1;
      }
      continue;
    case KeyWait::kError:
      return -1;
    case KeyWait::kKey:
      break;
    }
    char byte = 0;
    const ssize_t got = keys_.ReadWithoutWaiting(&byte, 1);
    if (got == 0) {
      return 0;
    }
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue; // the keys were dropped by Ctrl-C or Ctrl-Z, whose signal the wait sees
      }
      return -1;
    }
    decoder_.Add(byte);
  }
}

bool EditorReader::Admits(wchar_t key) noexcept {
  const typed_keys::KeyRoles::Role role = roles_.Next(key, purpose_ != Purpose::kCommand);
  if (typed_keys::HasRoomFor(editor_.Line(), purpose_, role, key)) {
    refused_ = false;
    return true;
  }
  roles_.Forget();
  Refuse();
  return false;
}

// The bell for a refused key; once for a paste that goes on past the limit, and again at its
// last key.
void EditorReader::Refuse() noexcept {
  pollfd more{keys_.Descriptor(), POLLIN, 0};
  const bool pasted = poll(&more, 1, 0) > 0;
  if (!refused_ || !pasted) {
    Write("\a");
  }
  refused_ = true;
}

// What libedit's own reader does for these signals, done between two keys: the terminal in its
// line mode while the program is stopped, the line drawn again once it goes on, the new width
// taken. Returns false when the program is to end.
bool EditorReader::AnswerSignals() noexcept {
  if (signals_ == nullptr) {
    return true;
  }
  if (interrupts_.Take(SIGTSTP)) {
    editor_.GiveTerminalBack();
    const bool continued = signals_->StopHere();
    editor_.TakeTerminal();
    if (continued) {
      editor_.Redraw();
    }
  }
  // Stopped by someone else: whoever continued it may have set the terminal's modes meanwhile.
  if (interrupts_.Take(SIGCONT)) {
    editor_.GiveTerminalBack();
    editor_.TakeTerminal();
    editor_.Redraw();
  }
  if (interrupts_.Take(SIGWINCH)) {
    editor_.Resize();
  }
  return !signals_->EndAsked();
}

// The line stays as typed, and the cursor goes past its end to a fresh line, as the terminal's
// own line mode shows an interrupt. Written piece by piece: memory may have run out.
void EditorReader::ShowCut(bool interrupted) noexcept {
  const std::wstring_view after = editor_.Line().substr(editor_.Cursor());
  std::array<char, MB_LEN_MAX> bytes{};
  for (const wchar_t character : after) {
    // Drawn as libedit drew it: a raw byte as its character, not as the byte.
    std::mbstate_t state{};
    const std::size_t used = std::wcrtomb(bytes.data(), character, &state);
    if (used != static_cast<std::size_t>(-1)) {
      std::fwrite(bytes.data(), 1, used, files_.Screen());
    }
  }
  if (interrupted && echoesControl_) {
    std::fputs("^C", files_.Screen());
  }
  std::fputs("\n", files_.Screen());
  std::fflush(files_.Screen());
}

KeyDone EditorReader::TabKey() {
  if (purpose_ == Purpose::kCommand) {
    return CompleteKeyword();
  }
  return editor_.Insert(L"\t") ? KeyDone::kChanged : KeyDone::kRefused;
}

KeyDone EditorReader::CompleteKeyword() {
  const std::wstring_view line = editor_.Line();
  const std::size_t cursor = editor_.Cursor();
  std::string typed;
  typed_keys::AppendEncoded(typed_keys::WithoutLeadingWhiteSpace(line.substr(0, cursor)), typed);
  const std::size_t used = typed_keys::CountedBytes(line, Purpose::kCommand);
  const std::size_t room = ConsoleReader::kMaxCommand - std::min(used, ConsoleReader::kMaxCommand);
  const KeywordCompletion::Answer answer = completion_.Tab(typed, room, line, cursor);
  switch (answer.kind) {
  case KeywordCompletion::Answer::Kind::kAdd: {
    // Keywords are ASCII: each byte is a character of its own.
    const std::wstring added(answer.added.begin(), answer.added.end());
    return editor_.Insert(added.c_str()) ? KeyDone::kChanged : KeyDone::kRefused;
  }
  case KeywordCompletion::Answer::Kind::kWhole:
    return KeyDone::kNothing;
  case KeywordCompletion::Answer::Kind::kList:
    List(answer.candidates);
    return KeyDone::kListed;
  case KeywordCompletion::Answer::Kind::kBeep:
    break;
  }
  return KeyDone::kRefused;
}

// The candidates on the lines below the input.
void EditorReader::List(const std::vector<std::string_view> &candidates) {
  const int columns = editor_.Columns();
  const std::string listing = KeywordCompletion::Listing(
      candidates, columns > 0 ? static_cast<std::size_t>(columns) : kDefaultColumns);
  Write(listing);
}

template <typename Function> KeyDone EditorReader::Guarded(Function function) noexcept {
  try {
    return function();
  } catch (const std::bad_alloc &) {
    outOfMemory_ = true;
    return KeyDone::kLineEnded;
  }
}

KeyDone EditorReader::Tab() noexcept {
  return Guarded([this] { return TabKey(); });
}

// Ctrl-D on an empty line ends the input; elsewhere it deletes as usual. At the command prompt
// it moves to a fresh line, where libedit's own binding would leave "^D" and the next shell
// prompt beside the ">"; an argument's empty line already is one.
KeyDone EditorReader::EndOrDelete() noexcept {
  const std::wstring_view line = editor_.Line();
  if (line.empty()) {
    if (purpose_ == Purpose::kCommand) {
      Write("\n");
    }
    return KeyDone::kLineEnded;
  }
  if (editor_.Cursor() == line.size()) {
    return KeyDone::kRefused;
  }
  editor_.DeleteUnderCursor();
  return KeyDone::kChanged;
}

} // namespace

std::unique_ptr<TerminalReader> StartTerminalReader(int keys, int screen, Interrupts &interrupts,
                                                    std::span<const std::string_view> keywords,
                                                    history_file::HistoryFile *file) {
  UseTheTerminalsCharacterSet();
  auto editor = std::make_unique<EditorReader>(keys, screen, interrupts, keywords);
  if (editor->Ready()) {
    if (file != nullptr) {
      editor->Keep(*file);
    }
    return editor;
  }
  // Without an editor the terminal is still read, in its own line mode.
  editor.reset();
  return std::make_unique<TerminalLines>(keys, screen, interrupts);
}
