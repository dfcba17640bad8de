#pragma once
// What every display window offers the main window: its type and ScreenNumber, the restored
// appearance, the channel entries, the settings a preset save reads back, and DataUpdate.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/AcquisitionCycle.h"
#include "displays/DisplayContext.h"
#include "displays/DisplayKind.h"
#include "displays/SensorMenuModel.h"
#include "displays/WindowSettings.h"

class QMenu;

namespace hl {

class DisplayWindow : public QWidget, public DisplayReceiver {
 public:
  DisplayWindow(DisplayType type, DisplayContext& context, QWidget* parent = nullptr);
  ~DisplayWindow() override;

  DisplayType Type() const { return type_; }
  int ScreenNumber() const { return screen_number_; }
  void SetScreenNumber(int screen_number) { screen_number_ = screen_number; }
  // This window's record in the window table.
  ActionFlags& Record();

  // A restored open: colours and font of the text kinds (chart kinds ignore it).
  virtual void ApplySettings(const WindowSettings&) {}
  // What a preset save keeps of the window besides geometry and selection words.
  virtual void FillSettings(WindowSettings&) const {}
  // Builds the "Sensor List" submenus from the channels known now.
  virtual void BuildSensorMenus(const SensorMenuModel&) {}
  // The channels' names or units changed: the sensor menus, captions and headers take the new
  // ones, the selection stays.
  void ChannelsRenamed(const SensorMenuModel& model);
  // Channel entry "Action" + n, as if the user had chosen it.
  virtual void PerformAction(int) {}
  // The first fill after opening.
  virtual void FirstFill() {}
  // The window was saved showing `sensor` (id), which is not fitted now: it says so instead of
  // showing another channel, and a save of the layout keeps the sensor. Windows of several
  // channels simply leave it out.
  void ShowNotFitted(const std::string& sensor, const ChannelIdentity& id) {
    not_fitted_ = id;
    NotFittedShown(sensor);
  }
  // The sensor it waits for until a channel is chosen; nullopt when it shows one.
  const std::optional<ChannelIdentity>& NotFittedSensor() const { return not_fitted_; }
  // The chart kinds keep their appearance in a file of their own, saved with a preset and
  // loaded by a restored open; a missing or foreign file leaves the design appearance.
  virtual void SaveChartAppearance(const std::string&) const {}
  virtual void LoadChartAppearance(const std::string&) {}

  // Called from the destructor, so the main window stops feeding the window.
  std::function<void(DisplayWindow*)> on_destroyed;

 protected:
  // Adds the ten "Sensor List" submenus to menu; entry n calls PerformAction(n).
  void AddSensorLists(QMenu& menu, const SensorMenuModel& model, bool checkable);
  // How a kind says that its sensor is not fitted.
  virtual void NotFittedShown(const std::string& /*sensor*/) {}
  void ChannelChosen() { not_fitted_.reset(); }
  // What a kind shows of the channel names besides its menus.
  virtual void TakeCaptions(const SensorMenuModel&) {}
  // "Open Data File": the open dialog on the root's "Data" folder; the file chosen, or an empty
  // text when none was.
  QString ChooseDataFile();

  DisplayContext& context_;

 private:
  std::optional<ChannelIdentity> not_fitted_;
  DisplayType type_;
  int screen_number_ = 0;
};

}  // namespace hl
