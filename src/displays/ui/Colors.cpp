/*
 * Translates the colours and font of a window's settings to Qt's types and back.
 */
#include "displays/ui/Colors.h"

namespace hl {

// The lowest byte is red: 0x0000FF becomes (255, 0, 0) and 0x008000 becomes (0, 128, 0). The top
// byte is ignored.
QColor ToQColor(uint32_t bbggrr) {
  return QColor(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                static_cast<int>((bbggrr >> 16) & 0xFF));
}

uint32_t FromQColor(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
         static_cast<uint32_t>(color.blue()) << 16;
}

QFont ToQFont(const WindowSettings& settings) {
  QFont font(QString::fromStdString(settings.FontName));
  // Qt needs a point size above zero, so an unset or negative size becomes 8.
  font.setPointSize(settings.FontSize > 0 ? settings.FontSize : 8);
  font.setBold((settings.FontStyle & kFontBold) != 0);
  font.setItalic((settings.FontStyle & kFontItalic) != 0);
  font.setUnderline((settings.FontStyle & kFontUnderline) != 0);
  font.setStrikeOut((settings.FontStyle & kFontStrikeOut) != 0);
  return font;
}

void FromQFont(const QFont& font, WindowSettings& settings) {
  settings.FontName = font.family().toStdString();
  // A font sized in pixels reports -1 here, which ToQFont later reads as 8 points.
  settings.FontSize = font.pointSize();
  settings.FontStyle = (font.bold() ? kFontBold : 0) | (font.italic() ? kFontItalic : 0) |
                       (font.underline() ? kFontUnderline : 0) |
                       (font.strikeOut() ? kFontStrikeOut : 0);
}

}  // namespace hl
