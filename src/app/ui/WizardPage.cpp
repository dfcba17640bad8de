/*
 * Builds a page by stacking rows in one vertical layout and giving widgets object names, which the
 * lookups and HideButton later search for. Closing deletes the page, so pointers to it or its
 * widgets must not be used after a close. A flag lets closeEvent tell a close made through
 * CloseForNavigation from any other.
 */
#include "app/ui/WizardPage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hl {

WizardPage::WizardPage(const QString& name, const QString& caption, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
  setObjectName(name);
  setWindowTitle(caption);
  setAttribute(Qt::WA_DeleteOnClose);
}

QLabel* WizardPage::AddLabel(const QString& text, const QString& name) {
  auto* label = new QLabel(text, this);
  label->setObjectName(name);
  label->setWordWrap(true);
  layout_->addWidget(label);
  return label;
}

QComboBox* WizardPage::AddChoice(const QString& label, const QString& name) {
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(label, this));
  auto* choice = new QComboBox(this);
  choice->setObjectName(name);
  row->addWidget(choice, 1);
  layout_->addLayout(row);
  return choice;
}

void WizardPage::AddWidget(QWidget* widget) {
  layout_->addWidget(widget);
}

QPushButton* WizardPage::AddButton(const QString& caption, const QString& name,
                                   std::function<void()> fn, const QString& label) {
  auto* row = new QHBoxLayout;
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  // fn is called without a test, so it must hold a function; an empty one would throw
  // std::bad_function_call on the click.
  connect(button, &QPushButton::clicked, this, [fn = std::move(fn)] { fn(); });
  row->addWidget(button);
  if (!label.isEmpty()) {
    auto* text = new QLabel(label, this);
    // HideButton relies on this suffix: a button named "next" has its line under "nextLabel".
    text->setObjectName(name + "Label");
    row->addWidget(text, 1);
  }
  layout_->addLayout(row);
  return button;
}

QPushButton* WizardPage::Button(const QString& name) const {
  // Null when no child has both this name and this type; the search goes through nested widgets
  // too.
  return findChild<QPushButton*>(name);
}

QComboBox* WizardPage::Choice(const QString& name) const {
  return findChild<QComboBox*>(name);
}

QLabel* WizardPage::Label(const QString& name) const {
  return findChild<QLabel*>(name);
}

void WizardPage::HideButton(const QString& name) {
  if (QPushButton* button = Button(name)) button->hide();
  if (QLabel* label = Label(name + "Label")) label->hide();
}

void WizardPage::CloseForNavigation() {
  // Set before close(), which runs closeEvent before it returns.
  navigating_ = true;
  close();
}

void WizardPage::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!navigating_ && on_user_close) on_user_close();
}

}  // namespace hl
