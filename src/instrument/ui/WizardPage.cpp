/*
 * Stacks a page from top to bottom: heading, content layout, stretch and navigation row. The
 * methods that add content append to the content layout, and labelled rows share the grid kept in
 * form_ until something else goes in below it. form_ is then set to null, so the next labelled row
 * opens a new grid and the order on screen stays the order of the calls. Widgets are found again
 * by object name, some of them named after a field or button plus a suffix. Aligning columns and
 * fitting the window measure what is there at the time, so they belong after the content.
 */
#include "instrument/ui/WizardPage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace hl {

namespace {
// Pages are at least this big, so that pages of a walk stand in one place, buttons and all.
constexpr int kMinimumWidth = 720;
constexpr int kMinimumHeight = 420;
constexpr int kNavigationButtonWidth = 90;

// Goes by the object name, not the caption, and by exact spelling: a button named "next" would
// land in the content.
bool IsNavigation(const QString& name) {
  return name == "Back" || name == "Next" || name == "Cancel" || name == "Close";
}
}  // namespace

WizardPage::WizardPage(const QString& name, const QString& caption, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout) {
  setObjectName(name);
  setWindowTitle(caption);
  // Closing destroys the page, so pointers to it or to its widgets must not be used afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  auto* outer = new QVBoxLayout(this);
  auto* heading = new QLabel(caption, this);
  heading->setObjectName("Heading");
  heading->setWordWrap(true);
  QFont font = heading->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  heading->setFont(font);
  outer->addWidget(heading);
  outer->addLayout(layout_);
  // Takes the spare height, which keeps the navigation row at the foot however little the page
  // holds.
  outer->addStretch(1);
  navigation_ = new QHBoxLayout;
  step_ = new QLabel(this);
  step_->setObjectName("Step");
  navigation_->addWidget(step_);
  navigation_->addStretch(1);
  outer->addLayout(navigation_);
}

void WizardPage::SetStep(int n, int total) {
  step_->setText(QString("Step %1 of %2").arg(n).arg(total));
}

QLabel* WizardPage::AddLabel(const QString& text, const QString& name, const QString& group) {
  auto* label = new QLabel(text, this);
  label->setObjectName(name);
  label->setWordWrap(true);
  if (group.isEmpty()) {
    layout_->addWidget(label);
    form_ = nullptr;
  } else {
    QGridLayout* grid = Form(group);
    // Across all three columns, so that a long line does not widen the caption column.
    grid->addWidget(label, grid->rowCount(), 0, 1, 3);
  }
  return label;
}

// An unknown group is created on the spot, with its name as the title. The cast relies on the box
// holding a grid, as AddGroup gives it.
QGridLayout* WizardPage::Form(const QString& group) {
  if (!group.isEmpty()) {
    auto* box = findChild<QGroupBox*>(group);
    if (!box) box = AddGroup(group, group);
    return static_cast<QGridLayout*>(box->layout());
  }
  if (!form_) {
    form_ = new QGridLayout;
    form_->setColumnStretch(1, 1);
    layout_->addLayout(form_);
  }
  return form_;
}

// The field needs its object name before this call: "Depth" yields "DepthCaption" and "DepthUnit",
// and AlignColumns picks out captions by that ending.
void WizardPage::AddRow(const QString& label, QWidget* field, const QString& group,
                        const QString& unit) {
  QGridLayout* grid = Form(group);
  // Read once, since adding the caption already raises the count and the field would slip to the
  // next row.
  const int row = grid->rowCount();
  if (!label.isEmpty()) {
    auto* text = new QLabel(label, this);
    text->setObjectName(field->objectName() + "Caption");
    text->setBuddy(field);
    grid->addWidget(text, row, 0);
  }
  grid->addWidget(field, row, 1);
  auto* unit_label = new QLabel(unit, this);
  unit_label->setObjectName(field->objectName() + "Unit");
  grid->addWidget(unit_label, row, 2);
}

