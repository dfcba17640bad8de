#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;

namespace hl {

// The preset name dialog: "OK" hands the typed name to on_ok (which writes it), "Cancel" only
// closes.
class TDisplayNameDlg final : public QDialog {
 public:
  explicit TDisplayNameDlg(QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }

  std::function<void(const QString& name)> on_ok;

 private:
  QLineEdit* edit_;
};

}  // namespace hl
