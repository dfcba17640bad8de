#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace hl {

// One page of the communications wizard: a caption, lines of text, fields and buttons, top to
// bottom. The caption also heads the page itself, whole, whatever the title bar has room for.
// "Back", "Cancel", "Close" and "Next" without an explaining line stand side by side in a row of
// their own at the foot of the page, right-aligned and of one width, with the step count of the
// walk, if any, on the left; pages are at least a fixed size, so the row stays in one place.
// Buttons and fields are found by their object names. Labelled fields that follow each other share
// one grid, labels in the first column, fields in the second and units in the third, so that their
// left edges line up; a group box holds a grid of its own.
class WizardPage final : public QWidget {
 public:
  WizardPage(const QString& name, const QString& caption, QWidget* parent = nullptr);

  // `group` names a group box made by AddGroup; empty: the page itself.
  QLabel* AddLabel(const QString& text, const QString& name = {}, const QString& group = {});
  QComboBox* AddChoice(const QString& label, const QString& name, const QString& group = {});
  // A number field with limits and decimals (0: whole numbers), and its unit after it.
  QDoubleSpinBox* AddNumber(const QString& label, const QString& name, double min, double max,
                            int decimals, const QString& group = {}, const QString& unit = {});
  QLineEdit* AddText(const QString& label, const QString& name, int max_length,
                     const QString& group = {});
  QCheckBox* AddCheck(const QString& caption, const QString& name, const QString& group = {});
  QGroupBox* AddGroup(const QString& title, const QString& name);
  // A button in a group's grid, in the field column.
  QPushButton* AddGroupButton(const QString& caption, const QString& name, std::function<void()> fn,
                              const QString& group);
  QTableWidget* AddTable(const QString& name);
  // Any other content, below what is there; the page takes it over.
  void AddWidget(QWidget* widget);
  // A button with the line that explains it beside it.
  QPushButton* AddButton(const QString& caption, const QString& name, std::function<void()> fn,
                         const QString& label = {});

  QPushButton* Button(const QString& name) const;
  QComboBox* Choice(const QString& name) const;
  QLabel* Label(const QString& name) const;
  QDoubleSpinBox* Number(const QString& name) const;
  QCheckBox* Check(const QString& name) const;
  // Gives the label column of every grid of the page, groups included, the width of the widest
  // label, so that all fields start at one left edge.
  void AlignColumns();
  // Grows the window that holds the page to what the page now needs (a group shown).
  void FitWindow();

  // "Step n of total" in the button row.
  void SetStep(int n, int total);

  // Hides a button together with its explaining line.
  void HideButton(const QString& name);

  // Called when the page is closed by its close box rather than by moving to another page.
  std::function<void()> on_user_close;
  void CloseForNavigation();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The grid that takes the next labelled row: the group's, or the page's last one when nothing
  // but labelled rows has been added since.
  QGridLayout* Form(const QString& group);
  // Adds a row of label, field and unit.
  void AddRow(const QString& label, QWidget* field, const QString& group, const QString& unit = {});

  QVBoxLayout* layout_;
  QHBoxLayout* navigation_ = nullptr;
  QLabel* step_ = nullptr;
  QGridLayout* form_ = nullptr;
  bool navigating_ = false;
};

}  // namespace hl
