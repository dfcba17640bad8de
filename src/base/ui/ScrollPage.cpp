/*
 * Wraps a page in a frameless scroll area that resizes it with the window.
 */
#include "base/ui/ScrollPage.h"

#include <QScrollBar>

namespace hl {

ScrollPage::ScrollPage(QWidget* page, QWidget* parent) : QScrollArea(parent) {
  setObjectName(page->objectName() + "Scroll");
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setWidget(page);
}

QSize ScrollPage::sizeHint() const {
  if (!widget()) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  // The vertical bar's width is included, so the bar can appear without narrowing the page.
  return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
}

}  // namespace hl
