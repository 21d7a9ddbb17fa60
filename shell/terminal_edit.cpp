// Line editing at a terminal through libedit: every line, command or argument, is edited with the
// same keys; commands complete their keywords with Tab, and each kind of line has its own history.
#include "command_table.h"
#include "console_reader.h"
#include "terminal.h"
#include "terminal_interrupt.h"
#include "terminal_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <memory>
#include <new>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kHistorySize = 500;
constexpr int kDefaultColumns = 80;

// What a line is read for. Each kind keeps its own history, so that Up recalls a line of its
// kind: at a file-name prompt the file names typed before, never a command.
using LineKind = InputSource::Purpose;
constexpr std::size_t kLineKinds = 4;

std::size_t IndexOf(LineKind kind) noexcept {
  return static_cast<std::size_t>(kind);
}

// Keys bound the way people know them from other consoles, whichever sequence the terminal
// sends for them.
struct KeyBinding {
  const wchar_t *keys;
  const wchar_t *function;
};

constexpr std::array kKeyBindings{
    KeyBinding{L"^W", L"ed-delete-prev-word"}, // not the region since a mark
    KeyBinding{L"^U", L"vi-kill-line-prev"},   // the line before the cursor
    KeyBinding{L"\\e[H", L"ed-move-to-beg"},
    KeyBinding{L"\\eOH", L"ed-move-to-beg"},
    KeyBinding{L"\\e[1~", L"ed-move-to-beg"},
    KeyBinding{L"\\e[7~", L"ed-move-to-beg"},
    KeyBinding{L"\\e[F", L"ed-move-to-end"},
    KeyBinding{L"\\eOF", L"ed-move-to-end"},
    KeyBinding{L"\\e[4~", L"ed-move-to-end"},
    KeyBinding{L"\\e[8~", L"ed-move-to-end"},
    KeyBinding{L"\\e[3~", L"ed-delete-next-char"},
    // Ours: Tab completes a command and is typed into anything else; Ctrl-D ends an empty line.
    KeyBinding{L"^I", L"stringlist-tab"},
    KeyBinding{L"^D", L"stringlist-end-or-delete"},
};

// A byte that begins no character of the locale's set stands in the line as a character of its
// own, from a range for private use that nobody types, and goes back to that same byte when the
// line is taken: a text is bytes, kept as typed, as piped input keeps them. libedit draws and
// edits such a character as any other one.
constexpr wchar_t kRawBytes = 0x10FE00; // to U+10FEFF, for the bytes 0x00 to 0xFF

bool IsRawByte(wchar_t character) noexcept {
  return character >= kRawBytes && character <= kRawBytes + 0xFF;
}

wchar_t RawByte(char byte) noexcept {
  return kRawBytes + static_cast<unsigned char>(byte);
}

// The bytes that `character` stands for: 0 where the locale has none for it.
std::size_t EncodedBytes(wchar_t character, std::array<char, MB_LEN_MAX> &bytes) noexcept {
  if (IsRawByte(character)) {
    bytes[0] = static_cast<char>(character - kRawBytes);
    return 1;
  }
  std::mbstate_t state{};
  const std::size_t used = std::wcrtomb(bytes.data(), character, &state);
  return used == static_cast<std::size_t>(-1) ? 0 : used;
}

std::size_t EncodedSize(std::wstring_view line) noexcept {
  std::array<char, MB_LEN_MAX> bytes{};
  std::size_t size = 0;
  for (const wchar_t character : line) {
    size += EncodedBytes(character, bytes);
  }
  return size;
}

// The line's bytes as typed, appended to `out`.
void AppendEncoded(std::wstring_view line, std::string &out) {
  std::array<char, MB_LEN_MAX> bytes{};
  for (const wchar_t character : line) {
    out.append(bytes.data(), EncodedBytes(character, bytes));
  }
}

bool IsWhiteSpace(wchar_t character) noexcept {
  return character >= 0 && character < 0x80 &&
         ConsoleReader::IsWhiteSpace(static_cast<char>(character));
}

bool IsBlank(std::wstring_view line) {
  return std::all_of(line.begin(), line.end(), [](wchar_t c) { return IsWhiteSpace(c); });
}

