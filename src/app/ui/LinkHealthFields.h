#pragma once

#include <array>
#include <cstddef>

class QLabel;
class QStatusBar;

namespace hl {

struct AppSettings;
class LoggingState;
class PortWatch;

// At the right of the status bar: whether the data files are being written ("Logging OK", or
// "Logging failed since ...: reason" in red until a write succeeds again; "Logging off" when no
// file is set to be saved), and one field per port: the time since the port's last accepted
// sentence, in red once it is older than the old data period, or the port is lost or could not be
// opened. A port that is not set to be open shows no field.
class LinkHealthFields {
 public:
  LinkHealthFields(QStatusBar* bar, PortWatch& watch, const LoggingState& logging,
                   const AppSettings& app);
  ~LinkHealthFields();
  LinkHealthFields(const LinkHealthFields&) = delete;
  LinkHealthFields& operator=(const LinkHealthFields&) = delete;
  void Refresh();
  QLabel* Field(int index) const { return fields_[static_cast<size_t>(index)]; }
  QLabel* LoggingField() const { return logging_field_; }

 private:
  void RefreshLogging();

  PortWatch& watch_;
  const LoggingState& logging_;
  const AppSettings& app_;
  QLabel* logging_field_ = nullptr;
  std::array<QLabel*, 3> fields_{};
};

}  // namespace hl