QComboBox* WizardPage::AddChoice(const QString& label, const QString& name, const QString& group) {
  auto* choice = new QComboBox(this);
  choice->setObjectName(name);
  AddRow(label, choice, group);
  return choice;
}

QDoubleSpinBox* WizardPage::AddNumber(const QString& label, const QString& name, double min,
                                      double max, int decimals, const QString& group,
                                      const QString& unit) {
  auto* number = new QDoubleSpinBox(this);
  number->setObjectName(name);
  // The limits are rounded to the decimals in force, so the decimals are set first.
  number->setDecimals(decimals);
  number->setRange(min, max);
  number->setButtonSymbols(QAbstractSpinBox::NoButtons);
  number->setAlignment(Qt::AlignRight);
  // Typed values are kept whatever the regional settings say: "." is the separator.
  number->setLocale(QLocale::c());
  AddRow(label, number, group, unit);
  return number;
}

QLineEdit* WizardPage::AddText(const QString& label, const QString& name, int max_length,
                               const QString& group) {
  auto* text = new QLineEdit(this);
  text->setObjectName(name);
  text->setMaxLength(max_length);
  AddRow(label, text, group);
  return text;
}

// The box carries its own caption, so it spans the row and has no part in the width AlignColumns
// works out.
QCheckBox* WizardPage::AddCheck(const QString& caption, const QString& name, const QString& group) {
  auto* check = new QCheckBox(caption, this);
  check->setObjectName(name);
  QGridLayout* grid = Form(group);
  grid->addWidget(check, grid->rowCount(), 0, 1, 3);
  return check;
}

// `title` is what the user reads, `name` is what the other methods take as `group`. Resetting
// form_ makes later page rows start beneath the box rather than in the grid above it.
QGroupBox* WizardPage::AddGroup(const QString& title, const QString& name) {
  auto* box = new QGroupBox(title, this);
  box->setObjectName(name);
  auto* grid = new QGridLayout(box);
  grid->setColumnStretch(1, 1);
  layout_->addWidget(box);
  form_ = nullptr;
  return box;
}

QPushButton* WizardPage::AddGroupButton(const QString& caption, const QString& name,
                                        std::function<void()> fn, const QString& group) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  // With the page as context the connection ends when the page is destroyed. fn must hold a
  // callable, for the click calls it unchecked.
  connect(button, &QPushButton::clicked, this, [fn = std::move(fn)] { fn(); });
  QGridLayout* grid = Form(group);
  grid->addWidget(button, grid->rowCount(), 1);
  return button;
}

QTableWidget* WizardPage::AddTable(const QString& name) {
  auto* table = new QTableWidget(this);
  table->setObjectName(name);
  layout_->addWidget(table);
  form_ = nullptr;
  return table;
}

void WizardPage::AddWidget(QWidget* widget) {
  layout_->addWidget(widget);
  form_ = nullptr;
}

QPushButton* WizardPage::AddButton(const QString& caption, const QString& name,
                                   std::function<void()> fn, const QString& label) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  connect(button, &QPushButton::clicked, this, [fn = std::move(fn)] { fn(); });
  // A navigation name that comes with an explaining line is treated as ordinary content and gets a
  // row there.
  if (label.isEmpty() && IsNavigation(name)) {
    // Side by side at the foot in a fixed order, "Cancel" or "Close", "Back", "Next", whatever
    // order the page adds them in, so "Back" and "Next" stand in the same place on every page.
    const auto rank = [](const QString& n) { return n == "Next" ? 2 : n == "Back" ? 1 : 0; };
    button->setFixedWidth(kNavigationButtonWidth);
    int at = navigation_->count();
    // Finds the first button of higher rank and goes in before it. With the step label at 0, the
    // stretch at 1 and "Next" at 2, "Back" (rank 1 against 2) is inserted at 2. The stretch has no
    // widget and the label is no button, so both are passed over; equal ranks keep the order they
    // were added in.
    for (int i = 0; i < navigation_->count(); ++i) {
      QWidget* other = navigation_->itemAt(i)->widget();
      if (qobject_cast<QPushButton*>(other) && rank(other->objectName()) > rank(name)) {
        at = i;
        break;
      }
    }
    navigation_->insertWidget(at, button);
    return button;
  }
  auto* row = new QHBoxLayout;
  row->addWidget(button);
  if (!label.isEmpty()) {
    auto* text = new QLabel(label, this);
    text->setObjectName(name + "Label");
    row->addWidget(text, 1);
  }
  layout_->addLayout(row);
  form_ = nullptr;
  return button;
}

