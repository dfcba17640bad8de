#pragma once

#include <array>
#include <cstddef>

class QLabel;
class QStatusBar;

namespace hl {

class PortWatch;

// One field per port at the right of the status bar: the time since the port's last accepted
// sentence, in red once it is older than the old data period or the port is lost. A port that is
// not open shows no field.
class LinkHealthFields {
 public:
  LinkHealthFields(QStatusBar* bar, PortWatch& watch);
  ~LinkHealthFields();
  LinkHealthFields(const LinkHealthFields&) = delete;
  LinkHealthFields& operator=(const LinkHealthFields&) = delete;
  void Refresh();
  QLabel* Field(int index) const { return fields_[static_cast<size_t>(index)]; }

 private:
  PortWatch& watch_;
  std::array<QLabel*, 3> fields_{};
};

}  // namespace hl