// A command's line without the white space before it, which the reader skips.
std::wstring_view WithoutLeadingWhiteSpace(std::wstring_view line) {
  const auto *first =
      std::find_if_not(line.begin(), line.end(), [](wchar_t c) { return IsWhiteSpace(c); });
  return line.substr(static_cast<std::size_t>(first - line.begin()));
}

std::wstring_view Before(const LineInfoW &line) {
  return {line.buffer, static_cast<std::size_t>(line.cursor - line.buffer)};
}

std::wstring_view Whole(const LineInfoW &line) {
  return {line.buffer, static_cast<std::size_t>(line.lastchar - line.buffer)};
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

// libedit decodes what is typed by the locale's character set. Without any locale set, as in
// a bare environment, every byte above 0x7f would begin no character, so UTF-8 is taken then.
void UseTheTerminalsCharacterSet() {
  const char *name = std::setlocale(LC_CTYPE, "");
  const bool unset =
      name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
  if (unset && std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// Typed bytes put together into characters of the locale's character set. A byte that begins
// no character becomes a raw byte of its own, and the bytes after it are read anew, so that a
// sequence that went wrong loses nothing.
class KeyDecoder {
public:
  // Adds the next byte; the characters it completes are then taken with Next.
  void Add(char byte) noexcept {
    held_[heldCount_++] = byte;
    while (heldCount_ > 0) {
      wchar_t character = L'\0';
      std::mbstate_t state{};
      const std::size_t used = std::mbrtowc(&character, held_.data(), heldCount_, &state);
      if (used == kIncomplete && heldCount_ < held_.size()) {
        return; // the character goes on in the next byte
      }
      if (used != kInvalid && used != kIncomplete && !IsRawByte(character)) {
        Put(character);
        heldCount_ = 0;
        return;
      }
      // A character typed from the raw bytes' range is its bytes, so that it comes back whole.
      const std::size_t raw = used != kInvalid && used != kIncomplete ? heldCount_ : 1;
      for (std::size_t i = 0; i < raw; ++i) {
        Put(RawByte(held_[i]));
      }
      std::copy(held_.begin() + static_cast<std::ptrdiff_t>(raw),
                held_.begin() + static_cast<std::ptrdiff_t>(heldCount_), held_.begin());
      heldCount_ -= raw;
    }
  }

  // The next character, in the order typed; false when none is complete.
  bool Next(wchar_t &character) noexcept {
    if (readyFirst_ == readyCount_) {
      readyFirst_ = readyCount_ = 0;
      return false;
    }
    character = ready_[readyFirst_++];
    return true;
  }

private:
  static constexpr auto kInvalid = static_cast<std::size_t>(-1);
  static constexpr auto kIncomplete = static_cast<std::size_t>(-2);

  void Put(wchar_t character) noexcept { ready_[readyCount_++] = character; }

  std::array<char, MB_LEN_MAX> held_{};
  std::size_t heldCount_ = 0;
  std::array<wchar_t, MB_LEN_MAX> ready_{};
  std::size_t readyFirst_ = 0;
  std::size_t readyCount_ = 0;
};

// What each key is to libedit in emacs mode: part of an escape sequence (an arrow, Home, a meta
// key) or the character that Ctrl-V quotes, a character that inserts itself, Ctrl-V itself, or
// a key that edits. Only keys that insert take room in the line.
class KeyRoles {
public:
  enum class Role { kInSequence, kInserts, kQuotes, kEdits };

  // The role of the next key; `tabInserts` where Tab is typed as a character.
  Role Next(wchar_t key, bool tabInserts) noexcept {
    const State state = std::exchange(state_, State::kPlain);
    switch (state) {
    case State::kEscape:
      state_ = key == L'[' ? State::kControlSequence : key == L'O' ? State::kOneMore : state_;
      return Role::kInSequence;
    case State::kControlSequence:
      // Parameters and intermediates go on until the final character.
      state_ = key >= 0x40 && key <= 0x7e ? State::kPlain : State::kControlSequence;
      return Role::kInSequence;
    case State::kOneMore:
    case State::kQuoted:
      return Role::kInSequence;
    case State::kPlain:
      break;
    }
    if (key == kEscape) {
      state_ = State::kEscape;
      return Role::kInSequence;
    }
    if (key == kQuote) {
      state_ = State::kQuoted;
      return Role::kQuotes;
    }
    return std::iswprint(static_cast<std::wint_t>(key)) != 0 || IsRawByte(key) ||
                   (key == L'\t' && tabInserts)
               ? Role::kInserts
               : Role::kEdits;
  }

  // A Ctrl-V that was refused quotes nothing.
  void Forget() noexcept { state_ = State::kPlain; }

private:
  enum class State { kPlain, kEscape, kControlSequence, kOneMore, kQuoted };
  static constexpr wchar_t kEscape = L'\x1b';
  static constexpr wchar_t kQuote = L'\x16'; // Ctrl-V

  State state_ = State::kPlain;
};

// Reads every line through libedit, the arguments too, so that each is edited as shown and
// stored as shown; only a command line completes keywords, a Tab elsewhere is a Tab. The keys
// are read here, not by libedit: each wait for a key sees an interrupt however close to it the
// signal came, so that Ctrl-C ends the line at once, whatever libedit was busy with.
//
// Memory may have run out when a line is read, and the line still has to be read: the user
// frees memory by typing a command. So libedit is only given what it needs no memory for: its
// keys bound once, its buffers taken at start for the longest line, and its wide calls only,
// since the narrow ones convert through buffers that they grow without checking. What this
// class allocates itself throws std::bad_alloc out of Fill, never through libedit: the line is
// dropped, as Ctrl-C drops it, and the terminal's reader says so and goes on.
class EditLineSource final : public InputSource {
public:
  EditLineSource(std::FILE *keys, std::FILE *screen, Interrupts &interrupts);
  ~EditLineSource() override;
  EditLineSource(const EditLineSource &) = delete;
  EditLineSource &operator=(const EditLineSource &) = delete;

  bool Ready() const noexcept;

  // The prompt's lines are written on the screen, and what stands on the last one is libedit's
  // prompt, drawn again as the line changes.
  Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) override;
  bool ShowsPrompt() const noexcept override { return true; }

private:
  struct EditedLine {
    const wchar_t *line = nullptr;
    int count = 0; // characters, with the line feed; 0 at the end, -1 on an error
    int error = 0; // errno as the edit left it
  };

  Filled Edit(std::string &buffer, Purpose purpose, std::string_view prompt);
  EditedLine EditOneLine(std::string_view lines);
  int NextKey(wchar_t &key);
  bool Admits(wchar_t key);
  void Refuse();
  std::size_t LineBytes();
  bool AnswerSignals();
  void ShowCut(bool interrupted);
  void Prepare(LineKind kind);
  void SetPrompt(std::string_view begun);
  void Remember(std::wstring_view line, LineKind kind);
  std::wstring LineState();
  unsigned char TabKey();
  unsigned char CompleteKeyword();
  unsigned char EndOrDelete();
  void ListCandidates(const std::vector<std::string_view> &candidates);
  // Runs a key's function; when it runs out of memory, the line ends at once.
  template <typename Function> unsigned char Guarded(Function function) noexcept;

  static EditLineSource &Of(EditLine *editor);
  static wchar_t *Prompt(EditLine *editor);
  static wchar_t *NoPrompt(EditLine *editor);
  static int ReadKey(EditLine *editor, wchar_t *key);
  static unsigned char Tab(EditLine *editor, int key);
  static unsigned char EndOfInput(EditLine *editor, int key);

  TerminalKeys keys_;
  std::FILE *screen_;
  Interrupts &interrupts_;
  EditingSignals *signals_ = nullptr; // while a line is edited
  bool cut_ = false;                  // the line being edited was ended by an interrupt
  bool outOfMemory_ = false;          // ... or by a key whose function ran out of memory
  bool echoesControl_ = false;        // the terminal's own line mode shows Ctrl-C as "^C"
  std::FILE *discard_ = nullptr;      // libedit's error stream: nothing may reach standard error
  EditLine *editor_ = nullptr;
  std::array<HistoryW *, kLineKinds> histories_{};
  LineKind kind_ = LineKind::kCommand;
  std::wstring prompt_;
  std::wstring remembered_;    // the line entered into a history, without its line feed
  std::wstring ambiguousLine_; // the line as an ambiguous Tab that added nothing left it
  KeyDecoder decoder_;
  KeyRoles roles_;
  bool refused_ = false; // the last key was refused: the line had no room for it
  bool ended_ = false;   // a terminal goes on after Ctrl-D, the session does not
};

EditLineSource::EditLineSource(std::FILE *keys, std::FILE *screen, Interrupts &interrupts)
    : keys_(fileno(keys)), screen_(screen), interrupts_(interrupts) {
  // Taken first: nothing after el_init may throw, since this destructor would not run then.
  constexpr std::size_t kPromptRoom = 64;
  prompt_.reserve(kPromptRoom);
  remembered_.reserve(ConsoleReader::kMaxText + 1);
  ambiguousLine_.reserve(ConsoleReader::kMaxCommand + kPromptRoom);
  termios modes{};
  echoesControl_ = tcgetattr(fileno(keys), &modes) == 0 && (modes.c_lflag & ECHO) != 0 &&
                   (modes.c_lflag & ECHOCTL) != 0;
  discard_ = std::fopen("/dev/null", "w");
  if (discard_ == nullptr) {
    return;
  }
  // el_init reads no settings file; only el_source would, and it is never called.
  editor_ = el_init("stringlist", keys, screen, discard_);
  for (HistoryW *&history : histories_) {
    history = history_winit();
  }
  if (!Ready()) {
    return;
  }
  HistEventW event;
  for (HistoryW *history : histories_) {
    history_w(history, &event, H_SETSIZE, kHistorySize);
    history_w(history, &event, H_SETUNIQUE, 1);
  }
  el_wset(editor_, EL_CLIENTDATA, this);
  el_wset(editor_, EL_EDITOR, L"emacs");
  // libedit's handlers answer a stop once in a line unless its own reader sets them again: the
  // keys' reader answers the signals instead. Without a pipe to keep them in, libedit does.
  if (interrupts_.Ready()) {
    el_wset(editor_, EL_SIGNAL, 0);
    el_wset(editor_, EL_GETCFN, &EditLineSource::ReadKey);
  } else {
    el_wset(editor_, EL_SIGNAL, 1);
  }
  el_wset(editor_, EL_PROMPT, &EditLineSource::Prompt);
  el_wset(editor_, EL_RPROMPT, &EditLineSource::NoPrompt);
  el_wset(editor_, EL_ADDFN, L"stringlist-tab", L"Complete a command keyword, or type a Tab",
          &EditLineSource::Tab);
  el_wset(editor_, EL_ADDFN, L"stringlist-end-or-delete", L"End input on an empty line",
          &EditLineSource::EndOfInput);
  for (const KeyBinding &binding : kKeyBindings) {
    el_wset(editor_, EL_BIND, binding.keys, binding.function,
            static_cast<const wchar_t *>(nullptr));
  }
  // The line's buffers grow the first time a line goes past a thousand characters; grown now,
  // the longest line the reader takes is typed without memory.
  std::array<wchar_t, ConsoleReader::kMaxText + 1> longest{};
  std::fill(longest.begin(), longest.end() - 1, L' ');
  if (el_winsertstr(editor_, longest.data()) == 0) {
    el_deletestr(editor_, static_cast<int>(ConsoleReader::kMaxText));
  }
}

EditLineSource::~EditLineSource() {
  if (editor_ != nullptr) {
    el_end(editor_);
  }
  for (HistoryW *history : histories_) {
    if (history != nullptr) {
      history_wend(history);
    }
  }
  if (discard_ != nullptr) {
    std::fclose(discard_);
  }
}

bool EditLineSource::Ready() const noexcept {
  return editor_ != nullptr &&
         std::none_of(histories_.begin(), histories_.end(),
                      [](const HistoryW *history) { return history == nullptr; });
}

InputSource::Filled EditLineSource::Fill(std::string &buffer, Purpose purpose,
                                         std::string_view prompt) {
  if (ended_) {
    return {Outcome::kEndOfInput};
  }
  try {
    return Edit(buffer, purpose, prompt);
  } catch (const std::bad_alloc &) {
    if (outOfMemory_) {
      ShowCut(false);
    }
    throw;
  }
}

InputSource::Filled EditLineSource::Edit(std::string &buffer, Purpose purpose,
                                         std::string_view prompt) {
  // An interrupt that came while a command ran has had its effect: the command ran to its end.
  if (purpose == Purpose::kCommand) {
    interrupts_.Take();
  }
  Prepare(purpose);
  // What stands on the line (the command's prompt) stays beside what is typed, libedit's to
  // draw again as the line changes; an argument's prompt is a line of its own.
  const std::size_t onLine = prompt.rfind('\n') + 1;
  SetPrompt(prompt.substr(onLine));
  const EditedLine edited = EditOneLine(prompt.substr(0, onLine));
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
    ended_ = true;
    // Ctrl-D gives no line; a terminal that cannot be read gives an error.
    return edited.count < 0 && edited.error != 0 ? Filled{Outcome::kReadError, edited.error}
                                                 : Filled{Outcome::kEndOfInput};
  }
  const std::wstring_view typed(edited.line, static_cast<std::size_t>(edited.count));
  AppendEncoded(typed, buffer);
  Remember(typed, purpose);
  return {Outcome::kData};
}

// Edits one line after `lines`, with the signals that editing answers kept for the reader of
// the keys. A stop or an end that came after the last key takes effect once the terminal is in
// its line mode.
EditLineSource::EditedLine EditLineSource::EditOneLine(std::string_view lines) {
  EditingSignals signals(interrupts_, keys_.Descriptor());
  signals_ = &signals;
  cut_ = false;
  EditedLine edited;
  // The keys are the editor's before the prompt shows: keys typed as soon as it is visible are
  // then echoed once, by the editor, not by the terminal as well.
  el_wset(editor_, EL_PREP_TERM, 1);
  if (!lines.empty()) {
    std::fwrite(lines.data(), 1, lines.size(), screen_);
    std::fflush(screen_);
  }
  errno = 0;
  edited.line = el_wgets(editor_, &edited.count);
  // Before the signals' cleanup, whose calls set errno anew.
  edited.error = errno;
  signals_ = nullptr;
  return edited;
}

// The next character typed: 1, or 0 at the end of the keys, or -1 when the line ends here (an
// interrupt, an end asked for, a read error, a key's function that ran out of memory).
int EditLineSource::NextKey(wchar_t &key) {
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

// Whether the line has room for `key`: a key that inserts takes its bytes, and Ctrl-V the most
// that the character it quotes can take. A line never goes past what the console reader takes
// of it, so that nothing typed is cut, nor a character split.
bool EditLineSource::Admits(wchar_t key) {
  const KeyRoles::Role role = roles_.Next(key, kind_ != LineKind::kCommand);
  const std::size_t limit = kind_ == LineKind::kCommand ? ConsoleReader::kMaxCommand
                            : kind_ == LineKind::kIndex ? std::string::npos
                                                        : ConsoleReader::kMaxText;
  std::size_t needed = 0;
  if (role == KeyRoles::Role::kInserts) {
    std::array<char, MB_LEN_MAX> bytes{};
    needed = EncodedBytes(key, bytes);
  } else if (role == KeyRoles::Role::kQuotes) {
    needed = MB_CUR_MAX;
  }
  if (needed == 0 || limit == std::string::npos || LineBytes() + needed <= limit) {
    refused_ = false;
    return true;
  }
  roles_.Forget();
  Refuse();
  return false;
}

// The bell for a refused key; once for a paste that goes on past the limit, and again at its
// last key.
void EditLineSource::Refuse() {
  pollfd more{keys_.Descriptor(), POLLIN, 0};
  const bool pasted = poll(&more, 1, 0) > 0;
  if (!refused_ || !pasted) {
    std::fputs("\a", screen_);
    std::fflush(screen_);
  }
  refused_ = true;
}

// The bytes of the line that count against its limit: a command's white space before it does
// not.
std::size_t EditLineSource::LineBytes() {
  std::wstring_view line = Whole(*el_wline(editor_));
  if (kind_ == LineKind::kCommand) {
    line = WithoutLeadingWhiteSpace(line);
  }
  return EncodedSize(line);
}

// What libedit's own reader does for these signals, done between two keys: the terminal in its
// line mode while the program is stopped, the line drawn again once it goes on, the new width
// taken. Returns false when the program is to end.
bool EditLineSource::AnswerSignals() {
  if (signals_ == nullptr) {
    return true;
  }
  if (interrupts_.Take(SIGTSTP)) {
    el_wset(editor_, EL_PREP_TERM, 0);
    const bool continued = signals_->StopHere();
    el_wset(editor_, EL_PREP_TERM, 1);
    if (continued) {
      el_wset(editor_, EL_REFRESH);
    }
  }
  // Stopped by someone else: whoever continued it may have set the terminal's modes meanwhile.
  if (interrupts_.Take(SIGCONT)) {
    el_wset(editor_, EL_PREP_TERM, 0);
    el_wset(editor_, EL_PREP_TERM, 1);
    el_wset(editor_, EL_REFRESH);
  }
  if (interrupts_.Take(SIGWINCH)) {
    el_resize(editor_);
  }
  return !signals_->EndAsked();
}

// The line stays as typed, and the cursor goes past its end to a fresh line, as the terminal's
// own line mode shows an interrupt. Written piece by piece: memory may have run out.
void EditLineSource::ShowCut(bool interrupted) {
  const LineInfoW &info = *el_wline(editor_);
  std::array<char, MB_LEN_MAX> bytes{};
  for (const wchar_t *character = info.cursor; character < info.lastchar; ++character) {
    // Drawn as libedit drew it: a raw byte as its character, not as the byte.
    std::mbstate_t state{};
    const std::size_t used = std::wcrtomb(bytes.data(), *character, &state);
    if (used != static_cast<std::size_t>(-1)) {
      std::fwrite(bytes.data(), 1, used, screen_);
    }
  }
  if (interrupted && echoesControl_) {
    std::fputs("^C", screen_);
  }
  std::fputs("\n", screen_);
  std::fflush(screen_);
}

// Each kind of line has its own history, and a line of its own: what was typed ahead for
// another one, or cut short, is not carried over.
void EditLineSource::Prepare(LineKind kind) {
  kind_ = kind;
  ambiguousLine_.clear();
  decoder_ = KeyDecoder();
  roles_ = KeyRoles();
  refused_ = false;
  outOfMemory_ = false;
  el_wset(editor_, EL_HIST, history_w, histories_[IndexOf(kind)]);
}

void EditLineSource::SetPrompt(std::string_view begun) {
  prompt_.clear();
  KeyDecoder decoder;
  for (const char byte : begun) {
    decoder.Add(byte);
    for (wchar_t character = L'\0'; decoder.Next(character);) {
      prompt_ += character;
    }
  }
}

void EditLineSource::Remember(std::wstring_view line, LineKind kind) {
  if (line.ends_with(L'\n')) {
    line.remove_suffix(1);
  }
  // A blank command is no command; an empty argument is worth no recall.
  if (kind == LineKind::kCommand ? IsBlank(line) : line.empty()) {
    return;
  }
  // Room for the longest line was taken at start. The history's own copy may find no memory:
  // the line is read all the same, only not recalled.
  remembered_.assign(line);
  HistEventW event;
  history_w(histories_[IndexOf(kind)], &event, H_ENTER, remembered_.c_str());
}

// The line and the cursor's place in it, to tell whether a Tab follows another one directly.
std::wstring EditLineSource::LineState() {
  const LineInfoW &info = *el_wline(editor_);
  std::wstring state(Whole(info));
  state += L'@';
  state += std::to_wstring(info.cursor - info.buffer);
  return state;
}

unsigned char EditLineSource::TabKey() {
  if (kind_ == LineKind::kCommand) {
    return CompleteKeyword();
  }
  return el_winsertstr(editor_, L"\t") == 0 ? CC_REFRESH : CC_ERROR;
}

unsigned char EditLineSource::CompleteKeyword() {
  const std::wstring_view before = WithoutLeadingWhiteSpace(Before(*el_wline(editor_)));
  if (std::any_of(before.begin(), before.end(), [](wchar_t c) { return IsWhiteSpace(c); })) {
    return CC_ERROR; // a keyword holds no white space
  }
  std::string typed;
  AppendEncoded(before, typed);
  const std::vector<std::string_view> candidates = KeywordsStartingWith(typed);
  if (candidates.empty()) {
    return CC_ERROR;
  }
  const std::string_view common = CommonPrefix(candidates);
  if (common.size() > typed.size()) {
    // Keywords are ASCII: each byte is a character of its own.
    const std::string_view rest = common.substr(typed.size());
    const std::wstring added(rest.begin(), rest.end());
    if (LineBytes() + rest.size() > ConsoleReader::kMaxCommand ||
        el_winsertstr(editor_, added.c_str()) != 0) {
      return CC_ERROR;
    }
    // Only the shared part was added: the next Tab lists what it could go on with.
    if (candidates.size() > 1) {
      ambiguousLine_ = LineState();
    } else {
      ambiguousLine_.clear();
    }
    return CC_REFRESH;
  }
  if (candidates.size() == 1) {
    return CC_NORM; // already complete
  }
  // Like a shell: the first Tab that cannot add anything beeps, a second one lists.
  std::wstring line = LineState();
  if (line != ambiguousLine_) {
    ambiguousLine_ = std::move(line);
    return CC_ERROR;
  }
  ListCandidates(candidates);
  return CC_REDISPLAY;
}

// Ctrl-D on an empty line ends the input; elsewhere it deletes as usual. At the command prompt
// it moves to a fresh line, where libedit's own binding would leave "^D" and the next shell
// prompt beside the ">"; an argument's empty line already is one.
unsigned char EditLineSource::EndOrDelete() {
  const LineInfoW &info = *el_wline(editor_);
  if (info.buffer == info.lastchar) {
    if (kind_ == LineKind::kCommand) {
      std::fputs("\n", screen_);
      std::fflush(screen_);
    }
    return CC_EOF;
  }
  if (info.cursor == info.lastchar) {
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
  std::fputs(listing.c_str(), screen_);
  std::fflush(screen_);
}

template <typename Function> unsigned char EditLineSource::Guarded(Function function) noexcept {
  try {
    return function();
  } catch (const std::bad_alloc &) {
    outOfMemory_ = true;
    return CC_EOF;
  }
}

EditLineSource &EditLineSource::Of(EditLine *editor) {
  void *data = nullptr;
  el_wget(editor, EL_CLIENTDATA, &data);
  return *static_cast<EditLineSource *>(data);
}

wchar_t *EditLineSource::Prompt(EditLine *editor) {
  return Of(editor).prompt_.data();
}

// libedit draws a right-hand prompt too, through a narrow conversion unless it is given one.
wchar_t *EditLineSource::NoPrompt(EditLine * /*editor*/) {
  static wchar_t none[] = L"";
  return none;
}

int EditLineSource::ReadKey(EditLine *editor, wchar_t *key) {
  return Of(editor).NextKey(*key);
}

unsigned char EditLineSource::Tab(EditLine *editor, int /*key*/) {
  EditLineSource &source = Of(editor);
  return source.Guarded([&source] { return source.TabKey(); });
}

unsigned char EditLineSource::EndOfInput(EditLine *editor, int /*key*/) {
  return Of(editor).EndOrDelete();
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

} // namespace

struct TerminalInput::Reader {
  Reader(int keys, int screen) : files(keys, screen) {
    if (files.Ready()) {
      editor.emplace(files.Keys(), files.Screen(), interrupts);
      if (!editor->Ready()) {
        editor.reset();
      }
    }
    // Without an editor the terminal is still read, in its own line mode.
    if (!editor) {
      lines.emplace(keys, screen, interrupts);
    }
  }

  Interrupts interrupts;
  TerminalFiles files;
  std::optional<EditLineSource> editor;
  std::optional<TerminalLines> lines;
};

TerminalInput::TerminalInput(int keys, int screen, int errors, std::string greeting)
    : keys_(keys), screen_(screen), errors_(errors), greeting_(std::move(greeting)) {}

TerminalInput::~TerminalInput() = default;

void TerminalInput::Start() {
  // The session's own output does not depend on the locale: it prints bytes as they are.
  UseTheTerminalsCharacterSet();
  reader_ = std::make_unique<Reader>(keys_, screen_);
  source_ = reader_->editor ? static_cast<InputSource *>(&*reader_->editor) : &*reader_->lines;
}
