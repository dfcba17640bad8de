/*
 * Fills a status bar with three labels and sets or reads their text by index, 0 to 2. An index
 * outside that range is ignored on writing and reads as an empty string.
 */
#include "base/ui/StatusPanels.h"

#include <QLabel>
#include <QStatusBar>
#include <algorithm>

namespace hl {

StatusPanels::StatusPanels(QStatusBar* bar) : bar_(bar) {
  static constexpr int kWidths[3] = {kMinimumWidth, kMinimumWidth, 50};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString("Panel%1").arg(i));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(kWidths[i]);
    label->setAlignment(i == 2 ? Qt::AlignRight | Qt::AlignVCenter
                               : Qt::AlignLeft | Qt::AlignVCenter);
    // Only the third panel stretches, so it takes the width the others leave.
    bar->addWidget(label, i == 2 ? 1 : 0);
    panels_[static_cast<size_t>(i)] = label;
  }
}

void StatusPanels::SetPanel(int panel, std::string_view text) {
  if (panel < 0 || panel > 2) return;
  QLabel* label = panels_[static_cast<size_t>(panel)];
  // The length is passed along because a string_view need not end in a null character.
  label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // A text panel takes its text's width, never more than the window's.
  if (panel < 2) label->setMaximumWidth(std::max(kMinimumWidth, bar_->width()));
}

QString StatusPanels::Text(int panel) const {
  if (panel < 0 || panel > 2) return {};
  return panels_[static_cast<size_t>(panel)]->text();
}

}  // namespace hl