// Searches the whole page, group boxes included, and gives null when no button has the name; the
// finders below work alike.
QPushButton* WizardPage::Button(const QString& name) const {
  return findChild<QPushButton*>(name);
}

QComboBox* WizardPage::Choice(const QString& name) const {
  return findChild<QComboBox*>(name);
}

QLabel* WizardPage::Label(const QString& name) const {
  return findChild<QLabel*>(name);
}

QDoubleSpinBox* WizardPage::Number(const QString& name) const {
  return findChild<QDoubleSpinBox*>(name);
}

QCheckBox* WizardPage::Check(const QString& name) const {
  return findChild<QCheckBox*>(name);
}

void WizardPage::HideButton(const QString& name) {
  if (QPushButton* button = Button(name)) button->hide();
  if (QLabel* label = Label(name + "Label")) label->hide();
}

// Works in two passes: captions of 80 and 120 pixels give column 0 of each grid a minimum of 120.
// Rows added later are not counted until it is called again.
void WizardPage::AlignColumns() {
  const auto grids = findChildren<QGridLayout*>();
  int widest = 0;
  for (QGridLayout* grid : grids)
    for (int r = 0; r < grid->rowCount(); ++r) {
      QLayoutItem* item = grid->itemAtPosition(r, 0);
      auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
      // Lines of text and check boxes that span the row also turn up in column 0; the name ending
      // leaves them out.
      if (label && label->objectName().endsWith("Caption"))
        widest = std::max(widest, label->sizeHint().width());
    }
  for (QGridLayout* grid : grids) grid->setColumnMinimumWidth(0, widest);
  // The page's own grids sit at the layout's margin; the groups' are inset twice over: move the
  // page's grids right by the same amount.
  int group_inset = 0;
  for (QGridLayout* grid : grids)
    if (auto* box = qobject_cast<QGroupBox*>(grid->parentWidget()))
      group_inset =
          std::max(group_inset, box->contentsMargins().left() + grid->contentsMargins().left());
  if (group_inset > 0)
    for (QGridLayout* grid : grids)
      if (!qobject_cast<QGroupBox*>(grid->parentWidget()))
        grid->setContentsMargins(group_inset, 0, 0, 0);
}

void WizardPage::FitWindow() {
  QWidget* window = parentWidget();
  if (!window) return;
  // A page that grows keeps its lower right corner, where "Back" and "Next" are.
  const QRect was = window->geometry();
  // expandedTo takes the larger of each dimension, so the window can grow here but not shrink.
  window->resize(window->size().expandedTo(window->sizeHint()));
  // QRect::right() is the last pixel inside, hence the 1: a window at 100 with width 720 ends at
  // 819, and grown to 800 it moves to 20. The floor of 0 stops it from moving past the origin.
  if (window->isVisible() && window->size() != was.size())
    window->move(std::max(0, was.right() + 1 - window->width()),
                 std::max(0, was.bottom() + 1 - window->height()));
}

void WizardPage::CloseForNavigation() {
  // Set before close(), which runs closeEvent before it returns.
  navigating_ = true;
  close();
}

// The flag decides whether on_user_close hears of the closing. It is not reset, as the page is
// deleted once closed.
void WizardPage::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!navigating_ && on_user_close) on_user_close();
}

}  // namespace hl
