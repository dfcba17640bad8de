#pragma once
// The character grid of the instrument monitor: bytes from the instrument go in, rows of text
// come out, and what the keyboard makes of typed keys is handed to on_output. It draws nothing, so
// the emulation can be checked without a window. Lines that scroll off the top are kept in a
// bounded scrollback (the oldest go first), and typed keys may be echoed into the grid.

#include <deque>
#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace hl {

struct ScreenCallbacks;

class TerminalScreen {
 public:
  static constexpr int kRows = 10;
  static constexpr int kColumns = 132;
  static constexpr size_t kScrollbackLines = 10000;

  explicit TerminalScreen(int rows = kRows, int columns = kColumns,
                          size_t scrollback = kScrollbackLines);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  // Bytes as they arrived from the instrument, control sequences included.
  void Feed(std::string_view bytes);
  // A row as UTF-8 text, blank cells as spaces and trailing blanks left off; rows count from 0 at
  // the top.
  std::string RowText(int row) const;
  struct Position {
    int row = 0;
    int column = 0;
  };
  Position Cursor() const;
  // Back to an empty grid with the cursor home; the scrollback is kept.
  void Clear();

  // The lines scrolled off the top, oldest first, at most the scrollback's size.
  const std::deque<std::string>& Scrollback() const { return scrollback_; }
  // Every line held: the scrollback, then the grid's rows.
  int LineCount() const { return static_cast<int>(scrollback_.size()) + rows_; }
  std::string Line(int index) const;
  // What a saved monitor holds: every line held, trailing blank rows left off, each ended by a
  // newline.
  std::string Transcript() const;

  // When on, what is typed also shows in the grid, as an instrument that echoes would show it.
  void SetLocalEcho(bool on) { local_echo_ = on; }
  bool LocalEcho() const { return local_echo_; }

  // Keys typed into the terminal; the bytes they stand for go to on_output.
  enum class Key { kEnter, kBackspace, kTab, kEscape, kUp, kDown, kLeft, kRight };
  void TypeCharacter(char32_t c);
  void TypeKey(Key key);
  std::function<void(std::string_view)> on_output;

 private:
  static void Output(const char* bytes, size_t length, void* user);
  friend struct ScreenCallbacks;
  void KeepLine(std::string line);
  void Echo(std::string_view bytes);

  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  size_t scrollback_limit_;
  std::deque<std::string> scrollback_;
  bool local_echo_ = false;
};

}  // namespace hl
