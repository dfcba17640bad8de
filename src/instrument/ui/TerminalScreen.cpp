/*
 * Wraps a libvterm terminal so that bytes become readable rows. Feed parses bytes into the grid,
 * and a row pushed off the top comes back through PushLine to KeepLine as finished text. Typed
 * keys go the other way: libvterm turns them into bytes and calls Output, which hands them to
 * on_output and, with local echo on, feeds a printable form back into the grid. Line and
 * Transcript join the scrollback and the grid under one numbering.
 */
#include "instrument/ui/TerminalScreen.h"

#include <vterm.h>

#include <vector>

namespace hl {
namespace {

// Picks the sequence length from the code point's size: U+00E9 is below 0x800 and becomes C3 A9,
// U+20AC is below 0x10000 and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Cells as UTF-8 text, blank cells as spaces and trailing blanks left off.
std::string CellsText(const VTermScreenCell* cells, int columns) {
  std::string text;
  // Length of the text up to the last cell that isn't blank. Cells "a", blank, "b", blank, blank
  // build "a b  " with kept at 3, so the inner blank stays and the final two go.
  size_t kept = 0;
  for (int column = 0; column < columns;) {
    const VTermScreenCell& cell = cells[column];
    // A space written over a character (an erase) is as blank as a cell never written.
    if (cell.chars[0] == 0 || (cell.chars[0] == ' ' && cell.chars[1] == 0)) {
      text += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        AppendUtf8(text, cell.chars[i]);
      kept = text.size();
    }
    // A double-width character fills two cells and its text is in the first, so the second is
    // stepped over. A width of 0 still advances by one, or the loop would not end.
    column += cell.width > 0 ? cell.width : 1;
  }
  text.resize(kept);
  return text;
}

}  // namespace

// The screen's one callback in use: a line scrolled off the top.
struct ScreenCallbacks {
  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    static_cast<TerminalScreen*>(user)->KeepLine(CellsText(cells, columns));
    return 1;
  }
  // libvterm keeps the pointer and doesn't copy the table, so the table is static and outlives
  // each terminal that uses it.
  static const VTermScreenCallbacks* Get() {
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.sb_pushline = &PushLine;
      return c;
    }();
    return &callbacks;
  }
};

TerminalScreen::TerminalScreen(int rows, int columns, size_t scrollback)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)), scrollback_limit_(scrollback) {
  screen_ = vterm_obtain_screen(vt_);
  vterm_output_set_callback(vt_, &TerminalScreen::Output, this);
  vterm_screen_set_callbacks(screen_, ScreenCallbacks::Get(), this);
  // The reset readies the screen layer for use, so it comes before any Feed or RowText.
  vterm_screen_reset(screen_, 1);
}

void TerminalScreen::KeepLine(std::string line) {
  if (scrollback_limit_ == 0) return;
  scrollback_.push_back(std::move(line));
  while (scrollback_.size() > scrollback_limit_) scrollback_.pop_front();
}

// Indexes run from the oldest line. With 3 lines held and 10 rows, 0 to 2 are scrollback, 3 is the
// grid's row 0, 12 its row 9, and 13 gives an empty string.
std::string TerminalScreen::Line(int index) const {
  const int held = static_cast<int>(scrollback_.size());
  if (index < 0 || index >= held + rows_) return {};
  return index < held ? scrollback_[static_cast<size_t>(index)] : RowText(index - held);
}

std::string TerminalScreen::Transcript() const {
  int last = LineCount();
  while (last > 0 && Line(last - 1).empty()) --last;
  std::string out;
  for (int i = 0; i < last; ++i) out += Line(i) + "\n";
  return out;
}

void TerminalScreen::Echo(std::string_view bytes) {
  // Cursor keys and other sequences are the instrument's to act on, not text to show.
  if (bytes.empty() || bytes.front() == '\x1b') return;
  // Enter arrives as a bare carriage return, which alone would leave the cursor on the same row,
  // so a line feed is added. A backspace steps left, writes a space over the character and steps
  // left again.
  std::string shown;
  for (char c : bytes) {
    if (c == '\r')
      shown += "\r\n";
    else if (c == '\x7f' || c == '\b')
      shown += "\b \b";
    else
      shown += c;
  }
  Feed(shown);
}

TerminalScreen::~TerminalScreen() {
  // Frees the screen layer as well; screen_ must not be freed separately.
  vterm_free(vt_);
}

void TerminalScreen::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string TerminalScreen::RowText(int row) const {
  std::vector<VTermScreenCell> cells(static_cast<size_t>(columns_));
  for (int column = 0; column < columns_; ++column)
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cells[static_cast<size_t>(column)]);
  return CellsText(cells.data(), columns_);
}

TerminalScreen::Position TerminalScreen::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return Position{pos.row, pos.col};
}

void TerminalScreen::Clear() {
  vterm_screen_reset(screen_, 1);
}

void TerminalScreen::TypeCharacter(char32_t c) {
  vterm_keyboard_unichar(vt_, static_cast<uint32_t>(c), VTERM_MOD_NONE);
}

// The bytes are left to libvterm because they depend on modes set by the bytes fed in: an arrow
// key, for example, has a different sequence in application cursor mode.
void TerminalScreen::TypeKey(Key key) {
  VTermKey k = VTERM_KEY_NONE;
  switch (key) {
    case Key::kEnter:
      k = VTERM_KEY_ENTER;
      break;
    case Key::kBackspace:
      k = VTERM_KEY_BACKSPACE;
      break;
    case Key::kTab:
      k = VTERM_KEY_TAB;
      break;
    case Key::kEscape:
      k = VTERM_KEY_ESCAPE;
      break;
    case Key::kUp:
      k = VTERM_KEY_UP;
      break;
    case Key::kDown:
      k = VTERM_KEY_DOWN;
      break;
    case Key::kLeft:
      k = VTERM_KEY_LEFT;
      break;
    case Key::kRight:
      k = VTERM_KEY_RIGHT;
      break;
  }
  vterm_keyboard_key(vt_, k, VTERM_MOD_NONE);
}

// Called from inside the vterm_keyboard calls, and also from Feed when libvterm answers a query
// such as a cursor position request. Such answers start with an escape, so Echo drops them while
// on_output still gets them.
void TerminalScreen::Output(const char* bytes, size_t length, void* user) {
  auto* self = static_cast<TerminalScreen*>(user);
  const std::string_view typed(bytes, length);
  if (self->on_output) self->on_output(typed);
  if (self->local_echo_) self->Echo(typed);
}

}  // namespace hl
