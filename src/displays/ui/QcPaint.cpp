/*
 * Turns quality flags and records into the colours and tooltip text that windows show.
 */
#include "displays/ui/QcPaint.h"

namespace hl {

QColor QcFlagColour(QcFlag flag) {
  switch (flag) {
    case QcFlag::kGood:
      return QColor(0x00, 0x80, 0x00);
    case QcFlag::kSuspect:
      return QColor(0xFF, 0x8C, 0x00);
    case QcFlag::kFail:
      return QColor(0xFF, 0x00, 0xFF);
    case QcFlag::kMissing:
      return QColor(0xC0, 0xC0, 0xC0);
    case QcFlag::kNotEvaluated:
      break;
  }
  // Values not evaluated end here, in a darker grey than the missing ones.
  return QColor(0x80, 0x80, 0x80);
}

QString QcToolTip(const QcRecord& record) {
  return "Quality " + QString::fromStdString(QcSummary(record));
}

}  // namespace hl
