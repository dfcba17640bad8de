#pragma once
// The "Network" window: the broker, its security, the names samples are published under, which
// remote station each local station follows, and how the connection, the spool and the followed
// stations stand now. "Apply" takes the settings at once and writes them to the configuration.

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace hl {

class Station;

class NetworkWindow final : public QDialog {
 public:
  explicit NetworkWindow(Station& station, QWidget* parent = nullptr);

  // Shows the station's settings in the fields.
  void Load();
  // Takes the fields as the station's settings; false when the network could not start.
  bool Apply();
  // The state lines: broker, spool, followed stations.
  void Refresh();

  QCheckBox* Enabled() const { return enabled_; }
  QLineEdit* Host() const { return host_; }
  QSpinBox* Port() const { return port_; }
  QLineEdit* Site() const { return site_; }
  QComboBox* Follow(int station) const { return follow_[static_cast<size_t>(station - 1)]; }
  QLabel* State() const { return state_; }

 private:
  Station& station_;
  QCheckBox* enabled_;
  QLineEdit* host_;
  QSpinBox* port_;
  QCheckBox* tls_;
  QLineEdit* ca_;
  QLineEdit* cert_;
  QLineEdit* key_;
  QLineEdit* credentials_;
  QLineEdit* client_id_;
  QLineEdit* prefix_;
  QLineEdit* site_;
  QSpinBox* spool_mb_;
  QCheckBox* publish_;
  std::array<QComboBox*, 5> follow_{};
  std::array<QCheckBox*, 5> follow_files_{};
  QPushButton* find_;
  QLabel* state_;
  QTimer* refresh_;
};

}  // namespace hl
