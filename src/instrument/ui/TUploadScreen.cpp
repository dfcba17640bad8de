#include "instrument/ui/TUploadScreen.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "app/CommsWizard.h"
#include "instrument/LoggedUpload.h"

namespace hl {
namespace {

// The overwrite and append questions as message boxes.
// The screen may be closed while the upload runs: with it gone, every question is answered as
// "Cancel" would be, and no dialog is parented to a deleted window.
class DialogPrompter final : public UploadPrompter {
 public:
  explicit DialogPrompter(QWidget* parent) : parent_(parent) {}
  OverwriteAnswer AskOverwrite(const std::string& name) override {
    if (!parent_) return OverwriteAnswer::kCancel;
    // On the main window, which outlives the screen: a dialog of the screen's own would go with
    // it while it waits for the answer.
    const auto answer = QMessageBox::question(
        parent_->window(), "Upload Screen",
        QString::fromStdString("Do you really want to overwrite file " + name + "?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll);
    if (!parent_) return OverwriteAnswer::kCancel;
    switch (answer) {
      case QMessageBox::Yes:
        return OverwriteAnswer::kYes;
      case QMessageBox::No:
        return OverwriteAnswer::kNo;
      case QMessageBox::YesToAll:
        return OverwriteAnswer::kYesToAll;
      default:
        return OverwriteAnswer::kCancel;
    }
  }
  bool AskAppend(const std::string& name) override {
    if (!parent_) return false;
    const bool yes =
        QMessageBox::question(
            parent_->window(), "Upload Screen",
            QString::fromStdString("Do you really want to append to file " + name + "?"),
            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    return yes && parent_;
  }

 private:
  QPointer<QWidget> parent_;
};

QLabel* Panel(const QString& name, const QString& hint) {
  auto* panel = new QLabel;
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setMinimumWidth(120);
  panel->setToolTip(hint);
  return panel;
}

}  // namespace

TUploadScreen::TUploadScreen(CommsWizard& wizard, QWidget* parent)
    : QWidget(parent), wizard_(wizard) {
  setObjectName("UploadScreen");
  auto* layout = new QVBoxLayout(this);

  layout->addWidget(new QLabel("File Table, highlight files to upload"));
  table_ = new QTableWidget(0, 4);
  table_->setObjectName("FileTable");
  table_->setHorizontalHeaderLabels({"File Name", "File Size", "File Date", "File Time"});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->setToolTip("Displays instrument file table.");
  rows_ = UploadScreenRows(wizard_.Instrument().FileTable);
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const FileLogEntry& e = rows_[static_cast<size_t>(r)];
    const std::string cells[] = {ShownName(e.Name), e.Size, e.Date, e.Time};
    for (int c = 0; c < 4; ++c)
      table_->setItem(r, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
  }
  table_->resizeColumnsToContents();
  layout->addWidget(table_);

  auto* site_row = new QHBoxLayout;
  site_row->addWidget(new QLabel("Site Information"));
  site_info_ = Panel("SiteInformation", "Displays site information for highlighted file.");
  site_row->addWidget(site_info_, 1);
  layout->addLayout(site_row);
  connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) {
    site_info_->setText(row >= 0 && row < static_cast<int>(rows_.size())
                            ? QString::fromStdString(rows_[static_cast<size_t>(row)].SiteInfo)
                            : QString());
  });

  auto* actions = new QHBoxLayout;
  upload_ = new QPushButton("Upload Files");
  upload_->setObjectName("UploadFiles");
  upload_->setToolTip("Select to upload files from instrument to PC.");
  connect(upload_, &QPushButton::clicked, this, [this] { UploadSelectedFiles(); });
  actions->addWidget(upload_);
  actions->addWidget(new QLabel("Translate File Size"));
  translate_ = new QComboBox;
  translate_->setObjectName("TranslateFileSize");
  translate_->addItems(
      {"Default 16360 Lines", "Select Lines For All Files", "Select Lines For Each File"});
  actions->addWidget(translate_);
  layout->addLayout(actions);

