/*
 * Mirrors the message log in a table. The constructor first copies the messages the log still
 * holds and then registers a listener, and both ways lead through AddRow. The destructor removes
 * the listener, so the log must outlive the window.
 */
#include "app/ui/MessageWindow.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "base/MessageLog.h"

namespace hl {

MessageWindow::MessageWindow(MessageLog& log, QWidget* parent) : QDialog(parent), log_(log) {
  setObjectName("Messages");
  setWindowTitle("Messages");
  setModal(false);
  resize(760, 320);
  table_ = new QTableWidget(0, 4, this);
  table_->setObjectName("MessageTable");
  table_->setHorizontalHeaderLabels({"Time (UTC)", "Level", "Source", "Message"});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setWordWrap(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close only hides the dialog. The listener stays registered, so messages that come meanwhile
  // are in the table when it is shown again.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addWidget(buttons);

  const QFontMetrics metrics = table_->fontMetrics();
  // Sample texts give the first three columns their widths in the current font; the message column
  // stretches over what is left.
  const char* widest[] = {"2026-12-15T14:02:11Z", "warning", "configuration"};
  for (int column = 0; column < 3; ++column)
    table_->setColumnWidth(column, metrics.horizontalAdvance(widest[column]) + 24);
  for (const LogMessage& message : log_.Recent()) AddRow(message);
  listener_ = log_.AddListener([this](const LogMessage& message) { AddRow(message); });
}

MessageWindow::~MessageWindow() {
  log_.RemoveListener(listener_);
}

// The oldest row goes before the new one is added: with a limit of 3 and rows A, B, C, a message D
// leaves B, C, D.
void MessageWindow::AddRow(const LogMessage& message) {
  // As many rows as the log keeps.
  if (table_->rowCount() >= static_cast<int>(MessageLog::kKeptInMemory)) table_->removeRow(0);
  const int row = table_->rowCount();
  table_->insertRow(row);
  const QString cells[] = {
      QString::fromStdString(FormatIsoUtc(message.utc)),
      QString::fromUtf8(MessageLevelName(message.level).data(),
                        static_cast<qsizetype>(MessageLevelName(message.level).size())),
      QString::fromStdString(message.source), QString::fromStdString(message.text)};
  for (int column = 0; column < 4; ++column) {
    auto* item = new QTableWidgetItem(cells[column]);
    if (message.level == MessageLevel::kError) item->setForeground(Qt::red);
    table_->setItem(row, column, item);
  }
  table_->scrollToBottom();
}

}  // namespace hl
