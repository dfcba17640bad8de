/*
 * Turns the tool's argument list into one subcommand run and an exit status. RunTool takes the
 * first argument as the command, answers help requests, and passes the rest to a local parser
 * function or to a handler declared in another header. The local parsers walk the arguments
 * through one Args cursor, collect them into an options struct and check required or conflicting
 * options after the loop, since options may come in any order. A bad argument throws UsageError
 * from whatever depth, and RunTool turns it into a message, the full usage and status 2. Results
 * go to `out` and complaints to `err`, so the output can be piped.
 */
#include "ToolCommands.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "ArchiveTool.h"
#include "ExportCommand.h"
#include "Interrogate.h"
#include "NetworkTool.h"
#include "ProductsCommand.h"
#include "Qc.h"
#include "Receive.h"
#include "Replay.h"
#include "TideCommands.h"
#include "Upload.h"
#include "WarningTool.h"
#include "base/NumberFormat.h"
#include "core/Sentence.h"
#include "network/Topics.h"
#include "prediction/PredictionSeries.h"
#include "web/WebServer.h"

namespace hl::tool {
namespace {

// Pairs a subcommand's exact name with its ready-made usage block. The text carries its own
// indentation and closing newline, because Usage() joins the blocks with nothing between them.
struct CommandHelp {
  const char* name;
  const char* text;
};

// One entry per subcommand: "SUBCOMMAND --help" prints its own, "--help" all of them.
constexpr CommandHelp kCommands[] = {
    {"parse",
     "  harbourline-tool parse --format F --generation G --port P [--now \"dd/MM/yyyy HH:mm:ss\"] "
     "[FILE]\n"
     "      Parses live data lines (FILE or standard input) and prints one result per line:\n"
     "      error, reject, or accept with the station, date, time and the twelve value pairs.\n"
     "      F: output format 0-4; G: firmware generation 0-2; P: port 1 instrument, 2 radio,\n"
     "      3 GPRS. --now fixes the PC's UTC clock used by the formats that carry no date.\n"},
    {"predict",
     "  harbourline-tool predict FILE --year YYYY [--at \"dd/MM/yyyy HH:mm:ss\"]... [--table]\n"
     "      Loads a prediction file as if the current UTC year were YYYY and prints the predicted\n"
     "      height in metres at each instant, or every minute of the table with --table.\n"},
    {"replay",
     "  harbourline-tool replay --root DIR [--utc-offset MINUTES] [--until \"dd/MM/yyyy "
     "HH:mm:ss.zzz\"] CAPTURE\n"
     "      Rebuilds the daily and backup files of the root folder DIR from a capture of received\n"
     "      lines (\"dd/MM/yyyy HH:mm:ss.zzz<TAB>PORT<TAB>TEXT\" per line) on a virtual clock, as\n"
     "      the program would have written them, and prints lines=N accepted=N rejected=N "
     "errors=N\n"
     "      write_failures=N sync_failures=N.\n"},
    {"interrogate",
     "  harbourline-tool interrogate (--port N [--root DIR] | --device PATH) [--baud B]\n"
     "      [--link-type rs232|bluetooth|radio|rs485]\n"
     "      Opens the instrument's port (COM number N of the root folder DIR, default\n"
     "      $HARBOURLINE_ROOT, or the device PATH) at B baud (default 115200), interrupts the\n"
     "      instrument, reads its whole set-up and file table and prints one Name=value line\n"
     "      per setting, then Slot[i]=FITTED,UNITS for station 1. Exits 1 when the instrument\n"
     "      does not answer, 2 when the port cannot be opened.\n"},
    {"upload",
     "  harbourline-tool upload (--port N [--root DIR] | --device PATH) [--baud B]\n"
     "      [--link-type rs232|bluetooth|radio|rs485] --output-dir DIR [NAME]...\n"
     "      Interrupts the instrument, reads its file table and uploads the logged files NAME\n"
     "      (every file larger than 0 bytes when none is named) by ZMODEM into\n"
     "      DIR/<serial>/<ddMMyyyy>/, keeping a file already there as NAME.BAK; prints\n"
     "      \"NAME bytes=N ok\" or \"NAME failed: REASON\" per file and sets the instrument\n"
     "      logging again. Exits 1 when a file did not arrive whole, 2 when the port cannot be\n"
     "      opened.\n"},
    {"receive",
     "  harbourline-tool receive (--port N [--root DIR] | --device PATH) [--baud B]\n"
     "      [--link-type rs232|bluetooth|radio|rs485] --output FILE [--size BYTES]\n"
     "      Receives one file by ZMODEM from a sender already sending on the port into FILE\n"
     "      (the sender's name is ignored; with --size the file must have that length) and\n"
     "      prints \"received bytes=N seconds=S\". On failure FILE is left untouched and what\n"
     "      arrived is kept as FILE.part; exits 1 then, 2 when the port cannot be opened.\n"},
    {"export", kExportUsage},
    {"products", kProductsUsage},
    {"prediction-file",
     "  harbourline-tool prediction-file (--constants FILE | --tcd-station NAME [--tcd FILE])\n"
     "      --year YYYY --output FILE.kp04 [--datum-offset M | --chart-datum lat]\n"
     "      Predicts a year of hourly heights from harmonic constants and writes its prediction\n"
     "      file, refusing a year with a height below 0.\n"},
    {"tcd-stations",
     "  harbourline-tool tcd-stations [--search TEXT] [--near LAT,LON] [--tcd FILE]\n"
     "      Lists the reference stations of the TCD file.\n"},
    {"tides",
     "  harbourline-tool tides (--constants FILE | --tcd-station NAME) --from T --to T\n"
     "      [--step MIN] [--high-low]\n"
     "      Prints predicted levels, or the times and heights of high and low water.\n"},
    {"analyse",
     "  harbourline-tool analyse --channel NAME [--from T --to T] INPUT... --output FILE.csv\n"
     "      Fits harmonic constants to the channel's record in daily, backup or CSV files.\n"},
    {"datums",
     "  harbourline-tool datums (--constants FILE | --tcd-station NAME | --records INPUT...\n"
     "      --channel NAME) [--from YEAR --to YEAR]\n"
     "      Prints the tidal datums (HAT to MLWS) over a tidal datum epoch as CSV.\n"},
    {"publish",
     "  harbourline-tool publish --broker HOST:PORT [--prefix P] [--site S] [--station N]\n"
     "      [--config INI] [--timeout SECONDS] [BROKER OPTIONS] FILE...\n"
     "      Publishes the samples of daily and backup files to the broker as the program would\n"
     "      have (one retained QoS 1 message per sample and channel), e.g. to fill in a period\n"
     "      after an outage longer than the spool. --config names the station's configuration\n"
     "      for its station names, labels and units; without it a channel \"Pier Tide\" is\n"
     "      station Pier's Tide of station N (default 1). Exits 0 when the broker acknowledged\n"
     "      every message, 1 when it did not (within --timeout, default 30 s) or cannot be\n"
     "      reached.\n"
     "      BROKER OPTIONS: --tls, --cafile FILE, --cert FILE, --key FILE (TLS with a CA file\n"
     "      and an optional client certificate), --credentials FILE (\"username=\" and\n"
     "      \"password=\" lines; refused when others may read it), --client-id ID,\n"
     "      --mqtt 5|3.1.1.\n"},
    {"follow",
     "  harbourline-tool follow --broker HOST:PORT [--count N] [--timeout SECONDS]\n"
     "      [BROKER OPTIONS] TOPIC_FILTER\n"
     "      Prints each message the topic filter delivers as one line \"TOPIC PAYLOAD\", ending\n"
     "      after N messages or when none came for SECONDS (default 10). Exits 1 when the broker\n"
     "      cannot be reached or fewer than N messages came. BROKER OPTIONS as for publish.\n"},
    {"qc", kQcUsage},
    {"detect", kDetectUsage},
    {"archive",
     "  harbourline-tool archive --broker HOST:PORT --database CONNINFO [--prefix P] [--group G]\n"
     "      [--count N] [--timeout SECONDS] [BROKER OPTIONS]\n"
     "  harbourline-tool archive --database CONNINFO --report\n"
     "      Writes every sample published under PREFIX (default harbourline) into PostgreSQL\n"
     "      (CONNINFO: \"postgresql://user@host/db\" or \"host=/run/postgresql dbname=db\"), once\n"
     "      per site, station, channel and time, through a shared subscription of group G\n"
     "      (default archive) with a kept session; asks the station again for every gap in a "
     "channel's\n"
     "      sequence numbers. Runs until SIGTERM, N samples stored, or SECONDS without a message.\n"
     "      --report prints per channel: expected, received, backfilled, missing (CSV).\n"},
    {"alert-test", kAlertTestUsage},
    {"web-password",
     "  harbourline-tool web-password USER\n"
     "      Reads a password from standard input (its first line) and prints the line for the\n"
     "      web server's password file: USER, a random salt and the PBKDF2-SHA-256 hash. Exits 1\n"
     "      for an empty password or a user name with \":\".\n"},
};

// Blocks appear in the order of kCommands, so moving an entry there moves it in the printed help.
// The two help forms at the end belong to no subcommand and are added here.
std::string Usage() {
  std::string text = "Usage:\n";
  for (const CommandHelp& c : kCommands) text += c.text;
  text +=
      "  harbourline-tool SUBCOMMAND --help\n"
      "      Shows the usage of one subcommand.\n"
      "  harbourline-tool --help\n";
  return text;
}

// The usage of one subcommand, or null for a name that is none.
const char* CommandUsage(std::string_view name) {
  // The whole name must match, case included; "pub" does not find "publish". The returned pointer
  // refers to constant text and needs no freeing.
  for (const CommandHelp& c : kCommands)
    if (name == c.name) return c.text;
  return nullptr;
}

// Thrown for a mistake in the arguments and caught in RunTool. It does not derive from
// std::exception, so a handler for that type would not stop it. The message holds neither the
// program name nor a newline; the catch adds both.
class UsageError {
 public:
  explicit UsageError(std::string m) : message(std::move(m)) {}
  std::string message;
};

// Reads plain decimal digits into `out` and returns false for an empty text, a sign, a space,
// another character or a value outside lo to hi. `out` is written on success alone, so a caller's
// default survives a failure. Leading zeros are accepted: "042" gives 42.
bool ParseInt(std::string_view text, int lo, int hi, int& out) {
  // At most six characters means at most 999999, so the multiplication below cannot overflow an
  // int and needs no check of its own.
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // For "360" v goes 3, 36, 360.
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Walks the arguments; options take the next argument as their value.
class Args {
 public:
  // Keeps a reference, not a copy: the vector must outlive this object and stay unchanged. In
  // return, the strings handed out by Next() and Value() remain valid while the cursor moves on,
  // which the parsers rely on when they use the option name `a` after fetching its value.
  explicit Args(const std::vector<std::string>& a) : a_(a) {}
  bool Done() const { return i_ >= a_.size(); }
  // Does no bounds check; the caller must have seen Done() return false first.
  const std::string& Next() { return a_[i_++]; }
  // Takes the next argument whatever it looks like, even with a leading dash. That lets
  // "--utc-offset -90" work, and it also means "--root --until" makes "--until" the root. Throws
  // when the option was the last argument.
  const std::string& Value(const std::string& option) {
    if (Done()) throw UsageError(option + " needs a value");
    return Next();
  }

 private:
  const std::vector<std::string>& a_;
  size_t i_ = 0;
};

// Consumes the option's value and returns it within lo to hi, both included. A value out of range
// and one that is no number get the same message, e.g. "--port must be a whole number from 1 to 3,
// not "7"".
int IntOption(Args& args, const std::string& option, int lo, int hi) {
  int v = 0;
  const std::string& text = args.Value(option);
  if (!ParseInt(text, lo, hi, v))
    throw UsageError(option + " must be a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi) + ", not \"" + text + "\"");
  return v;
}

// Consumes the option's value and parses it as a date and time. `current_year` is handed to
// ParseDateTime along with the text; callers take it from the local clock. Text that does not
// parse becomes a UsageError, so the caller gets a usable instant or nothing.
TDateTime InstantOption(Args& args, const std::string& option, int current_year) {
  const std::string& text = args.Value(option);
  const auto t = ParseDateTime(text, current_year);
  if (!t) throw UsageError(option + " must be \"dd/MM/yyyy HH:mm:ss\", not \"" + text + "\"");
  return *t;
}

// Station and instant come from the parsed line `p`, but the value pairs come from `latest`, so it
// must be called right after the ParseSentence call that used the same object. Pairs are numbered
// from 0 and printed as " p0=value,spread", " p1=value,spread" and so on, all on one line.
void PrintResult(std::ostream& out, const ParsedSample& p, const LatestValues& latest) {
  std::string line = "accept station=" + std::to_string(p.station) +
                     " date=" + FormatDate(p.instant) + " time=" + FormatTime(p.instant);
  for (size_t k = 0; k < latest.pairs.size(); ++k) {
    line += " p" + std::to_string(k) + "=" + FormatReal(latest.pairs[k].value) + "," +
            FormatReal(latest.pairs[k].spread);
  }
  line += '\n';
  out << line;
}

// Reads the whole input into memory, splits it into lines and prints one result for each line that
// is not empty. Rejected and error lines are ordinary results: the status is still 0, and 2 means
// that FILE could not be opened or an argument was wrong.
int Parse(Args& args, std::istream& in, std::ostream& out, std::ostream& err, const Clock& clock) {
  // Optionals tell "not given" from a real 0, which is a valid format and a valid generation.
  std::optional<int> format, generation, port;
  std::optional<TDateTime> now;
  std::optional<std::string> file;
  const int year = Decode(clock.NowLocal()).year;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (a == "--format") {
      format = IntOption(args, a, 0, 4);
    } else if (a == "--generation") {
      generation = IntOption(args, a, 0, 2);
    } else if (a == "--port") {
      port = IntOption(args, a, 1, 3);
    } else if (a == "--now") {
      now = InstantOption(args, a, year);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      // A lone "-" is let through as a FILE name and means standard input below; other arguments
      // with a leading dash that matched no option are refused.
      throw UsageError("unknown option " + a);
    } else if (file) {
      throw UsageError("only one FILE can be given");
    } else {
      file = a;
    }
  }
  if (!format || !generation || !port)
    throw UsageError("parse needs --format, --generation and --port");

  std::string bytes;
  if (file && *file != "-") {
    // Binary mode keeps carriage returns and other bytes as they are in the file; the loop below
    // deals with both line-end characters itself.
    std::ifstream f(*file, std::ios::binary);
    if (!f) {
      err << "harbourline-tool: cannot read " << *file << "\n";
      return 2;
    }
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  } else {
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }

  // Declared outside the loop so that one object serves all lines of the input.
  LatestValues latest;
  const PortId port_id = static_cast<PortId>(*port);
  size_t start = 0;
  // Splits at either line-end character. In "A\r\nB" (4 bytes) the first pass takes "A" and sets
  // start to 2, the second finds an empty piece between CR and LF, the third finds no line end and
  // takes "B" up to byte 4, and start becomes 5, which ends the loop. With empty input one pass
  // sees an empty piece and nothing is printed.
  while (start <= bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view raw(bytes.data() + start, end - start);
    // Advances before the `continue` statements below; moved after them, an empty piece would be
    // found again without end.
    start = end + 1;
    if (raw.empty()) continue;
    const std::string_view line = TrimLine(raw);
    // Checked before parsing, so a line with "ERROR" anywhere in it, in capitals, prints "error"
    // and never "reject" or "accept".
    if (line.find("ERROR") != std::string_view::npos) {
      out << "error\n";
      continue;
    }
    // Without --now the clock is read anew for each line, so a long run sees time pass; with it,
    // each line gets the same instant and the output can be repeated.
    const auto parsed =
        ParseSentence(line, port_id, *format, *generation, latest, now ? *now : clock.NowUtc());
    if (!parsed) {
      out << "reject\n";
      continue;
    }
    PrintResult(out, *parsed, latest);
  }
  return 0;
}

// Loads FILE into station slot 1 of a fresh Predictions object and prints heights from it. The
// instants of --at come first, in the order given and with repeats kept, then the table, wherever
// --table stood among the arguments. Returns 2 when the file does not load.
int Predict(Args& args, std::ostream& out, std::ostream& err, const Clock& clock) {
  std::optional<std::string> file;
  std::optional<int> year;
  std::vector<TDateTime> instants;
  bool table = false;
  const int current_year = Decode(clock.NowLocal()).year;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (a == "--year") {
      year = IntOption(args, a, 1, 9999);
    } else if (a == "--at") {
      instants.push_back(InstantOption(args, a, current_year));
    } else if (a == "--table") {
      table = true;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (file) {
      throw UsageError("only one FILE can be given");
    } else {
      file = a;
    }
  }
  if (!file || !year) throw UsageError("predict needs FILE and --year");
  if (instants.empty() && !table) throw UsageError("predict needs --at or --table");

  // Loading takes the year length from the UTC date: stand the clock in the middle of that year.
  const FixedClock at_year(EncodeDate(*year, 7, 1));
  auto predictions = std::make_unique<Predictions>(at_year);
  // The name has to be set before the load, and the same slot number 1 must be used in each call
  // that follows.
  predictions->SetFileName(1, *file);
  // A returned value is the reason for the failure; an empty one means that the file was loaded.
  // Nothing has been written to `out` by then.
  if (const auto failure = predictions->LoadPredictionFile(1)) {
    err << "harbourline-tool: " << *failure << "\n";
    return 2;
  }
  // What the format allows is still read and printed, with a word about what looks wrong.
  if (const auto warning = predictions->LoadWarning(1))
    err << "harbourline-tool: warning: " << *warning << "\n";
  std::string text;
  char buf[64];
  for (TDateTime t : instants) {
    std::snprintf(buf, sizeof buf, "%.6f\n", predictions->PredictedHeightAt(1, t));
    text += buf;
  }
  if (table) {
    const double* minutes = predictions->MinuteTable(1);
    // A guess of 20 characters a row, made to avoid repeated growth; longer rows still fit because
    // the string grows when needed.
    text.reserve(text.size() + static_cast<size_t>(Predictions::kMinuteEntries) * 20);
    for (int m = 0; m < Predictions::kMinuteEntries; ++m) {
      // Minute index, tab, height with six decimals: a height of 2.5 in entry 90 prints as "90", a
      // tab and "2.500000".
      std::snprintf(buf, sizeof buf, "%d\t%.6f\n", m, minutes[m]);
      text += buf;
    }
  }
  out << text;
  return 0;
}

// Fills ReplayOptions and leaves the work and the exit status to Replay(). The --until text is
// passed on as written, without a check here.
int ReplayCommand(Args& args, std::ostream& out, std::ostream& err) {
  ReplayOptions options;
  // Records that --root was given, separately from its value, so that leaving the option out is
  // what triggers the usage error.
  bool have_root = false;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (a == "--root") {
      options.root = args.Value(a);
      have_root = true;
    } else if (a == "--utc-offset") {
      const std::string& text = args.Value(a);
      // ParseInt knows no signs, so the minus is cut off here and put back afterwards: "-90" is
      // parsed as "90" and stored as -90. A second sign, as in "--90", still fails, and so does
      // "+90".
      const bool negative = !text.empty() && text[0] == '-';
      int minutes = 0;
      if (!ParseInt(negative ? std::string_view(text).substr(1) : std::string_view(text), 0,
                    24 * 60, minutes))
        throw UsageError("--utc-offset must be whole minutes from -1440 to 1440, not \"" + text +
                         "\"");
      options.utc_offset_minutes = negative ? -minutes : minutes;
    } else if (a == "--until") {
      options.until = args.Value(a);
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (!options.capture.empty()) {
      // An empty `capture` stands for "not given yet", here and in the check after the loop, so an
      // empty argument does not count as a CAPTURE.
      throw UsageError("only one CAPTURE can be given");
    } else {
      options.capture = a;
    }
  }
  if (!have_root || options.capture.empty()) throw UsageError("replay needs --root and CAPTURE");
  return Replay(options, out, err);
}

// --port, --root, --device, --baud and --link-type, which every command that talks to an
// instrument takes; false when `a` is none of them.
template <typename Options>
bool PortOption(Args& args, const std::string& a, Options& options, bool& have_root) {
  // A template lets the option structs of interrogate, upload and receive share this code; each
  // must have port, root, device, baud and link_type. It takes a value from `args` only after
  // recognising the name, so after a false return the caller can go on testing the same `a`.
  static constexpr std::pair<const char*, LinkType> kTypes[] = {{"rs232", LinkType::Rs232},
                                                                {"bluetooth", LinkType::Bluetooth},
                                                                {"radio", LinkType::Radio},
                                                                {"rs485", LinkType::Rs485}};
  if (a == "--port") {
    options.port = IntOption(args, a, 1, 50);
  } else if (a == "--root") {
    options.root = args.Value(a);
    // `root` may hold a default, so its content cannot show whether the user gave it;
    // CheckPortOptions needs this flag.
    have_root = true;
  } else if (a == "--device") {
    options.device = args.Value(a);
    if (options.device.empty()) throw UsageError("--device needs a path");
  } else if (a == "--baud") {
    const std::string& text = args.Value(a);
    int rate = 0;
    // Two tests: a whole number in range, then one of the rates in kInstrumentRates. 9601 passes
    // the first and fails the second. A rate added to that list must also be named in the message,
    // and one above 115200 needs a higher limit here.
    if (!ParseInt(text, 1, 115200, rate) ||
        std::find(kInstrumentRates.begin(), kInstrumentRates.end(), rate) == kInstrumentRates.end())
      throw UsageError("--baud must be 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not \"" +
                       text + "\"");
    options.baud = rate;
  } else if (a == "--link-type") {
    const std::string& text = args.Value(a);
    // Compares std::string with a C string, so it is the text that is compared, exactly and with
    // case. Reaching the end of the table means an unknown type, which must be ruled out before
    // `type` is dereferenced below.
    const auto* type = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](const auto& t) { return text == t.first; });
    if (type == std::end(kTypes))
      throw UsageError("--link-type must be rs232, bluetooth, radio or rs485, not \"" + text +
                       "\"");
    options.link_type = type->second;
  } else {
    return false;
  }
  return true;
}

