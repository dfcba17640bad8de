/*
 * Wraps a libvterm terminal. Feed pushes raw bytes through its parser, and RowText and Cursor read
 * the resulting grid back on demand. Typed keys go the other way, through libvterm's keyboard
 * encoder, and arrive in Output, which passes them to on_output. The library holds a raw pointer
 * to this object from construction on, so the object must stay at one address.
 */
#include "app/ui/TerminalScreen.h"

#include <vterm.h>

namespace hl {
namespace {

// Appends one code point in the shortest of four UTF-8 forms; U+20AC, for example, takes the
// three-byte branch and becomes E2 82 AC.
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

}  // namespace

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
  screen_ = vterm_obtain_screen(vt_);
  vterm_output_set_callback(vt_, &TerminalScreen::Output, this);
  vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() {
  // This frees the screen as well: screen_ belongs to vt_ and must not be released on its own.
  vterm_free(vt_);
}

void TerminalScreen::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string TerminalScreen::RowText(int row) const {
  std::string text;
  size_t kept = 0;  // the length without trailing blanks
  VTermScreenCell cell;
  for (int column = 0; column < columns_;) {
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        AppendUtf8(text, cell.chars[i]);
      // Only a cell with a character moves kept, so A, B, a blank, C and then blanks to the edge
      // give a length of 4.
      kept = text.size();
    }
    // A wide character covers the next cell as well.
    column += cell.width > 0 ? cell.width : 1;
  }
  text.resize(kept);
  return text;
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
  // The bytes depend on modes the instrument has set: an arrow key is encoded differently in
  // application cursor mode.
  vterm_keyboard_key(vt_, k, VTERM_MOD_NONE);
}

void TerminalScreen::Output(const char* bytes, size_t length, void* user) {
  auto* self = static_cast<TerminalScreen*>(user);
  // Feed can lead here too, since libvterm answers some queries, such as a cursor position
  // request, through the same callback.
  if (self->on_output) self->on_output(std::string_view(bytes, length));
}

}  // namespace hl
