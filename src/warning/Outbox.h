#pragma once
// One alert route's messages that are not delivered yet, on disk, so that none is lost while its
// server is away or when the program stops: "<folder>/<number>.msg", one file per message, sent
// oldest first. Bounded: past the limit the oldest message goes, and the loss is reported.
//
// The route sends one message at a time through the delivery worker; a failure is reported and
// the same message is tried again after a back-off that doubles from 5 s to 10 minutes. All calls
// are made on the logic thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/MessageLog.h"
#include "base/Scheduler.h"
#include "warning/Delivery.h"

namespace hl::warn {

class OutboxRoute {
 public:
  static constexpr int64_t kRetryFirstMs = 5000;
  static constexpr int64_t kRetryMaxMs = 600000;
  // What sends one stored message: returns the job the worker runs.
  using Sender = std::function<std::function<std::string()>(const std::string& message)>;

  // name: "e-mail", "web hook" (for the message log).
  OutboxRoute(Scheduler& scheduler, MessageLog& log, DeliveryWorker& worker, std::string name,
              std::string folder);
  ~OutboxRoute();

  // Reads what an earlier run left; false (and why, in the log) when the folder cannot be used.
  bool Open(size_t limit);
  void SetSender(Sender sender);
  // Stores a message and sends it when its turn comes; false when it could not be stored (it is
  // then kept in memory only).
  bool Add(const std::string& message);
  // Sends the oldest message unless one is under way or a retry is waiting.
  void Pump();

  size_t Pending() const { return queue_.size(); }
  uint64_t Delivered() const { return delivered_; }
  uint64_t Dropped() const { return dropped_; }
  bool Failing() const { return failing_; }
  const std::string& LastFailure() const { return last_failure_; }
  const std::string& Folder() const { return folder_; }
  // Told when delivery starts failing (with why) and when it works again (empty text).
  std::function<void(const std::string& failure)> on_state;

 private:
  struct Item {
    uint64_t number = 0;
    std::string message;
    bool on_disk = false;
  };
  std::string PathOf(uint64_t number) const;
  void Done(const std::string& error);

  Scheduler& scheduler_;
  MessageLog& log_;
  DeliveryWorker& worker_;
  std::string name_;
  std::string folder_;
  size_t limit_ = 500;
  Sender sender_;
  std::deque<Item> queue_;
  uint64_t next_number_ = 1;
  bool in_flight_ = false;
  bool waiting_retry_ = false;
  int64_t retry_ms_ = kRetryFirstMs;
  bool failing_ = false;
  std::string last_failure_;
  uint64_t delivered_ = 0;
  uint64_t dropped_ = 0;
  bool write_failing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hl::warn
