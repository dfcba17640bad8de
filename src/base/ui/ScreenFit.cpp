/*
 * Watches window events and moves or shrinks windows to fit their screen. A Show event fits the
 * window at once and enters it in awaiting_frame_; later move, resize and paint events check
 * whether its frame has appeared, and the first that finds one triggers the last fit. The filter
 * returns false throughout, so the events still reach their receivers.
 */
#include "base/ui/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "base/WindowPlace.h"

namespace hl {
namespace {

bool Placed(const QWidget* widget) {
  if (!widget || !widget->isWindow()) return false;
  switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return !(widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  }
}

// The frame's thickness on each side, all zero while no frame is known. With the frame's top at
// 100 and the inner top at 130, the top margin is 30.
QMargins FrameOf(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect inner = window.geometry();
  return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                  frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

}  // namespace

ScreenFit::ScreenFit(QObject* parent) : QObject(parent) {}

ScreenFit::~ScreenFit() = default;

QScreen* ScreenFit::ScreenFor(const QRect& rect, const QWidget* window) {
  QScreen* best = nullptr;
  long long most = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(rect);
    const long long area = static_cast<long long>(common.width()) * common.height();
    // A screen without overlap has area 0 and is never chosen; on a tie the earlier screen stays.
    if (area > most) {
      most = area;
      best = screen;
    }
  }
  if (!best && window) best = window->screen();
  return best ? best : QGuiApplication::primaryScreen();
}

QRect ScreenFit::Fitted(const QWidget& window, const QRect& wanted) {
  QScreen* screen = ScreenFor(wanted, &window);
  if (!screen) return wanted;
  // The minimum is capped at the available size: 900 high on a screen with 700 free is passed on
  // as 700.
  return FitToArea(wanted, screen->availableGeometry(), FrameOf(window),
                   window.minimumSize()
                       .expandedTo(window.minimumSizeHint())
                       .boundedTo(screen->availableGeometry().size()));
}

void ScreenFit::Fit(QWidget& window) {
  if (!Placed(&window)) return;
  const QRect fitted = Fitted(window, window.geometry());
  if (fitted != window.geometry()) window.setGeometry(fitted);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool framing = type == QEvent::Move || type == QEvent::Resize || type == QEvent::Paint ||
                       type == QEvent::UpdateRequest;
  // Cheap test first, as the filter meets a great many events: with no window waiting, only Show
  // and Hide go further.
  if (type != QEvent::Show && type != QEvent::Hide && !(framing && !awaiting_frame_.isEmpty()))
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !widget->isWindow()) return false;
  if (type == QEvent::Show) {
    Fit(*widget);
    awaiting_frame_.insert(widget, kFrameChecks);
  } else if (type == QEvent::Hide) {
    awaiting_frame_.remove(widget);
  } else if (const auto found = awaiting_frame_.find(widget); found != awaiting_frame_.end()) {
    // The window manager's frame is known by the window's first paints on the screen (no event
    // says when it came): the last fit, with it. Without a window manager no frame ever comes.
    if (!FrameOf(*widget).isNull()) {
      // Erased before the fit, since setGeometry() can bring new events into this filter while the
      // iterator is still in use.
      awaiting_frame_.erase(found);
      Fit(*widget);
    } else if (--found.value() <= 0) {
      // After kFrameChecks events without a frame, the fit made at Show stands.
      awaiting_frame_.erase(found);
    }
  }
  return false;
}

}  // namespace hl
