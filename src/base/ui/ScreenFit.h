#pragma once
// Keeps every top-level window of the program on its screen. Installed on the application, it
// fits each window (the main window, dialogs, the Settings, Messages and Quality windows) into
// the available area of the screen it is shown on, and once more when the window manager has
// put its frame round it, so that a window remembered or sized on a larger screen, or at a
// smaller display scale, never hangs off the edges. A maximised or full-screen window is the
// window manager's to place; a window the operator moves later is left where it is put.

#include <QHash>
#include <QObject>
#include <QRect>

class QScreen;
class QWidget;

namespace hl {

class ScreenFit final : public QObject {
 public:
  explicit ScreenFit(QObject* parent = nullptr);
  ~ScreenFit() override;

  // The screen a rectangle lies on most, else the window's own, else the primary.
  static QScreen* ScreenFor(const QRect& rect, const QWidget* window);
  // Fits the window into its screen's available area now, its frame as far as it is known.
  static void Fit(QWidget& window);
  // The window's place for a wanted rectangle on the screen that rectangle is on.
  static QRect Fitted(const QWidget& window, const QRect& wanted);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shown and not yet framed by a window manager: the checks left before giving up.
  static constexpr int kFrameChecks = 20;
  QHash<QWidget*, int> awaiting_frame_;
};

}  // namespace hl
