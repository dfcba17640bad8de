/*
 * Connects to an instrument on a serial port, reads its settings and prints them as text. The work
 * follows a fixed order: start Qt, open the port, interrupt the instrument, set the controls,
 * interrogate, stop the timers and close the port. The station object collects the answers, and
 * they are printed only after the whole dialogue has succeeded, so out never receives a partial
 * set. Progress and failures go to err, partly through a status sink that also remembers the last
 * line the instrument sent.
 */
#include "Interrogate.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <string_view>

#include "MainPort.h"
#include "ToolStation.h"
#include "app/Station.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "base/QtScheduler.h"
#include "instrument/CommandSet.h"
#include "instrument/InstrumentContext.h"
#include "instrument/Interrogation.h"
#include "instrument/LinkControl.h"

namespace hl::tool {
namespace {

// Shows what the dialogue is doing on err, one line per change of the activity panel.
class ProgressSink final : public StatusSink {
 public:
  explicit ProgressSink(std::ostream& err) : err_(err) {}
  // Two panels matter here: the line panel is only remembered, for the message when the interrupt
  // fails, and the activity panel is printed when its text changes. The text is copied into
  // strings because a string_view does not keep its characters alive.
  void SetPanel(int panel, std::string_view text) override {
    if (panel == kLine) line_ = text;
    if (panel != kActivity || text == activity_) return;
    activity_ = text;
    err_ << activity_ << '\n' << std::flush;
  }
  const std::string& Line() const { return line_; }

