#pragma once

#include <QDialog>
#include <string>

class QLabel;

namespace hl {

// The about box: product name, version and serial number, the three data directories (rebuilt
// each time it is shown) and the comments.
class TAboutBox final : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  void SetAboutTexts(const QString& product, const QString& version, const QString& serial,
                     const QString& comments);
  void SetDirectories(const std::string& backup, const std::string& daily,
                      const std::string& remote);

 private:
  QLabel* product_;
  QLabel* version_;
  QLabel* serial_;
  QLabel* backup_;
  QLabel* daily_;
  QLabel* remote_;
  QLabel* comments_;
};

}  // namespace hl
