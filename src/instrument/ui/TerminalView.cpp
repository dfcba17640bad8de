/*
 * Paints a TerminalScreen and passes the keyboard to it. Bytes given to Feed change the grid and
 * ask for a repaint; key presses go through the screen, whose output leaves by on_keys. The
 * scrolled_back_ count says how many lines above the newest the view stands, and painting, typing
 * and the cursor all depend on it.
 */
#include "instrument/ui/TerminalView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSaveFile>
#include <QWheelEvent>
#include <algorithm>

namespace hl {

TerminalView::TerminalView(QWidget* parent) : QWidget(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // on_keys is looked up at each call, so it may be set or replaced after construction.
  screen_.on_output = [this](std::string_view bytes) {
    if (on_keys) on_keys(bytes);
  };
}

void TerminalView::Feed(std::string_view bytes) {
  const size_t before = screen_.Scrollback().size();
  screen_.Feed(bytes);
  // Looking back, the view stays on the lines it shows while new ones arrive.
  if (scrolled_back_ > 0) ScrollBack(static_cast<int>(screen_.Scrollback().size() - before));
  update();
}

// Positive counts go towards older lines. With 25 lines held, 20 back plus 9 stops at 25; the
// clamp keeps paintEvent's first line from going below 0.
void TerminalView::ScrollBack(int lines) {
  scrolled_back_ =
      std::clamp(scrolled_back_ + lines, 0, static_cast<int>(screen_.Scrollback().size()));
  update();
}

// Returns an empty string on success, otherwise the path and the reason. QSaveFile replaces the
// target only at commit, so a failed write leaves an earlier file as it was.
QString TerminalView::SaveTo(const QString& path) const {
  QSaveFile file(path);
  const std::string text = screen_.Transcript();
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit())
    return QString("%1: %2").arg(path, file.errorString());
  return {};
}

void TerminalView::wheelEvent(QWheelEvent* event) {
  ScrollBack(event->angleDelta().y() / 40);  // three lines a notch
  event->accept();
}

QSize TerminalView::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(screen_.Columns() * metrics.horizontalAdvance('M') + 2 * kMargin,
               screen_.Rows() * metrics.height() + 2 * kMargin);
}

void TerminalView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.setPen(Qt::lightGray);
  const QFontMetrics metrics(font());
  const int cell_width = metrics.horizontalAdvance('M');
  // With 25 lines held and 10 rows, first is 25 at the newest position and 20 when scrolled back
  // by 5.
  const int first = screen_.LineCount() - screen_.Rows() - scrolled_back_;
  for (int row = 0; row < screen_.Rows(); ++row) {
    painter.drawText(kMargin, kMargin + row * metrics.height() + metrics.ascent(),
                     QString::fromStdString(screen_.Line(first + row)));
  }
  // The cursor's row counts within the live grid, so it would mark the wrong line in a view that
  // is scrolled back.
  if (hasFocus() && scrolled_back_ == 0) {
    const TerminalScreen::Position cursor = screen_.Cursor();
    painter.fillRect(kMargin + cursor.column * cell_width, kMargin + cursor.row * metrics.height(),
                     cell_width, metrics.height(), QColor(192, 192, 192, 160));
  }
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
  using Key = TerminalScreen::Key;
  if (event->modifiers() & Qt::ShiftModifier) {
    // One row less than a full page, so a line of the previous view stays visible.
    if (event->key() == Qt::Key_PageUp) return ScrollBack(screen_.Rows() - 1);
    if (event->key() == Qt::Key_PageDown) return ScrollBack(-(screen_.Rows() - 1));
  }
  // Typing brings the view back to the newest lines.
  if (scrolled_back_ > 0 && !event->text().isEmpty()) ScrollBack(-scrolled_back_);
  // Arrow keys carry no text, so they must be handled before the empty-text test below.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      screen_.TypeKey(Key::kEnter);
      return;
    case Qt::Key_Backspace:
      screen_.TypeKey(Key::kBackspace);
      return;
    case Qt::Key_Tab:
      screen_.TypeKey(Key::kTab);
      return;
    case Qt::Key_Escape:
      screen_.TypeKey(Key::kEscape);
      return;
    case Qt::Key_Up:
      screen_.TypeKey(Key::kUp);
      return;
    case Qt::Key_Down:
      screen_.TypeKey(Key::kDown);
      return;
    case Qt::Key_Left:
      screen_.TypeKey(Key::kLeft);
      return;
    case Qt::Key_Right:
      screen_.TypeKey(Key::kRight);
      return;
    default:
      break;
  }
  const QString text = event->text();
  if (text.isEmpty()) {
    // Keys without text, such as a lone modifier, go to the base class, which lets the parent
    // widget have them.
    QWidget::keyPressEvent(event);
    return;
  }
  // Converting to UCS-4 joins surrogate pairs, so a character outside the basic plane is typed
  // once, not as two halves.
  for (char32_t c : text.toUcs4()) screen_.TypeCharacter(c);
}

}  // namespace hl
