#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>

#include "instrument/ui/TerminalScreen.h"

namespace hl {

// The instrument monitor's terminal on screen: the grid of a TerminalScreen drawn in a fixed-width
// font, and the keys typed into it turned into the bytes a terminal sends. The wheel and
// Shift+Page Up/Down look back through the scrollback.
class TerminalView final : public QWidget {
 public:
  explicit TerminalView(QWidget* parent = nullptr);

  TerminalScreen& Screen() { return screen_; }
  // Bytes from the instrument: into the grid, then redrawn.
  void Feed(std::string_view bytes);
  // The bytes for the keys typed; they show in the grid only with the screen's local echo on.
  std::function<void(std::string_view)> on_keys;

  // How many lines the view is looked back from the newest; 0 follows the output.
  int ScrolledBack() const { return scrolled_back_; }
  void ScrollBack(int lines);
  // Writes the screen's transcript to a file; the failure in words, or empty.
  QString SaveTo(const QString& path) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key to send

 private:
  static constexpr int kMargin = 4;

  TerminalScreen screen_;
  int scrolled_back_ = 0;
};

}  // namespace hl
