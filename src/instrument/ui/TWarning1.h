#pragma once

#include <QDialog>
#include <functional>

namespace hl {

// "Exit Display Screen Warning!": the modal question that opens the communications wizard.
class TWarning1 final : public QDialog {
 public:
  explicit TWarning1(QWidget* parent = nullptr);

  std::function<void()> on_next;
  std::function<void()> on_back;
};

}  // namespace hl
