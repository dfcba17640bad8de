/*
 * Reads the simulator's command line into SimOptions and later carries those settings over to a
 * SimulatedInstrument. ParseSimOptions checks and stores, and ApplySimOptions writes to the
 * instrument; both use ApplyFault, the first on a throwaway object so that a bad fault is reported
 * before anything starts. Optional settings that were not given leave the instrument's own values
 * alone. Failures return false, with the reason in the error string if the caller passed one.
 */
#include "instrument-sim/SimOptions.h"

#include <algorithm>
#include <charconv>

namespace hl::sim {
namespace {

// The whole text must be a number: "-5" passes, while "", "12x", "+5" and values too large for 64
// bits fail. On failure `out` is left as it was.
bool ToInt(std::string_view text, int64_t& out) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = v;
  return true;
}

// Returns false so that a caller can report and leave in one statement. `error` may be null.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// The position in the table is the format code, so the order of the names matters: "series1-tide"
// and "2" both give 2. Digits must match exactly, so "02" is refused.
std::optional<int> FormatCode(const std::string& text) {
  static const char* const kNames[] = {"brinestaff", "series4", "series1-tide", "series1-met",
                                       "series1-led"};
  for (int i = 0; i < 5; ++i)
    if (text == kNames[i] || text == std::to_string(i)) return i;
  return std::nullopt;
}

}  // namespace

// The defaults and fault names are plain text here, so a change to an option has to be made in
// this text as well.
std::string SimUsage() {
  return R"(Usage: harbourline-sim [options]

A simulated Brinestaff instrument on a pseudo-terminal. Prints the device path on its first
line, then serves the instrument's command language and live output until SIGTERM or SIGINT.

  --link PATH          make PATH a symbolic link to the device (removed at exit)
  --root DIR --com N   make DIR/Ports/COM<N> a symbolic link to the device (removed at exit)
  --data-link PATH     a second device carrying the radio data port's live lines
  --gprs-link PATH     another device carrying the GPRS data port's live lines
  --idle-timeout MS    at its prompt this long without a command, it logs again (default 0:
                       it waits for good)
  --version-reply TEXT the "$CODE" reply (default 0562301A5, generation 2;
                       0562301B2 gives generation 1, 05623000C1 generation 0)
  --sensors LIST       fitted sensors, comma separated: pressure, radar, wind, met, ct
                       (default pressure,met)
  --format F           output format: 0 brinestaff, 1 series4, 2 series1-tide,
                       3 series1-met, 4 series1-led (default 0)
  --station N          station ID (default 1)
  --serial N           serial number (default 54321)
  --period MS          period of the live lines (default 1000)
  --baud N             the instrument's line rate (default 115200)
  --prediction FILE    prediction file the tide follows (default the demo Pier.kp04)
  --files N            files already logged in memory (default 3)
  --file NAME:BYTES    may be repeated: a further logged file of that name and size
  --fault FAULT        may be repeated: silent, garbled, power-source[=N], slow-dir=MS,
                       stop-after=N, error=CMD[:N] (CMD's first N sends answer ERROR),
                       vanish-after=N (the device goes after N commands), control-chars
                       (text replies carry line ends and code 3), bad-clock (an unreadable
                       clock reply), long-replies=N (text replies padded to N characters),
                       file transfer faults zmodem-abort=BYTES, zmodem-corrupt=BLOCK,
                       zmodem-corrupt-forever=BLOCK, zmodem-stall=BYTES, zmodem-long=BYTES,
                       and hostile-names (unsafe names in the file table)
  --run                start already logging
  --log-commands       print every command line it reads on standard error
  --help               this text
)";
}

