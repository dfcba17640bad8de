#include "app/ui/LinkHealthFields.h"

#include <QLabel>
#include <QStatusBar>

#include "app/PortWatch.h"

namespace hl {
namespace {

constexpr PortId kPorts[] = {PortId::Instrument, PortId::Radio, PortId::Gprs};

}  // namespace

LinkHealthFields::LinkHealthFields(QStatusBar* bar, PortWatch& watch) : watch_(watch) {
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
  watch_.checked = [this] { Refresh(); };
}

LinkHealthFields::~LinkHealthFields() {
  watch_.checked = nullptr;
}

void LinkHealthFields::Refresh() {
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
