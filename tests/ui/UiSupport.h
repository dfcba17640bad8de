#pragma once
// What the window tests share: one application object for the whole test program, and a way to
// answer a modal dialog that a call is about to show.

#include <QApplication>
#include <QTimer>
#include <functional>

namespace hl::test {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance()
                                 ? static_cast<QApplication*>(QApplication::instance())
                                 : new QApplication(argc, argv);
  return *app;
}

// Runs answer on the next modal dialog as soon as it is up (or with null if none comes within
// a few rounds of the event loop).
inline void WhenModal(std::function<void(QWidget*)> answer, int rounds = 50) {
  QTimer::singleShot(0, [answer = std::move(answer), rounds] {
    if (QWidget* dialog = QApplication::activeModalWidget(); dialog || rounds == 0)
      answer(dialog);
    else
      WhenModal(answer, rounds - 1);
  });
}

}  // namespace hl::test
