#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace hl {

// One page of the communications wizard: a caption, lines of text, choices and buttons, top to
// bottom. Buttons and choices are found by their object names.
class WizardPage final : public QWidget {
 public:
  WizardPage(const QString& name, const QString& caption, QWidget* parent = nullptr);

  QLabel* AddLabel(const QString& text, const QString& name = {});
  QComboBox* AddChoice(const QString& label, const QString& name);
  // Any other content, below what is there; the page takes it over.
  void AddWidget(QWidget* widget);
  // A button with the line that explains it beside it.
  QPushButton* AddButton(const QString& caption, const QString& name, std::function<void()> fn,
                         const QString& label = {});

  QPushButton* Button(const QString& name) const;
  QComboBox* Choice(const QString& name) const;
  QLabel* Label(const QString& name) const;
  // Hides a button together with its explaining line.
  void HideButton(const QString& name);

  // Called when the page is closed by its close box rather than by moving to another page.
  std::function<void()> on_user_close;
  void CloseForNavigation();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QVBoxLayout* layout_;
  bool navigating_ = false;
};

}  // namespace hl