// One of --port and --device, and --root only with --port.
template <typename Options>
void CheckPortOptions(const Options& options, bool have_root, const std::string& command) {
  // Equal sides mean a mistake: with both options it is true == true, with neither false == false.
  // With --port 3 alone it is true == false, and the check passes. It has to run after the
  // argument loop, because either option may come last.
  if (options.port.has_value() == !options.device.empty())
    throw UsageError(command + " needs either --port or --device");
  if (have_root && !options.port) throw UsageError("--root goes with --port");
}

// Takes no arguments beyond the port options, so anything PortOption does not recognise is an
// error, a plain word included.
int InterrogateCommand(Args& args, std::ostream& out, std::ostream& err) {
  InterrogateOptions options;
  bool have_root = false;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (!PortOption(args, a, options, have_root)) throw UsageError("unknown argument " + a);
  }
  CheckPortOptions(options, have_root, "interrogate");
  return Interrogate(options, out, err);
}

// Arguments without a leading dash are collected as file names in the order given. The list may
// stay empty, which is no error here. All checks come before Upload() is called, so a usage
// mistake never reaches the instrument.
int UploadCommand(Args& args, std::ostream& out, std::ostream& err) {
  UploadOptions options;
  bool have_root = false;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (PortOption(args, a, options, have_root)) continue;
    if (a == "--output-dir") {
      options.output_dir = args.Value(a);
      if (options.output_dir.empty()) throw UsageError("--output-dir needs a folder");
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      options.names.push_back(a);
    }
  }
  CheckPortOptions(options, have_root, "upload");
  if (options.output_dir.empty()) throw UsageError("upload needs --output-dir");
  return Upload(options, out, err);
}

