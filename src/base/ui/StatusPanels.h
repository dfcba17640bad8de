#pragma once

#include <QString>
#include <array>

#include "base/StatusSink.h"

class QLabel;
class QStatusBar;

namespace hl {

// The status bar's three panels: the first two at least 290 pixels wide and as wide as their
// text needs, up to the window's width; the third, the clock, right-aligned in what is left.
class StatusPanels final : public StatusSink {
 public:
  static constexpr int kMinimumWidth = 290;

  explicit StatusPanels(QStatusBar* bar);
  void SetPanel(int panel, std::string_view text) override;
  QString Text(int panel) const;
  QLabel* Panel(int panel) const { return panels_[static_cast<size_t>(panel)]; }

 private:
  QStatusBar* bar_;
  std::array<QLabel*, 3> panels_{};
};

}  // namespace hl