// Fills `out` as it goes, so after a false return it may be partly set. A repeated option replaces
// its earlier value, except --file and --fault, which add up. --help does not end the parsing: a
// bad option after it still fails. Sensor names are not checked until ApplySimOptions.
bool ParseSimOptions(const std::vector<std::string>& args, SimOptions& out, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like and moves `i` past it: "--link --run" sets
    // the link path to "--run" and does not start logging.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return Fail(error, a + " needs a value");
      v = args[++i];
      return true;
    };
    // Both bounds are allowed values. The limits passed below also fit an int, so the casts that
    // follow cannot overflow. `v` may already hold the number when the range check fails.
    auto number = [&](int64_t& v, int64_t lo, int64_t hi) {
      std::string text;
      if (!value(text)) return false;
      if (!ToInt(text, v) || v < lo || v > hi) return Fail(error, a + ": bad number " + text);
      return true;
    };
    std::string text;
    int64_t n = 0;
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--run") {
      out.run = true;
    } else if (a == "--log-commands") {
      out.log_commands = true;
    } else if (a == "--link") {
      if (!value(out.link_path)) return false;
    } else if (a == "--root") {
      if (!value(out.root)) return false;
    } else if (a == "--data-link") {
      if (!value(out.data_link_path)) return false;
    } else if (a == "--gprs-link") {
      if (!value(out.gprs_link_path)) return false;
    } else if (a == "--idle-timeout") {
      if (!number(out.idle_timeout_ms, 0, 86400000)) return false;
    } else if (a == "--prediction") {
      if (!value(out.prediction)) return false;
    } else if (a == "--com") {
      if (!number(n, 1, 50)) return false;
      out.com = static_cast<int>(n);
    } else if (a == "--version-reply") {
      if (!value(text)) return false;
      out.version = text;
    } else if (a == "--sensors") {
      if (!value(text)) return false;
      out.sensors = text;
    } else if (a == "--format") {
      if (!value(text)) return false;
      out.output_format = FormatCode(text);
      if (!out.output_format) return Fail(error, "--format: unknown format " + text);
    } else if (a == "--station") {
      if (!number(n, 0, 255)) return false;
      out.station = static_cast<int>(n);
    } else if (a == "--serial") {
      if (!number(n, 0, 999999999)) return false;
      out.serial = static_cast<int>(n);
    } else if (a == "--period") {
      if (!number(out.period_ms, 10, 86400000)) return false;
    } else if (a == "--baud") {
      if (!number(n, 300, 1000000)) return false;
      out.baud = static_cast<int>(n);
    } else if (a == "--files") {
      if (!number(n, 0, 1000)) return false;
      out.files = static_cast<int>(n);
    } else if (a == "--file") {
      if (!value(text)) return false;
      // Splits at the last colon, so a name may contain colons itself: "A:B.DAT:100" is the file
      // "A:B.DAT" of 100 bytes. An empty name is refused, a size of 0 is not.
      const size_t colon = text.rfind(':');
      int64_t size = 0;
      if (colon == std::string::npos || colon == 0 || !ToInt(text.substr(colon + 1), size) ||
          size < 0)
        return Fail(error, "--file needs NAME:BYTES, not " + text);
      out.extra_files.emplace_back(text.substr(0, colon), size);
    } else if (a == "--fault") {
      if (!value(text)) return false;
      // Applied to a temporary just to check it. The text is what gets stored, to be applied again
      // to the real instrument.
      Faults check;
      if (!ApplyFault(text, check, error)) return false;
      out.faults.push_back(text);
    } else {
      return Fail(error, "unknown option " + a);
    }
  }
  // The two options work as a pair. --com accepts 1 to 50, so 0 can stand for "not given".
  if (!out.root.empty() && out.com == 0) return Fail(error, "--root needs --com");
  if (out.com != 0 && out.root.empty()) return Fail(error, "--com needs --root");
  return true;
}

