#pragma once

#include <QWidget>
#include <functional>
#include <string_view>

#include "app/ui/TerminalScreen.h"

namespace hl {

// The instrument monitor's terminal on screen: the grid of a TerminalScreen drawn in a fixed-width
// font, and the keys typed into it turned into the bytes a terminal sends.
class TerminalView final : public QWidget {
 public:
  explicit TerminalView(QWidget* parent = nullptr);

  TerminalScreen& Screen() { return screen_; }
  // Bytes from the instrument: into the grid, then redrawn.
  void Feed(std::string_view bytes);
  // The bytes for the keys typed; nothing is echoed locally.
  std::function<void(std::string_view)> on_keys;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key to send

 private:
  static constexpr int kMargin = 4;

  TerminalScreen screen_;
};

}  // namespace hl
