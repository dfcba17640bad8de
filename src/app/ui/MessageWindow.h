#pragma once

#include <QDialog>

class QTableWidget;

namespace hl {

class MessageLog;
struct LogMessage;

// "Messages": every warning and error of the run (and notable events) with its UTC time, newest
// at the bottom, added as they come. It does not block the window behind it.
class MessageWindow final : public QDialog {
 public:
  MessageWindow(MessageLog& log, QWidget* parent = nullptr);
  ~MessageWindow() override;
  QTableWidget* Table() const { return table_; }

 private:
  void AddRow(const LogMessage& message);

  MessageLog& log_;
  int listener_ = 0;
  QTableWidget* table_;
};

}  // namespace hl