// Takes no positional argument: the target file comes through --output, and a stray word is
// refused.
int ReceiveCommand(Args& args, std::ostream& out, std::ostream& err) {
  ReceiveOptions options;
  bool have_root = false;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (PortOption(args, a, options, have_root)) continue;
    if (a == "--output") {
      options.output = args.Value(a);
      if (options.output.empty()) throw UsageError("--output needs a file name");
    } else if (a == "--size") {
      const std::string& text = args.Value(a);
      int64_t size = 0;
      // ParseInt stops at six characters, too few for a file size. Up to 15 digits are taken here,
      // at most 999999999999999, which fits in an int64_t. The test must come before std::stoll,
      // whose own exceptions are not UsageError and would pass through RunTool's handler.
      const bool digits = !text.empty() && text.size() <= 15 &&
                          text.find_first_not_of("0123456789") == std::string::npos;
      if (digits) size = std::stoll(text);
      if (!digits) throw UsageError("--size must be a whole number of bytes, not \"" + text + "\"");
      options.size = size;
    } else {
      throw UsageError("unknown argument " + a);
    }
  }
  CheckPortOptions(options, have_root, "receive");
  if (options.output.empty()) throw UsageError("receive needs --output");
  return Receive(options, out, err);
}

// "HOST:PORT", and the options every command that talks to the broker takes; false when `a` is
// none of them.
bool BrokerOption(Args& args, const std::string& a, BrokerCommandOptions& o, bool& have_broker) {
  if (a == "--broker") {
    const std::string& text = args.Value(a);
    // The last colon splits host from port, so a host with colons of its own survives:
    // "[::1]:1883" gives host "[::1]" and port 1883. A missing colon, an empty host (":1883") and
    // an empty port ("host:") are all refused.
    const size_t colon = text.rfind(':');
    int port = 0;
    if (colon == std::string::npos || colon == 0 ||
        !ParseInt(std::string_view(text).substr(colon + 1), 1, 65535, port))
      throw UsageError("--broker must be HOST:PORT, not \"" + text + "\"");
    o.broker.host = text.substr(0, colon);
    o.broker.port = port;
    have_broker = true;
  } else if (a == "--tls") {
    o.broker.tls = true;
  } else if (a == "--cafile") {
    o.broker.ca_file = args.Value(a);
    // A CA file switches TLS on by itself; --tls beside it changes nothing.
    o.broker.tls = true;
  } else if (a == "--cert") {
    o.broker.cert_file = args.Value(a);
  } else if (a == "--key") {
    o.broker.key_file = args.Value(a);
  } else if (a == "--credentials") {
    o.credentials_file = args.Value(a);
  } else if (a == "--client-id") {
    o.broker.client_id = args.Value(a);
  } else if (a == "--mqtt") {
    const std::string& v = args.Value(a);
    if (v != "5" && v != "3.1.1") throw UsageError("--mqtt must be 5 or 3.1.1, not \"" + v + "\"");
    // The value is "5" or "3.1.1" by now, so false means 3.1.1.
    o.broker.mqtt5 = v == "5";
  } else {
    return false;
  }
  return true;
}

