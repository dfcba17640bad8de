/*
 * Shows the logging state and the health of three ports as labels in the status bar. The
 * constructor puts Refresh into PortWatch's checked callback, and the destructor takes it out
 * again. Each Refresh reads the texts anew from the logging state, the settings and the port
 * watch, so the labels are the only thing kept here.
 */
#include "app/ui/LinkHealthFields.h"

#include <QLabel>
#include <QStatusBar>

#include "app/PortWatch.h"
#include "core/AppSettings.h"
#include "core/LoggingState.h"

namespace hl {
namespace {

// Entry i belongs to fields_[i], so this list and that array must keep the same length and order.
constexpr PortId kPorts[] = {PortId::Instrument, PortId::Radio, PortId::Gprs};

}  // namespace

LinkHealthFields::LinkHealthFields(QStatusBar* bar, PortWatch& watch, const LoggingState& logging,
                                   const AppSettings& app)
    : watch_(watch), logging_(logging), app_(app) {
  logging_field_ = new QLabel(bar);
  logging_field_->setObjectName("LoggingState");
  logging_field_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  logging_field_->setToolTip("Whether the daily and backup files are being written");
  bar->addPermanentWidget(logging_field_);
  for (size_t i = 0; i < fields_.size(); ++i) {
    auto* field = new QLabel(bar);
    field->setObjectName(QString("LinkHealth%1").arg(i + 1));
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    field->setToolTip("Time since the port's last accepted sentence");
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance("Instrument 59 min") + 8);
    field->hide();
    bar->addPermanentWidget(field);
    fields_[i] = field;
  }
  RefreshLogging();
  watch_.checked = [this] { Refresh(); };
}

LinkHealthFields::~LinkHealthFields() {
  // The callback captures this and must not outlive the object; the port watch has to be alive
  // still at this point.
  watch_.checked = nullptr;
}

void LinkHealthFields::RefreshLogging() {
  // A logging failure is shown even with both settings off, because "Logging off" also needs ok()
  // to be true.
  const bool saving = app_.DailySave == 1 || app_.BackupSave == 1;
  logging_field_->setText(QString::fromStdString(
      logging_.ok() && !saving ? std::string("Logging off") : logging_.Text()));
  logging_field_->setStyleSheet(logging_.ok() ? "" : "color: red;");
}

void LinkHealthFields::Refresh() {
  RefreshLogging();
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string text = watch_.HealthText(kPorts[i]);
    QLabel* field = fields_[i];
    field->setVisible(!text.empty());
    if (text.empty()) continue;
    field->setText(QString::fromStdString(text));
    field->setStyleSheet(watch_.HealthOf(kPorts[i]).stale ? "color: red;" : "");
  }
}

}  // namespace hl
