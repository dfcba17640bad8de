#pragma once
// The character grid of the instrument monitor: bytes from the instrument go in, rows of text
// come out, and what the keyboard makes of typed keys is handed to on_output. It draws nothing, so
// the emulation can be checked without a window. There is no scrollback: a line that scrolls off
// the top is gone.

#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace hl {

class TerminalScreen {
 public:
  static constexpr int kRows = 10;
  static constexpr int kColumns = 132;

  explicit TerminalScreen(int rows = kRows, int columns = kColumns);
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
  // Back to an empty grid with the cursor home.
  void Clear();

  // Keys typed into the terminal; the bytes they stand for go to on_output.
  enum class Key { kEnter, kBackspace, kTab, kEscape, kUp, kDown, kLeft, kRight };
  void TypeCharacter(char32_t c);
  void TypeKey(Key key);
  std::function<void(std::string_view)> on_output;

 private:
  static void Output(const char* bytes, size_t length, void* user);

  int rows_;
  int columns_;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace hl
