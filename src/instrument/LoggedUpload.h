#pragma once
// Uploading logged files from the instrument: for each file, the question about an existing
// copy, the paced "$EXTZ;" request, the ZMODEM transfer, the cancel bursts. The answer about an
// existing copy is applied only once the new file has arrived whole, so a failed transfer never
// costs the operator the earlier copy.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "core/InstrumentSettings.h"
#include "instrument/InstrumentContext.h"
#include "instrument/LinkControl.h"
#include "instrument/ZmodemReceiver.h"

namespace hl {

struct UploadReport;

enum class OverwriteAnswer { kYes, kNo, kCancel, kYesToAll };

// Asks the operator; the screen shows dialogs, the tool and tests answer by rule.
class UploadPrompter {
 public:
  virtual ~UploadPrompter() = default;
  // "Do you really want to overwrite file NAME?"
  virtual OverwriteAnswer AskOverwrite(const std::string& name) = 0;
  // "Do you really want to append to file NAME?"
  virtual bool AskAppend(const std::string& name) = 0;
};

// Why a name from the instrument's file table cannot be used as a file name on the PC or sent in
// the request; empty when it can.
std::string UnsafeNameReason(std::string_view name);
// A name from the instrument as it may be shown or printed: control characters written as \xNN
// rather than sent to a terminal or a dialog as they are.
std::string ShownName(std::string_view name);
// The same for a whole entry, which also refuses a name the file table had to cut.
std::string UnusableEntryReason(const FileLogEntry& entry);
// The upload screen's rows: the file table in order, every entry named exactly "UNNAMED"
// renamed "FILE" + a number counting down from the number of entries.
std::vector<FileLogEntry> UploadScreenRows(const std::vector<FileLogEntry>& table);
// The completion dialog's text: "Upload Complete !" only when every file arrived whole,
// "Upload Cancelled!" after a cancel, otherwise the files that failed and why; then
// "Data Saved in " + the folder.
std::string CompletionText(const UploadReport& report);
// The dialog's title, and the status once the upload has ended: its first line.
std::string CompletionTitle(const UploadReport& report);
// Where an existing copy of `final` is kept: final + ".BAK", or final + ".<n>.BAK" with the first
// number from 2 up whose name is free.
std::string KeptCopyName(const std::string& final);
// The day folder's name for a local date: two-digit day, two-digit month, four-digit year.
std::string DayFolderName(TDateTime local);

// What becomes of an existing file of the same name once the new one has arrived.
enum class ExistingFile { kNone, kKeepAsBak, kReplace, kAppend };

// Puts the arrived file `incoming` at `final` as `how` says: kKeepAsBak renames the existing
// file to KeptCopyName(final) (every older copy stays), kReplace replaces it, kAppend appends the
// new bytes to it. False with the reason when the file system refused; `incoming` is then left in
// place.
bool PlaceArrivedFile(const std::string& incoming, const std::string& final, ExistingFile how,
                      std::string& error);

struct UploadOutcome {
  std::string name;
  bool ok = false;
  int64_t bytes = 0;
  std::string reason;  // why it failed
  std::string kept;    // where what arrived of a failed file is kept; empty when nothing is
};

struct UploadReport {
  bool cancelled = false;
  std::string save_folder;
  std::string error;  // what stopped the whole upload (a folder, a size that is not a number)
  std::vector<UploadOutcome> files;
  bool AllArrived() const;
};

class LoggedUpload {
 public:
  LoggedUpload(InstrumentContext& ctx, LinkControl& link, UploadPrompter& prompter);

  // Uploads the entries in order into logged_root/<serial>/<ddMMyyyy>/ (created as needed).
  // Entries whose size is not above 0 are skipped; unsafe names are refused with their reason.
  UploadReport Upload(const std::vector<FileLogEntry>& entries, const std::string& logged_root);
  // Stops the transfer under way (the abort sequence goes out).
  void Cancel() { receiver_.CancelTransfer(); }
  // Bytes of the file in transfer and its listed size.
  void SetOnProgress(std::function<void(int64_t, int64_t)> fn) {
    receiver_.SetOnProgress(std::move(fn));
  }

 private:
  UploadOutcome Transfer(const FileLogEntry& entry, int64_t size, const std::string& folder,
                         ExistingFile how);
  void CancelBursts();
  void KeepAlive(bool on);

  InstrumentContext& ctx_;
  LinkControl& link_;
  UploadPrompter& prompter_;
  ZmodemReceiver receiver_;
};

}  // namespace hl