  auto* memory = new QGroupBox("Memory Management");
  auto* memory_layout = new QHBoxLayout(memory);
  erase_ = new QPushButton("Erase Memory");
  erase_->setObjectName("EraseMemory");
  erase_->setToolTip("Select to erase memory in instrument.");
  connect(erase_, &QPushButton::clicked, this, [this] { EraseInstrumentMemory(); });
  memory_layout->addWidget(erase_);
  memory_layout->addWidget(new QLabel("Memory Free"));
  QLabel* free = Panel("MemoryFree", "Displays memory free in instrument.");
  free->setText(QString::number(wizard_.Instrument().MemoryFree));
  free_ = free;
  memory_layout->addWidget(free);
  memory_layout->addWidget(new QLabel("Memory Fitted"));
  QLabel* fitted = Panel("MemoryFitted", "Displays memory fitted to instrument.");
  fitted->setText(QString::number(wizard_.Instrument().MemoryFitted));
  memory_layout->addWidget(fitted);
  layout->addWidget(memory);

  layout->addWidget(new QLabel("Progress Bar"));
  progress_ = new QProgressBar;
  progress_->setObjectName("Progress");
  progress_->setRange(0, 100);
  progress_->setValue(0);
  layout->addWidget(progress_);
}

void TUploadScreen::EraseInstrumentMemory() {
  erase_->setEnabled(false);
  QPointer<TUploadScreen> self(this);
  const auto ask = [self](const std::string& question) {
    if (!self) return false;
    const QString q = QString::fromStdString(question);
    if (self->confirm) return self->confirm(q);
    return QMessageBox::question(self, "Erase Memory", q, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  // The screen may be gone when the erase returns: nothing of it is touched then.
  const std::function<void()> done = on_done;
  CommsWizard& wizard = wizard_;
  const bool ran = wizard.EraseInstrumentMemory(ask, [self](int step) {
    if (self) self->progress_->setValue(step);
  });
  if (ran && !wizard.NotErased().empty()) {
    // On the main window: the screen closes once the erase is over.
    QWidget* over = self ? self->window() : nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, "Erase Memory",
                                QString::fromStdString(wizard.NotErased()), QMessageBox::Ok, over);
    box->setObjectName("MemoryNotErased");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
  }
  if (!self) {
    // Closed meanwhile: the summary comes back, unless the program is closing.
    if (ran && done && !wizard.ProgramStopping()) done();
    return;
  }
  free_->setText(QString::number(wizard_.Instrument().MemoryFree));
  erase_->setEnabled(true);
  if (ran && on_done) on_done();
}

void TUploadScreen::UploadSelectedFiles() {
  std::set<int> selected;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    selected.insert(index.row());
  if (selected.empty()) return;
  std::vector<FileLogEntry> entries;
  for (int row : selected) entries.push_back(rows_[static_cast<size_t>(row)]);

  upload_->setEnabled(false);
  table_->setEnabled(false);
  progress_->setValue(0);
  DialogPrompter prompter(this);
  // The screen may be closed (and deleted) at any pause of the upload: from here on nothing of it
  // is touched unless `self` says it is still there.
  QPointer<TUploadScreen> self(this);
  const std::function<void()> done_page = on_done;
  CommsWizard& wizard = wizard_;
  const auto report = wizard.UploadFiles(entries, prompter, [self](int64_t got, int64_t total) {
    if (self && total > 0) self->progress_->setValue(static_cast<int>(got * 100 / total));
  });
  if (!self || !self->isVisible()) {
    // Closed during the transfer: the upload has ended ("Upload Cancelled!" in the status bar)
    // and the summary comes back; a program that is closing sets the instrument logging instead.
    if (report && done_page && !wizard.ProgramStopping()) done_page();
    return;
  }
  upload_->setEnabled(true);
  table_->setEnabled(true);
  if (!report) return;

  auto* done =
      new QMessageBox(QMessageBox::Information, QString::fromStdString(CompletionTitle(*report)),
                      QString::fromStdString(CompletionText(*report)), QMessageBox::Ok, this);
  done->setObjectName("UploadComplete");
  done->setWindowFlag(Qt::WindowStaysOnTopHint);
  done->setAttribute(Qt::WA_DeleteOnClose);
  done->show();
}

}  // namespace hl
