#pragma once
// How quality flags look on screen: one colour per flag, shared by every window that marks them.
// Red stays the stale colour; suspect is orange and fail is fuchsia.

#include <QColor>
#include <QString>

#include "quality/QcFlags.h"

namespace hl {

QColor QcFlagColour(QcFlag flag);
// The tooltip of a flagged value: the aggregate and the tests that flagged it.
QString QcToolTip(const QcRecord& record);
// True for the flags a window marks: suspect and fail.
inline bool QcMarked(QcFlag flag) {
  return flag == QcFlag::kSuspect || flag == QcFlag::kFail;
}

}  // namespace hl
