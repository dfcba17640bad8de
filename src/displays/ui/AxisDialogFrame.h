#pragma once
// The frame the two chart axis dialogs share: a fixed, always-on-top dialog centred on the screen
// with a framed box of fields over the buttons "OK" (default) and "Auto" (also Escape). The close
// box runs neither button.

#include <QDialog>

class QPushButton;
class QVBoxLayout;

namespace hl {

class AxisDialogFrame : public QDialog {
 public:
  // Shows the dialog modally.
  void Run() { exec(); }

  QPushButton* OkButton() const { return ok_; }
  QPushButton* AutoButton() const { return auto_; }

 protected:
  AxisDialogFrame(const char* name, const char* caption, const char* auto_hint, QWidget* parent);
  // The box the fields go in.
  QVBoxLayout* Fields() const { return fields_; }
  // What "OK" and "Auto" (or Escape) decide; the dialog closes afterwards.
  virtual void Accept() = 0;
  virtual void Auto() = 0;
  // Fills the fields as the dialog shows.
  virtual void Prepare() = 0;

 private:
  void showEvent(QShowEvent* event) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

  QVBoxLayout* fields_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* auto_ = nullptr;
  bool closing_by_box_ = false;
};

}  // namespace hl
