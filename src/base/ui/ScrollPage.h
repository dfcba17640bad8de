#pragma once
// A page of fields that scrolls when its window is made smaller than the page, as on a small
// screen or at a large display scale. Its preferred size is the page's whole size, so the window
// opens as large as its fields need and only scrolls where the screen is too small for that.

#include <QScrollArea>

namespace hl {

class ScrollPage final : public QScrollArea {
 public:
  // Takes the page; the object name is the page's with "Scroll" after it.
  explicit ScrollPage(QWidget* page, QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

}  // namespace hl
