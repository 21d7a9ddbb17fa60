// libedit for one line at a time: set up once, with the program's keys bound and its key
// functions added, and driven through its wide calls only. The narrow calls convert through
// buffers that libedit grows without checking (a failed allocation there is a crash), and one of
// them aborts on a character the locale cannot encode. The line's own buffers are grown at start
// for the longest line the console reader takes, so that typing a line needs no memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <histedit.h>
#include <string>
#include <string_view>

class LineEditor {
public:
  // What a key bound to one of the program's functions did.
  enum class KeyDone {
    kChanged,   // the line changed: drawn again
    kListed,    // something was written below the line: the prompt and line drawn anew
    kNothing,   // nothing to do
    kRefused,   // the bell
    kLineEnded, // the line ends here, with what it holds (nothing at the end of the keys)
  };

  // The one who reads the keys and answers those bound to the program's functions. Nothing of
  // it may throw: libedit calls it, and cannot be unwound.
  class Keys {
  public:
    // The next character typed: 1, 0 at the end of the keys, -1 when the line ends here.
    virtual int Next(wchar_t &key) noexcept = 0;
    virtual KeyDone Tab() noexcept = 0;
    virtual KeyDone EndOrDelete() noexcept = 0;

  protected:
    Keys() = default;
    Keys(const Keys &) = default;
    Keys &operator=(const Keys &) = default;
    ~Keys() = default;
  };

  // A line as the edit ended it.
  struct Edited {
    const wchar_t *line = nullptr;
    int count = 0; // characters, with the line feed; 0 at the end, -1 on an error
    int error = 0; // errno as the edit left it
  };

  // Keys are read from `keys` (by `handler` where `handlerReadsKeys`, else by libedit itself,
  // which then answers the signals of editing too), the line is drawn on `screen`.
  LineEditor(std::FILE *keys, std::FILE *screen, Keys &handler, bool handlerReadsKeys);
  ~LineEditor();
  LineEditor(const LineEditor &) = delete;
  LineEditor &operator=(const LineEditor &) = delete;

  bool Ready() const noexcept { return editor_ != nullptr; }

  // The history that Up and Down recall lines from.
  void RecallFrom(HistoryW *history) noexcept;
  // What stands beside the line, from the prompt's bytes; room for it was taken at start.
  void SetPrompt(std::string_view bytes);

  // The terminal in the editor's modes (taken), or in its own line mode again (given back).
  void TakeTerminal() noexcept;
  void GiveTerminalBack() noexcept;
  // Edits one line, the terminal taken for it.
  Edited Edit() noexcept;

  std::wstring_view Line() const noexcept;
  // Where the cursor stands in the line.
  std::size_t Cursor() const noexcept;
  // Puts `text` at the cursor; false when the line has no room for it.
  bool Insert(const wchar_t *text) noexcept;
  void DeleteUnderCursor() noexcept;
  // The terminal's width, as the editor knows it; 0 when it does not.
  int Columns() const noexcept;
  // The line drawn anew (the terminal was continued), or for a new width.
  void Redraw() noexcept;
  void Resize() noexcept;

private:
  static LineEditor &Of(EditLine *editor) noexcept;
  static wchar_t *Prompt(EditLine *editor);
  static wchar_t *NoPrompt(EditLine *editor);
  static int ReadKey(EditLine *editor, wchar_t *key);
  static unsigned char Tab(EditLine *editor, int key);
  static unsigned char EndOrDelete(EditLine *editor, int key);
  static unsigned char Answer(KeyDone done) noexcept;
  void GrowTheLine() noexcept;

  Keys &handler_;
  std::wstring prompt_;
  std::FILE *discard_ = nullptr; // libedit's error stream: nothing may reach standard error
  EditLine *editor_ = nullptr;
};