 private:
  std::ostream& err_;
  std::string activity_;
  std::string line_;
};

}  // namespace

void PrintInterrogation(const InstrumentSettings& s, const StationRecord& station_one,
                        std::ostream& out) {
  // All lines are gathered here and written to out in one go at the end.
  std::string text;
  const auto put = [&text](std::string_view name, const std::string& value) {
    text.append(name).append("=").append(value).append("\n");
  };
  // For whole numbers and flags only; real values go through FormatReal, since std::to_string
  // would print a double such as 1.5 as 1.500000.
  const auto num = [](auto v) { return std::to_string(v); };
  put("SoftwareVersion", s.SoftwareVersion);
  put("SoftwareIssue", s.SoftwareIssue);
  put("SoftwareRelease", s.SoftwareRelease);
  put("FirmwareGeneration", num(s.FirmwareGeneration));
  put("FamilyName", s.FamilyName);
  put("CtProbeFitted", num(s.CtProbeFitted));
  put("OledFitted", num(s.OledFitted));
  put("MetInput", num(s.MetInput));
  put("PressureFitted", num(s.PressureFitted));
  put("RadarFitted", num(s.RadarFitted));
  put("HeaderText", s.HeaderText);
  put("StationId", num(s.StationId));
  put("TideUnits", num(s.TideUnits));
  put("WindSpeedUnits", num(s.WindSpeedUnits));
  put("SiteCalLowHeight", FormatReal(s.SiteCalLowHeight));
  put("SiteCalLowReading", FormatReal(s.SiteCalLowReading));
  put("SiteCalHighHeight", FormatReal(s.SiteCalHighHeight));
  put("SiteCalHighReading", FormatReal(s.SiteCalHighReading));
  put("SerialNumber", num(s.SerialNumber));
  put("UserBurstPeriod", num(s.UserBurstPeriod));
  put("UserBurstInterval", num(s.UserBurstInterval));
  put("SiteInformation", s.SiteInformation);
  put("RunMode", s.RunMode);
  put("BurstPreset", num(s.BurstPreset));
  put("SamplingRateCode", num(s.SamplingRateCode));
  put("OutputFormat", num(s.OutputFormat));
  put("PressureCalibration", s.PressureCalibration);
  put("UserCalGain", FormatReal(s.UserCalGain));
  put("UserCalOffset", FormatReal(s.UserCalOffset));
  put("Doi", s.Doi);
  put("Moi", s.Moi);
  put("Yoi", s.Yoi);
  put("DisplayPeriod", num(s.DisplayPeriod));
  put("RejectionRate", num(s.RejectionRate));
  put("RadioFitted", num(s.RadioFitted));
  put("RadioDelay", num(s.RadioDelay));
  put("BluetoothFitted", num(s.BluetoothFitted));
  put("BluetoothOnPeriod", num(s.BluetoothOnPeriod));
  put("AirPressureUnits", num(s.AirPressureUnits));
  put("AirTemperatureUnits", num(s.AirTemperatureUnits));
  put("RadarDatum", FormatReal(s.RadarDatum));
  put("RadarMinRange", FormatReal(s.RadarMinRange));
  put("RadarMaxRange", FormatReal(s.RadarMaxRange));
  put("ClockText", s.ClockText);
  put("InstrumentClock", FormatDateTime(s.InstrumentClock));
  put("ClockOffsetMs", num(s.ClockOffsetMs));
  put("PsuVolts", s.PsuVolts);
  put("MemoryUsed", num(s.MemoryUsed));
  put("MemoryFitted", num(s.MemoryFitted));
  put("MemoryFree", num(s.MemoryFree));
  for (size_t i = 0; i < s.FileTable.size(); ++i) {
    const FileLogEntry& e = s.FileTable[i];
    // The four fields are separated by tabs and the index counts from 0, so the first file is
    // FileTable[0].
    put("FileTable[" + num(i) + "]", e.Name + "\t" + e.Date + "\t" + e.Time + "\t" + e.Size);
  }
  put("FileCount", num(s.FileCount));
  put("InstrumentErrors", num(s.InstrumentErrors));
  for (size_t i = 0; i < station_one.slots.size(); ++i) {
    const SensorSlot& slot = station_one.slots[i];
    // An example line is Slot[0]=1,M for a first slot whose fitted text is 1 and whose units are
    // M.
    put("Slot[" + num(i) + "]", slot.fitted + "," + slot.units);
  }
  out << text;
}

int Interrogate(const InterrogateOptions& options, std::ostream& out, std::ostream& err) {
  // The serial ports and the scheduler run on Qt's event loop.
  const auto app = StartApplication();
  MainPort main = OpenMainPortProvider(options.port, options.root, options.device);
  const std::string& port_text = main.port_text;

  // The station's own files are never written here; it gets an empty folder of its own.
  const QTemporaryDir station_root;
  if (!station_root.isValid()) {
    err << "harbourline-tool: cannot make a temporary folder\n";
    return 2;
  }
  ProgressSink status(err);
  ToolStation tool(station_root, status, main, options.baud, options.link_type);
  Station& station = tool.station;
  InstrumentContext& ctx = tool.ctx;
  LinkControl& link_control = tool.link_control;
  InterrogationControls& controls = tool.controls;
  Interrogation& interrogation = tool.interrogation;

  if (!link_control.OpenMainPort()) {
    err << "harbourline-tool: cannot open " << port_text << ": " << ctx.MainPort().LastError()
        << "\n";
    return 2;
  }

  // The link step is set before the interrupt is sent. The interrupt returns nothing here; its
  // result is read from InterruptAnswered in the same link state.
  station.link_state().LinkStep = LinkStep::kFirstQuestion;
  link_control.InterruptInstrument();
  if (!station.link_state().InterruptAnswered) {
    err << "harbourline-tool: the instrument on " << port_text << " did not answer";
    // Panel 1 holds what the instrument said instead, if anything, up to its prompt.
    std::string said = status.Line();
    // Strips spaces, control characters and prompt signs from the end, so "Busy", a line break and
    // ">" leave "Busy". The cast keeps bytes above 127 from counting as negative and being
    // stripped too. If nothing remains, the message ends without a quotation.
    while (!said.empty() && (static_cast<unsigned char>(said.back()) <= ' ' || said.back() == '>'))
      said.pop_back();
    if (!said.empty()) err << ": " << said;
    err << "\n";
    ctx.MainPort().Close();
    return 1;
  }
  // The instrument may need time after its first interrupt before it is questioned; zero or less
  // means no pause.
  const int64_t settle = link_control.FirstInterruptExtraPauseMs();
  if (settle > 0) link_control.PauseWithEvents(settle);

  // These controls choose what the interrogation reads, so they are set before it starts; the last
  // one asks for the file table as well.
  controls.ReadVersion = 1;
  controls.QuestionScope = 0;
  controls.ReadFileTable = 1;
  const InterrogationResult result = interrogation.Interrogate();
  // The tool leaves the instrument at its prompt; nobody stays to keep it there.
  station.cycle().StopAllTimers();
  ctx.MainPort().Close();

  // Both ways of failing give status 1; port_closed only selects the wording, telling a lost port
  // from an instrument that fell silent.
  if (!result.Answered()) {
    // What the settings hold now are defaults, not the instrument's: nothing is printed.
    err << "harbourline-tool: the instrument on " << port_text
        << (result.port_closed ? " went away during the interrogation"
                               : " stopped answering during the interrogation")
        << "\n";
    return 1;
  }
  // Index 0 is station 1, the one whose slots the listing shows.
  PrintInterrogation(station.instrument(), station.stations()[0], out);
  return 0;
}

}  // namespace hl::tool
