#include "instrument/LoggedUpload.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/DurableReplace.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// How long a request may go unanswered before the receiver invites the sender anyway.
constexpr int kRefusalGraceMs = 1000;

// A run of CAN characters, which ZMODEM takes as the order to abandon a session.
constexpr char kCancelBurst[] =
    "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18"
    "\x18\x18";

// The whole text must be the number: "12 " and "+5" fail, as does a value beyond 64 bits. "-5"
// parses, and Upload then skips the entry as not above 0.
bool ParseSize(std::string_view text, int64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// A tab in "A<tab>B" comes out as the four characters \x09. Bytes from 0x80 up pass unchanged,
// which the unsigned cast ensures where char is signed.
std::string ShownName(std::string_view name) {
  std::string shown;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

// The first rule broken gives the reason. A ";" would add a field to the "$EXTZ;" request, and
// refusing a leading "." also keeps names apart from Transfer's ".NAME.incoming" files.
std::string UnsafeNameReason(std::string_view name) {
  if (name.empty()) return "the name is empty";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "the name holds a control character";
    if (c == '/' || c == '\\') return "the name holds a path separator";
    if (c == ';') return "the name would change the request";
  }
  if (name.find("..") != std::string_view::npos) return "the name holds \"..\"";
  if (name.front() == '.') return "the name starts with \".\"";
  // Such names are lost or merged by the file systems and tools the files go on to.
  if (name.find_first_not_of(' ') == std::string_view::npos) return "the name is only spaces";
  if (name.back() == ' ') return "the name ends with a space";
  return {};
}

std::string UnusableEntryReason(const FileLogEntry& entry) {
  // Tested first, because a shortened name could pass the other rules and yet ask for a different
  // file.
  if (entry.NameCut)
    return "the name is longer than " + std::to_string(FileLogEntry::kMaxText) + " characters";
  return UnsafeNameReason(entry.Name);
}

std::vector<FileLogEntry> UploadScreenRows(const std::vector<FileLogEntry>& table) {
  std::vector<FileLogEntry> rows = table;
  // The counter falls for named rows too: with three rows and the second one "UNNAMED", that row
  // becomes "FILE2".
  size_t counter = rows.size();
  for (FileLogEntry& e : rows) {
    if (e.Name == "UNNAMED") e.Name = "FILE" + std::to_string(counter);
    --counter;
  }
  return rows;
}

std::string CompletionTitle(const UploadReport& report) {
  if (report.cancelled) return "Upload Cancelled!";
  return report.AllArrived() ? "Upload Complete !" : "Upload Failed!";
}

std::string CompletionText(const UploadReport& report) {
  std::string text = CompletionTitle(report);
  if (!report.cancelled && !report.AllArrived()) {
    if (!report.error.empty()) text += "\n" + report.error;
    for (const UploadOutcome& f : report.files)
      if (!f.ok) {
        text += "\n" + f.name + ": " + f.reason;
        if (!f.kept.empty())
          text += "; what arrived is kept as " + fs::path(f.kept).filename().string();
      }
  }
  const bool saved = std::any_of(report.files.begin(), report.files.end(),
                                 [](const UploadOutcome& f) { return f.ok; });
  const bool kept = std::any_of(report.files.begin(), report.files.end(),
                                [](const UploadOutcome& f) { return !f.kept.empty(); });
  if (saved) return text + "\nData Saved in " + report.save_folder;
  if (kept) return text + "\nPartial data kept in " + report.save_folder;
  return text + "\nNo data saved";
}

std::string KeptCopyName(const std::string& final) {
  // The whole name and ".BAK", so that DATA.TXT and DATA.CSV keep copies of their own; a number
  // before ".BAK" when that name is taken, so that no earlier copy is lost.
  std::error_code ec;
  std::string name = final + ".BAK";
  // With DATA.TXT.BAK and DATA.TXT.2.BAK present the result is DATA.TXT.3.BAK. An error makes
  // exists return false, so it ends the search.
  for (int n = 2; fs::exists(name, ec); ++n) name = final + "." + std::to_string(n) + ".BAK";
  return name;
}

std::string DayFolderName(TDateTime local) {
  const CivilDateTime c = Decode(local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%04d", c.day, c.month, c.year);
  return text;
}

bool PlaceArrivedFile(const std::string& incoming, const std::string& final, ExistingFile how,
                      std::string& error) {
  std::error_code ec;
  const bool exists = fs::exists(final, ec);
  if (how == ExistingFile::kAppend && exists) {
    // Joined in a copy beside the file and put in its place only when whole: a disk that fills
    // half way leaves the earlier file exactly as it was, not with a piece of the new one.
    const std::string joined = incoming + ".joined";
    fs::copy_file(final, joined, fs::copy_options::overwrite_existing, ec);
    bool whole = !ec;
    if (whole) {
      std::ifstream in(incoming, std::ios::binary);
      std::ofstream out(joined, std::ios::binary | std::ios::app);
      out << in.rdbuf();
      out.close();
      // A stream that took only part of the bytes (the disk filled) still reports success: the
      // lengths tell.
      const auto length = [&ec](const std::string& path) {
        const auto n = fs::file_size(path, ec);
        return ec ? static_cast<std::uintmax_t>(-1) : n;
      };
      const std::uintmax_t expected = length(final) + length(incoming);
      whole = in && out && !ec && length(joined) == expected;
    }
    if (!whole) {
      fs::remove(joined, ec);
      error = final + ": cannot append";
      return false;
    }
    if (auto failure = ReplaceDurably(joined, final, TemporaryOnFailure::kRemove)) {
      error = final + ": cannot append (" + *failure + ")";
      return false;
    }
    fs::remove(incoming, ec);
    return true;
  }
  if (how == ExistingFile::kKeepAsBak && exists) {
    const std::string bak = KeptCopyName(final);
    fs::rename(final, bak, ec);
    if (ec) {
      error = bak + ": " + ec.message();
      return false;
    }
  }
  fs::rename(incoming, final, ec);
  if (ec) {
    error = final + ": " + ec.message();
    return false;
  }
  return true;
}

// An empty list without an error counts as arrived, so an upload with nothing to fetch reads as
// complete.
bool UploadReport::AllArrived() const {
  if (cancelled || !error.empty()) return false;
  for (const UploadOutcome& f : files)
    if (!f.ok) return false;
  return true;
}

LoggedUpload::LoggedUpload(InstrumentContext& ctx, LinkControl& link, UploadPrompter& prompter)
    : ctx_(ctx),
      link_(link),
      prompter_(prompter),
      receiver_(ctx.scheduler, [&ctx](std::string_view b) { return ctx.MainPort().Write(b); }) {}

void LoggedUpload::KeepAlive(bool on) {
  Timer& t = ctx_.cycle.GetTimer(AcquisitionCycle::kKeepAliveTimer);
  if (on)
    t.Start();
  else
    t.Stop();
}

UploadReport LoggedUpload::Upload(const std::vector<FileLogEntry>& entries,
                                  const std::string& logged_root) {
  UploadReport report;
  const fs::path folder = fs::path(logged_root) / std::to_string(ctx_.instrument.SerialNumber) /
                          DayFolderName(ctx_.scheduler.clock().NowLocal());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    report.error = folder.string() + ": " + ec.message();
    return report;
  }
  report.save_folder = folder.string();

  bool yes_to_all = false;
  for (const FileLogEntry& entry : entries) {
    int64_t size = 0;
    if (!ParseSize(entry.Size, size)) {
      report.error = "'" + entry.Size + "' is not a valid integer value";
      break;
    }
    if (size <= 0) continue;
    if (const std::string why = UnusableEntryReason(entry); !why.empty()) {
      report.files.push_back({ShownName(entry.Name), false, 0, why, {}});
      continue;
    }
    KeepAlive(false);
    ExistingFile how = ExistingFile::kNone;
    if (fs::exists(folder / entry.Name, ec)) {
      // "Yes to All" is "Yes" for every file that follows: each earlier copy is kept as .BAK.
      if (yes_to_all) {
        how = ExistingFile::kKeepAsBak;
      } else {
        for (bool asking = true; asking;) {
          KeepAlive(true);
          const OverwriteAnswer answer = prompter_.AskOverwrite(entry.Name);
          asking = false;
          switch (answer) {
            case OverwriteAnswer::kYes:
              how = ExistingFile::kKeepAsBak;
              break;
            case OverwriteAnswer::kNo:
              if (prompter_.AskAppend(entry.Name))
                how = ExistingFile::kAppend;
              else
                asking = true;
              break;
            case OverwriteAnswer::kYesToAll:
              how = ExistingFile::kKeepAsBak;
              yes_to_all = true;
              break;
            case OverwriteAnswer::kCancel:
              report.cancelled = true;
              break;
          }
          KeepAlive(false);
        }
        if (report.cancelled) {
          receiver_.CancelTransfer();
          ctx_.link.UploadInProgress = false;
          KeepAlive(true);
          return report;
        }
      }
    }
    ctx_.scheduler.ProcessEvents();
    // A cancel or a stop while the question was open: nothing more is requested.
    if (ctx_.Stopping()) {
      report.cancelled = true;
      break;
    }
    report.files.push_back(Transfer(entry, size, folder.string(), how));
    if (ctx_.Stopping()) {
      report.cancelled = true;
      break;
    }
  }
  KeepAlive(true);
  // "Getting Data" is over.
  ctx_.status.SetPanel(StatusSink::kActivity, CompletionTitle(report));
  ctx_.status.SetPanel(StatusSink::kLine, "");
  return report;
}

UploadOutcome LoggedUpload::Transfer(const FileLogEntry& entry, int64_t size,
                                     const std::string& folder, ExistingFile how) {
  UploadOutcome outcome{entry.Name, false, 0, {}, {}};
  const std::string final = folder + "/" + entry.Name;
  const std::string incoming = folder + "/." + entry.Name + ".incoming";
  // Its errors name the file being uploaded, not the sink's temporary one.
  TempFileSink sink(incoming, final + ".part", final);

  link_.PauseWithEvents(1000);
  ctx_.status.SetPanel(StatusSink::kActivity, "Getting Data");
  ctx_.status.SetPanel(StatusSink::kLine, entry.Name);
  FramedPort& port = ctx_.MainPort();
  // Before its first ZMODEM frame the instrument may refuse the request in words
  // ("ERROR FILE NOT FOUND" and its prompt), even before the receiver starts: the transfer then
  // ends at once rather than waiting for frames that never come.
  std::string before_frames;
  bool frames_seen = false;
  const auto watch = [&](std::string_view b) {
    if (frames_seen || before_frames.size() >= 1024) return;
    before_frames.append(b);
    frames_seen = before_frames.find("*\x18") != std::string::npos;
  };
  port.SetDiverter(watch);
  if (!link_.WritePaced("$EXTZ;" + entry.Name + "\r\n")) {
    port.DiscardReceive();
    port.DiscardSend();
  }
  link_.PauseWithEvents(100);
  ctx_.scheduler.ProcessEvents();
  const auto refusal = [&]() -> std::string {
    // The fullest error line answered with a prompt: the instrument's reason.
    std::string found;
    if (frames_seen) return found;
    for (size_t at = before_frames.find("ERROR"); at != std::string::npos;
         at = before_frames.find("ERROR", at + 1)) {
      const size_t end = before_frames.find_first_of("\r\n>", at);
      if (before_frames.find('>', at) == std::string::npos) break;
      if (end - at > found.size()) found = before_frames.substr(at, end - at);
    }
    return found;
  };
  // The receiver's first header is a line to an instrument that refused the request: it goes out
  // only once the sender has begun, or after a grace in which no refusal came (a sender that
  // waits to be invited), never after a refusal or a cut request.
  for (int waited = 0; waited < kRefusalGraceMs && !frames_seen && refusal().empty() &&
                       !ctx_.Stopping() && port.IsOpen();
       waited += 100)
    link_.PauseWithEvents(100);
  if (const std::string words = refusal(); !words.empty() || ctx_.Stopping()) {
    port.SetDiverter(nullptr);
    outcome.reason = words.empty() ? std::string("the transfer was cancelled")
                                   : "the instrument answered " + words;
    CancelBursts();
    link_.PauseWithEvents(100);
    return outcome;
  }

  ZmodemReceiverSettings settings;
  settings.rs485_mode = ctx_.links.Rs485Mode;
  settings.radio_mode = ctx_.links.RadioMode;
  receiver_.SetSettings(settings);
  port.SetDiverter([&](std::string_view b) {
    watch(b);
    receiver_.Feed(b);
  });
  // The receiver only takes bytes in: they may reach it the moment they are read.
  port.SetDiverterNeverPauses(true);
  receiver_.StartReceive(sink, {size, ZmodemSizeLimitFor(size)});
  ctx_.link.UploadInProgress = true;
  while (receiver_.Running()) {
    // Exit, the close box, a cancel or a lost port end the transfer now (the instrument is told to
    // stop sending); what arrived is kept as NAME.part.
    if (const std::string words = refusal(); !words.empty()) {
      receiver_.Abort("the instrument answered " + words);
    } else if (ctx_.Stopping()) {
      receiver_.CancelTransfer();
      receiver_.Abort("the transfer was cancelled");
    } else if (!port.IsOpen()) {
      receiver_.Abort("the port was closed");
    } else {
      link_.PauseWithEvents(100);
    }
  }
  port.SetDiverterNeverPauses(false);
  port.SetDiverter(nullptr);

  const ZmodemResult& result = receiver_.LastResult();
  outcome.bytes = result.bytes;
  outcome.ok = result.ok;
  outcome.reason = result.reason;
  std::error_code ec;
  if (result.ok && !PlaceArrivedFile(incoming, final, how, outcome.reason)) {
    outcome.ok = false;
    fs::rename(incoming, final + ".part", ec);
  } else if (result.ok) {
    // What an earlier failed transfer of this file left is of no use now.
    fs::remove(final + ".part", ec);
  }
  if (!outcome.ok && outcome.bytes > 0 && fs::exists(final + ".part", ec))
    outcome.kept = final + ".part";
  CancelBursts();
  link_.PauseWithEvents(100);
  ctx_.link.UploadInProgress = false;
  return outcome;
}

// Runs after successful transfers too. Two rounds with two pauses of 100 ms each take about 400
// ms.
void LoggedUpload::CancelBursts() {
  FramedPort& port = ctx_.MainPort();
  if (!port.IsOpen()) return;
  for (int i = 0; i < 2; ++i) {
    port.Write(kCancelBurst);
    link_.PauseWithEvents(100);
    port.Write("\r\n");
    link_.PauseWithEvents(100);
  }
  port.DiscardSend();
  ctx_.scheduler.ProcessEvents();
}

}  // namespace hl
