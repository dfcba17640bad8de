#pragma once
// The application object of a window benchmark, on the offscreen platform.

#include <QApplication>

namespace hl::bench {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "harbourline-bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace hl::bench
