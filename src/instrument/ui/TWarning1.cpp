#include "instrument/ui/TWarning1.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace hl {

TWarning1::TWarning1(QWidget* parent) : QDialog(parent) {
  setObjectName("TWarning1");
  setWindowTitle("Exit Display Screen Warning!");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  // What leaving live mode does: the windows close and their charts start again afterwards,
  // while nothing stops being logged but the instrument's own live sentences.
  auto* text = new QLabel(
      "Are you sure you wish to leave the display screens? The display windows close while the "
      "wizard is open and start afresh when it ends. Logging goes on meanwhile: the radio and "
      "GPRS data ports keep filing their stations in the daily and backup files; the "
      "instrument's live sentences are filed again once it runs.",
      this);
  text->setObjectName("WarningText");
  text->setWordWrap(true);
  layout->addWidget(text);
  // Wide enough for the whole title, with the program's name the window manager adds to it.
  setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle() + " \u2014 Harbourline") + 160);
  auto* buttons = new QHBoxLayout;
  auto* back = new QPushButton("Back", this);
  back->setObjectName("Back");
  auto* next = new QPushButton("Next", this);
  next->setObjectName("Next");
  next->setDefault(true);
  buttons->addWidget(back);
  buttons->addWidget(next);
  layout->addLayout(buttons);
  connect(next, &QPushButton::clicked, this, [this] {
    hide();
    if (on_next) on_next();
  });
  connect(back, &QPushButton::clicked, this, [this] {
    hide();
    if (on_back) on_back();
  });
}

}  // namespace hl