// Adds one fault to those already set, so several can be combined. A known name with an argument
// of the wrong form mostly falls through to the last branch: "silent=1" and "slow-dir" without a
// number are both reported as unknown faults.
bool ApplyFault(const std::string& text, Faults& faults, std::string* error) {
  const size_t eq = text.find('=');
  // Without "=", `eq` is npos and the name is the whole text. "error=DIR:2" gives the name "error"
  // and the argument "DIR:2".
  const std::string name = text.substr(0, eq);
  const std::string arg = eq == std::string::npos ? "" : text.substr(eq + 1);
  int64_t n = 0;
  if (name == "silent" && arg.empty()) {
    faults.silent = true;
  } else if (name == "garbled" && arg.empty()) {
    faults.garbled = true;
  } else if (name == "power-source") {
    // The count is optional here: "power-source" alone means 1.
    if (arg.empty())
      n = 1;
    else if (!ToInt(arg, n) || n < 0)
      return Fail(error, "bad fault " + text);
    faults.power_source_wakeups = static_cast<int>(n);
  } else if (name == "slow-dir" && ToInt(arg, n) && n >= 0) {
    faults.dir_delay_ms = n;
  } else if (name == "stop-after" && ToInt(arg, n) && n >= 0) {
    faults.stop_after_commands = static_cast<int>(n);
  } else if (name == "vanish-after" && ToInt(arg, n) && n >= 0) {
    faults.vanish_after_commands = static_cast<int>(n);
  } else if (name == "control-chars" && arg.empty()) {
    faults.control_chars = true;
  } else if (name == "bad-clock" && arg.empty()) {
    faults.bad_clock = true;
  } else if (name == "long-replies" && ToInt(arg, n) && n >= 0 && n <= 1000000) {
    faults.long_replies = static_cast<size_t>(n);
  } else if (name.starts_with("zmodem-") || name == "hostile-names") {
    // The transfer faults get the whole text, since ApplyTransferFault splits it and reports
    // errors itself.
    if (!ApplyTransferFault(text, faults.transfer, error)) return false;
  } else if (name == "error" && !arg.empty()) {
    // "DIR:2" stores 2 under "DIR", and "DIR" alone stores 1. Naming the same command again
    // replaces its count.
    const size_t colon = arg.find(':');
    n = 1;
    if (colon != std::string::npos && (!ToInt(arg.substr(colon + 1), n) || n < 0))
      return Fail(error, "bad fault " + text);
    faults.error_first_sends[arg.substr(0, colon)] = static_cast<int>(n);
  } else {
    return Fail(error, "unknown fault " + text);
  }
  return true;
}

// Works in a fixed order: state, demo files, extra files, then faults. Whatever was set before a
// failure stays set, so an instrument for which this returned false is only partly configured.
bool ApplySimOptions(const SimOptions& o, SimulatedInstrument& instrument, std::string* error) {
  InstrumentState& s = instrument.state();
  if (o.version) s.version = *o.version;
  if (o.sensors) {
    // A given list replaces the default sensors instead of adding to them: "ct" alone leaves
    // pressure off, and "none" or an empty list leaves nothing fitted. "met,wind" still ends with
    // the full met station, because the maximum keeps 2 over 1.
    s.pressure_fitted = s.radar_fitted = s.met_input = s.ct_probe_fitted = 0;
    size_t start = 0;
    // The bound includes the end of the text, so an empty list or a trailing comma gives one empty
    // item, which is ignored. For the last item `comma` is npos, and substr stops at the end of
    // the text.
    while (start <= o.sensors->size()) {
      const size_t comma = o.sensors->find(',', start);
      const std::string item = o.sensors->substr(start, comma - start);
      if (item == "pressure")
        s.pressure_fitted = 1;
      else if (item == "radar")
        s.radar_fitted = 1;
      else if (item == "wind")
        s.met_input = std::max(s.met_input, 1);
      else if (item == "met")
        s.met_input = 2;
      else if (item == "ct")
        s.ct_probe_fitted = 1;
      else if (!item.empty() && item != "none")
        return Fail(error, "unknown sensor " + item);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (o.output_format) s.output_format = *o.output_format;
  if (o.station) s.station_id = *o.station;
  if (o.serial) s.serial_number = *o.serial;
  s.baud_rate = o.baud;
  instrument.SetLivePeriodMs(o.period_ms);
  instrument.SetIdleTimeoutMs(o.idle_timeout_ms);
  instrument.AddDemoFiles(o.files);
  for (const auto& [name, size] : o.extra_files)
    s.files.push_back({name, DatePart(instrument.InstrumentClock()), size});
  // These texts passed the same check if they came from ParseSimOptions; the result is tested
  // again for options filled in another way.
  for (const std::string& f : o.faults)
    if (!ApplyFault(f, instrument.faults(), error)) return false;
  // Has to follow the loop above, which is where this flag gets set from the options. The files
  // are added behind the demo and extra ones.
  if (instrument.faults().transfer.hostile_names)
    for (LoggedFile& f : HostileFiles(DatePart(instrument.InstrumentClock()))) s.files.push_back(f);
  return true;
}

}  // namespace hl::sim