// BrokerOption gets the first look at each argument, and what it leaves is matched here. Other
// words are collected as the files to publish, in the order given; at least one is required.
int PublishCommand(Args& args, std::ostream& out, std::ostream& err) {
  PublishOptions o;
  bool have_broker = false;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (BrokerOption(args, a, o, have_broker)) continue;
    if (a == "--prefix") {
      o.prefix = args.Value(a);
    } else if (a == "--site") {
      o.site = args.Value(a);
    } else if (a == "--station") {
      o.station = IntOption(args, a, 1, 5);
    } else if (a == "--config") {
      o.config = args.Value(a);
    } else if (a == "--timeout") {
      o.timeout_s = IntOption(args, a, 1, 86400);
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      o.files.push_back(a);
    }
  }
  if (!have_broker || o.files.empty()) throw UsageError("publish needs --broker and FILE");
  // The negations turn "is empty" into true or false, and != then holds when exactly one of the
  // two was given. Both or neither pass.
  if (!o.broker.cert_file.empty() != !o.broker.key_file.empty())
    throw UsageError("--cert and --key go together");
  return Publish(o, out, err);
}

// Takes exactly one topic filter. An empty `filter` means "not given yet", so a second word is
// refused and an empty argument alone does not satisfy the check at the end.
int FollowCommand(Args& args, std::ostream& out, std::ostream& err) {
  FollowOptions o;
  bool have_broker = false;
  while (!args.Done()) {
    const std::string& a = args.Next();
    if (BrokerOption(args, a, o, have_broker)) continue;
    if (a == "--count") {
      o.count = IntOption(args, a, 1, 1000000);
    } else if (a == "--timeout") {
      o.timeout_s = IntOption(args, a, 1, 86400);
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (!o.filter.empty()) {
      throw UsageError("only one TOPIC_FILTER can be given");
    } else {
      o.filter = a;
    }
  }
  if (!have_broker || o.filter.empty()) throw UsageError("follow needs --broker and TOPIC_FILTER");
  if (!o.broker.cert_file.empty() != !o.broker.key_file.empty())
    throw UsageError("--cert and --key go together");
  return Follow(o, out, err);
}

}  // namespace

