#pragma once
// The program's icon and the picture behind the display windows, drawn here rather than shipped
// as files so that they scale to any size without blurring.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace hl {

QIcon ProgramIcon();
// The picture for a workspace of the given size, shaded from the workspace colour.
QPixmap BackgroundPicture(QSize size, QColor workspace);

}  // namespace hl
