#pragma once
// What every display window offers the main window: its type and ScreenNumber, the restored
// appearance, the channel entries, the settings a preset save reads back, and DataUpdate.

#include <QWidget>
#include <functional>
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
  // The chart kinds keep their appearance in a file of their own, saved with a preset and
  // loaded by a restored open; a missing or foreign file leaves the design appearance.
  virtual void SaveChartAppearance(const std::string&) const {}
  virtual void LoadChartAppearance(const std::string&) {}

  // Called from the destructor, so the main window stops feeding the window.
  std::function<void(DisplayWindow*)> on_destroyed;

 protected:
  // Adds the ten "Sensor List" submenus to menu; entry n calls PerformAction(n).
  void AddSensorLists(QMenu& menu, const SensorMenuModel& model, bool checkable);
  // What a kind shows of the channel names besides its menus.
  virtual void TakeCaptions(const SensorMenuModel&) {}
  // "Open Data File": the open dialog on the root's "Data" folder; the file chosen, or an empty
  // text when none was.
  QString ChooseDataFile();

  DisplayContext& context_;

 private:
  DisplayType type_;
  int screen_number_ = 0;
};

}  // namespace hl