// The first element of `args_in` is the command, not the program's name. `in` is read by parse
// (when it has no FILE) and by web-password. Returns the subcommand's own status, 0 after help, or
// 2 for a usage error; exceptions of other types pass through to the caller.
int RunTool(const std::vector<std::string>& args_in, std::istream& in, std::ostream& out,
            std::ostream& err, const Clock& clock) {
  Args args(args_in);
  try {
    if (args.Done()) throw UsageError("no command given");
    const std::string& command = args.Next();
    if (command == "--help" || command == "-h" || command == "help") {
      out << Usage();
      return 0;
    }
    // "SUBCOMMAND --help" anywhere among its arguments: its own usage, and nothing run.
    // The tide commands say more about themselves.
    if (const char* usage = IsTideCommand(command) ? nullptr : CommandUsage(command))
      for (const std::string& a : args_in)
        if (a == "--help" || a == "-h") {
          // The scan looks at each argument without regard to its role, so "publish --site --help"
          // prints help rather than naming a site. For tide commands `usage` is null, the scan is
          // skipped and --help reaches RunTideCommand. An unknown command also has no usage and
          // ends in the error at the bottom, even with --help.
          out << "Usage:\n" << usage;
          return 0;
        }
    if (command == "parse") return Parse(args, in, out, err, clock);
    if (command == "predict") return Predict(args, out, err, clock);
    if (command == "replay") return ReplayCommand(args, out, err);
    if (command == "interrogate") return InterrogateCommand(args, out, err);
    if (command == "receive") return ReceiveCommand(args, out, err);
    if (command == "upload") return UploadCommand(args, out, err);
    if (command == "export") {
      // These handlers parse their own arguments and get a copy without the command name. The copy
      // starts at the second element, which is valid because a command has been read by now; with
      // no further arguments it is empty.
      return ExportCommand({args_in.begin() + 1, args_in.end()}, out, err, clock);
    }
    if (command == "products") {
      return ProductsCommand({args_in.begin() + 1, args_in.end()}, out, err, clock);
    }
    if (command == "qc") {
      // Drains the cursor, which stands just after the command, so the handler gets the same list
      // that the iterator form gives elsewhere.
      std::vector<std::string> rest;
      while (!args.Done()) rest.push_back(args.Next());
      return QcCommand(rest, out, err);
    }
    if (command == "detect") return DetectCommand({args_in.begin() + 1, args_in.end()}, out, err);
    if (command == "alert-test")
      return AlertTestCommand({args_in.begin() + 1, args_in.end()}, out, err, clock);
    if (IsTideCommand(command))
      return RunTideCommand(command, std::vector<std::string>(args_in.begin() + 1, args_in.end()),
                            out, err, clock);
    if (command == "publish") return PublishCommand(args, out, err);
    if (command == "follow") return FollowCommand(args, out, err);
    if (command == "archive") {
      // Parsed in place, with no positional arguments. --database is always required; --broker may
      // be left out with --report.
      ArchiveOptions o;
      bool have_broker = false;
      while (!args.Done()) {
        const std::string a = args.Next();
        if (BrokerOption(args, a, o, have_broker)) continue;
        if (a == "--database") {
          o.database = args.Value(a);
        } else if (a == "--prefix") {
          o.prefix = args.Value(a);
        } else if (a == "--group") {
          o.group = net::TopicLevel(args.Value(a));
        } else if (a == "--report") {
          o.report = true;
        } else if (a == "--count") {
          o.count = IntOption(args, a, 1, 100000000);
        } else if (a == "--timeout") {
          o.timeout_s = IntOption(args, a, 1, 100000000);
        } else {
          throw UsageError("unknown archive argument " + a);
        }
      }
      if (o.database.empty()) throw UsageError("archive needs --database");
      if (!o.report && !have_broker) throw UsageError("archive needs --broker (or --report)");
      return Archive(o, out, err);
    }
    if (command == "web-password") {
      if (args.Done()) throw UsageError("web-password needs USER");
      const std::string user = args.Next();
      if (!args.Done()) throw UsageError("web-password takes one USER");
      // The password is the first line of `in`; further lines are ignored. Input with no line at
      // all leaves it empty and is refused below.
      std::string password;
      std::getline(in, password);
      // std::getline removes the LF but leaves the CR of a Windows line end, which would otherwise
      // become part of the hashed password. One CR is removed; spaces are kept.
      if (!password.empty() && password.back() == '\r') password.pop_back();
      // A bad name or an empty password returns 1 with a short message, unlike a wrong number of
      // arguments, which is a usage error with status 2.
      if (user.empty() || user.find(':') != std::string::npos) {
        err << "harbourline-tool: a user name must not be empty or hold \":\"\n";
        return 1;
      }
      if (password.empty()) {
        err << "harbourline-tool: the password is empty\n";
        return 1;
      }
      out << web::MakePasswordLine(user, password) << "\n";
      // Tests the stream after writing, so a failed write gives status 1 instead of passing for
      // success.
      return out ? 0 : 1;
    }
    throw UsageError("unknown command " + command);
  } catch (const UsageError& e) {
    // The specific message comes first, then a blank line and the usage of all subcommands,
    // everything on `err` so that `out` gets no help text on a failure.
    err << "harbourline-tool: " << e.message << "\n\n" << Usage();
    return 2;
  }
}

}  // namespace hl::tool
